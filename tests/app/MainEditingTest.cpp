// Hand edits through the main window: every edit one undo step, undo and redo restoring the grid
// exactly, the installed grid reaching the player and the warp view, and marker drags.

#include "support/MainFlowFixtures.h"

#include <gtest/gtest.h>

using namespace tk;
using tk::testing::ScratchFolder;

namespace
{
// Compares field by field, so a failure names the part that differs. The beat times are compared
// exactly, without a tolerance: undo has to bring back the very same values, not ones computed
// back.
void expectSameGrid (const Grid& a, const Grid& b)
{
    EXPECT_EQ (a.beats, b.beats);
    EXPECT_EQ (a.firstOne, b.firstOne);
    EXPECT_EQ (a.beatsPerBar, b.beatsPerBar);
    EXPECT_EQ (a.setOnes, b.setOnes);
    EXPECT_EQ (a.oneVote, b.oneVote);
    EXPECT_EQ (a.analysedBeats, b.analysedBeats);
    EXPECT_EQ (a.tempo, b.tempo);
}

// The order of the members matters: they are destroyed in reverse, so the component is gone before
// the scratch folder that holds its audio file.
struct LoadedMain
{
    ScratchFolder scratch;
    MainComponent main;

    LoadedMain() { main.installAnalysis (tk::testing::clickAnalysis (scratch), nullptr); }
    // A reference into the current analysis, which changes with the next edit. Tests that need the
    // state from before an edit copy it into a Grid of their own.
    const Grid& grid() const { return main.getAnalysis()->grid; }
};
} // namespace

TEST (MainEditing, EveryEditIsOneUndoStepAndUndoRedoRestoreTheGridExactly)
{
    LoadedMain m;
    ASSERT_TRUE (m.main.hasTrack());
    // states[k] is a copy of the grid after k edits, with the untouched grid at 0.
    std::vector<Grid> states { m.grid() };

    m.main.moveTheOne (+1);
    states.push_back (m.grid());
    m.main.switchMeter();
    states.push_back (m.grid());
    m.main.setOneHere (10);
    states.push_back (m.grid());
    m.main.putMarkersBack (-1);   // nothing moved: no step
    m.main.takeOutOnes (3);       // no set 1 there: no step

    // Makes sure the three edits really changed something, since undo would pass trivially between
    // equal grids.
    ASSERT_EQ (states[1].firstOne, 1);
    ASSERT_EQ (states[2].beatsPerBar, 3);
    ASSERT_TRUE (states[3].isSetOne (10));

    // The current grid is states[3], so the first undo must land on states[2]. Had one of the two
    // calls without effect recorded a step, this undo would stay on states[3] and the comparison
    // would fail.
    for (int k = 2; k >= 0; --k)
    {
        SCOPED_TRACE (k);
        m.main.undoOrRedo (false);
        expectSameGrid (m.grid(), states[(size_t) k]);
        EXPECT_EQ (m.main.getStatusText(), "Undone. Ctrl+Y brings it back.");
    }
    // One undo more than there are steps: the grid stays as it is and the status says why.
    m.main.undoOrRedo (false);
    EXPECT_EQ (m.main.getStatusText(), "Nothing to undo.");
    expectSameGrid (m.grid(), states[0]);

    // Redo walks the same list forwards, from states[1] to states[3].
    for (size_t k = 1; k < states.size(); ++k)
    {
        SCOPED_TRACE (k);
        m.main.undoOrRedo (true);
        expectSameGrid (m.grid(), states[k]);
        EXPECT_EQ (m.main.getStatusText(), "Redone. Ctrl+Z undoes it again.");
    }
    m.main.undoOrRedo (true);
    EXPECT_EQ (m.main.getStatusText(), "Nothing to redo.");
}

