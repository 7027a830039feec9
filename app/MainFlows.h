#pragma once

#include "app/MainRules.h"
#include "core/Analysis.h"
#include "export/ClipSpec.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The decisions behind the main window's editing, NEXT, marker spacing and keyboard: pure
    functions, safe from any thread. */
namespace tk
{

//==============================================================================
/** True when two grids hold the same edit state: the same beats (count and every value; a NaN
    counts as different), first 1, beats per bar and set-1 list. */
[[nodiscard]] bool sameEditState (const Grid& a, const Grid& b) noexcept;

/** True when both grids have the same beats (count and every value; a NaN counts as different). */
[[nodiscard]] bool sameBeats (const Grid& a, const Grid& b) noexcept;

/** The bar and beat of beat index i as the status line shows them: barAndBeat of
    (i - first 1), each plus 1. */
[[nodiscard]] BarBeat shownBarAndBeat (const Grid& grid, int32_t index);

/** A move in milliseconds as the status line writes it: "+" or "-", then |ms| with 1 decimal. */
[[nodiscard]] juce::String signedMsText (double seconds);

//==============================================================================
/** The translated caption of a marker spacing: "BAR" for 1, "8 BARS" for 2, else "BEAT". */
[[nodiscard]] juce::String spacingCaption (int spacing);

/** The status after a marker spacing was chosen for a track that is not a speech and has at least
    2 beats; empty otherwise. lengthSeconds is the file's length. */
[[nodiscard]] std::optional<StatusLine> markerSpacingStatus (const Grid& grid, MarkerSpacing spacing, double lengthSeconds);

/** The spot NEXT jumps to from the playhead: the first whose start lies more than 0.05 s after
    it, else the first one (wrapping round); -1 when there are no spots. */
[[nodiscard]] int nextSpotIndex (const std::vector<Spot>& spots, double playheadSeconds) noexcept;

/** The bars NEXT shows for a spot: its first bar and how many (at least 4). */
struct SpotBars
{
    int firstBar = 0;
    int count = 4;

    bool operator== (const SpotBars&) const = default;
};

/** The first bar floor(beat of start / meter) and the count max(ceil(beat of end / meter) - first, 4). */
[[nodiscard]] SpotBars spotBars (const Grid& grid, double startSeconds, double endSeconds);

//==============================================================================
/** What a key does in the main window. */
enum class KeyCommand
{
    none,
    openSettings,
    togglePlay,
    cancelDrag,
    undo,
    redo,
    showBatch,
    zoomIn,
    zoomOut,
    zoomToFit,
    nextSpot
};

/** The main window's key table, tried in order; Ctrl is JUCE's command modifier and "exactly"
    allows no other modifier key. none means the key is not used. */
[[nodiscard]] KeyCommand keyCommandFor (const juce::KeyPress& key, bool hasTrack, bool isBatchOpen, bool isDragging);

//==============================================================================
/** The message of the quit question for n tracks in the batch, translated. */
[[nodiscard]] juce::String quitQuestionText (int numTracks, bool isWorking);

/** The status after n tracks are in the BATCH window, translated (green). */
[[nodiscard]] StatusLine batchCountStatus (int numTracks);

} // namespace tk
