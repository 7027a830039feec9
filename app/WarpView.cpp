#include "app/WarpView.h"

#include "ui/Palette.h"

#include <cmath>

namespace tk
{
namespace
{
    constexpr float waveInset = 12.0f;
}

WarpView::WarpView() = default;

void WarpView::setAnalysis (const Grid& g, const WaveSummary* s, double lengthSeconds, bool keepView)
{
    grid = g;
    summary = s;
    fileLength = std::max (0.0, lengthSeconds);
    if (! keepView)
        setRange (0.0, 30.0);
    else
        rebuildColumns();
    repaint();
}

void WarpView::showBars (int fromBar, int toBar)
{
    if (grid.numBeats() < 2)
        return;
    const double meter = grid.meter();
    setRange (grid.beatToTime (grid.firstOne + fromBar * meter), grid.beatToTime (grid.firstOne + toBar * meter));
}

void WarpView::setRange (double startSeconds, double endSeconds)
{
    if (! std::isfinite (startSeconds) || ! std::isfinite (endSeconds))
        return;
    viewStart = std::min (startSeconds, endSeconds);
    viewEnd = std::max (std::max (startSeconds, endSeconds), viewStart + 0.05);
    rebuildColumns();
    repaint();
}

void WarpView::zoom (double factor)
{
    const double centre = (viewStart + viewEnd) / 2.0;
    const double half = (viewEnd - viewStart) * factor / 2.0;
    setRange (centre - half, centre + half);
}

void WarpView::zoomToFit()
{
    setRange (0.0, std::max (fileLength, 1.0));
}

void WarpView::setPlayhead (double fileSeconds)
{
    if (std::abs (fileSeconds - playhead) <= 1.0e-4)
        return;
    playhead = fileSeconds;
    repaint();
}

void WarpView::resized()
{
    rebuildColumns();
}

float WarpView::xForTime (double seconds) const noexcept
{
    const double span = viewEnd - viewStart;
    if (span <= 0.0 || getWidth() <= 0)
        return 0.0f;
    return (float) ((seconds - viewStart) / span * getWidth());
}

void WarpView::rebuildColumns()
{
    columns.clear();
    if (summary == nullptr || summary->isEmpty() || getWidth() <= 0)
        return;

    const double perPixel = (viewEnd - viewStart) / getWidth();
    columns.reserve ((size_t) getWidth());
    for (int x = 0; x < getWidth(); ++x)
    {
        const double t0 = viewStart + x * perPixel;
        columns.push_back (t0 >= fileLength ? WaveColumn {} : waveColumn (*summary, t0, t0 + perPixel));
    }
}

void WarpView::paint (juce::Graphics& g)
{
    namespace palette = space::palette;
    const auto area = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff08090b));
    g.fillRoundedRectangle (area, 10.0f);

    const float centreY = area.getCentreY();
    drawWaveform (g, columns, 0.0f, centreY, area.getHeight() / 2.0f - waveInset, true, -1.0e9f);

    for (int i = 0; i < grid.numBeats(); ++i)
    {
        const float x = xForTime (grid.beats[(size_t) i]);
        if (x < 0.0f || x > area.getRight())
            continue;
        const bool isOne = grid.displayBarAndBeat (i).beat == 1;
        g.setColour (isOne ? palette::lightAmber.withAlpha (0.85f) : palette::cream.withAlpha (0.25f));
        g.fillRect (x - (isOne ? 1.0f : 0.5f), waveInset, isOne ? 2.0f : 1.0f, area.getHeight() - 2.0f * waveInset);
    }

    const float px = xForTime (playhead);
    if (px >= 0.0f && px <= area.getRight())
    {
        g.setColour (palette::white.withAlpha (0.9f));
        g.fillRect (px - 1.0f, 0.0f, 2.0f, area.getHeight());
    }
}

void WarpView::mouseDown (const juce::MouseEvent& e)
{
    if (onSeek == nullptr || getWidth() <= 0 || fileLength <= 0.0)
        return;
    const double t = viewStart + (viewEnd - viewStart) * e.position.x / getWidth();
    onSeek (juce::jlimit (0.0, fileLength, toFile (t)));
}

} // namespace tk
