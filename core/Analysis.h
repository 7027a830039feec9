#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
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
    juce::String error;

    bool hasGrid() const noexcept
    {
        return error.isEmpty() && grid.beats.size() >= 2 && grid.type != 2 && grid.tempo > 0.0;
    }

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
