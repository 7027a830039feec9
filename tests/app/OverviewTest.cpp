/*
 * Checks the strip that shows a whole file in small, from its arithmetic up to its pixels. The
 * axis comes first: it turns times into columns and back on the warp view's time base. Then a
 * strip gets mouse events, whose targets are collected through onNavigate, and is drawn into
 * images whose brightness and colour are measured. The strip only points at its view and summary:
 * without a view it ignores clicks, and without a summary it navigates but draws no playhead.
 */
#include "app/Overview.h"
#include "support/AudioFixtures.h"
#include "support/ViewFixtures.h"

#include <gtest/gtest.h>

using namespace tk;
using tk::viewtesting::glidingGrid;
using tk::viewtesting::meanBrightness;
using tk::viewtesting::mouseAt;
using tk::viewtesting::sineSummary;
using tk::viewtesting::steadyGrid;

TEST (OverviewAxis, ClicksMapIntoTheFilesDisplaySpan)
{
    const OverviewAxis axis { 0.0, 40.0, 416 };   // 400 columns from x = 8
    struct Row { float x; double t; };
    // Eight pixels at either side hold no columns, so each of the 400 columns is 0.1 s wide and x
    // = 208 is (208 - 8) * 0.1 = 20 s. Positions in the margins or off the strip give the nearest
    // end of the file.
    for (const auto& r : { Row { -20.0f, 0.0 }, Row { 0.0f, 0.0 }, Row { 8.0f, 0.0 }, Row { 208.0f, 20.0 },
                           Row { 408.0f, 40.0 }, Row { 416.0f, 40.0 }, Row { 900.0f, 40.0 } })
        EXPECT_NEAR (axis.timeForX (r.x), r.t, 1.0e-9) << r.x;

    EXPECT_NEAR (axis.xForTime (20.0), 208.0f, 1.0e-4);
    EXPECT_EQ (axis.numColumns(), 400);

    // Strips too narrow for columns, or a file of no length, never divide by zero.
    EXPECT_EQ ((OverviewAxis { 3.0, 9.0, 12 }).timeForX (10.0f), 3.0);
    // 12 pixels less two margins of 8 would be -4 columns; the count stops at 0.
    EXPECT_EQ ((OverviewAxis { 3.0, 9.0, 12 }).numColumns(), 0);
    EXPECT_TRUE (std::isfinite ((OverviewAxis { 2.0, 2.0, 300 }).xForTime (5.0)));
}

TEST (OverviewAxis, FollowsTheWarpViewsTimeBase)
{
    auto grid = glidingGrid (100.0, 140.0, 60);
    WarpMap map { &grid, 1.0, 31.0 };
    const auto axis = overviewAxis (map, 816);
    EXPECT_EQ (axis.spanStart, map.toView (0.0));
    EXPECT_EQ (axis.spanEnd, map.toView (31.0));

    // Fully warped, the beats of a drifting tempo sit evenly along the strip.
    const auto gap = axis.xForTime (map.toView (grid.beats[1])) - axis.xForTime (map.toView (grid.beats[0]));
    // In seconds the gaps shrink from about 0.6 at 100 BPM to 0.43 at 140, yet on the strip each
    // must match the first to a thousandth of a pixel.
    for (size_t i = 1; i + 1 < grid.beats.size(); ++i)
        EXPECT_NEAR (axis.xForTime (map.toView (grid.beats[i + 1])) - axis.xForTime (map.toView (grid.beats[i])), gap,
                     1.0e-3);
}

