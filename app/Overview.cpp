/*
 * Draws the whole file as one strip and turns a click or drag on it into a display time for the
 * owner. Two time bases meet here: the waveform summary, the spots and the playhead are in file
 * time, while the axis and the visible range are in display time, and the warp map converts
 * between them. Painting and navigation build the same axis from the current map and width, so a
 * click lands on what is drawn under it.
 */
#include "app/Overview.h"

#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace tk
{

namespace
{
namespace palette = tk::space::palette;

constexpr float columnsLeft = 8.0f;
const juce::Colour background { 0xd00b0c0e };
} // namespace

//==============================================================================
float OverviewAxis::xForTime (double t) const noexcept
{
    // The floor keeps a file of no length from dividing by zero. With a width of 216 and a span of
    // 0 to 100 s, t = 50 gives 8 + 0.5 * 200 = 108. Times outside the span are not clamped and
    // land outside the columns.
    const double span = std::max (spanEnd - spanStart, 1.0e-6);
    return (float) (columnsLeft + (t - spanStart) / span * (width - 16.0));
}

double OverviewAxis::timeForX (float x) const noexcept
{
    if (width - 16 <= 0)
        return spanStart;

    const double fraction = juce::jlimit (0.0, 1.0, ((double) x - columnsLeft) / (width - 16.0));
    return spanStart + (spanEnd - spanStart) * fraction;
}

int OverviewAxis::numColumns() const noexcept
{
    return std::max (0, width - 16);
}

OverviewAxis overviewAxis (const WarpMap& map, int width)
{
    return { map.toView (0.0), map.toView (map.fileLength), width };
}

juce::Rectangle<float> overviewRangeBox (const OverviewAxis& axis, double viewStart, double viewEnd, int height) noexcept
{
    // The right limit is two pixels inside the strip: a width of 200 gives 198.
    const auto innerRight = (float) std::max (0, axis.width - 4) + 2.0f;
    const auto ih = (float) std::max (0, height - 4);

    // A range wholly past one end of the file still shows as a sliver at that end of the strip.
    auto left = std::max (2.0f, axis.xForTime (viewStart));
    // Leaves room for the minimum width of 3. At a width of 200 the left edge stops at 195, so a
    // range past the end becomes a box from 195 to 198; one before the start becomes 2 to 5.
    left = std::min (left, std::max (2.0f, innerRight - 3.0f));
    const auto right = std::min (axis.xForTime (viewEnd), innerRight);

    return { left, 4.0f, std::max (right - left, 3.0f), ih - 4.0f };
}

//==============================================================================
Overview::Overview() = default;

Overview::~Overview() = default;

void Overview::setSummary (const WaveSummary* waveSummary)
{
    summary = waveSummary;
    repaint();
}

void Overview::mouseDown (const juce::MouseEvent& e)
{
    navigate (e.position.x);
}

void Overview::mouseDrag (const juce::MouseEvent& e)
{
    navigate (e.position.x);
}

void Overview::navigate (float x)
{
    // Both the view and the callback are optional; without either one a click has no effect.
    if (view == nullptr || ! onNavigate)
        return;

    onNavigate (overviewAxis (view->map, getWidth()).timeForX (x));
}

void Overview::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Rectangle<float> inner (2.0f, 2.0f, (float) std::max (0, w - 4), (float) std::max (0, h - 4));

    g.setColour (background);
    g.fillRoundedRectangle (inner, 8.0f);
    g.setColour (palette::amber.withAlpha ((juce::uint8) 76));
    g.drawRoundedRectangle (inner, 8.0f, 1.0f);

    // The frame is already drawn by now, so an empty strip still shows its background and border.
    if (view == nullptr || summary == nullptr || summary->isEmpty())
        return;

    const auto& map = view->map;
    const auto axis = overviewAxis (map, w);
    const auto ih = (float) std::max (0, h - 4);
    const auto n = axis.numColumns();
    const double span = axis.spanEnd - axis.spanStart;
    // The playhead is in file time and must pass through the map before the axis can place it; the
    // view's range below is in display time and goes in directly.
    const auto playheadX = axis.xForTime (map.toView (playhead));

    // With no columns the edge calculation would divide by zero.
    if (n > 0)
    {
        // n columns need n + 1 edges. Neighbours share one, so no part of the file falls between
        // two columns.
        std::vector<double> edges ((size_t) n + 1);
        // The edges are evenly spaced in display time and then mapped to file time, so where the
        // map stretches the file a column covers less of it.
        for (int m = 0; m <= n; ++m)
            edges[(size_t) m] = map.toFile (axis.spanStart + m * span / n);

        std::vector<WaveColumn> columns ((size_t) n);
        for (int m = 0; m < n; ++m)
            columns[(size_t) m] = waveColumn (*summary, edges[(size_t) m], edges[(size_t) m + 1]);

        drawWaveform (g, columns, columnsLeft, ih * 0.5f + 2.0f, ih * 0.4f, false, playheadX);
    }

    if (map.grid != nullptr)
    {
        for (const auto& spot : map.grid->spots)
        {
            const auto x1 = axis.xForTime (map.toView (spot.start));
            // A short spot is widened to 3 pixels so that it stays visible.
            const auto width = std::max (axis.xForTime (map.toView (spot.end)), x1 + 3.0f) - x1;

            g.setColour (palette::orange.withAlpha ((juce::uint8) 56));
            g.fillRect (x1, 4.0f, width, ih - 4.0f);
            g.setColour (palette::orange);
            g.fillRect (x1, ih - 4.0f, width, 4.0f);
        }
    }

    const auto box = overviewRangeBox (axis, view->viewStart, view->viewEnd, h);
    g.setColour (palette::amber.withAlpha ((juce::uint8) 31));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (palette::amber.withAlpha ((juce::uint8) 204));
    g.drawRoundedRectangle (box, 4.0f, 1.2f);

    g.setColour (palette::red);
    g.fillRect (playheadX - 0.75f, 4.0f, 1.5f, ih - 4.0f);
}

} // namespace tk
