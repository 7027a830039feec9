#pragma once

#include "core/Analysis.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tk
{

//==============================================================================
/** How many warp markers go to Live. The numbers are stored in settings and batch options. */
enum class MarkerSpacing : int32_t
{
    everyBeat = 0,
    everyBar = 1,
    every8Bars = 2
};

/** The settings text "bar" gives everyBar, "8bars" every8Bars, any other text everyBeat (exact match). */
[[nodiscard]] MarkerSpacing markerSpacingFromText (const juce::String& text);

/** "bar", "8bars" or "beat": the settings text of a spacing. */
[[nodiscard]] juce::String markerSpacingToText (MarkerSpacing spacing);

/** A spacing from its stored number; unknown numbers give everyBeat. */
[[nodiscard]] MarkerSpacing markerSpacingFromInt (int32_t value) noexcept;

//==============================================================================
/** One odd bar of a clip, counted in the clip's own beats. */
struct ClipOddBar
{
    double startBeat = 0.0;     // beat position of the bar's first beat, 0 = the first 1
    int32_t beats = 0;          // number of beats in the bar

    bool operator== (const ClipOddBar&) const = default;
};

//==============================================================================
/** One audio clip for a Live Set or a send to Live: a file, the warp markers pinning its beats to
    Live's grid, its meter and its odd bars.

    Every clip the program builds keeps muted, loopBeats and volume at their defaults; the Live Set
    writer still honours them. A clip is usable when it has at least two markers, as many beats as
    times, a length above 0 and an existing file.
*/
struct ClipSpec
{
    juce::String path;                      // the audio file Live gets (the source or its WAV copy)
    juce::String name;                      // track and clip name: the source's name without extension
    std::vector<double> markerTimes;        // seconds in the file, ascending
    std::vector<double> markerBeats;        // beat of each marker, 0 = the first 1
    int64_t lengthInSamples = 0;
    double sampleRate = 44100.0;
    int32_t warpMode = 4;                   // Live warp mode
    int32_t colour = 20;                    // Live colour index of the track and the clip
    bool muted = false;                     // the track's speaker is off
    bool warped = true;                     // false for a speech
    double loopBeats = 0.0;                 // above 0: a loop of that many beats
    double volume = 1.0;                    // track volume, written only when not exactly 1
    int32_t beatsPerBar = 4;                // 3 or 4
    std::vector<ClipOddBar> oddBars;        // ascending
    bool startOnTheOne = false;             // the clip starts right on the 1, its intro hidden

    bool operator== (const ClipSpec&) const = default;

    //==============================================================================
    /** 3 when beatsPerBar is 3, else 4. */
    [[nodiscard]] int32_t meter() const noexcept;

    /** The file's length in seconds, 0 when the sample rate is not above 0. */
    [[nodiscard]] double lengthSeconds() const noexcept;

    /** The beat of file time t (seconds) through the warp markers, extrapolating the first and last
        stretches. Fewer than two markers: the first marker's beat, or 0 without markers. */
    [[nodiscard]] double beatAtTime (double t) const noexcept;

    /** Whole bars of m beats before the first 1 (0 when the clip starts on its 1 and the intro is
        shorter than 0.05 beat). */
    [[nodiscard]] int32_t leadInBars (int32_t m) const noexcept;

    /** Whether the odd bars get meter changes in a set of meter m: a warped clip that is no loop,
        has odd bars and counts in m. */
    [[nodiscard]] bool oddBarsGetOwnMeter (int32_t m) const noexcept;

    /** The first bar line at or after beat x, with the odd bars where they count. */
    [[nodiscard]] double roundUpToBar (double x, int32_t m) const noexcept;

    /** The length in beats of the first eight bars from the first 1, odd bars included where they count. */
    [[nodiscard]] double eightBarBeats (int32_t m) const noexcept;

    /** The writer's check: two markers or more, equal marker lists, a length and an existing file. */
    [[nodiscard]] bool isUsable() const;
};

//==============================================================================
/** The file length the marker functions take: lengthInSamples / sampleRate, or 0 without a rate. */
[[nodiscard]] double fileLengthSeconds (const Analysis& analysis) noexcept;

/** The beat indices, ascending and each once, that get a warp marker for the given spacing.
    lengthSeconds is the file's length; beats outside the file still count as first and last. */
[[nodiscard]] std::vector<int32_t> chooseWarpMarkers (const Grid& grid, MarkerSpacing spacing, double lengthSeconds);

/** How far, in seconds, the beats between markers stray from the straight lines Live draws
    between them: the 95th percentile of the distances of the beats inside the file, 0 when none. */
[[nodiscard]] double markerDeviation (const Grid& grid, const std::vector<int32_t>& markers, double lengthSeconds);

/** The clip for one analysed track. audioPath is the file Live gets (the source or its WAV copy);
    the name comes from the source. A speech becomes an unwarped clip at speechTempo whose beat 0 is
    its first word. startOnTheOne stays false: the caller decides. Pure, any thread. */
[[nodiscard]] ClipSpec buildClip (const Analysis& analysis, const juce::String& audioPath, int32_t warpMode,
                                  MarkerSpacing spacing, double speechTempo);

} // namespace tk
