/*
 * Checks the warp view from its arithmetic up to its mouse gestures and its painting. Tables of
 * numbers come first: toView turns a file time into a display time, which becomes a pixel, and the
 * inverses lead back. The WarpViewGestures fixture then lays a view over a grid of its own, sends
 * it mouse events and records what comes back through the callbacks. Its marker handler writes
 * drag steps into that same grid, so the next event already meets the moved beat. Painted results
 * are judged by the colour of pixels.
 */
#include "app/WarpView.h"
#include "support/ViewFixtures.h"

#include <gtest/gtest.h>

using namespace tk;
using tk::viewtesting::glidingGrid;
using tk::viewtesting::mouseAt;
using tk::viewtesting::sineSummary;
using tk::viewtesting::steadyGrid;

//==============================================================================
TEST (WarpMap, BlendZeroIsTheIdentity)
{
    const auto grid = glidingGrid (100.0, 140.0, 60);
    const WarpMap map { &grid, 0.0, 30.0 };

    for (double t : { -700.0, -3.0, 0.0, 12.3, 500.0 })
    {
        // Compared exactly: at blend 0 a time has to come back unchanged, with no rounding, even
        // far outside the file.
        EXPECT_EQ (map.toView (t), t);
        EXPECT_EQ (map.toFile (t), t);
    }
}

TEST (WarpMap, ToFileInvertsToViewWellInsideAMicrosecond)
{
    const auto grid = glidingGrid (100.0, 140.0, 60);

    for (double blend : { 0.3, 0.5, 1.0 })
    {
        for (bool fixedLine : { false, true })
        {
            // With fixedLine set, the last two numbers replace the grid's own straight line: beat
            // 0 at 0.7 s and 0.48 s a beat.
            const WarpMap map { &grid, blend, 30.0, fixedLine, 0.7, 0.48 };

            // Times before zero and far past the end are included, because the inverse must also
            // hold where the map runs on beyond the beats.
            for (double t : { -590.0, -10.0, 0.0, 7.77, 29.9, 620.0 })
            {
                SCOPED_TRACE (testing::Message() << "blend " << blend << " fixed " << fixedLine << " t " << t);
                EXPECT_NEAR (map.toFile (map.toView (t)), t, 1.0e-7);
            }
        }
    }
}

TEST (WarpMap, WarpedBeatsLieOnAStraightGrid)
{
    auto grid = glidingGrid (100.0, 140.0, 40);
    // Makes beats[2] the anchor, so k counts from there and k = -2 is the first beat.
    grid.firstOne = 2;
    const WarpMap warped { &grid, 1.0, 30.0 };
    const WarpMap fixed { &grid, 1.0, 30.0, true, 3.0, 0.25 };

    for (int k = -2; k < 30; ++k)
    {
        const auto t = grid.beats[(size_t) (k + grid.firstOne)];
        // The 1 keeps its file time and the other beats are spread evenly from it at the grid's
        // tempo.
        EXPECT_NEAR (warped.toView (t), grid.beats[2] + k * 60.0 / grid.tempo, 1.0e-9) << k;
        // The fixed line ignores both the anchor and the tempo of the grid: k = -2 lands at 3.0 -
        // 2 * 0.25 = 2.5.
        EXPECT_NEAR (fixed.toView (t), 3.0 + k * 0.25, 1.0e-9) << k;
    }

    // Half-way, a beat lies half-way between its file time and its straight-grid place.
    const WarpMap half { &grid, 0.5, 30.0 };
    EXPECT_NEAR (half.toView (grid.beats[20]), 0.5 * (grid.beats[20] + warped.toView (grid.beats[20])), 1.0e-9);
}

TEST (WarpMap, GridsThatCannotWarpKeepFileTime)
{
    Grid oneBeat;
    oneBeat.beats = { 1.0 };
    oneBeat.tempo = 120.0;
    auto noTempo = steadyGrid (120.0, 8);
    noTempo.tempo = 0.0;

    // Three ways to have no straight grid: no grid at all, a single beat with no interval to
    // stretch, and a tempo of 0, for which 60 / tempo has no finite value.
    for (const Grid* grid : std::initializer_list<const Grid*> { nullptr, &oneBeat, &noTempo })
    {
        const WarpMap map { grid, 1.0, 10.0 };
        EXPECT_FALSE (map.canWarp());
        EXPECT_EQ (map.toView (3.25), 3.25);
        EXPECT_NEAR (map.toFile (3.25), 3.25, 1.0e-9);
    }
}

TEST (SmoothStep, EasesFromZeroToOneAndClamps)
{
    struct Row { double x, expected; };
    for (const auto& r : { Row { -1.0, 0.0 }, Row { 0.0, 0.0 }, Row { 0.5, 0.5 }, Row { 1.0, 1.0 }, Row { 3.0, 1.0 } })
        EXPECT_DOUBLE_EQ (smoothStep (r.x), r.expected) << r.x;

    double last = 0.0;
    // Each step must be strictly above the one before, so the curve has no flat stretch between
    // its clamped ends.
    for (int i = 1; i <= 100; ++i)
    {
        const double y = smoothStep (i / 100.0);
        EXPECT_GT (y, last);
        last = y;
    }
    EXPECT_LT (smoothStep (0.1), 0.1);   // slow start
    EXPECT_GT (smoothStep (0.9), 0.9);   // slow end
}