TEST (OverviewAxis, TheRangeBoxStaysInsideTheStripAndVisible)
{
    const OverviewAxis axis { 0.0, 31.0, 416 };
    struct Row { double start, end; const char* what; };
    // At 31 s over 400 columns a pixel is 0.0775 s, so the 0.001 s sliver has to be widened to the
    // 3 pixel minimum. A range wholly outside the file still gives a box, pushed inside 2..414.
    const Row rows[] = {
        { -4.0, 35.0, "wider than the file" },
        { 10.0, 10.001, "a sliver" },
        { 33.0, 35.0, "past the end" },
        { -4.0, -3.0, "before the start" },
        { 10.0, 20.0, "inside" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto box = overviewRangeBox (axis, r.start, r.end, 42);
        EXPECT_GE (box.getWidth(), 3.0f);
        EXPECT_GE (box.getX(), 2.0f);
        EXPECT_LE (box.getRight(), 414.0f + 1.0e-4f);
        EXPECT_EQ (box.getY(), 4.0f);
        EXPECT_EQ (box.getHeight(), 34.0f);
    }

    const auto inside = overviewRangeBox (axis, 10.0, 20.0, 42);
    EXPECT_NEAR (inside.getX(), axis.xForTime (10.0), 1.0e-4);
    EXPECT_NEAR (inside.getRight(), axis.xForTime (20.0), 1.0e-4);
}

//==============================================================================
namespace
{
// The view is given pointers to grid and summary, so these are declared first and destroyed last.
// The callback captures this, so a stage must not be copied or moved. Each test attaches the view
// and summary it needs to the strip.
struct OverviewStage
{
    OverviewStage()
    {
        view.setSize (1000, 400);
        view.setAnalysis (&grid, &summary, 31.0, false);
        strip.setSize (416, 42);
        strip.onNavigate = [this] (double t) { targets.push_back (t); };
    }

    Grid grid = steadyGrid (120.0, 60);
    WaveSummary summary = sineSummary (31.0);
    WarpView view;
    Overview strip;
    std::vector<double> targets;
};
} // namespace

TEST (Overview, ClicksAndDragsNavigateOnceAViewIsAttached)
{
    OverviewStage stage;
    auto& strip = stage.strip;

    strip.mouseDown (mouseAt (strip, { 208.0f, 20.0f }, { 208.0f, 20.0f }));
    EXPECT_TRUE (stage.targets.empty());

    strip.view = &stage.view;   // no summary yet: clicks still navigate
    strip.mouseDown (mouseAt (strip, { 208.0f, 20.0f }, { 208.0f, 20.0f }));
    // The target follows the pointer's own x: 2 lies left of the first column and gives 0 s, 412
    // lies right of the last and gives the full 31 s.
    strip.mouseDrag (mouseAt (strip, { 2.0f, 20.0f }, { 208.0f, 20.0f }));
    strip.mouseDrag (mouseAt (strip, { 412.0f, 20.0f }, { 208.0f, 20.0f }));
    ASSERT_EQ (stage.targets.size(), 3u);
    EXPECT_NEAR (stage.targets[0], 15.5, 1.0e-9);
    EXPECT_NEAR (stage.targets[1], 0.0, 1.0e-9);
    EXPECT_NEAR (stage.targets[2], 31.0, 1.0e-9);
    EXPECT_EQ (stage.view.playhead, 0.0);   // navigating never seeks
}

TEST (Overview, WithoutAFileOnlyTheFrameIsDrawn)
{
    OverviewStage stage;
    auto& strip = stage.strip;
    strip.view = &stage.view;
    strip.playhead = 15.5;
    const int x = juce::roundToInt (overviewAxis (stage.view.map, strip.getWidth()).xForTime (15.5));

    const auto empty = strip.createComponentSnapshot (strip.getLocalBounds());
    EXPECT_LT (empty.getPixelAt (x, 21).getRed(), 40);

    strip.summary = &stage.summary;
    const auto shown = strip.createComponentSnapshot (strip.getLocalBounds());
    const auto playheadColour = shown.getPixelAt (x, 8);
    EXPECT_GT (playheadColour.getRed(), playheadColour.getGreen() + 80);
}

TEST (Overview, ShadesThePlayedPart)
{
    OverviewStage stage;
    auto& strip = stage.strip;
    strip.view = &stage.view;
    strip.summary = &stage.summary;

    strip.playhead = 15.5;
    const auto image = strip.createComponentSnapshot (strip.getLocalBounds());
    // The two patches lie on either side of the playhead. The second image, with nothing shaded,
    // shows them about equally bright, so the difference here comes from the shading.
    const auto played = meanBrightness (image, { 40, 12, 120, 18 });
    const auto ahead = meanBrightness (image, { 256, 12, 120, 18 });
    EXPECT_LT (played, ahead * 0.8f);

    strip.playhead = 0.0;   // at the file's start nothing is shaded
    const auto fresh = strip.createComponentSnapshot (strip.getLocalBounds());
    EXPECT_NEAR (meanBrightness (fresh, { 40, 12, 120, 18 }), meanBrightness (fresh, { 256, 12, 120, 18 }), 0.05f);
}

TEST (Overview, WarpedStripEvensOutADriftingTempo)
{
    // Clicks on every beat of a tempo that speeds up from 90 to 150 BPM.
    const auto grid = glidingGrid (90.0, 150.0, 50);
    const double rate = 8000.0, seconds = grid.beats.back() + 1.0;
    WaveSummary summary;
    computeWaveSummary (summary, tk::testing::clickTrack (grid.beats, seconds, rate), rate);

    WarpView view;
    view.setSize (1000, 400);
    view.setAnalysis (&grid, &summary, seconds, false);
    view.setRange (-4.0, 1000.0);   // the range box's edges lie outside the columns
    Overview strip;
    strip.view = &view;
    strip.summary = &summary;
    strip.setSize (1016, 42);
    strip.playhead = -10.0;

    auto clickGaps = [&]
    {
        const auto image = strip.createComponentSnapshot (strip.getLocalBounds());
        std::vector<float> centres;
        int runStart = -1;
        // The scan goes one past the last column, 1007, and counts that position as dark, so a run
        // touching the edge is closed too. A run from 20 to 22 ends at x = 23 and has its centre
        // at 0.5 * (20 + 23 - 1) = 21.
        for (int x = 8; x <= 1008; ++x)
        {
            const bool lit = x < 1008 && image.getPixelAt (x, 12).getBrightness() > 0.3f;
            if (lit && runStart < 0)
                runStart = x;
            if (! lit && runStart >= 0)
            {
                centres.push_back (0.5f * (float) (runStart + x - 1));
                runStart = -1;
            }
        }
        std::vector<float> gaps;
        for (size_t i = 1; i < centres.size(); ++i)
            gaps.push_back (centres[i] - centres[i - 1]);
        return gaps;
    };

    const auto original = clickGaps();
    ASSERT_GE (original.size(), 40u);
    EXPECT_GT (original.front() - original.back(), 6.0f);   // the beats crowd together

    // The strip takes the map from the view it points at, so changing the blend there is enough.
    // Lit columns are whole pixels, so evenly spaced clicks may still differ a little.
    view.map.blend = 1.0;
    const auto warped = clickGaps();
    ASSERT_GE (warped.size(), 40u);
    const auto [lo, hi] = std::minmax_element (warped.begin(), warped.end());
    EXPECT_LE (*hi - *lo, 2.0f);
}