TEST (MainEditing, AnInstalledGridReachesThePlayerAndTheWarpView)
{
    LoadedMain m;
    m.main.moveTheOne (-1);   // wraps inside the first bar: index 3
    EXPECT_EQ (m.grid().firstOne, 3);
    EXPECT_EQ (m.main.getPlayer().currentGrid().firstOne, 3);
    // Compares addresses, not contents: the view draws the grid inside the analysis itself, so its
    // pointer must be right again after an edit or an undo replaces that grid.
    EXPECT_EQ (m.main.getWarpView().map.grid, &m.grid());
    // Beat 3 lies at 0.5 + 3 x 0.5 = 2.00 s.
    EXPECT_TRUE (m.main.getStatusText().startsWith ("The 1 moved a beat earlier: the first 1 at 2.00 s."));

    m.main.undoOrRedo (false);
    EXPECT_EQ (m.main.getPlayer().currentGrid().firstOne, 0);
    EXPECT_EQ (m.main.getWarpView().map.grid, &m.grid());
}

TEST (MainEditing, AFirstOneAHairBeforeTheStartReadsZeroInTheStatus)
{
    ScratchFolder scratch;
    MainComponent main;
    auto analysis = tk::testing::clickAnalysis (scratch);
    // The grid is shifted before it is installed, as the analysis is handed over to the component
    // afterwards: 0.5 - 0.502 gives -0.002 s for the first beat.
    for (auto& beat : analysis->grid.beats)
        beat -= 0.502;   // the first beat at -0.002 s
    main.installAnalysis (std::move (analysis), nullptr);

    // One beat on and one back returns the first 1 to beat 0, so that the status has to print its
    // time. Plain rounding of -0.002 to two decimals would read "-0.00".
    main.moveTheOne (+1);
    main.moveTheOne (-1);
    EXPECT_TRUE (main.getStatusText().startsWith ("The 1 moved a beat earlier: the first 1 at 0.00 s.")) << main.getStatusText();
    main.switchMeter();
    EXPECT_TRUE (main.getStatusText().startsWith ("Bars of 3 (3/4): the first 1 at ")) << main.getStatusText();
    EXPECT_FALSE (main.getStatusText().contains ("-0.00")) << main.getStatusText();
}

TEST (MainEditing, SwitchingTheMeterTwiceComesBackToTheSameOne)
{
    LoadedMain m;
    const Grid start = m.grid();
    m.main.switchMeter();
    EXPECT_TRUE (m.main.getStatusText().startsWith ("Bars of 3 (3/4)"));
    m.main.switchMeter();
    EXPECT_TRUE (m.main.getStatusText().startsWith ("Bars of 4 (4/4)"));
    EXPECT_EQ (m.grid().beatsPerBar, 4);
    EXPECT_EQ (m.grid().firstOne, start.firstOne);
    // The meter alone isn't enough: the votes for the 1 must also come back as they were before
    // the first switch.
    EXPECT_EQ (m.grid().oneVote, start.oneVote);
}

TEST (MainEditing, ADragMovesOnlyThePlayerCopyUntilItIsReleased)
{
    LoadedMain m;
    const Grid start = m.grid();
    // Beat 8 is the first beat of bar 3, because bars of 4 start at beats 0, 4 and 8.
    const double t = start.beats[8];

    m.main.markerMoved (8, t + 0.03, MovePhase::dragging, false);
    EXPECT_NEAR (m.main.getPlayer().currentGrid().beats[8], t + 0.03, 1.0e-9);
    // While the marker is held, the player already clicks at the new place, but no undo step
    // exists until the release.
    EXPECT_FALSE (m.main.getUndoManager().canUndo());

    m.main.markerMoved (8, t + 0.03, MovePhase::released, true);   // Alt: never snaps
    EXPECT_TRUE (m.main.getStatusText().startsWith ("Bar 3, beat 1: moved by hand, +30.0 ms"));
    EXPECT_TRUE (m.main.getUndoManager().canUndo());
    EXPECT_NEAR (m.grid().beats[8], t + 0.03, 1.0e-9);

    m.main.undoOrRedo (false);
    EXPECT_EQ (m.grid().beats, start.beats);
    // Undo has to reach the player's copy too, which the drag had changed on its own.
    EXPECT_EQ (m.main.getPlayer().currentGrid().beats, start.beats);
}

