#include "app/Overview.h"

#include "ui/Palette.h"

namespace tk
{
namespace
{
    constexpr float margin = 8.0f;
}

void Overview::setSummary (const WaveSummary* waveSummary)
{
    summary = waveSummary;
    rebuildColumns();
    repaint();
}

double Overview::spanEnd() const noexcept
{
    return view != nullptr ? std::max (view->toView (view->getFileLength()), 1.0e-3) : 1.0e-3;
}

void Overview::resized()
{
    rebuildColumns();
}

void Overview::rebuildColumns()
{
    columns.clear();
    const int n = std::max (0, getWidth() - 16);
    if (summary == nullptr || summary->isEmpty() || view == nullptr || n == 0)
        return;

    const double perPixel = spanEnd() / n;
    columns.reserve ((size_t) n);
    for (int i = 0; i < n; ++i)
        columns.push_back (waveColumn (*summary, view->toFile (i * perPixel), view->toFile ((i + 1) * perPixel)));
}

void Overview::paint (juce::Graphics& g)
{
    namespace palette = space::palette;
    const auto inner = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (juce::Colour (0xff08090b));
    g.fillRoundedRectangle (inner, 6.0f);
    if (view == nullptr)
        return;

    const float width = std::max (0.0f, (float) getWidth() - 16.0f);
    auto xFor = [&] (double displaySeconds) { return margin + (float) (displaySeconds / spanEnd()) * width; };

    const float playX = xFor (view->toView (playhead));
    drawWaveform (g, columns, margin, inner.getCentreY(), inner.getHeight() / 2.0f - 3.0f, false, playX);

    const float left = xFor (view->getViewStart()), right = xFor (view->getViewEnd());
    g.setColour (palette::amber.withAlpha (0.8f));
    g.drawRect (juce::Rectangle<float> (left, inner.getY(), std::max (2.0f, right - left), inner.getHeight()), 1.5f);

    g.setColour (palette::white);
    g.fillRect (playX - 0.5f, inner.getY(), 1.0f, inner.getHeight());
}

void Overview::mouseDown (const juce::MouseEvent& e)
{
    if (view == nullptr || onNavigate == nullptr || getWidth() <= 16)
        return;
    const double f = juce::jlimit (0.0, 1.0, (e.position.x - margin) / (getWidth() - 16.0));
    onNavigate (spanEnd() * f);
}

void Overview::mouseDrag (const juce::MouseEvent& e)
{
    mouseDown (e);
}

} // namespace tk
