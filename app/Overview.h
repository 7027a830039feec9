#pragma once

#include "app/WarpView.h"
#include "app/WaveSummary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tk
{

//==============================================================================
/** Where the overview strip puts the whole file: its display span through the warp view's time map,
    and the columns from x = 8 to w - 8. */
struct OverviewAxis
{
    double spanStart = 0.0;   ///< display time of the file's start
    double spanEnd = 0.0;     ///< display time of the file's end
    int width = 0;            ///< the strip's width in pixels

    /** The x of a display time; a span of 0 counts as 1 microsecond. */
    [[nodiscard]] float xForTime (double displaySeconds) const noexcept;

    /** The display time under x, clamped into the span. A strip too narrow for columns gives the start. */
    [[nodiscard]] double timeForX (float x) const noexcept;

    /** The number of pixel columns: max(0, width - 16). */
    [[nodiscard]] int numColumns() const noexcept;
};

/** The axis of a strip this wide for this time map. */
[[nodiscard]] OverviewAxis overviewAxis (const WarpMap& map, int width);

/** The amber box of the warp view's visible range (display times) in a strip axis.width x height
    pixels: never narrower than 3 px and never outside the strip. */
[[nodiscard]] juce::Rectangle<float> overviewRangeBox (const OverviewAxis& axis, double viewStart, double viewEnd,
                                                       int height) noexcept;

//==============================================================================
/** The thin strip under the warp view showing the whole file in the warp view's time base: the
    waveform with the played part shaded, the spots to check, the warp view's range and the
    playhead. A click or drag asks the owner to centre the warp view there; it never seeks.

    `view` and `summary` are not owned and must outlive the strip (or be reset first). Message thread only. */
class Overview final : public juce::Component
{
public:
    Overview();
    ~Overview() override;

    /** A click or drag at this display time. */
    std::function<void (double displaySeconds)> onNavigate;

    const WarpView* view = nullptr;           ///< the warp view whose map, range and grid are shown
    const WaveSummary* summary = nullptr;     ///< null or empty: only the frame is drawn
    double playhead = 0.0;                    ///< file time

    /** Attaches the warp view (null detaches it). */
    void setView (const WarpView* warpView) noexcept { view = warpView; }
    /** Sets the summary to draw (null for none) and repaints. */
    void setSummary (const WaveSummary* waveSummary);

    //==============================================================================
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void navigate (float x);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overview)
};

} // namespace tk
