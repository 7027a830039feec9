#pragma once

#include "app/WarpView.h"

namespace tk
{

/** The thin strip under the warp view that shows the whole file, the part already played, the
    range the warp view shows and the playhead; a click or drag asks to centre the warp view there.

    This first version draws the waveform in file time; the CHECK spots and the warped time base
    come with the full strip. Message thread only. */
class Overview final : public juce::Component
{
public:
    Overview() = default;

    /** The warp view whose range and time map the strip follows; not owned, outlives the strip. */
    void setView (const WarpView* warpView) { view = warpView; }

    /** The summary to draw; not owned, null for none. */
    void setSummary (const WaveSummary* waveSummary);

    std::function<void (double displaySeconds)> onNavigate;
    double playhead = 0.0;

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void rebuildColumns();
    double spanEnd() const noexcept;

    const WarpView* view = nullptr;
    const WaveSummary* summary = nullptr;
    std::vector<WaveColumn> columns;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overview)
};

} // namespace tk
