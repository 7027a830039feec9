/*
 * Pins the geometry of the batch panel to exact pixels, without creating a component. A height
 * limit is turned into a number of list rows, that number and the waltz flag give the panel's
 * height and the rectangles of its controls, and a separate row layout divides each list row. Row
 * rectangles count from the list's left edge and panel rectangles from the panel's, so comparing
 * the two means adding the list's x. The expected numbers depend on one another: changing a margin
 * or a row height shifts many of them together.
 */
#include "ui/BatchLayout.h"

#include <gtest/gtest.h>

namespace
{
using Rect = juce::Rectangle<int>;

// Each row takes 26 px and the waltz row 40: from 10 rows to 4 the height falls by 6 × 26 = 156,
// from 676 to 520.
TEST (BatchLayout, PanelHeightFollowsRowsAndTheWaltzRow)
{
    EXPECT_EQ (tk::batchPanelHeight (10, false), 676);
    EXPECT_EQ (tk::batchPanelHeight (10, true), 716);
    EXPECT_EQ (tk::batchPanelHeight (4, false), 520);
}

TEST (BatchLayout, RowsShrinkToFitTheScreenButNeverBelowFour)
{
    struct Row { int available; bool waltz; int rows; const char* what; };
    // Worked cases: at 675, ten rows (676) miss by a pixel and nine need 650. With the waltz row,
    // ten need 716 and nine 690, so 676 leaves eight at 664. At 300 even four rows (520) don't
    // fit, yet four is the floor.
    const Row rows[] = {
        { 0, false, 10, "no limit" },
        { -5, false, 10, "a negative height is no limit either" },
        { 676, false, 10, "exactly fits" },
        { 675, false, 9, "one pixel short" },
        { 676, true, 8, "the waltz row takes 40 more" },
        { 300, false, 4, "tiny screen" },
        { 2000, true, 10, "big screen" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const int fitted = tk::fitBatchRows (r.available, r.waltz);
        EXPECT_EQ (fitted, r.rows);
        // Left out where the height has no bearing: 0 or less means no limit, and at the minimum
        // the panel may be taller than the screen.
        if (r.available > 0 && fitted > tk::batchMinRows)
        {
            EXPECT_LE (tk::batchPanelHeight (fitted, r.waltz), r.available);
        }
    }
}

TEST (BatchLayout, ControlsAtTheFixedWidth)
{
    // 760 less two 24 px margins is 712. Two sections of 348 with a 16 px gap fill that, so the
    // second starts at 24 + 348 + 16 = 388, and 14 px of padding on both sides leaves 320 inside.
    const auto b = tk::layoutBatchPanel (760, 10, false);
    EXPECT_EQ (b.headerWidth, 712);
    EXPECT_EQ (b.sectionWidth, 348);
    EXPECT_EQ (b.innerWidth, 320);
    EXPECT_EQ (b.sectionX, (std::array<int, 2> { 24, 388 }));
    EXPECT_EQ (b.controlsX, (std::array<int, 2> { 138, 486 }));

    struct Row { Rect actual, expected; const char* what; };
    // Without the waltz row the 4/4 and 3/4 buttons still get bounds, at y 566, that overlap the
    // action buttons at y 572; the panel keeps them hidden in that state. Beside STOP the message
    // ends at 24 + 580 = 604, 12 px before the button at 616.
    const Row rows[] = {
        { b.list, { 24, 80, 712, 260 }, "list" },
        { b.liveSetTempoEditor, { 138, 446, 76, 32 }, "Live Set tempo" },
        { b.gapBox, { 138, 486, 150, 32 }, "gap" },
        { b.markersBox, { 138, 526, 170, 32 }, "markers" },
        { b.setFourButton, { 138, 566, 56, 32 }, "set 4/4" },
        { b.setThreeButton, { 200, 566, 56, 32 }, "set 3/4" },
        { b.saveLiveSetButton, { 38, 572, 320, 36 }, "SAVE LIVE SET" },
        { b.wavButton, { 486, 446, 80, 32 }, "WAV" },
        { b.aiffButton, { 572, 446, 80, 32 }, "AIFF" },
        { b.ownTempoButton, { 486, 486, 110, 32 }, "OWN TEMPO" },
        { b.allAtButton, { 602, 486, 86, 32 }, "ALL AT" },
        { b.allAtTempoEditor, { 486, 526, 76, 32 }, "ALL AT tempo" },
        { b.fileFourButton, { 486, 566, 56, 32 }, "file 4/4" },
        { b.fileThreeButton, { 548, 566, 56, 32 }, "file 3/4" },
        { b.exportAllButton, { 402, 572, 320, 36 }, "EXPORT ALL" },
        { b.stopButton, { 616, 634, 120, 32 }, "STOP" },
        { b.messageLine (true), { 24, 632, 580, 36 }, "message beside STOP" },
        { b.messageLine (false), { 24, 632, 712, 36 }, "message alone" },
        { b.countLine, { 261, 18, 475, 18 }, "count line" },
        { b.liveSetTempoWarning(), { 262, 446, 96, 32 }, "tempo warning" },
        { b.allAtHint(), { 610, 520, 112, 44 }, "ALL AT hint" },
        { tk::BatchLayout::unitAfter (b.liveSetTempoEditor), { 222, 446, 40, 32 }, "BPM unit" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (r.actual, r.expected);
    }
}

TEST (BatchLayout, TheWaltzRowMovesTheActionsDownByForty)
{
    const auto plain = tk::layoutBatchPanel (760, 6, false);
    const auto waltz = tk::layoutBatchPanel (760, 6, true);
    EXPECT_EQ (plain.sectionHeight, 236);
    EXPECT_EQ (waltz.sectionHeight, 276);

    // Everything below the waltz row must move by the same 40 px that the sections grow, 236 to
    // 276, or the action buttons would leave their frames.
    for (const auto& [a, b] : { std::pair { plain.saveLiveSetButton, waltz.saveLiveSetButton },
                                std::pair { plain.exportAllButton, waltz.exportAllButton },
                                std::pair { plain.stopButton, waltz.stopButton },
                                std::pair { plain.messageLine (true), waltz.messageLine (true) } })
        EXPECT_EQ (b, a.translated (0, 40));

    EXPECT_EQ (waltz.list, plain.list) << "the list and the controls above the waltz row stay";
    EXPECT_EQ (waltz.markersBox, plain.markersBox);

    // The section buttons sit 14 px above the bottom of their section, and the panel ends below STOP.
    for (const auto& b : { plain, waltz })
    {
        EXPECT_EQ (b.sectionFrame[0].getBottom() - b.saveLiveSetButton.getBottom(), 14);
        EXPECT_EQ (b.sectionFrame[1].getBottom() - b.exportAllButton.getBottom(), 14);
    }
    EXPECT_LE (plain.stopButton.getBottom(), tk::batchPanelHeight (6, false));
    EXPECT_LE (waltz.stopButton.getBottom(), tk::batchPanelHeight (6, true));
}

TEST (BatchLayout, ColumnHeadsLineUpWithTheRowColumns)
{
    const auto b = tk::layoutBatchPanel (760, 10, false);
    const auto row = tk::layoutBatchRow (b.list.getWidth(), 26, false, false);
    // The row's rectangles start at 0 while the list starts at 24: a name at x 10 in its row puts
    // the TRACK head at 34.
    EXPECT_EQ (b.list.getX() + row.tempo.getX(), b.tempoHead.getX());
    EXPECT_EQ (b.list.getX() + row.one.getX(), b.oneHead.getX());
    EXPECT_EQ (b.list.getX() + row.check.getX(), b.checkHead.getX());
    EXPECT_EQ (b.list.getX() + row.name.getX(), b.trackHead.getX());
}

TEST (BatchLayout, RowPartsMakeRoomForTheBadgeAndTheReason)
{
    // With 712 the plain name ends at 368. A badge cuts it to 328, and the badge itself spans 330
    // to 364. In a failed row the name stops at 346 and the reason takes the right half from 356.
    const int w = 712;
    const auto plain = tk::layoutBatchRow (w, 26, false, false);
    const auto badge = tk::layoutBatchRow (w, 26, false, true);
    const auto failed = tk::layoutBatchRow (w, 26, true, false);

    EXPECT_EQ (plain.name, Rect (10, 0, w - 354, 26));
    EXPECT_EQ (badge.name, Rect (10, 0, w - 394, 26));
    EXPECT_EQ (badge.badge, Rect (w - 382, 5, 34, 16));
    EXPECT_LE (badge.name.getRight(), badge.badge.getX()) << "the name stops before the badge";
    EXPECT_LE (badge.badge.getRight(), badge.tempo.getX()) << "the badge stands left of the tempo";
    EXPECT_EQ (failed.name.getRight(), w / 2 - 10);
    EXPECT_EQ (failed.check, Rect (w / 2, 0, w / 2 - 8, 26));
    EXPECT_TRUE (failed.tempo.isEmpty());
}

TEST (BatchLayout, NarrowWidthsNeverGiveNegativeSizes)
{
    // The side margins alone come to 48 px, more than the first two widths, so a plain subtraction
    // would go below zero.
    for (const int width : { 0, 40, 100 })
    {
        SCOPED_TRACE (width);
        const auto b = tk::layoutBatchPanel (width, 4, true);
        EXPECT_GE (b.innerWidth, 0);
        EXPECT_GE (b.allAtHint().getWidth(), 0);
        EXPECT_GE (b.liveSetTempoWarning().getWidth(), 0);
        EXPECT_GE (b.waltzNote (0).getWidth(), 0);
        EXPECT_GE (b.messageLine (true).getWidth(), 0);
        // The width also picks the kind of row: 0 is plain, 40 failed and 100 has a badge.
        const auto row = tk::layoutBatchRow (width, 26, width == 40, width == 100);
        EXPECT_GE (row.name.getWidth(), 0);
        EXPECT_GE (row.check.getWidth(), 0);
    }
}

} // namespace
