#pragma once

#include "app/WaveSummary.h"
#include "core/Analysis.h"
#include "ui/OneButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tk
{

//==============================================================================
/** Maps file time (seconds in the audio file) to display time (seconds on the warp view's axis).

    ORIGINAL (blend 0) shows file time as it is; WARPED (blend 1) puts every beat of the grid on a
    straight tempo grid through the first 1; values in between mix the two linearly. While
    `fixedLine` is on the straight grid keeps `fixedOffset` and `fixedScale` instead of following
    the grid's 1 and tempo, so it stays still while a marker drag changes the tempo.

    A plain value; `grid` is not owned and must outlive every call that maps a time. A null grid,
    one with fewer than 2 beats or a tempo not above 0 maps file time to itself. */
struct WarpMap
{
    const Grid* grid = nullptr;
    double blend = 0.0;         ///< 0 = ORIGINAL, 1 = WARPED
    double fileLength = 0.0;    ///< seconds
    bool fixedLine = false;
    double fixedOffset = 0.0;   ///< seconds
    double fixedScale = 0.5;    ///< seconds per beat

    /** True when the grid can warp: at least 2 beats and a tempo above 0. */
    [[nodiscard]] bool canWarp() const noexcept;

    /** The display time of file time f when fully warped (blend 1). */
    [[nodiscard]] double warpedTime (double fileSeconds) const;

    /** File time to display time for the current blend. */
    [[nodiscard]] double toView (double fileSeconds) const;

    /** Display time back to file time: exact for blend 0, otherwise 48 bisection steps between
        600 s before the file and 600 s after its end. */
    [[nodiscard]] double toFile (double displaySeconds) const;
};

/** The ease curve of the ORIGINAL/WARPED animation: x clamped to 0..1, then (3 - 2x) x². */
[[nodiscard]] double smoothStep (double x) noexcept;

//==============================================================================
/** Where the parts of the warp view lie for a view of w x h pixels. Every size is at least 0. */
struct WarpViewLayout
{
    float plotX = 22.0f, plotWidth = 0.0f;          ///< the plot runs from plotX to plotRight()
    float stripTop = 18.0f, stripHeight = 0.0f;     ///< the marker-handle strip
    float gap = 0.0f;
    float waveTop = 0.0f, waveHeight = 0.0f;        ///< the waveform area
    juce::Rectangle<float> readout;                 ///< the text row below the waveform
    juce::Rectangle<int> earlierButton, laterButton;

    [[nodiscard]] float plotRight() const noexcept { return plotX + plotWidth; }
    [[nodiscard]] float stripBottom() const noexcept { return stripTop + stripHeight; }
    [[nodiscard]] float waveBottom() const noexcept { return waveTop + waveHeight; }
    [[nodiscard]] float waveCentre() const noexcept { return waveTop + waveHeight * 0.5f; }
};

/** The warp view's layout for a view of this size. */
[[nodiscard]] WarpViewLayout layoutWarpView (int width, int height) noexcept;

/** Display time to x in a view `width` pixels wide showing viewStart..viewEnd (22 px margins).
    An empty range maps every time to the plot's left edge. */
[[nodiscard]] float warpTimeToX (double displaySeconds, double viewStart, double viewEnd, int width) noexcept;

/** x back to display time for the same view; a view narrower than the margins counts as 1 px wide. */
[[nodiscard]] double warpXToTime (float x, double viewStart, double viewEnd, int width) noexcept;

/** How many bars lie between two numbered bar lines for bars this wide on screen: 1, 4, 16 or 64. */
[[nodiscard]] int barLabelStep (double barWidthPixels) noexcept;

/** How far (ms) one fixed tempo through the first 1 (oneTime, beatPeriod seconds per beat) lies
    before the grid's own beat at file time t: positive when the fixed bars come early. */
[[nodiscard]] double fixedTempoOffsetMs (const Grid& grid, double fileSeconds, double oneTime, double beatPeriod);

/** The WARPED header: every beat on Live's grid when the markers leave no beat off their lines,
    else what the marker spacing (1 every bar, 2 every 8 bars) puts on the grid. Translated. */
[[nodiscard]] juce::String warpedHeaderText (bool gridExact, int markerSpacing);

/** The ORIGINAL header for an offset from fixedTempoOffsetMs(), rounded to whole ms. Translated. */
[[nodiscard]] juce::String originalHeaderText (double offsetMs);

/** "BAR b   BEAT n   //   t BPM" for the playhead's beat (both from 1) and the local tempo. Translated. */
[[nodiscard]] juce::String positionReadoutText (const Grid& grid, double playheadSeconds);

/** The length in beats of the bar starting at beat position n (from the first 1), or the meter when
    the bar is longer than meter + 1 beats. */
[[nodiscard]] int barLengthInBeats (const Grid& grid, int64_t barStart);

//==============================================================================
/** The big panel where the beat grid is checked and corrected: the waveform under warp-marker
    handles, beat and bar lines, CHECK bands, red fixed-tempo bars and the playhead, in ORIGINAL or
    WARPED time (animated by the owner through `map.blend`).

    The view never edits the grid: it reports seeks, marker drags, marker menus and moves of the 1
    through its callbacks, and the owner hands the edited grid back with setAnalysis(). Unset
    callbacks are skipped. Message thread only. */
class WarpView final : public juce::Component,
                       public juce::TooltipClient
{
public:
    /** What a step of a marker drag means. */
    enum class MovePhase
    {
        dragging = 0,   ///< the marker follows the mouse
        released = 1,   ///< mouse up after a real drag
        cancelled = 2   ///< Esc: the grid goes back to its state at the press
    };

    WarpView();
    ~WarpView() override;

    //==============================================================================
    /** Asks the owner to move the playhead to this file time. */
    std::function<void (double fileSeconds)> onSeek;
    /** -1 for THE 1 EARLIER, +1 for THE 1 LATER. */
    std::function<void (int delta)> onMoveTheOne;
    /** A drag step, release or cancel of the warp marker at this beat index. */
    std::function<void (int beatIndex, double fileSeconds, MovePhase phase, bool alt)> onMarkerMove;
    /** The right button on the warp marker at this beat index. */
    std::function<void (int beatIndex)> onMarkerMenu;
    /** The visible range moved or changed its width (zoom, scroll, a page turn while playing). */
    std::function<void()> onRangeChanged;

    //==============================================================================
    /** Installs what is shown. The grid and the summary are not owned and must outlive the view or
        the next call (null shows nothing). keepView keeps the music in place on screen when the 1
        moved; without it a marker drag under way is dropped without a callback. */
    void setAnalysis (const Grid* grid, const WaveSummary* summary, double fileLengthSeconds, bool keepView);

    /** Shows display times start..end, kept between 1 s and the file plus 8 s wide and at most 4 s
        before the file's start. Times that are not finite are ignored. */
    void setRange (double start, double end);

    /** Zooms about the playhead when it is visible, else about the middle (0.5 in, 2 out). Nothing
        when less than 1 s would show. */
    void zoom (double factor);

    /** Zooms about a display time; nothing when less than 1 s would show. */
    void zoomAbout (double pivot, double factor);

    /** Shows the whole file with half a second either side. */
    void zoomToFit();

    /** Shows `count` bars from bar `firstBar` (0 = the bar of the first 1); without a usable grid the whole file. */
    void showBars (int firstBar, int count);

    /** Moves the playhead (file time); repaints when it moved more than 0.1 ms. */
    void setPlayhead (double fileSeconds);

    /** How many warp markers go to Live (MarkerSpacing as a number); updates the WARPED header. */
    void setMarkerSpacing (int spacing);

    /** Ends a marker drag under way: the owner gets a cancelled step back to the press time. */
    void cancelDrag();

    /** The beat index of the warp marker under this point, or -1. */
    [[nodiscard]] int markerAt (juce::Point<float> position) const;

    /** Sets the hovered marker (-1 for none) with its cursor. */
    void setHoverMarker (int index);

    /** Sets the two THE 1 button tooltips in the current language. */
    void updateTooltips();

    //==============================================================================
    [[nodiscard]] float timeToX (double displaySeconds) const noexcept;
    [[nodiscard]] double xToTime (float x) const noexcept;
    [[nodiscard]] WarpViewLayout getLayout() const noexcept { return layout; }
    [[nodiscard]] bool isGridExact() const noexcept { return gridExact; }
    [[nodiscard]] int getHoverMarker() const noexcept { return hoverMarker; }
    [[nodiscard]] const WaveSummary* getSummary() const noexcept { return summary; }
    [[nodiscard]] const Grid* getGrid() const noexcept { return map.grid; }
    [[nodiscard]] const juce::Button& getEarlierButton() const noexcept { return earlierButton; }
    [[nodiscard]] const juce::Button& getLaterButton() const noexcept { return laterButton; }

    [[nodiscard]] double getViewStart() const noexcept { return viewStart; }
    [[nodiscard]] double getViewEnd() const noexcept { return viewEnd; }
    [[nodiscard]] double getFileLength() const noexcept { return map.fileLength; }
    [[nodiscard]] double getBlend() const noexcept { return map.blend; }
    /** Sets map.blend (0 = ORIGINAL, 1 = WARPED); the caller repaints. */
    void setBlend (double blend) noexcept { map.blend = blend; }
    /** map.toView() and map.toFile() of the view's current time map. */
    [[nodiscard]] double toView (double fileSeconds) const { return map.toView (fileSeconds); }
    [[nodiscard]] double toFile (double displaySeconds) const { return map.toFile (displaySeconds); }

    //==============================================================================
    // State the owner reads and writes directly.
    WarpMap map;                ///< the owner animates map.blend
    double viewStart = 0.0, viewEnd = 30.0;
    double playhead = 0.0;      ///< file time
    int dragMarker = -1;        ///< beat index being dragged, -1

    //==============================================================================
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;
    /** @internal */
    void mouseMove (const juce::MouseEvent&) override;
    /** @internal */
    void mouseExit (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDrag (const juce::MouseEvent&) override;
    /** @internal */
    void mouseUp (const juce::MouseEvent&) override;
    /** @internal */
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    /** @internal */
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
    /** @internal */
    juce::String getTooltip() override;

private:
    [[nodiscard]] bool hasBeats() const noexcept;
    [[nodiscard]] bool isSpeech() const noexcept;
    [[nodiscard]] bool hasWaveform() const noexcept;
    [[nodiscard]] double pixelsPerBeat() const;
    [[nodiscard]] bool handleMeetsButton (float x) const noexcept;
    void updateGridExact();
    void updateButtonVisibility();
    void moveTheOne (int delta);

    void paintBackground (juce::Graphics&) const;
    void paintCheckBands (juce::Graphics&) const;
    void paintWaveform (juce::Graphics&) const;
    void paintReadout (juce::Graphics&) const;
    void paintBeatGrid (juce::Graphics&) const;
    void paintDragHome (juce::Graphics&) const;
    void paintFixedBars (juce::Graphics&) const;
    void paintCheckLabels (juce::Graphics&) const;
    void paintPlayhead (juce::Graphics&) const;

    const WaveSummary* summary = nullptr;
    WarpViewLayout layout;
    int markerSpacing = 0;
    bool gridExact = true;
    double oneTime = 0.0;
    double beatPeriod = 0.5;
    double panStartView = 0.0;
    bool panning = false;
    bool pressedMenu = false;   // the press opened a marker menu: its release is no click
    tk::space::OneButton earlierButton { "THE 1 EARLIER", true };
    tk::space::OneButton laterButton { "THE 1 LATER", false };
    int hoverMarker = -1;
    bool dragMoved = false;
    bool dragCancelled = false;
    float downX = 0.0f;
    double dragStartTime = 0.0;
    double dragHomeTime = 0.0;
    double dragTime = 0.0;
    Grid dragGrid;
    WarpMap dragMap;
    double lastOneTime = 0.0;
    int lastFirstOne = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WarpView)
};

/** The warp view's drag phases under the name the owner's handlers use. */
using MovePhase = WarpView::MovePhase;

} // namespace tk