//==============================================================================
TEST (WarpViewLayout, PartsStackDownTheViewAndNeverGoNegative)
{
    struct Row { int w, h; float plotWidth, stripHeight, gap, waveTop, waveHeight; };
    // The plot leaves 22 px free on both sides: 1000 - 44 = 956. The wave starts below 18 px of
    // header, the strip and the gap, 18 + 30 + 4 = 52, and leaves 36 px below it: 400 - 52 - 36 =
    // 312. At height 80 that would be -8, so it becomes 0.
    const Row rows[] = {
        { 1000, 400, 956.0f, 30.0f, 4.0f, 52.0f, 312.0f },
        { 200, 80, 156.0f, 30.0f, 4.0f, 52.0f, 0.0f },
        { 100, 40, 56.0f, 4.0f, 0.0f, 22.0f, 0.0f },
        { 0, 0, 0.0f, 0.0f, 0.0f, 18.0f, 0.0f },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.w << " x " << r.h);
        const auto l = layoutWarpView (r.w, r.h);
        EXPECT_EQ (l.plotX, 22.0f);
        EXPECT_EQ (l.plotWidth, r.plotWidth);
        EXPECT_EQ (l.stripHeight, r.stripHeight);
        EXPECT_EQ (l.gap, r.gap);
        EXPECT_EQ (l.waveTop, r.waveTop);
        EXPECT_EQ (l.waveHeight, r.waveHeight);
        EXPECT_EQ (l.readout, juce::Rectangle<float> (22.0f, r.waveTop + r.waveHeight + 2.0f, r.plotWidth, 16.0f));
        // Both buttons stand 4 px inside the plot: 22 + 4 = 26 on the left, and 22 + 4 + 56 = 82
        // back from the right edge. Their size and their distance from the edge stay the same
        // however small the view is.
        EXPECT_EQ (l.earlierButton, juce::Rectangle<int> (26, 20, 56, 28));
        EXPECT_EQ (l.laterButton, juce::Rectangle<int> (r.w - 82, 20, 56, 28));
    }
}

TEST (WarpViewAxis, MapsDisplayTimesToPixelsAndBack)
{
    struct Row { double start, end; int width; double t; float x; };
    // A width of 1044 leaves a plot of 1000 px, so 10 s give 100 px a second and t = 10 lands at
    // 22 + 1000 = 1022. In the 244 px view 2 s fill 200 px, so t = 4 is 100 px left of the plot's
    // start: 22 - 100 = -78.
    const Row rows[] = {
        { 0.0, 10.0, 1044, 0.0, 22.0f },
        { 0.0, 10.0, 1044, 10.0, 1022.0f },
        { 5.0, 7.0, 244, 6.0, 122.0f },
        { 5.0, 7.0, 244, 4.0, -78.0f },   // left of the view: negative, not clamped
    };

    for (const auto& r : rows)
    {
        EXPECT_NEAR (warpTimeToX (r.t, r.start, r.end, r.width), r.x, 1.0e-3) << r.t;
        EXPECT_NEAR (warpXToTime (r.x, r.start, r.end, r.width), r.t, 1.0e-6) << r.t;
    }

    // Degenerate views never divide by zero.
    EXPECT_EQ (warpTimeToX (2.0, 3.0, 3.0, 500), 22.0f);
    // A width of 10 is less than the two margins, so there is no plot; the result just has to be
    // finite.
    EXPECT_TRUE (std::isfinite (warpXToTime (30.0f, 0.0, 10.0, 10)));
}

TEST (WarpViewAxis, BarLabelsThinOutAsBarsNarrow)
{
    struct Row { double barWidth; int step; };
    // The limits belong to the coarser step: 28.0 px already gives 4, 10.0 gives 16 and 3.0 gives
    // 64. A width of 0 still gives a usable step.
    for (const auto& r : { Row { 120.0, 1 }, Row { 28.5, 1 }, Row { 28.0, 4 }, Row { 10.5, 4 }, Row { 10.0, 16 },
                           Row { 3.5, 16 }, Row { 3.0, 64 }, Row { 0.0, 64 } })
        EXPECT_EQ (barLabelStep (r.barWidth), r.step) << r.barWidth;
}

//==============================================================================
TEST (WarpViewTexts, HeadersSayWhatTheGridShows)
{
    // An exact grid decides the text by itself: spacing 2 would otherwise give the text about 8
    // bars.
    EXPECT_EQ (warpedHeaderText (true, 2), "WARPED  //  EVERY BEAT ON LIVE'S GRID");
    EXPECT_EQ (warpedHeaderText (false, 1), "WARPED  //  A WARP MARKER ON EVERY BAR");
    EXPECT_EQ (warpedHeaderText (false, 2), "WARPED  //  A WARP MARKER EVERY 8 BARS");
    // The sign picks EARLY or LATE and the number is shown rounded and without it: 12.4 gives 12
    // and -7.6 gives 8. Zero counts as early.
    EXPECT_EQ (originalHeaderText (12.4), "ORIGINAL  //  ONE FIXED BPM (RED BARS) IS 12 MS EARLY HERE");
    EXPECT_EQ (originalHeaderText (0.0), "ORIGINAL  //  ONE FIXED BPM (RED BARS) IS 0 MS EARLY HERE");
    EXPECT_EQ (originalHeaderText (-7.6), "ORIGINAL  //  ONE FIXED BPM (RED BARS) IS 8 MS LATE HERE");
}

