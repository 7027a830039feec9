/*
 * Checks the edits a user can make to a beat grid: moving or setting the 1, switching between bars
 * of three and four, dragging markers and putting them back. The tests start from evenly spaced
 * beats, so the expected values can be worked out by hand. Dragging has two stages: moveMarker
 * shifts a beat and saves the analysed state the first time, then settleEdits recomputes the tempo
 * and drops the spots that were touched. Once all beats are back on their analysed times, settling
 * restores the saved state and the grid no longer counts as edited. The last test covers
 * snapToNearestHit with temporary WAV files.
 */
#include "analysis/GridEdits.h"
#include "core/Analysis.h"
#include "support/VoiceFixtures.h"

#include <gtest/gtest.h>

using namespace tk;

namespace
{
    Grid evenGrid (int count, double start = 0.0, double interval = 0.5, int meter = 4)
    {
        Grid g;
        // Each time is computed from its index rather than by adding up, so rounding does not
        // build up. With the default interval of 0.5 the beats are exact in binary and can be
        // compared with EXPECT_EQ.
        for (int i = 0; i < count; ++i)
            g.beats.push_back (start + i * interval);
        g.beatsPerBar = meter;
        g.tempo = 60.0 / interval;
        return g;
    }

    // Downbeat logits at 50 frames per second that peak at every beat of the given phase and period.
    std::vector<float> downbeatsEvery (const Grid& g, int period, int phase)
    {
        // Period 3 and phase 2 on 24 beats select 2, 5, 8 up to 23. The grid needs at least one
        // beat, because back() is read below.
        std::vector<double> ones;
        for (int i = phase; i < g.numBeats(); i += period)
            ones.push_back (g.beats[(size_t) i]);
        return tk::testing::logitsWithPeaks (g.beats.back() + 1.0, ones, 9.0);
    }
}