TEST (MainEditing, ACancelledDragRestoresTheGridWithoutAnUndoStep)
{
    LoadedMain m;
    const Grid start = m.grid();
    m.main.markerMoved (5, start.beats[5] - 0.04, MovePhase::dragging, false);
    m.main.markerMoved (5, start.beats[5] - 0.06, MovePhase::dragging, false);
    // The cancelling call carries the beat's old time. Both drag positions before it must leave no
    // trace in the grid, the player or the undo history.
    m.main.markerMoved (5, start.beats[5], MovePhase::cancelled, false);

    expectSameGrid (m.grid(), start);
    EXPECT_EQ (m.main.getPlayer().currentGrid().beats, start.beats);
    EXPECT_FALSE (m.main.getUndoManager().canUndo());
    EXPECT_EQ (m.main.getStatusText(), "Cancelled: the marker is back where it was.");
}

TEST (MainEditing, ADragReleasedWhereItStartedRecordsNothing)
{
    LoadedMain m;
    const Grid start = m.grid();
    m.main.markerMoved (4, start.beats[4] + 0.05, MovePhase::dragging, false);
    // Released exactly at the old time with snapping off, so it is the unchanged position and not
    // a snap that keeps the step out of the history. Beat 4 is bar 2, beat 1.
    m.main.markerMoved (4, start.beats[4], MovePhase::released, true);

    EXPECT_FALSE (m.main.getUndoManager().canUndo());
    EXPECT_EQ (m.grid().beats, start.beats);
    EXPECT_EQ (m.main.getStatusText(), "Bar 2, beat 1: back where Tiklo put it.");
}

TEST (MainEditing, AReleaseNearAClickSnapsBackOntoIt)
{
    LoadedMain m;
    const Grid start = m.grid();
    // 12 ms off the click, and released without Alt below, so the release may snap.
    m.main.markerMoved (6, start.beats[6] + 0.012, MovePhase::dragging, false);
    m.main.markerMoved (6, start.beats[6] + 0.012, MovePhase::released, false);

    // The nearest hit is the click the beat sat on: the beat goes back and nothing is recorded.
    EXPECT_NEAR (m.grid().beats[6], start.beats[6], 0.0015);
    EXPECT_TRUE (m.main.getStatusText().startsWith ("Bar 2, beat 3:")) << m.main.getStatusText();
}

TEST (MainEditing, PuttingAMarkerBackIsOneStepWithItsStatus)
{
    LoadedMain m;
    const Grid start = m.grid();
    // A release without a drag before it counts as a complete move. Snapping is off, so the marker
    // stays 40 ms late.
    m.main.markerMoved (9, start.beats[9] + 0.04, MovePhase::released, true);
    ASSERT_TRUE (m.grid().isMoved (9));

    m.main.putMarkersBack (9);
    EXPECT_EQ (m.grid().beats, start.beats);
    EXPECT_EQ (m.main.getStatusText(), "Bar 3, beat 2: back where Tiklo put it.");

    // Undo takes back the putting back and not the move before it, so the marker is off its place
    // again: the two are separate steps.
    m.main.undoOrRedo (false);
    EXPECT_TRUE (m.grid().isMoved (9));
}

TEST (MainEditing, SettingAOneAndTakingItOutAgain)
{
    LoadedMain m;
    // Beat 10 lies at 0.5 + 10 x 0.5 = 5.5 s, shown as 0:05.5. Bar 3 starts at beat 8, which
    // leaves it beats 8 and 9.
    m.main.setOneHere (10);   // two beats into bar 3: bar 3 has 2 beats
    EXPECT_TRUE (m.main.getStatusText().startsWith ("The 1 is here from 0:05.5 on: bar 3 has 2 beats.")) << m.main.getStatusText();

    m.main.takeOutOnes (10);
    EXPECT_TRUE (m.grid().setOnes.empty());
    EXPECT_EQ (m.main.getStatusText(), "The 1 at 0:05.5 is out: the bars count on as before. Ctrl+Z undoes it.");
}