TEST (WarpViewTexts, FixedTempoOffsetFollowsTheBeats)
{
    auto grid = steadyGrid (120.0, 40);
    // The last two arguments describe the fixed tempo: where its first beat lies and its seconds
    // per beat, here 60 / 120 = 0.5.
    EXPECT_NEAR (fixedTempoOffsetMs (grid, 7.3, grid.beats[0], 0.5), 0.0, 1.0e-9);

    // The music drags 10 ms behind from beat 20 on: one fixed tempo comes 10 ms early there.
    for (size_t i = 20; i < grid.beats.size(); ++i)
        grid.beats[i] += 0.010;
    // Fixed tempo puts beat 30 at 0.5 + 30 * 0.5 = 15.5 s, but the music has it at 15.51 s.
    EXPECT_NEAR (fixedTempoOffsetMs (grid, grid.beats[30], grid.beats[0], 0.5), 10.0, 1.0e-6);
    // A time between two beats gives the same answer, as the beats on both sides are 10 ms late.
    EXPECT_NEAR (fixedTempoOffsetMs (grid, grid.beats[30] - 0.020, grid.beats[0], 0.5), 10.0, 1.0e-6);
}

TEST (WarpViewTexts, PositionCountsBarsFromTheFirstOne)
{
    auto grid = steadyGrid (120.0, 40);
    grid.firstOne = 4;   // the 1 at 2.5 s

    struct Row { double playhead; const char* text; };
    // Bars are counted through 0 and rounded down, not towards zero. At 0.2 s the last beat is 5
    // before the 1, which is bar -1, beat 4; at 0.6 s it is 4 before, which is bar 0, beat 1.
    const Row rows[] = {
        { 0.6, "BAR 0   BEAT 1   //   120.00 BPM" },    // before the first 1
        { 0.2, "BAR -1   BEAT 4   //   120.00 BPM" },   // before the first beat: extrapolated
        { -0.3, "BAR -1   BEAT 3   //   120.00 BPM" },
        { 2.5, "BAR 1   BEAT 1   //   120.00 BPM" },
        { 4.0, "BAR 1   BEAT 4   //   120.00 BPM" },
        { 4.5, "BAR 2   BEAT 1   //   120.00 BPM" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (positionReadoutText (grid, r.playhead), r.text) << r.playhead;
}

TEST (WarpViewTexts, BarLengthsFollowTheSetOnes)
{
    struct Row { std::vector<int32_t> setOnes; int64_t barStart; int length; };
    // Bar starts and set ones are both beat numbers. A 1 set at 6 cuts the bar from 4 down to two
    // beats and starts a full bar itself. A 1 at 5 would leave a bar of a single beat, so the bar
    // from 0 takes it in and has five.
    const Row rows[] = {
        { {}, 0, 4 },
        { { 6 }, 0, 4 },
        { { 6 }, 4, 2 },    // a 1 set two beats into bar 2
        { { 5 }, 0, 5 },    // one beat over joins the bar before
        { { 6 }, 6, 4 },
    };
    for (const auto& r : rows)
    {
        auto grid = steadyGrid (120.0, 40);
        grid.setOnes = r.setOnes;
        EXPECT_EQ (barLengthInBeats (grid, r.barStart), r.length) << r.barStart;
    }
}

//==============================================================================
namespace
{
// One call of onMarkerMove, with the fields in the order of its arguments so that the braces in
// the handlers fill it.
struct MoveCall
{
    int index;
    double time;
    WarpView::MovePhase phase;
    bool alt;
};

/** A 1000 x 400 view showing 16 s of a 120-BPM grid (one beat = 29.9 px), wired like the main
    window: a drag step moves the shown grid's beat, as the player's copy does. */
class WarpViewGestures : public testing::Test
{
protected:
    // Also called again by a test that needs the callbacks and the range put back, so it has to
    // work on a view already in use.
    void SetUp() override
    {
        view.setSize (1000, 400);
        view.onMarkerMove = [this] (int index, double time, WarpView::MovePhase phase, bool alt)
        {
            moves.push_back ({ index, time, phase, alt });
            // The release is recorded but not written, so the grid keeps its last drag step. A
            // cancelled move is written, which puts the beat back where it was.
            if (phase != WarpView::MovePhase::released)
                grid.beats[(size_t) index] = time;
        };
        view.onSeek = [this] (double t) { seeks.push_back (t); };
        view.onMarkerMenu = [this] (int index) { menus.push_back (index); };
        view.onMoveTheOne = [this] (int delta) { oneMoves.push_back (delta); };
        view.setAnalysis (&grid, &summary, 31.0, false);
        // Comes after setAnalysis, since the range is limited by the length given there.
        view.setRange (0.0, 16.0);
    }

    // Reads the grid and the map as they are now, so the result changes during a drag. Tests that
    // need the place of the press keep it in a variable first.
    float beatX (int index) const { return view.timeToX (view.map.toView (grid.beats[(size_t) index])); }
    // 956 is the plot of a view 1000 px wide; at the 16 s of SetUp a pixel is about 0.0167 s.
    double secondsPerPixel() const { return (view.viewEnd - view.viewStart) / 956.0; }

    void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        // Kept for dragTo and release, because JUCE's drag and up events also carry the position
        // of the press.
        down = p;
        view.mouseDown (mouseAt (view, p, p, mods));
    }
    void dragTo (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        view.mouseDrag (mouseAt (view, p, down, mods));
    }
    void release (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        view.mouseUp (mouseAt (view, p, down, mods));
    }

    // Inside the marker strip, which in a view 400 px high reaches from 18 to 48.
    static constexpr float stripY = 30.0f;

    // The view is given pointers to the grid and the summary, so tests can change the grid under
    // it. Both are declared before the view and so outlive it.
    Grid grid = steadyGrid (120.0, 60);   // 0.5 s to 30 s
    WaveSummary summary = sineSummary (31.0);
    WarpView view;
    std::vector<MoveCall> moves;
    std::vector<double> seeks;
    std::vector<int> menus, oneMoves;
    juce::Point<float> down;
};
} // namespace

TEST_F (WarpViewGestures, RangeStaysBetweenOneSecondAndTheFilePlusEight)
{
    struct Row { double start, end, expectedStart, expectedEnd; };
    // The file is 31 s long, which allows -4 to 35 s. A range past a limit is shifted with its
    // length kept: -100 to -90 becomes -4 to 6. One longer than 39 s is cut to the whole of it.
    const Row rows[] = {
        { 3.0, 3.2, 3.0, 4.0 },          // raised to 1 s
        { -100.0, -90.0, -4.0, 6.0 },    // at most 4 s before the start
        { 0.0, 1000.0, -4.0, 35.0 },     // at most the file plus 8 s
        { 100.0, 110.0, 25.0, 35.0 },    // at most 4 s past the end
        { 5.0, 9.0, 5.0, 9.0 },
    };
    for (const auto& r : rows)
    {
        view.setRange (r.start, r.end);
        EXPECT_NEAR (view.viewStart, r.expectedStart, 1.0e-9) << r.start;
        EXPECT_NEAR (view.viewEnd, r.expectedEnd, 1.0e-9) << r.start;
    }

    // A range that isn't a number changes nothing, so the last row's 5 to 9 s is still there.
    view.setRange (std::nan (""), 3.0);
    EXPECT_EQ (view.viewStart, 5.0);
    EXPECT_EQ (view.viewEnd, 9.0);
}

TEST_F (WarpViewGestures, ZoomPivotsOnAVisiblePlayheadElseTheMiddle)
{
    view.setPlayhead (4.0);
    // The playhead keeps its place on the screen: 4 - 4 * 0.5 = 2 and 4 + 12 * 0.5 = 10.
    view.zoom (0.5);
    EXPECT_NEAR (view.viewStart, 2.0, 1.0e-9);
    EXPECT_NEAR (view.viewEnd, 10.0, 1.0e-9);

    view.setRange (0.0, 16.0);
    // Outside the 16 s shown, so the zoom turns about the middle at 8 s instead.
    view.setPlayhead (20.0);
    view.zoom (0.5);
    EXPECT_NEAR (view.viewStart, 4.0, 1.0e-9);
    EXPECT_NEAR (view.viewEnd, 12.0, 1.0e-9);

    // A zoom to less than a second does nothing at all.
    view.setRange (0.0, 1.5);
    view.zoom (0.5);
    EXPECT_NEAR (view.viewStart, 0.0, 1.0e-9);
    EXPECT_NEAR (view.viewEnd, 1.5, 1.0e-9);
    view.zoomAbout (0.2, 0.6);
    EXPECT_NEAR (view.viewEnd, 1.5, 1.0e-9);
}

TEST_F (WarpViewGestures, ShowBarsCountsFromTheFirstOne)
{
    view.showBars (-1, 8);   // 2-s bars, the 1 at 0.5 s
    // One bar before the 1 is 0.5 - 2 = -1.5 s, and eight bars of 2 s end at 14.5 s.
    EXPECT_NEAR (view.viewStart, -1.5, 1.0e-9);
    EXPECT_NEAR (view.viewEnd, 14.5, 1.0e-9);

    view.setAnalysis (nullptr, &summary, 31.0, false);
    view.showBars (-1, 8);
    // With no grid there are no bars to count, so the whole file is shown with half a second on
    // either side.
    EXPECT_NEAR (view.viewStart, -0.5, 1.0e-9);
    EXPECT_NEAR (view.viewEnd, 31.5, 1.0e-9);
}

TEST (WarpView, KeepViewHoldsTheMusicStillWhenTheOneMoves)
{
    const auto summary = sineSummary (31.0);
    auto before = glidingGrid (100.0, 140.0, 60);
    auto after = before;
    after.firstOne = 1;

    for (bool keepView : { true, false })
    {
        WarpView view;
        view.setSize (1000, 400);
        view.setAnalysis (&before, &summary, 31.0, false);
        // Fully warped, the straight grid hangs on the 1, so another 1 moves the display place of
        // the beats although their file times stay the same.
        view.map.blend = 1.0;
        view.setRange (2.0, 18.0);
        const auto x = view.timeToX (view.map.toView (before.beats[12]));

        view.setAnalysis (&after, &summary, 31.0, keepView);
        const auto moved = view.timeToX (view.map.toView (after.beats[12]));

        // The second round shows that the beat would really move by more than 5 px, so the first
        // one doesn't pass by chance.
        if (keepView)
            EXPECT_NEAR (moved, x, 1.0e-3);
        else
            EXPECT_GT (std::abs (moved - x), 5.0f);
    }
}

TEST_F (WarpViewGestures, MarkersAreFoundNearTheirHandles)
{
    // A beat is 29.9 px wide here. A point 8 px from the marker still finds it, while 12 px to the
    // side is too far from this one and further still from the next.
    EXPECT_EQ (view.markerAt ({ beatX (5), stripY }), 5);
    EXPECT_EQ (view.markerAt ({ beatX (5) + 8.0f, stripY }), 5);
    EXPECT_EQ (view.markerAt ({ beatX (5) - 8.0f, stripY + 15.0f }), 5);
    EXPECT_EQ (view.markerAt ({ beatX (5) + 12.0f, stripY }), -1);   // between two beats 30 px apart
    EXPECT_EQ (view.markerAt ({ beatX (4), stripY }), 4);            // a bar start
    // Beat 0 lies at x 51.9, inside the button's 26 to 82.
    EXPECT_EQ (view.markerAt ({ beatX (0), stripY }), -1);           // its handle would meet THE 1 EARLIER
    // Beat 28 lies at x 888.4, short of the button's left edge at 918, but a bar start's handle
    // reaches further to the side.
    EXPECT_EQ (view.markerAt ({ beatX (28), stripY }), -1);          // ... or THE 1 LATER
    EXPECT_EQ (view.markerAt ({ beatX (24), stripY }), 24);
    EXPECT_EQ (view.markerAt ({ beatX (29), stripY }), 29);          // beats between bars have no such handle
    EXPECT_EQ (view.markerAt ({ beatX (5), 200.0f }), -1);           // over the waveform
    EXPECT_EQ (view.markerAt ({ beatX (5), 10.0f }), -1);            // above the strip
}

TEST_F (WarpViewGestures, MarkersCannotBeGrabbedWhenTheViewCannotShowThem)
{
    struct Row { const char* what; std::function<void()> change; };
    // Each row breaks a single condition for grabbing and leaves the others met.
    const Row rows[] = {
        { "mid-animation", [this] { view.map.blend = 0.5; } },
        { "speech", [this] { grid.type = 2; } },
        { "no drag handler", [this] { view.onMarkerMove = nullptr; } },
        { "no waveform", [this] { view.setAnalysis (&grid, nullptr, 31.0, false); } },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        grid = steadyGrid (120.0, 60);
        // SetUp doesn't touch the blend, so the first row's 0.5 has to be undone by hand or the
        // later rows would fail for that reason.
        view.map.blend = 0.0;
        SetUp();
        // Shows that the marker could be grabbed just before, so the row's change alone is the
        // cause of the -1.
        ASSERT_EQ (view.markerAt ({ beatX (5), stripY }), 5);
        r.change();
        EXPECT_EQ (view.markerAt ({ beatX (5), stripY }), -1);
    }

    // Fully warped (or nearly) markers can be grabbed again.
    grid = steadyGrid (120.0, 60);
    SetUp();
    view.map.blend = 0.99;
    EXPECT_EQ (view.markerAt ({ beatX (5), stripY }), 5);
}

TEST_F (WarpViewGestures, ZoomedOutOnlyBarStartsAndThenNothingCanBeGrabbed)
{
    // 39 s is the widest range this file allows. Bar starts can still be grabbed, the beats
    // between them no longer.
    view.setRange (0.0, 39.0);   // 12 px a beat, 49 px a bar
    EXPECT_EQ (view.markerAt ({ beatX (8), stripY }), 8);
    EXPECT_EQ (view.markerAt ({ beatX (9), stripY }), -1);

    Grid longGrid = steadyGrid (120.0, 240);   // two minutes
    const auto longSummary = sineSummary (121.0, 6000.0);
    view.setAnalysis (&longGrid, &longSummary, 121.0, false);
    view.setRange (0.0, 128.0);  // 15 px a bar
    // beatX would read the fixture's own grid, so the place is worked out from longGrid; at blend
    // 0 its file times are display times.
    for (int i : { 8, 16, 32 })
        EXPECT_EQ (view.markerAt ({ view.timeToX (longGrid.beats[(size_t) i]), stripY }), -1) << i;
}

TEST_F (WarpViewGestures, DragInOriginalFollowsTheMouse)
{
    const auto x = beatX (5);
    press ({ x, stripY });
    EXPECT_EQ (view.dragMarker, 5);
    // The press freezes the straight grid for as long as the drag runs.
    EXPECT_TRUE (view.map.fixedLine);

    dragTo ({ x + 1.5f, stripY });   // not yet a drag
    EXPECT_TRUE (moves.empty());

    // 20 px are about 0.335 s, so the beat goes from 3.0 to 3.335 s. The 40 px downwards leave the
    // strip and change nothing.
    dragTo ({ x + 20.0f, stripY + 40.0f });
    ASSERT_EQ (moves.size(), 1u);
    EXPECT_EQ (moves[0].index, 5);
    EXPECT_EQ (moves[0].phase, WarpView::MovePhase::dragging);
    EXPECT_NEAR (moves[0].time, 3.0 + 20.0 * secondsPerPixel(), 1.0e-6);

    // Alt is taken from the release itself, and the mouse hasn't moved since the last step, so the
    // time is the same again.
    release ({ x + 20.0f, stripY + 40.0f }, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    ASSERT_EQ (moves.size(), 2u);
    EXPECT_EQ (moves[1].phase, WarpView::MovePhase::released);
    EXPECT_NEAR (moves[1].time, moves[0].time, 1.0e-12);
    EXPECT_TRUE (moves[1].alt);
    EXPECT_EQ (view.dragMarker, -1);
    EXPECT_FALSE (view.map.fixedLine);
    EXPECT_TRUE (seeks.empty());
}

TEST_F (WarpViewGestures, DragInWarpedSlidesTheAudioTheOtherWay)
{
    // In the warped view the beat stays on its line and the sound moves under it: pulled to the
    // right, the line meets an earlier moment of the file, hence the minus sign below.
    view.map.blend = 1.0;
    const auto x = beatX (5);
    const auto farBeat = view.map.toView (grid.beats[20]);
    press ({ x, stripY });

    // While the drag runs the straight grid stands still, even when the edit changes the tempo.
    view.onMarkerMove = [this] (int index, double time, WarpView::MovePhase phase, bool alt)
    {
        moves.push_back ({ index, time, phase, alt });
        grid.beats[(size_t) index] = time;
        grid.tempo = 125.0;
    };
    dragTo ({ x + 20.0f, stripY });
    ASSERT_EQ (moves.size(), 1u);
    EXPECT_NEAR (moves[0].time, 3.0 - 20.0 * secondsPerPixel(), 1.0e-6);
    // Beat 20 keeps its place although the handler has just changed the tempo to 125.
    EXPECT_NEAR (view.map.toView (grid.beats[20]), farBeat, 1.0e-9);

    release ({ x + 20.0f, stripY });
    // With the drag over, the line follows the new tempo: beat 20 goes from 10.5 s to 0.5 + 20 *
    // 0.48 = 10.1 s.
    EXPECT_GT (std::abs (view.map.toView (grid.beats[20]) - farBeat), 0.1);
}

TEST_F (WarpViewGestures, DragEndingNearTheAnalysedPlaceReportsItExactly)
{
    // Copied before beat 5 is moved, so the analysed place stays at 3.0 s while the beat itself is
    // at 3.1 s.
    grid.analysedBeats = grid.beats;
    grid.beats[5] = 3.1;   // moved by hand earlier
    const auto home = view.timeToX (3.0);
    const auto x = beatX (5);

    press ({ x, stripY });
    // 2.5 px are about 0.04 s from the analysed place, near enough to be drawn onto it. The check
    // is exact, as the stored time itself has to be reported.
    dragTo ({ home + 2.5f, stripY });
    ASSERT_EQ (moves.size(), 1u);
    EXPECT_EQ (moves[0].time, 3.0);

    release ({ home + 2.5f, stripY });
    ASSERT_EQ (moves.size(), 2u);
    EXPECT_EQ (moves[1].time, 3.0);
}

TEST_F (WarpViewGestures, DragStepsFollowTheOwnersClamp)
{
    view.onMarkerMove = [this] (int index, double time, WarpView::MovePhase phase, bool alt)
    {
        moves.push_back ({ index, time, phase, alt });
        // The owner of the grid may put the beat elsewhere than asked, here no later than 3.2 s.
        grid.beats[(size_t) index] = std::min (time, 3.2);
    };
    const auto x = beatX (5);
    press ({ x, stripY });
    dragTo ({ x + 40.0f, stripY });
    release ({ x + 40.0f, stripY });
    ASSERT_EQ (moves.size(), 2u);
    // The step asks for the mouse's time, 3.0 + 40 * 0.0167 = 3.67 s, but the release reports
    // where the beat really ended up.
    EXPECT_GT (moves[0].time, 3.2);
    EXPECT_EQ (moves[1].time, 3.2);
}

TEST_F (WarpViewGestures, ClicksSeekAndPansNever)
{
    // A click on a marker without moving seeks to the marker.
    press ({ beatX (5) + 4.0f, stripY });
    release ({ beatX (5) + 5.0f, stripY });
    ASSERT_EQ (seeks.size(), 1u);
    // The marker's exact time, not that of the mouse 5 px beside it.
    EXPECT_EQ (seeks[0], 3.0);
    EXPECT_TRUE (moves.empty());

    // A click on empty space seeks to the clicked time, even after a 2-px wobble.
    press ({ 500.0f, 200.0f });
    dragTo ({ 502.0f, 200.0f });
    release ({ 502.0f, 200.0f });
    ASSERT_EQ (seeks.size(), 2u);
    // Taken from where the button was let go: x 502 is 480 px into the plot, about 8.03 s.
    EXPECT_NEAR (seeks[1], 480.0 * 16.0 / 956.0, 1.0e-9);

    // A pan moves the range with the mouse and never seeks.
    press ({ 500.0f, 200.0f });
    dragTo ({ 550.0f, 200.0f });
    // The music follows the hand: 50 px to the right show about 0.84 s more before the start, and
    // the length stays 16 s.
    EXPECT_NEAR (view.viewStart, -50.0 * 16.0 / 956.0, 1.0e-9);
    EXPECT_NEAR (view.viewEnd - view.viewStart, 16.0, 1.0e-9);
    release ({ 550.0f, 200.0f });
    EXPECT_EQ (seeks.size(), 2u);
}

TEST_F (WarpViewGestures, RightClickOnAMarkerOnlyOpensItsMenu)
{
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    press ({ beatX (5), stripY }, right);
    dragTo ({ beatX (5) + 30.0f, stripY }, right);
    release ({ beatX (5) + 30.0f, stripY }, right);
    // The menu opens once for the whole gesture; the 30 px of movement would have been a drag with
    // the left button.
    EXPECT_EQ (menus, std::vector<int> { 5 });
    EXPECT_TRUE (seeks.empty());
    EXPECT_TRUE (moves.empty());
    EXPECT_EQ (view.dragMarker, -1);
}

TEST_F (WarpViewGestures, CancelSendsThePressTimeAndIgnoresTheRestOfTheGesture)
{
    const auto x = beatX (5);
    press ({ x, stripY });
    dragTo ({ x + 20.0f, stripY });
    view.cancelDrag();
    ASSERT_EQ (moves.size(), 2u);
    EXPECT_EQ (moves[1].phase, WarpView::MovePhase::cancelled);
    // The time from the press, not the last drag step, so the handler above writes the beat back
    // to 3.0 s.
    EXPECT_EQ (moves[1].time, 3.0);
    EXPECT_FALSE (moves[1].alt);
    EXPECT_EQ (view.dragMarker, -1);
    EXPECT_FALSE (view.map.fixedLine);

    // The button is still down after the cancel, so the view has to ignore these events until the
    // next press.
    dragTo ({ x + 40.0f, stripY });
    release ({ x + 40.0f, stripY });
    EXPECT_EQ (moves.size(), 2u);
    EXPECT_TRUE (seeks.empty());

    view.cancelDrag();   // nothing under way: nothing reported
    EXPECT_EQ (moves.size(), 2u);
}

TEST_F (WarpViewGestures, ANewAnalysisDropsADragWithoutACallback)
{
    const auto x = beatX (5);
    press ({ x, stripY });
    dragTo ({ x + 20.0f, stripY });
    view.setAnalysis (&grid, &summary, 31.0, false);
    EXPECT_EQ (view.dragMarker, -1);
    EXPECT_FALSE (view.map.fixedLine);

    dragTo ({ x + 30.0f, stripY });
    release ({ x + 30.0f, stripY });
    // Just the step before the new analysis: neither a cancel nor a release is reported, since the
    // marker number belonged to the grid shown before.
    EXPECT_EQ (moves.size(), 1u);
    EXPECT_TRUE (seeks.empty());
}

TEST_F (WarpViewGestures, WheelZoomsAboutTheMouseAndPansWithShiftOrSideways)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    view.mouseWheelMove (mouseAt (view, { 500.0f, 200.0f }, { 500.0f, 200.0f }, {}), wheel);
    // A turn of 0.5 shrinks the range to exp(-0.6), about 0.55 of its length, so 16 s become about
    // 8.8 s.
    const double f = std::exp (-0.6);
    const double pivot = 8.0;   // x 500 is 478 px into the plot
    EXPECT_NEAR (view.viewStart, pivot - pivot * f, 1.0e-6);
    EXPECT_NEAR (view.viewEnd, pivot + (16.0 - pivot) * f, 1.0e-6);

    view.setRange (4.0, 12.0);
    wheel.deltaY = 0.25f;
    view.mouseWheelMove (mouseAt (view, { 500.0f, 200.0f }, { 500.0f, 200.0f },
                                  juce::ModifierKeys (juce::ModifierKeys::shiftModifier)), wheel);
    // Shift turns the same wheel into a pan by half the turn times the range: 0.5 * 0.25 * 8 s = 1
    // s earlier.
    EXPECT_NEAR (view.viewStart, 3.0, 1.0e-6);
    EXPECT_NEAR (view.viewEnd, 11.0, 1.0e-6);

    // The sideways part is the larger one, so it pans without Shift: 0.5 * 0.5 * 8 s = 2 s later.
    wheel.deltaX = -0.5f;
    wheel.deltaY = 0.1f;
    view.mouseWheelMove (mouseAt (view, { 500.0f, 200.0f }, { 500.0f, 200.0f }, {}), wheel);
    EXPECT_NEAR (view.viewStart, 5.0, 1.0e-6);
    EXPECT_NEAR (view.viewEnd, 13.0, 1.0e-6);
}

TEST_F (WarpViewGestures, PinchZoomsAboutTheMouse)
{
    view.mouseMagnify (mouseAt (view, { 500.0f, 200.0f }, { 500.0f, 200.0f }, {}), 2.0f);
    const double pivot = 8.0;   // x 500 is 478 px into the plot
    // Scale 2 halves the range about 8 s, giving 4 to 12 s.
    EXPECT_NEAR (view.viewStart, pivot * 0.5, 1.0e-6);
    EXPECT_NEAR (view.viewEnd - view.viewStart, 8.0, 1.0e-6);

    view.setRange (0.0, 1.2);
    view.mouseMagnify (mouseAt (view, { 500.0f, 200.0f }, { 500.0f, 200.0f }, {}), 2.0f);
    EXPECT_NEAR (view.viewEnd, 1.2, 1.0e-9);   // would show less than a second

    view.mouseMagnify (mouseAt (view, { 500.0f, 200.0f }, { 500.0f, 200.0f }, {}), 0.0f);
    // 1.2 s / 0.1 = 12 s. Just the length is checked: about the middle at 0.6 s the range would
    // start at -5.4 s, past the limit of -4 s.
    EXPECT_NEAR (view.viewEnd - view.viewStart, 12.0, 1.0e-6);   // scale counts as at least 0.1
}

TEST_F (WarpViewGestures, HoverGivesTheTooltipUntilADragStarts)
{
    EXPECT_TRUE (view.getTooltip().isEmpty());
    view.mouseMove (mouseAt (view, { beatX (5), stripY }, { beatX (5), stripY }, {}));
    EXPECT_EQ (view.getHoverMarker(), 5);
    EXPECT_TRUE (view.getTooltip().contains ("hold Alt to place it freely"));

    press ({ beatX (5), stripY });
    EXPECT_TRUE (view.getTooltip().isEmpty());
    // Sent with the button still down, as when a drag leaves the view; the later exit has no
    // button and does clear the marker.
    view.mouseExit (mouseAt (view, { -5.0f, stripY }, down));
    EXPECT_EQ (view.getHoverMarker(), 5);   // kept while dragging
    release ({ beatX (5), stripY });

    view.mouseExit (mouseAt (view, { -5.0f, stripY }, { -5.0f, stripY }, {}));
    EXPECT_EQ (view.getHoverMarker(), -1);
}

TEST_F (WarpViewGestures, TheOneButtonsShowForBeatsAndMoveTheOne)
{
    EXPECT_TRUE (view.getEarlierButton().isVisible());
    EXPECT_TRUE (view.getLaterButton().isVisible());
    for (auto* child : view.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            EXPECT_TRUE (button->getTooltip().startsWith ("Move the 1 a beat "));
            // The handler is called directly, with no mouse event. The order of the children
            // decides the order of the recorded moves, EARLIER before LATER.
            button->onClick();
        }
    }
    EXPECT_EQ (oneMoves, (std::vector<int> { -1, 1 }));

    // This type has no 1 to move, so the buttons go, just as they do below when there is no grid.
    grid.type = 2;
    view.setAnalysis (&grid, &summary, 31.0, true);
    EXPECT_FALSE (view.getEarlierButton().isVisible());
    view.setAnalysis (nullptr, &summary, 31.0, false);
    EXPECT_FALSE (view.getLaterButton().isVisible());
}

