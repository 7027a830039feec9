#pragma once

#include "app/WaveSummary.h"
#include "core/Analysis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tk
{

/** A stage of a warp-marker drag. */
enum class MovePhase
{
    drag,
    release,
    cancel
};

/** The large panel that shows the loaded file's waveform under its beat grid.

    This first version draws the waveform, a line per beat (brighter on the 1), and the playhead,
    and seeks on a click; ORIGINAL and WARPED share one time axis here, so the blend is stored and
    drawn nowhere yet. Marker handles, bar numbers, CHECK bands, the readout row and the editing
    gestures come with the full view. Message thread only. */
class WarpView final : public juce::Component
{
public:
    WarpView();

    //==============================================================================
    /** Shows a grid over a summary. The summary is not owned and must outlive its use here (the main
        window keeps it until the next track is installed). Without keepView the view shows the
        first 30 seconds. */
    void setAnalysis (const Grid& grid, const WaveSummary* summary, double fileLengthSeconds, bool keepView);

    /** Shows the stretch from fromBar to toBar, counted in bars from the first 1. */
    void showBars (int fromBar, int toBar);

    /** The visible range in display seconds; setRange keeps it at least 0.05 s wide. */
    void setRange (double startSeconds, double endSeconds);
    double getViewStart() const noexcept { return viewStart; }
    double getViewEnd() const noexcept { return viewEnd; }

    /** Zooms around the centre of the view: 2 shows twice as much, 0.5 half as much. */
    void zoom (double factor);
    /** Shows the whole file. */
    void zoomToFit();

    /** 0 = ORIGINAL, 1 = WARPED. */
    void setBlend (double value) { blend = value; }
    double getBlend() const noexcept { return blend; }

    /** File time and display time of the current blend (the same in this version). */
    double toView (double fileSeconds) const noexcept { return fileSeconds; }
    double toFile (double viewSeconds) const noexcept { return viewSeconds; }

    /** Stores the playhead's file time and repaints when it moved by more than 0.1 ms. */
    void setPlayhead (double fileSeconds);

    void setMarkerSpacing (int spacing) { markerSpacing = spacing; }
    double getFileLength() const noexcept { return fileLength; }

    //==============================================================================
    std::function<void (double fileSeconds)> onSeek;
    std::function<void (int delta)> onMoveTheOne;
    std::function<void (int beatIndex, double fileSeconds, MovePhase, bool alt)> onMarkerMove;
    std::function<void (int beatIndex)> onMarkerMenu;

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;

private:
    void rebuildColumns();
    float xForTime (double seconds) const noexcept;

    Grid grid;
    const WaveSummary* summary = nullptr;
    double fileLength = 0.0;
    double viewStart = 0.0, viewEnd = 30.0;
    double playhead = 0.0;
    double blend = 0.0;
    int markerSpacing = 0;
    std::vector<WaveColumn> columns;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WarpView)
};

} // namespace tk