TEST (MainEditing, EditsWaitForADragAndNeedATrack)
{
    {
        // Without a track neither call does anything, and not even the status line changes: it
        // would otherwise read "Nothing to undo."
        MainComponent empty;
        empty.moveTheOne (1);
        empty.undoOrRedo (false);
        EXPECT_EQ (empty.getStatusText(), "Drop a track or an acapella.");
    }

    LoadedMain m;
    // Setting the marker index by hand stands for a drag in progress. While it lasts, moving the 1
    // and switching the meter are ignored; -1 below means no marker is held.
    m.main.getWarpView().dragMarker = 2;
    m.main.moveTheOne (1);
    m.main.switchMeter();
    EXPECT_EQ (m.grid().firstOne, 0);
    EXPECT_EQ (m.grid().beatsPerBar, 4);
    m.main.getWarpView().dragMarker = -1;
}

TEST (MainEditing, SameEditStateComparesBeatsOnesAndMeter)
{
    Grid a;
    a.beats = { 0.5, 1.0, 1.5 };
    // Each row changes a fresh copy of the same grid and says whether the two still count as
    // equal. The tempo is left out of the comparison, so changing it alone gives true.
    struct Row { const char* what; std::function<void (Grid&)> change; bool same; };
    const Row rows[] = {
        { "a copy", [] (Grid&) {}, true },
        { "the tempo alone", [] (Grid& g) { g.tempo = 99.0; }, true },
        { "a beat", [] (Grid& g) { g.beats[1] = 1.01; }, false },
        { "a NaN beat", [] (Grid& g) { g.beats[1] = std::nan (""); }, false },
        { "one beat fewer", [] (Grid& g) { g.beats.pop_back(); }, false },
        { "the first 1", [] (Grid& g) { g.firstOne = 1; }, false },
        { "the meter", [] (Grid& g) { g.beatsPerBar = 3; }, false },
        { "a set 1", [] (Grid& g) { g.setOnes = { 2 }; }, false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        Grid b = a;
        r.change (b);
        EXPECT_EQ (sameEditState (a, b), r.same);
    }
    // A NaN is unequal to itself, so a grid with one differs even from itself. This also rules out
    // a shortcut that compares addresses.
    Grid n = a;
    n.beats[0] = std::nan ("");
    EXPECT_FALSE (sameEditState (n, n));
}

TEST (MainEditing, UndoKeyNames)
{
    EXPECT_EQ (MainComponent::undoKeyName (false), "Ctrl+Z");
    EXPECT_EQ (MainComponent::undoKeyName (true), "Ctrl+Y");
    // Takes seconds and gives milliseconds with a sign and one decimal: 0.0304 s becomes +30.4.
    EXPECT_EQ (signedMsText (0.0304), "+30.4");
    EXPECT_EQ (signedMsText (-0.0021), "-2.1");
}

TEST (MainEditing, TheOneMovesOnlyOnAGridWithABeatToMoveTo)
{
    {
        ScratchFolder scratch;
        auto analysis = tk::testing::clickAnalysis (scratch);
        // With two beats left, the last index is 1, and a bar of 4 reaches past the end of the
        // grid.
        analysis->grid.beats.resize (2);
        MainComponent main;
        main.installAnalysis (std::move (analysis), nullptr);
        main.moveTheOne (-1);   // wraps to index 3, clamped to the last beat
        EXPECT_EQ (main.getAnalysis()->grid.firstOne, 1);
    }
    {
        ScratchFolder scratch;
        auto analysis = tk::testing::clickAnalysis (scratch);
        // A grid of this type takes no beat edits: the three calls below must leave the first 1
        // alone and record no step.
        analysis->grid.type = 2;
        MainComponent main;
        main.installAnalysis (std::move (analysis), nullptr);
        main.moveTheOne (1);
        main.switchMeter();
        main.markerMoved (3, 2.2, MovePhase::released, true);
        EXPECT_FALSE (main.getUndoManager().canUndo());
        EXPECT_EQ (main.getAnalysis()->grid.firstOne, 0);
        // The view draws the grid the metronome clicks, the speech's own 124 BPM one.
        ASSERT_NE (main.getWarpView().getGrid(), nullptr);
        EXPECT_DOUBLE_EQ (main.getWarpView().getGrid()->tempo, 124.0);
        // The drawn lines and the clicks must come from the same beats, or the view would show
        // something other than what is heard.
        EXPECT_EQ (main.getWarpView().getGrid()->beats, main.getPlayer().currentGrid().beats);
    }
}
