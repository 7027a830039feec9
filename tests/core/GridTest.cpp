// The bar arithmetic the player, the exporters and the Live Sets rest on: time and beat position,
// bars and beats with the user's extra 1s, odd bars, moved beats, and what counts as a grid.

#include "core/Analysis.h"

#include <gtest/gtest.h>

using namespace tk;

namespace
{
// The vectors come in by value and are moved into the grid. Fields without a parameter, such as
// analysedBeats, keep their defaults, and a test that needs them sets them afterwards.
Grid gridOf (std::vector<double> beats, int32_t firstOne = 0, int32_t beatsPerBar = 4, std::vector<int32_t> setOnes = {})
{
    Grid g;
    g.beats = std::move (beats);
    g.firstOne = firstOne;
    g.beatsPerBar = beatsPerBar;
    g.setOnes = std::move (setOnes);
    return g;
}

// Beat i lies at 1.0 + period * i seconds, so 12 beats at the default period run from 1.0 s (index
// 0) to 6.5 s (index 11). Index 12 is therefore the first one past the end of a 12-beat grid.
std::vector<double> evenBeats (int count, double period = 0.5)
{
    std::vector<double> b;
    for (int i = 0; i < count; ++i)
        b.push_back (1.0 + period * i);
    return b;
}
} // namespace