TEST (GridEdits, MovingTheOneWrapsInsideTheFirstBar)
{
    struct Row { int type, beats, meter, firstOne, by, expected; const char* what; };
    // The result wraps within the bar and is then held to the last beat. From 1 by -6 is -5, which
    // wraps to 3 in a bar of 4; with only 2 beats, 1 + 1 gives 2, which is held at 1.
    const Row rows[] = {
        { 0, 16, 4, 0, -1, 3, "from phase 0 one beat earlier wraps to 3" },
        { 0, 16, 4, 3, +1, 0, "from 3 one beat later wraps to 0" },
        { 0, 16, 3, 2, +1, 0, "in 3" },
        { 0, 16, 0, 1, +5, 2, "meter 0 counts as 4" },
        { 0, 16, 4, 1, -6, 3, "several beats back still lands in the first bar" },
        { 0, 2, 4, 1, +1, 1, "with 2 beats the 1 stays on the last beat" },
        { 1, 16, 4, 0, +1, 1, "a vocal grid moves too" },
        { 2, 16, 4, 0, +1, 0, "a speech has no 1 to move" },
        { 0, 1, 4, 0, +1, 0, "a single beat has no 1 to move" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto g = evenGrid (r.beats, 0.0, 0.5, r.meter);
        g.type = r.type;
        g.firstOne = r.firstOne;
        g.oneVote = 0.4;
        g.moveTheOne (r.by);
        EXPECT_EQ (g.firstOne, r.expected);
        // A refused move must leave the vote alone as well, or an untouched 1 would look as if the
        // user had chosen it.
        const bool changes = r.type != 2 && r.beats >= 2;
        EXPECT_EQ (g.oneVote, changes ? 1.0 : 0.4) << "the user decided the 1";
    }
}

TEST (GridEdits, MovingTheOneDropsSetOnesThatNoLongerFollowIt)
{
    auto g = evenGrid (16);
    g.firstOne = 0;
    g.setOnes = { 2, 6 };
    g.moveTheOne (-1);   // to 3
    // Set 1s have to come after the first 1. With that now on 3, the one on beat 2 goes and the
    // one on 6 stays.
    EXPECT_EQ (g.setOnes, (std::vector<int32_t> { 6 }));
}

TEST (GridEdits, SwitchingTheMeterWithoutActivations)
{
    struct Row { int meter, firstOne, otherFirstOne, beats; int newMeter, newFirstOne; const char* what; };
    // The stored 1 of the other meter is used if it is not negative, is below the new meter and
    // has a beat. Otherwise firstOne modulo the new meter is taken: in the row with 2 beats, a
    // stored 2 has no beat, so 1 mod 3 = 1 is used.
    const Row rows[] = {
        { 4, 0, 1, 16, 3, 1, "the other meter's 1 is taken when it fits" },
        { 4, 2, 5, 16, 3, 2, "an other 1 not below 3 gives firstOne mod 3" },
        { 3, 2, 3, 16, 4, 3, "3 to 4" },
        { 4, 3, 3, 16, 3, 0, "other 1 of 3 does not fit in 3: 3 mod 3" },
        { 4, 1, 2, 2, 3, 1, "the other 1 past the beats: firstOne mod 3, at most the last beat" },
        { 4, 0, -1, 16, 3, 0, "a negative other 1 is not used" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto g = evenGrid (r.beats, 0.0, 0.5, r.meter);
        g.firstOne = r.firstOne;
        g.otherFirstOne = r.otherFirstOne;
        g.oneVote = 0.55;
        g.oneMargin = 1.7;
        g.switchMeter ({});
        EXPECT_EQ (g.beatsPerBar, r.newMeter);
        EXPECT_EQ (g.firstOne, r.newFirstOne);
        // The old 1 and its vote move into the other slots, which is what makes switching back
        // possible.
        EXPECT_EQ (g.otherFirstOne, r.firstOne);
        EXPECT_EQ (g.oneVote, 0.55) << "a stripped grid with nothing saved keeps its vote";
        EXPECT_EQ (g.oneMargin, 1.7);
        EXPECT_EQ (g.otherOneVote, 0.55);
        EXPECT_EQ (g.otherOneMargin, 1.7);
    }
}

TEST (GridEdits, SwitchingTwiceReturnsToTheStart)
{
    auto g = evenGrid (24);
    g.firstOne = 1;
    g.otherFirstOne = 2;
    g.oneVote = 0.8;
    g.oneMargin = 2.5;
    const auto start = g;
    // The peaks sit on phase 2, the same 1 that otherFirstOne holds for bars of three, so the
    // fresh vote and the stored choice agree.
    const auto activations = downbeatsEvery (g, 3, 2);

    g.switchMeter (activations);
    EXPECT_EQ (g.beatsPerBar, 3);
    EXPECT_EQ (g.firstOne, 2);
    EXPECT_GT (g.oneVote, 0.5) << "the fresh vote for the 1 in 3 agrees with the chosen 1";

    g.switchMeter (activations);
    EXPECT_EQ (g.beatsPerBar, 4);
    EXPECT_EQ (g.firstOne, start.firstOne);
    EXPECT_EQ (g.otherFirstOne, start.otherFirstOne);
    // Exact equality with 0.8 shows that the saved vote came back, since these activations peak
    // every third beat and were not made for bars of four.
    EXPECT_EQ (g.oneVote, start.oneVote);
    EXPECT_EQ (g.oneMargin, start.oneMargin);

    g.switchMeter ({});   // a saved vote serves a stripped grid too
    EXPECT_EQ (g.beatsPerBar, 3);
    EXPECT_GT (g.oneVote, 0.5);
}

TEST (GridEdits, ASavedVoteServesOnlyTheOneItWasTakenFor)
{
    auto g = evenGrid (24);
    g.firstOne = 2;
    g.otherFirstOne = 3;       // does not fit in 3: the new 1 is 2 mod 3 = 2
    g.oneVote = 0.6;
    g.otherOneVote = 0.9;      // saved for another 1
    g.otherOneMargin = 4.0;
    // The saved 0.9 belongs to a 1 on beat 3, but the switch lands on beat 2, so using it would
    // credit the wrong beat. The old 0.6 then replaces it in the other slot.
    g.switchMeter ({});
    EXPECT_EQ (g.firstOne, 2);
    EXPECT_EQ (g.oneVote, 0.6) << "nothing to vote with: the vote stays";
    EXPECT_EQ (g.otherOneVote, 0.6);
}

TEST (GridEdits, AFreshVoteThatPicksAnotherOneCountsAsTheUsersChoice)
{
    auto g = evenGrid (24);
    g.firstOne = 0;
    g.otherFirstOne = 1;   // the 1 the switch will use ...
    g.oneVote = 0.6;
    g.switchMeter (downbeatsEvery (g, 3, 2));   // ... while the model's downbeats say phase 2
    EXPECT_EQ (g.firstOne, 1);
    // The stored 1 wins over the model's phase 2. The vote becomes 1.0, the same value moveTheOne
    // writes for a choice made by the user.
    EXPECT_EQ (g.oneVote, 1.0);
    EXPECT_EQ (g.oneMargin, 9.9);
}

TEST (GridEdits, SwitchingASpeechOrASingleBeatDoesNothing)
{
    // The pairs are type and beat count: a speech with plenty of beats, then a grid of another
    // type with too few.
    for (auto [type, beats] : { std::pair { 2, 16 }, std::pair { 0, 1 } })
    {
        auto g = evenGrid (beats);
        g.type = type;
        g.switchMeter ({});
        EXPECT_EQ (g.beatsPerBar, 4);
    }
}

TEST (GridEdits, SettingOnes)
{
    struct Row
    {
        int type, firstOne;
        std::vector<int32_t> setOnes;
        int at, result, newFirstOne;
        std::vector<int32_t> newSetOnes;
        const char* what;
    };
    // The result tells what happened: 0 for no change, 1 when the first 1 moved, 2 when a set 1
    // was added. With the first 1 on 3, setting beat 1 gives 1, since an earlier beat takes over
    // as the first 1.
    const std::vector<Row> rows = {
        { 0, 1, {}, 6, 2, 1, { 6 }, "a set 1 after the first 1" },
        { 0, 1, { 9 }, 6, 2, 1, { 6, 9 }, "kept sorted" },
        { 0, 1, { 6 }, 6, 0, 1, { 6 }, "twice at the same beat" },
        { 0, 1, {}, 1, 0, 1, {}, "at the first 1" },
        { 0, 3, { 4, 7 }, 1, 1, 1, { 4, 7 }, "before the first 1 it becomes the first 1" },
        { 0, 3, { 2, 7 }, 0, 1, 0, { 2, 7 }, "set 1s after the new first 1 stay" },
        { 0, 1, {}, -1, 0, 1, {}, "below the beats" },
        { 0, 1, {}, 16, 0, 1, {}, "past the beats" },
        { 2, 1, {}, 6, 0, 1, {}, "a speech takes no 1s" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto g = evenGrid (16);
        g.type = r.type;
        g.firstOne = r.firstOne;
        g.setOnes = r.setOnes;
        g.oneVote = 0.3;
        EXPECT_EQ (g.setOne (r.at), r.result);
        EXPECT_EQ (g.firstOne, r.newFirstOne);
        EXPECT_EQ (g.setOnes, r.newSetOnes);
        // Only a moved first 1 raises the vote to 1.0. Adding a set 1 later in the song says
        // nothing about the first one.
        EXPECT_EQ (g.oneVote, r.result == 1 ? 1.0 : 0.3);
    }

    // Index 0 exists here, but a single beat is too few to carry a 1.
    auto tiny = evenGrid (1);
    EXPECT_EQ (tiny.setOne (0), 0);
}

TEST (GridEdits, ANewFirstOneDropsSetOnesAtOrBeforeIt)
{
    auto g = evenGrid (16);
    g.firstOne = 3;
    g.setOnes = { 1, 2, 5 };   // as a list from before an earlier edit may hold
    EXPECT_EQ (g.setOne (2), 1);
    EXPECT_EQ (g.firstOne, 2);
    // Beat 2 is now the first 1 itself and beat 1 lies before it, so neither can remain as a set
    // 1.
    EXPECT_EQ (g.setOnes, (std::vector<int32_t> { 5 }));
}

TEST (GridEdits, RemovingSetOnes)
{
    struct Row { std::vector<int32_t> before; int at; bool removed; std::vector<int32_t> after; const char* what; };
    // An index of -1 means all set 1s. The return value tells whether anything was removed, so
    // clearing an empty list gives false.
    const std::vector<Row> rows = {
        { { 4, 8 }, 4, true, { 8 }, "one of them" },
        { { 4, 8 }, 5, false, { 4, 8 }, "a beat that is no set 1" },
        { { 4, 8 }, -1, true, {}, "all of them" },
        { {}, -1, false, {}, "all of none" },
        { {}, 3, false, {}, "none" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto g = evenGrid (16);
        g.setOnes = r.before;
        EXPECT_EQ (g.removeSetOne (r.at), r.removed);
        EXPECT_EQ (g.setOnes, r.after);
    }
}

TEST (GridEdits, TidyingSortsAndDropsWhatCannotTakeEffect)
{
    auto g = evenGrid (10);
    g.firstOne = 2;
    g.setOnes = { 9, 4, 4, 2, 1, 10, 12, -3, 6 };
    g.tidySetOnes();
    // With the first 1 on 2 and ten beats, only 3 to 9 can take effect. That drops -3, 1, 2, 10
    // and 12, and the second 4 goes as a duplicate.
    EXPECT_EQ (g.setOnes, (std::vector<int32_t> { 4, 6, 9 }));
}

TEST (GridEdits, MarkerRanges)
{
    struct Row { int beats; double start; int at; double length; double lowest, highest; const char* what; };
    // With intervals of 0.5 s a quarter is 0.125. Beat 5 at 2.5 lies between 2.0 and 3.0, which
    // gives 2.125 to 2.875. An end beat has no neighbour on one side and gets half an interval
    // there, so the last one at 5.0 may reach 5.25. Where no drag is possible both limits are 0.
    const Row rows[] = {
        { 11, 0.0, 5, 100.0, 2.125, 2.875, "a quarter interval from each neighbour" },
        { 11, 1.0, 0, 100.0, 0.75, 1.375, "the first beat may reach half an interval earlier" },
        { 11, 0.1, 0, 100.0, 0.0, 0.475, "but not before the file starts" },
        { 11, 0.0, 10, 100.0, 4.625, 5.25, "the last beat may reach half an interval later" },
        { 11, 0.0, 10, 5.1, 4.625, 5.1, "but not past the end of the file" },
        { 11, 0.0, 10, std::numeric_limits<double>::infinity(), 4.625, 5.25, "an unknown length bounds nothing" },
        { 11, 0.0, -1, 100.0, 0.0, 0.0, "no such beat" },
        { 11, 0.0, 11, 100.0, 0.0, 0.0, "past the beats" },
        { 1, 0.0, 0, 100.0, 0.0, 0.0, "a single beat cannot be dragged" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto g = evenGrid (r.beats, r.start);
        const auto [lowest, highest] = g.markerRange (r.at, r.length);
        EXPECT_NEAR (lowest, r.lowest, 1.0e-12);
        EXPECT_NEAR (highest, r.highest, 1.0e-12);
    }
}

TEST (GridEdits, TheRangeFollowsTheNeighboursAsTheyStandButTheAnalysedIntervals)
{
    auto g = evenGrid (11);
    g.moveMarker (4, 1.9);   // beat 4 from 2.0 to 1.9
    auto [lowest, highest] = g.markerRange (5);
    // The gap from beat 4 to beat 5 is now 0.6 s, and a quarter of that would be 0.15. The
    // expected 0.125 shows that the margin comes from the analysed 0.5 s.
    EXPECT_NEAR (lowest, 1.9 + 0.125, 1.0e-12);
    EXPECT_NEAR (highest, 2.875, 1.0e-12);

    // Neighbours squeezed together leave no room: the beat stays where it is.
    g.beats[4] = 2.45;
    g.beats[6] = 2.55;
    std::tie (lowest, highest) = g.markerRange (5);
    EXPECT_EQ (lowest, 2.5);
    EXPECT_EQ (highest, 2.5);
}

TEST (GridEdits, DraggingAMarkerSavesTheAnalysisAndIsClamped)
{
    auto g = evenGrid (11);
    g.spots = { { 1.0, 3.0, 2, false } };
    g.tempo = 120.0;
    const auto analysed = g;

    // 0.3 lies far below the allowed range of beat 5, so the beat stops at the lower limit.
    g.moveMarker (5, 0.3);
    EXPECT_NEAR (g.beats[5], 2.125, 1.0e-12);
    EXPECT_TRUE (g.isEdited());
    EXPECT_EQ (g.analysedBeats, analysed.beats);
    EXPECT_EQ (g.analysedSpots.size(), 1u);
    EXPECT_EQ (g.analysedTempo, 120.0);

    g.moveMarker (5, 2.7);   // a second drag keeps the first saved state
    // Saving again on the second drag would have stored 2.125 for beat 5 and lost the analysed
    // 2.5.
    EXPECT_EQ (g.analysedBeats, analysed.beats);
    EXPECT_NEAR (g.beats[5], 2.7, 1.0e-12);
}

TEST (GridEdits, SettlingRecomputesTheTempoAndDropsTouchedSpots)
{
    auto g = evenGrid (11);
    g.spots = { { 1.0, 3.0, 2, false }, { 3.9, 4.5, 1, true } };
    g.tempo = 120.0;
    // Neither spot contains the old time 5.0 or the new 5.2, so both outlive this settling.
    g.moveMarker (10, 5.2);   // the last beat later: the line through the beats is less steep
    g.settleEdits();
    EXPECT_LT (g.tempo, 120.0);
    EXPECT_GT (g.tempo, 110.0);
    EXPECT_EQ (g.spots.size(), 2u) << "no spot holds beat 10";

    // Beat 8 goes from 4.0 to 4.1, and both times lie inside the spot from 3.9 to 4.5.
    g.moveMarker (8, 4.1);
    g.settleEdits();
    ASSERT_EQ (g.spots.size(), 1u) << "the spot around beat 8 is dropped";
    EXPECT_EQ (g.spots[0].start, 1.0);

    g.tempoFromBeat = 9;   // only beats 9 and 10 count for the tempo
    g.settleEdits();
    // Beat 9 at 4.5 and beat 10 at 5.2 are 0.7 s apart, which gives about 85.7 BPM.
    EXPECT_NEAR (g.tempo, 60.0 / 0.7, 1.0e-9);
}

TEST (GridEdits, ABadDragChangesNothing)
{
    // The valid indices are 0 to 10. An infinite time is refused outright and not clamped to the
    // end of the range, and no analysis is saved for a refused drag.
    for (auto [i, t] : { std::pair { -1, 1.0 }, std::pair { 11, 1.0 },
                         std::pair { 3, std::numeric_limits<double>::quiet_NaN() },
                         std::pair { 3, std::numeric_limits<double>::infinity() } })
    {
        auto g = evenGrid (11);
        g.moveMarker (i, t);
        EXPECT_FALSE (g.isEdited());
        EXPECT_EQ (g.beats, evenGrid (11).beats);
    }
}

TEST (GridEdits, ASpotIsDroppedWhenItHoldsTheMovedBeatsOldOrNewTime)
{
    struct Row { Spot spot; bool kept; const char* what; };
    // Beat 5 moves from 2.5 to 2.65. Only these two times count, not the way between them, so a
    // spot from 2.51 to 2.64 is kept.
    const Row rows[] = {
        { { 0.0, 1.0, 1, false }, true, "far before" },
        { { 2.5, 2.6, 1, false }, false, "holds the analysed time" },
        { { 2.6, 2.65, 1, false }, false, "holds the new time, both ends included" },
        { { 2.51, 2.64, 1, false }, true, "between the two times" },
        { { 2.65, 3.0, 1, false }, false, "starts at the new time" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto g = evenGrid (11);
        g.spots = { r.spot };
        g.moveMarker (5, 2.65);
        g.settleEdits();
        EXPECT_EQ (g.spots.size(), r.kept ? 1u : 0u);
    }
}

TEST (GridEdits, DraggingBackRestoresTheAnalysisExactly)
{
    auto g = evenGrid (11);
    g.spots = { { 2.0, 3.0, 2, true } };
    // Even beats at 0.5 s would give 120, so finding 119.7 again at the end shows that the saved
    // tempo was restored and not recomputed.
    g.tempo = 119.7;
    const auto analysed = g;

    g.moveMarker (5, 2.6);
    // This drops the spot, which holds the analysed 2.5. It can return later only from the saved
    // copy.
    g.settleEdits();
    ASSERT_TRUE (g.isEdited());
    g.moveMarker (5, 2.5);
    g.settleEdits();
    EXPECT_FALSE (g.isEdited());
    EXPECT_EQ (g.beats, analysed.beats);
    EXPECT_EQ (g.tempo, 119.7);
    ASSERT_EQ (g.spots.size(), 1u);
    EXPECT_EQ (g.spots[0].doubtfulBeats, 2);
    // Leaving the edited state also clears the saved copies, so a later drag starts by saving
    // afresh.
    EXPECT_TRUE (g.analysedSpots.empty());
    EXPECT_EQ (g.analysedTempo, 0.0);
}

TEST (GridEdits, PuttingBackABeatAlsoPutsBackTheNeighboursItWouldCrowd)
{
    struct Row { int reset; std::vector<double> moved; std::vector<double> expected; const char* what; };
    // Analysed: 0, 0.5, ..., 3.0 (7 beats).
    const std::vector<Row> rows = {
        { 3, { 0.0, 0.5, 1.0, 1.9, 2.0, 2.5, 3.0 },
             { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0 }, "a lone beat" },
        { 3, { 0.0, 0.5, 1.0, 1.2, 1.325, 2.5, 3.0 },
             { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0 }, "beat 4, squeezed against beat 3 as it was, goes back too" },
        { 3, { 0.0, 0.5, 1.0, 1.2, 1.325, 1.45, 3.0 },
             { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0 }, "and the next one while the quarter rule holds" },
        { 3, { 0.0, 0.5, 1.0, 1.9, 1.97, 2.1, 3.0 },
             { 0.0, 0.5, 1.0, 1.5, 1.97, 2.1, 3.0 }, "beat 4 is far enough from beat 3 once that is back" },
        { 3, { 0.0, 0.5, 1.675, 1.8, 2.0, 2.5, 3.0 },
             { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0 }, "backward too: beat 2 squeezed against beat 3 goes back" },
        { -1, { 0.1, 0.4, 1.26, 1.3, 2.2, 2.5, 3.3 },
             { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0 }, "all of them" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto g = evenGrid (7);
        // Beat 0 moves onto its own time, so nothing shifts but the even beats are stored as the
        // analysis. This has to come before the beats are overwritten below.
        g.moveMarker (0, 0.0);   // saves the analysis
        g.beats = r.moved;
        g.resetMarker (r.reset);
        for (size_t i = 0; i < r.expected.size(); ++i)
            EXPECT_NEAR (g.beats[i], r.expected[i], 1.0e-12) << "beat " << i;
    }
}

TEST (GridEdits, PuttingBackOnAnUneditedOrMismatchedGridDoesNothing)
{
    auto g = evenGrid (7);
    g.beats[2] = 1.1;
    g.resetMarker (-1);
    EXPECT_EQ (g.beats[2], 1.1);

    // Two saved times cannot be matched to seven beats, so even a reset of all beats leaves the
    // grid as it is.
    g.analysedBeats = { 0.0, 0.5 };
    g.resetMarker (-1);
    EXPECT_EQ (g.beats[2], 1.1);
}

//==============================================================================
TEST (SnapToNearestHit, SnapsOntoAClickAndLeavesTimesAloneWithoutAudio)
{
    const double rate = 44100.0;
    std::vector<float> x ((size_t) (rate * 2.0), 0.0f);
    const double click = 1.0;
    // The click starts exactly at 1.0 s, flips sign with each sample and fades by a factor of e
    // every 40 samples, which gives a sharp attack in otherwise silent audio.
    for (int i = 0; i < 200; ++i)
        x[(size_t) (click * rate) + (size_t) i] = (float) (0.8 * std::exp (-i / 40.0) * (i % 2 == 0 ? 1.0 : -1.0));

    const juce::TemporaryFile file (".wav");
    ASSERT_TRUE (tk::testing::writeWav (file.getFile(), x, rate));

    bool found = false, readable = false;
    const double s = snapToNearestHit (file.getFile().getFullPathName(), click + 0.01, found, &readable);
    EXPECT_TRUE (readable);
    EXPECT_TRUE (found);
    // The search started 10 ms late, so returning the given time unchanged would fail this 6 ms
    // bound.
    EXPECT_NEAR (s, click, 0.006);

    // Too close to the end for a judgement.
    EXPECT_EQ (snapToNearestHit (file.getFile().getFullPathName(), 1.999, found, &readable), 1.999);
    EXPECT_FALSE (found);

    const juce::TemporaryFile shortFile (".wav");
    // 1500 samples are about 34 ms: the file can be read but is too short to judge, so readable
    // stays true while found is false.
    ASSERT_TRUE (tk::testing::writeWav (shortFile.getFile(), std::vector<float> (1500, 0.1f), rate));
    EXPECT_EQ (snapToNearestHit (shortFile.getFile().getFullPathName(), 0.01, found, &readable), 0.01);
    EXPECT_FALSE (found);
    EXPECT_TRUE (readable);

    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tiklo-no-such-file.wav");
    EXPECT_EQ (snapToNearestHit (missing.getFullPathName(), 0.5, found, &readable), 0.5);
    EXPECT_FALSE (found);
    // readable was true after the call before, so the function has to write false itself. That is
    // how a caller can tell a missing file from one without a usable hit.
    EXPECT_FALSE (readable);
}