TEST_F (WarpViewGestures, StraightGridsAreExactForEverySpacing)
{
    for (int spacing : { 0, 1, 2 })
    {
        view.setMarkerSpacing (spacing);
        EXPECT_TRUE (view.isGridExact()) << spacing;
    }

    // Beats that wobble between the bar markers are off Live's straight lines.
    for (size_t i = 0; i < grid.beats.size(); ++i)
        grid.beats[i] += (i % 4 == 2) ? 0.01 : 0.0;
    view.setAnalysis (&grid, &summary, 31.0, true);
    view.setMarkerSpacing (1);
    EXPECT_FALSE (view.isGridExact());
    view.setMarkerSpacing (0);
    EXPECT_TRUE (view.isGridExact());
}

TEST_F (WarpViewGestures, PaintsEveryStateWithoutTrouble)
{
    grid.analysedBeats = grid.beats;
    grid.beats[6] += 0.05;
    grid.setOnes = { 10 };
    // One spot in view, one wholly before the file and one past its 31 s, so painting also meets
    // spots it can't show in full.
    grid.spots = { { 4.0, 6.0, 2, false }, { -5.0, -1.0, 1, false }, { 40.0, 50.0, 1, true } };
    view.setAnalysis (&grid, &summary, 31.0, true);
    view.setPlayhead (8.0);

    for (double blend : { 0.0, 0.5, 1.0 })
    {
        view.map.blend = blend;
        const auto image = view.createComponentSnapshot (view.getLocalBounds());
        ASSERT_TRUE (image.isValid());

        // The playhead's line is red.
        const auto x = juce::roundToInt (view.timeToX (view.map.toView (8.0)));
        const auto colour = image.getPixelAt (x, 100);
        // A margin of 60 between red and green leaves room for blending at the line's edge.
        EXPECT_GT (colour.getRed(), colour.getGreen() + 60) << blend;
    }

    // A drag under way paints its home line; a tiny view paints without a plot.
    view.map.blend = 0.0;
    press ({ beatX (5), stripY });
    dragTo ({ beatX (5) + 20.0f, stripY });
    EXPECT_TRUE (view.createComponentSnapshot (view.getLocalBounds()).isValid());
    release ({ beatX (5) + 20.0f, stripY });
    // 30 px is less than the two 22 px margins, so the plot's width is 0.
    view.setSize (30, 20);
    EXPECT_TRUE (view.createComponentSnapshot (view.getLocalBounds()).isValid());
}

