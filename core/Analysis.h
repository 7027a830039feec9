#pragma once

#include "core/Translation.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tk
{

/** One stretch the user should check by ear. */
struct Spot
{
    double start = 0.0;
    double end = 0.0;
    int32_t doubtfulBeats = 0;
    bool offModel = false;
};

/** A bar and a beat within it, both counted from 0 at the first 1. */
struct BarBeat
{
    int64_t bar = 0;
    int32_t beat = 0;
};

/** A bar whose length differs from the meter because the user set a 1 inside it. */
struct OddBar
{
    int32_t startBeat = 0;
    int32_t beats = 0;
};

/** The beat grid of one file. */
struct Grid
{
    int32_t type = 0;                       // 0 full track, 1 vocal, 2 speech
    std::vector<double> beats;              // seconds, strictly ascending
    int32_t beatsPerBar = 4;
    int32_t firstOne = 0;
    int32_t otherFirstOne = 0;
    double tempo = 0.0;
    double oneVote = 1.0;
    double oneMargin = 9.9;
    double otherOneVote = -1.0;
    double otherOneMargin = 9.9;
    bool steady = true;
    bool looseTiming = false;
    bool machineTimed = false;
    int32_t straightStretches = 0;
    int32_t tempoFromBeat = 0;
    double firstSound = 0.0;
    std::vector<std::string> notes;
    std::vector<Spot> spots;
    std::vector<double> analysedBeats;
    std::vector<Spot> analysedSpots;
    double analysedTempo = 0.0;
    std::vector<int32_t> setOnes;

    // Time and bar arithmetic.
    double timeToBeat (double t) const;
    double beatToTime (double p) const;
    BarBeat barAndBeat (int64_t k) const;
    BarBeat displayBarAndBeat (int32_t i) const;
    std::vector<OddBar> oddBars() const;
    bool isSetOne (int32_t i) const;
    int32_t countSetOnes() const;
    bool isMoved (int32_t i) const;
    int32_t countMoved() const;

    // The 1, the tempo and the spots (analysis/).
    /** Chooses the first 1 by a phase vote of the model's downbeat logits (50 fps) at the
        beats; writes firstOne, oneVote, oneMargin and otherFirstOne. */
    void chooseOne (const std::vector<float>& downbeatActivation);
    /** The tempo in BPM over the five beat intervals around t; tempo for fewer than 2 beats. */
    double localTempo (double t) const;
    /** Appends the note listing the spots to check; nothing when there are none. */
    void noteSpots();

    //==============================================================================
    // Hand edits (analysis/GridEdits.cpp): plain changes of this grid, keeping its invariants.
    // The main window calls them on the message thread on a copy it owns.

    /** Moves the first 1 by n beats (-1 earlier, +1 later), wrapping inside the first bar.
        Nothing for a speech or fewer than 2 beats. */
    void moveTheOne (int32_t n);

    /** Switches 4/4 to 3/4 or back, with the 1 for the new meter. The activations (downbeat
        logits) may be empty, as on a stripped copy: then a saved vote is used or the vote kept. */
    void switchMeter (const std::vector<float>& downbeatActivation);

    /** Sets a 1 at beat i: 0 nothing done, 1 beat i became the first 1, 2 it was added as a set 1. */
    int32_t setOne (int32_t i);

    /** Takes the set 1 at beat i out (i below 0: all of them); true when something was removed. */
    bool removeSetOne (int32_t i);

    /** Sorts setOnes, drops duplicates and entries not after the first 1 or past the last beat. */
    void tidySetOnes();

    /** The lowest and highest time (s) beat i may be dragged to; (0, 0) for no such beat.
        The range never leaves 0 .. lengthSeconds (the file's length). */
    std::pair<double, double> markerRange (int32_t i,
                                           double lengthSeconds = std::numeric_limits<double>::infinity()) const;

    /** Moves beat i to t (s), clamped to markerRange; the first beat edit saves the analysed
        beats, spots and tempo. Nothing for a bad index or a time that is not finite. */
    void moveMarker (int32_t i, double t, double lengthSeconds = std::numeric_limits<double>::infinity());

    /** Puts beat i back where the analysis had it (i below 0: every beat), together with the
        neighbours it would otherwise crowd, then settles the edits. */
    void resetMarker (int32_t i);

    /** After a beat edit: the tempo and spots follow the moved beats, or the grid becomes unedited
        again once no beat is moved any more. */
    void settleEdits();

    /** The meter the bar arithmetic uses: 0 or less counts as 4. */
    int32_t meter() const noexcept { return beatsPerBar > 0 ? beatsPerBar : 4; }
    int32_t numBeats() const noexcept { return (int32_t) beats.size(); }
    bool isEdited() const noexcept { return ! analysedBeats.empty(); }
    /** A full-track 1 with a weak downbeat vote. */
    bool oneNotSure() const noexcept { return type == 0 && oneVote < 0.7; }
};

/** The result of analysing one audio file. */
struct Analysis
{
    juce::String path;
    double sampleRate = 0.0;
    int64_t lengthInSamples = 0;
    int32_t numChannels = 0;
    bool needsWavCopy = false;
    std::vector<float> samples;
    std::vector<float> beatActivation;
    std::vector<float> downbeatActivation;
    Grid grid;
    float loudness = -100.0f;
    /** The failure in the language current when it happened; empty when the analysis worked. */
    juce::String error;
    /** The same failure as its English key, so it can be drawn again after a language change;
        empty when error was set without one. */
    UserText errorText;

    /** The failure in the current language: errorText translated now, or else error looked up as
        a key (a text that is no key comes back as it is). */
    juce::String errorInCurrentLanguage() const;

    bool hasGrid() const noexcept
    {
        return error.isEmpty() && grid.beats.size() >= 2 && grid.type != 2 && grid.tempo > 0.0;
    }

    // Export tempo and intro rules, all reading the grid (export/ExportRules.cpp).
    /** The meter given when it is 3 or 4, else the grid's beats per bar. */
    int meterFor (int meter) const noexcept;
    /** Whole bars of meterFor (meter) beats before the first 1; 0 without a grid or when the
        first 1 lies within a twentieth of a beat of the file start. */
    int introBars (int meter) const noexcept;
    /** Half the grid's tempo, in BPM. */
    double lowestExportTempo() const noexcept;
    /** Twice the grid's tempo, in BPM. */
    double highestExportTempo() const noexcept;
    /** The grid's tempo rounded to hundredths of a BPM, at least 0.01. */
    double tempoToHundredths() const noexcept;
    /** The grid's tempo rounded to a whole BPM, at least 1. */
    double tempoWhole() const noexcept;
    /** True when the grid has a tempo and bpm is more than 20 % away from it. */
    bool isFarFromTempo (double bpm) const noexcept;

    // Live Set questions (export/LiveSet.cpp).
    /** A usable grid (no error, at least 2 beats, not a speech) that counts in 3. */
    bool isWaltz() const noexcept;
    /** The odd bars that get a meter of their own when the track is saved with this meter choice
        (0 = its own meter, 3 = 3/4, anything else 4/4). */
    int32_t countOddBarsInSet (int32_t meterChoice) const;
    /** The set tempo in BPM: 124 for a speech, else the grid's tempo. */
    double tempoForLiveSet() const noexcept;
};

/** Moves an analysis into a copy without its sample and activation buffers. */
Analysis stripBuffers (Analysis&& source);

} // namespace tk