TEST (GridTiming, TimesAndBeatPositionsMapBothWays)
{
    // With the first 1 at index 1, position 0 is 1.5 s and the beat at 1.0 s has position -1. A
    // position is a beat index minus firstOne.
    const auto g = gridOf ({ 1.0, 1.5, 2.0, 2.5 }, 1);
    const auto one = gridOf ({ 3.0 });
    struct Row { const Grid* grid; double time, position; const char* what; };
    // Times outside the beats are extrapolated with the nearest interval: 0.5 s lies one 0.5 s
    // interval before position -1, giving -2, and 3.0 s lies one interval after position 2, giving
    // 3.
    const Row rows[] = {
        { &g, 1.5, 0.0, "the first 1" },
        { &g, 1.75, 0.5, "between two beats" },
        { &g, 0.5, -2.0, "before the first beat, along the first interval" },
        { &g, 1.0, -1.0, "the beat before the first 1" },
        { &g, 3.0, 3.0, "after the last beat, along the last interval" },
        { &g, 2.5, 2.0, "the last beat" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        // Each row is checked in both directions, so the two conversions have to stay exact
        // inverses, extrapolated times included.
        EXPECT_DOUBLE_EQ (r.grid->timeToBeat (r.time), r.position);
        EXPECT_DOUBLE_EQ (r.grid->beatToTime (r.position), r.time);
    }

    // A single beat: every time is position 0, every position that beat.
    for (double t : { -4.0, 3.0, 99.0 })
    {
        EXPECT_EQ (one.timeToBeat (t), 0.0);
        EXPECT_EQ (one.beatToTime (t), 3.0);
    }
    // Without beats there is nothing to extrapolate from, and the time falls back to 0.
    EXPECT_EQ (Grid().beatToTime (2.0), 0.0);
}

TEST (GridBars, BarsAndBeatsWithAndWithoutSetOnes)
{
    // The position counts beats from the first 1 and may be negative, while the set 1s stored in
    // the grid are beat indices. Bar and beat both count from 0 here.
    struct Row { Grid grid; int64_t position; int64_t bar; int32_t beat; const char* what; };
    const auto plain = gridOf (evenBeats (16));
    // Positions before the first 1 round down, not towards zero: -5 in 4/4 is bar -2, beat 3,
    // because bar -2 covers positions -8 to -5. Plain C++ division would give bar -1 and a
    // negative beat. Beats left over in front of a set 1 form a short bar when there are two or
    // more, but a single one joins the full bar before it. With a set 1 at 6, beats 4 and 5 are
    // bar 1; with one at 5, bar 0 simply grows to five beats.
    const Row rows[] = {
        { plain, 7, 1, 3, "m = 4, no set 1s" },
        { plain, -1, -1, 3, "one beat before the first 1" },
        { plain, -4, -1, 0, "a whole bar before it" },
        { plain, -5, -2, 3, "into the bar before that" },
        { gridOf (evenBeats (16), 0, 0), 7, 1, 3, "meter 0 counts as 4" },
        { gridOf (evenBeats (12), 0, 4, { 6 }), 4, 1, 0, "a set 1 at 6: beat 4 starts the short bar" },
        { gridOf (evenBeats (12), 0, 4, { 6 }), 5, 1, 1, "the short bar's second beat" },
        { gridOf (evenBeats (12), 0, 4, { 6 }), 6, 2, 0, "the set 1 starts bar 2" },
        { gridOf (evenBeats (12), 0, 4, { 5 }), 4, 0, 4, "a set 1 at 5: one beat over joins bar 0" },
        { gridOf (evenBeats (12), 0, 4, { 5 }), 5, 1, 0, "and the set 1 starts bar 1" },
        { gridOf (evenBeats (12), 0, 4, { 1 }), 0, 0, 0, "a set 1 at 1: beat 0 is a bar of its own" },
        { gridOf (evenBeats (12), 0, 4, { 1 }), 1, 1, 0, "and beat 1 starts bar 1" },
        { gridOf (evenBeats (12), 2, 3, { 8 }), 6, 2, 0, "m = 3, f = 2, set 1 at 8: two full bars, then bar 2" },
        { gridOf (evenBeats (12), 2, 4, { 1, 2 }), 4, 1, 0, "set 1s at or before the first 1 change nothing" },
        { gridOf (evenBeats (12), 0, 4, { 20 }), 9, 2, 1, "a set 1 past the last beat changes nothing" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto bb = r.grid.barAndBeat (r.position);
        EXPECT_EQ (bb.bar, r.bar);
        EXPECT_EQ (bb.beat, r.beat);
    }

    // The display counts from 1 and takes a beat index.
    const auto shown = gridOf (evenBeats (12), 2).displayBarAndBeat (7);
    EXPECT_EQ (shown.bar, 2);
    EXPECT_EQ (shown.beat, 2);
}

TEST (GridBars, OddBarsAndTheSetOnesThatCount)
{
    struct Odd { int32_t startBeat, beats; };
    // setOnes is the number of set 1s that take effect, which can be smaller than the number
    // stored in the grid.
    struct Row { Grid grid; std::vector<Odd> odd; int32_t setOnes; const char* what; };
    // In the row with set 1s at 6 and 11, beats 0 to 5 split into a full bar and a short bar of 2
    // at beat 4. Beats 6 to 10 are one full bar plus a single beat, so they make one long bar of 5
    // at beat 6.
    const Row rows[] = {
        { gridOf (evenBeats (12), 0, 4, { 6 }), { { 4, 2 } }, 1, "a short bar of 2" },
        { gridOf (evenBeats (12), 0, 4, { 5 }), { { 0, 5 } }, 1, "a long bar of 5" },
        { gridOf (evenBeats (12), 0, 4, { 1 }), { { 0, 1 } }, 1, "a 1-beat bar with no full bar before it" },
        { gridOf (evenBeats (12), 2, 3, { 8 }), {}, 1, "two full bars of 3: nothing odd" },
        { gridOf (evenBeats (12), 2, 4, { 1, 2 }), {}, 0, "at or before the first 1" },
        { gridOf (evenBeats (12), 0, 4, { 12, 30 }), {}, 0, "past the last beat" },
        { gridOf (evenBeats (20), 0, 4, { 6, 11 }), { { 4, 2 }, { 6, 5 } }, 2, "two in a row" },
        { gridOf (evenBeats (12), 0, 0, { 6 }), { { 4, 2 } }, 1, "meter 0 counts as 4" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto odd = r.grid.oddBars();
        // The sizes must agree before the loop, which indexes both lists with the same i.
        ASSERT_EQ (odd.size(), r.odd.size());
        for (size_t i = 0; i < odd.size(); ++i)
        {
            EXPECT_EQ (odd[i].startBeat, r.odd[i].startBeat);
            EXPECT_EQ (odd[i].beats, r.odd[i].beats);
        }
        EXPECT_EQ (r.grid.countSetOnes(), r.setOnes);
    }

    // Of these four only 6 counts: 1 and 2 are not after the first 1 at index 2, and 12 is past
    // the last index, 11. The indices -1 and 13 lie outside the grid and must simply give false.
    const auto g = gridOf (evenBeats (12), 2, 4, { 1, 2, 6, 12 });
    for (int32_t i : { -1, 0, 1, 2, 5, 7, 12, 13 })
        EXPECT_FALSE (g.isSetOne (i)) << i;
    EXPECT_TRUE (g.isSetOne (6));
}

TEST (GridBars, MovedBeatsAreThoseMoreThanANanosecondAway)
{
    // analysedBeats is not filled yet, so there is nothing to compare with and no beat counts as
    // moved.
    auto g = gridOf ({ 0.0, 0.5, 1.0, 1.5 });
    EXPECT_EQ (g.countMoved(), 0) << "an unedited grid";
    EXPECT_FALSE (g.isMoved (0));

    g.analysedBeats = g.beats;
    // Beat 0 starts at 0.0, so adding 1.0e-9 leaves a distance of exactly the limit with no
    // rounding, and a beat at the limit is not moved. Beat 1 goes just over it, and beat 3 shows
    // that a move to an earlier time counts too.
    g.beats[0] += 1.0e-9;
    g.beats[1] += 1.1e-9;
    g.beats[3] -= 0.2;
    struct Row { int32_t index; bool moved; };
    for (const auto& r : { Row { -1, false }, Row { 0, false }, Row { 1, true }, Row { 2, false }, Row { 3, true }, Row { 4, false } })
        EXPECT_EQ (g.isMoved (r.index), r.moved) << r.index;
    EXPECT_EQ (g.countMoved(), 2);
}

TEST (AnalysisRecords, WhatHasAGridAndWhatAStrippedCopyKeeps)
{
    auto with = [] (int32_t type, size_t beats, double tempo, const char* error)
    {
        Analysis a;
        a.grid.type = type;
        a.grid.beats = evenBeats ((int) beats);
        a.grid.tempo = tempo;
        a.error = error;
        return a;
    };
    struct Row { Analysis analysis; bool hasGrid; const char* what; };
    // Each refused row after the default one breaks a single condition: the type, the error, the
    // number of beats or the tempo. Two beats are the fewest that pass.
    const Row rows[] = {
        { Analysis(), false, "a default analysis" },
        { with (1, 2, 120.0, ""), true, "a vocal with 2 beats" },
        { with (0, 2, 120.0, ""), true, "a full track with 2 beats" },
        { with (2, 2, 120.0, ""), false, "a speech" },
        { with (1, 2, 120.0, "Tiklo can't read this file."), false, "an error" },
        { with (0, 1, 120.0, ""), false, "one beat" },
        { with (0, 8, 0.0, ""), false, "no tempo" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (r.analysis.hasGrid(), r.hasGrid) << r.what;
    EXPECT_EQ (Analysis().loudness, -100.0f);

    Analysis a = with (0, 8, 120.0, "");
    a.path = "/music/song.wav";
    a.sampleRate = 44100.0;
    a.lengthInSamples = 441000;
    a.numChannels = 2;
    a.loudness = -9.5f;
    a.error = "Cancelled";
    a.samples.assign (1000, 0.1f);
    a.beatActivation.assign (50, 1.0f);
    a.downbeatActivation.assign (50, 2.0f);
    a.grid.notes = { "a full track" };
    a.grid.spots = { { 1.0, 2.0, 3, true } };
    a.grid.setOnes = { 5 };
    a.grid.analysedBeats = a.grid.beats;
    a.grid.analysedSpots = a.grid.spots;
    a.grid.analysedTempo = 119.0;
    // The expected values are copied now because the call below moves out of a.
    const Grid grid = a.grid;

    const auto stripped = stripBuffers (std::move (a));
    EXPECT_TRUE (stripped.samples.empty() && stripped.beatActivation.empty() && stripped.downbeatActivation.empty());
    EXPECT_EQ (stripped.path, "/music/song.wav");
    EXPECT_EQ (stripped.sampleRate, 44100.0);
    EXPECT_EQ (stripped.lengthInSamples, 441000);
    EXPECT_EQ (stripped.numChannels, 2);
    EXPECT_EQ (stripped.loudness, -9.5f);
    EXPECT_EQ (stripped.error, "Cancelled");
    EXPECT_EQ (stripped.grid.beats, grid.beats);
    EXPECT_EQ (stripped.grid.notes, grid.notes);
    EXPECT_EQ (stripped.grid.setOnes, grid.setOnes);
    EXPECT_EQ (stripped.grid.analysedBeats, grid.analysedBeats);
    ASSERT_EQ (stripped.grid.analysedSpots.size(), 1u);
    EXPECT_TRUE (stripped.grid.analysedSpots[0].offModel);
    EXPECT_EQ (stripped.grid.analysedTempo, 119.0);
    // This checks that the argument was really moved from: a version that copied it would leave
    // the path and the beats in place.
    EXPECT_TRUE (a.path.isEmpty() && a.grid.beats.empty()) << "the source is left empty";
}
