/*
 * Checks which stretches of a beat grid are marked for checking by ear and how they are reported.
 * Steady grids are disturbed at chosen beats by known amounts, once judged by their intervals
 * alone and once also against an activation curve. Each doubtful beat is widened to a stretch
 * around it, near ones merge, and Grid::noteSpots turns the stretches into one note.
 */
#include "analysis/Spots.h"
#include "core/Analysis.h"
#include "support/GridFixtures.h"

#include <gtest/gtest.h>

TEST (SpotsToCheck, MachineTimedGridFlagsStrayIntervals)
{
    using tk::fixtures::steadyBeats;
    EXPECT_TRUE (tk::findSpotsMachineTimed (steadyBeats (120.0, 40), 4).empty());
    EXPECT_TRUE (tk::findSpotsMachineTimed ({ 0.0, 1.0 }, 4).empty());

    // Intervals 10 and 13 are 20 % long: one spot, two doubtful intervals.
    auto beats = steadyBeats (120.0, 40);
    // Moving beat 11 and all later ones by 0.1 s stretches only the interval from beat 10 to 11,
    // from 0.5 to 0.6 s. The second loop does the same to the interval from 13 to 14.
    for (size_t i = 11; i < beats.size(); ++i)
        beats[i] += 0.1;
    for (size_t i = 14; i < beats.size(); ++i)
        beats[i] += 0.1;
    const auto spots = tk::findSpotsMachineTimed (beats, 4);
    ASSERT_EQ (spots.size(), 1u);
    EXPECT_EQ (spots[0].doubtfulBeats, 2);
    // Two bars of four are added on each side: 10 - 8 = 2 and 14 + 8 = 22.
    EXPECT_DOUBLE_EQ (spots[0].start, beats[2]);
    EXPECT_DOUBLE_EQ (spots[0].end, beats[22]);
    EXPECT_FALSE (spots[0].offModel);
}

TEST (SpotsToCheck, PlayedGridFlagsBeatsOffThePeaksOrOffTheirNeighbours)
{
    using namespace tk::fixtures;
    const auto truth = steadyBeats (120.0, 60);
    auto activationBeats = truth;

    auto beats = truth;
    beats[10] += 0.051;                 // away from the model: doubtful and off the model
    // Curve and grid move together here, so the beat agrees with the model and only its neighbours
    // give it away.
    activationBeats[40] += 0.031;       // on a peak, but off the line through its neighbours
    beats[40] += 0.031;
    const auto activation = bumps (activationBeats, 40.0);

    const auto spots = tk::findSpots (beats, activation, 4);
    ASSERT_EQ (spots.size(), 2u);
    EXPECT_TRUE (spots[0].offModel);
    EXPECT_FALSE (spots[1].offModel);
    EXPECT_DOUBLE_EQ (spots[1].start, beats[32]);
    EXPECT_DOUBLE_EQ (spots[1].end, beats[48]);
    EXPECT_TRUE (tk::findSpots (std::vector<double> (beats.begin(), beats.begin() + 8), activation, 4).empty());
}

TEST (SpotsToCheck, DoubtfulBeatsGroupWithinFourBars)
{
    using namespace tk::fixtures;
    const auto truth = steadyBeats (120.0, 80);
    const auto activation = bumps (truth, 50.0);
    struct Row { size_t apart; size_t spots; };
    // With three beats to the bar, four bars are 12 beats: doubtful beats 12 apart still share a
    // spot, 13 apart they split.
    for (const Row r : { Row { 12, 1 }, Row { 13, 2 } })
    {
        SCOPED_TRACE (r.apart);
        auto beats = truth;
        beats[20] += 0.06;
        beats[20 + r.apart] += 0.06;
        EXPECT_EQ (tk::findSpots (beats, activation, 3).size(), r.spots);
    }
}

TEST (SpotsToCheck, NoteListsSixSpotsInWholeSeconds)
{
    tk::Grid g;
    g.noteSpots();
    EXPECT_TRUE (g.notes.empty());

    // 0.4 and 7.6 are rounded to the nearest second, which gives 0-8s.
    g.spots = { { 0.4, 7.6, 1, false } };
    g.noteSpots();
    ASSERT_EQ (g.notes.size(), 1u);
    EXPECT_EQ (g.notes[0], "1 stretch(es) to check by ear: 0-8s");

    g.notes.clear();
    // Six more make seven spots. The count names all seven, the list stops after six and ends in
    // dots.
    for (int i = 1; i < 7; ++i)
        g.spots.push_back ({ 10.0 * i, 10.0 * i + 5.0, 1, false });
    g.noteSpots();
    EXPECT_EQ (g.notes[0], "7 stretch(es) to check by ear: 0-8s, 10-15s, 20-25s, 30-35s, 40-45s, 50-55s ...");
}