TEST_F (WarpViewGestures, CheckBandsTintTheSpotsOnly)
{
    grid.spots = { { 4.0, 6.0, 2, false } };
    view.setAnalysis (&grid, &summary, 31.0, true);
    // Past the 16 s shown, so the playhead's red line can't be taken for the tint.
    view.setPlayhead (20.0);
    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    const auto layout = view.getLayout();

    auto orangeShare = [&] (double t)
    {
        // Read near the bottom edge of the wave. Both times lie 0.1 s, about 6 px, after a beat,
        // so neither pixel falls on a beat's line.
        const auto c = image.getPixelAt (juce::roundToInt (view.timeToX (t)), juce::roundToInt (layout.waveBottom() - 1.5f));
        return (int) c.getRed() - (int) c.getBlue();
    };
    EXPECT_GT (orangeShare (5.1), orangeShare (8.1) + 80);
}

TEST_F (WarpViewGestures, BarNumbersStayInsideThePlot)
{
    // Slide a bar line across the right edge of the plot: its number may never be drawn past it.
    const auto right = (int) std::ceil (layoutWarpView (view.getWidth(), view.getHeight()).plotRight());

    // 20 steps of 0.1 s move the picture by 1.9 s, nearly a whole bar of 2 s, so a bar line passes
    // the edge on the way.
    for (int step = 0; step < 20; ++step)
    {
        const double start = 0.1 * step;
        view.setRange (start, start + 16.0);
        const auto picture = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);

        int bright = 0;
        // These rows lie inside the marker strip. The search starts one pixel past the plot's
        // rounded-up edge, so a softened edge isn't counted.
        for (int y = 22; y < 38; ++y)
            for (int x = right + 1; x < picture.getWidth(); ++x)
                bright += picture.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

        EXPECT_EQ (bright, 0) << "view from " << start << " s";
    }
}

TEST_F (WarpViewGestures, CheckTagsStayInsideThePlot)
{
    // Slide a spot's start across the right edge of the plot: its CHECK tag may never be drawn past it.
    const auto layout = layoutWarpView (view.getWidth(), view.getHeight());
    const auto right = (int) std::ceil (layout.plotRight());

    for (int step = 0; step < 12; ++step)
    {
        // The spot starts at the right edge and moves in by about 3 px a step, down to 15.45 s, so
        // the space left for the tag grows from nothing to about 33 px.
        const double start = 16.0 - 0.05 * step;
        grid.spots = { { start, start + 4.0, 2, false } };
        view.setAnalysis (&grid, &summary, 31.0, false);
        // Set again each time, because setAnalysis with false as its last argument doesn't keep
        // the range.
        view.setRange (0.0, 16.0);
        const auto picture = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);

        int orange = 0;
        for (int y = (int) layout.waveTop + 4; y < (int) layout.waveTop + 20; ++y)
            for (int x = right + 1; x < picture.getWidth(); ++x)
            {
                const auto c = picture.getPixelAt (x, y);
                // Orange is read as red more than 80 above blue. The band inside the plot has that
                // tint too, which is why just the margin is searched.
                orange += (int) c.getRed() - (int) c.getBlue() > 80 ? 1 : 0;
            }

        EXPECT_EQ (orange, 0) << "spot from " << start << " s";
    }
}
