/*
 * Checks the small numeric helpers of the analysis code against values worked out by hand: peak
 * picking, order statistics, look-ups, line fitting, a window, sigmoids, wrapping and note
 * formatting. The calls share no state, so the tests can run in any order. Peak times come back in
 * seconds at 50 frames per second, which is why the expectations multiply by 50 or divide by it.
 * Several cases pin down what empty or degenerate input gives, and these use exact comparison
 * because the result is a fixed value and not a computed one.
 */
#include "analysis/Numeric.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::vector<float> curve (std::initializer_list<float> values) { return values; }
}

TEST (PeakPicking, FindsTheFramesTheRulesAllow)
{
    struct Row
    {
        std::vector<float> activation;
        std::vector<double> framesExpected;
        const char* what;
    };
    // Only directly adjacent equal maxima merge: frames 1 and 3 both count, while frames 1 and 2
    // give one peak. That peak reads 1.5 because its neighbours are -5 and 2, so the parabola's
    // vertex lies 0.5 * (-5 - 2) / (-5 - 4 + 2) = 0.5 frames on.
    const Row rows[] = {
        { curve ({ -5, -1, 2, -1, -5, -5 }), { 2.0 }, "a symmetric peak sits on its frame" },
        { curve ({ -5, -5, -5, -5 }), {}, "an all-negative curve has no peaks" },
        { curve ({ 3, 1, -5, -5, -5 }), { 0.0 }, "a peak on the first frame is reported at its whole frame" },
        { curve ({ -5, -5, -5, 1, 3 }), { 4.0 }, "a peak on the last frame is reported at its whole frame" },
        { curve ({ -5, 2, -5, 2, -5, -5 }), { 1.0, 3.0 }, "two equal maxima two frames apart both count" },
        { curve ({ -5, 2, 2, -5, -5, -5 }), { 1.5 }, "maxima one frame apart give only the first" },
        { curve ({ -5, -5, 4, -5, -5, 3, -5, -5, -5 }), { 2.0 }, "a lower frame within three of a higher one is no peak" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto peaks = tk::pickPeaks (r.activation);
        // ASSERT leaves the test on a wrong count, which keeps the loop below from indexing past
        // the expected frames.
        ASSERT_EQ (peaks.size(), r.framesExpected.size());
        for (size_t i = 0; i < peaks.size(); ++i)
            EXPECT_NEAR (peaks[i] * 50.0, r.framesExpected[i], 1e-9);
    }
}

// A flat top of three equal frames yields one peak at its first frame. The neighbours there are
// a lower frame and an equal one, so the curvature is negative and the parabola moves the peak
// half a frame towards the plateau: the refinement rule, not an exception to it, decides.
TEST (PeakPicking, FlatTopGivesOnePeakRefinedHalfAFrameIntoThePlateau)
{
    const auto peaks = tk::pickPeaks (curve ({ -5, -5, 1, 1, 1, -5, -5, -5 }));
    ASSERT_EQ (peaks.size(), 1u);
    EXPECT_NEAR (peaks[0] * 50.0, 2.5, 1e-9);
}

TEST (PeakPicking, SubFrameVertexOfAParabolaIsFound)
{
    // Values of 4 - (f - 10.3)^2 around frame 10.
    std::vector<float> a (20, -5.0f);
    // The three values around the top are 2.31, 3.91 and 3.51, so the vertex lies 0.5 * (2.31 -
    // 3.51) / (2.31 - 7.82 + 3.51) = 0.3 frames after frame 10.
    for (int f = 8; f <= 12; ++f)
        a[(size_t) f] = (float) (4.0 - (f - 10.3) * (f - 10.3));
    const auto peaks = tk::pickPeaks (a);
    ASSERT_EQ (peaks.size(), 1u);
    EXPECT_NEAR (peaks[0], 10.3 / 50.0, 1e-6);
}

TEST (NumericHelpers, OrderStatisticsFollowTheirDefinitions)
{
    // The rank runs over the gaps between sorted values: 25 % of 3 gaps is 0.75, which gives 1.75.
    // The descending lists below show that callers need not sort first.
    EXPECT_DOUBLE_EQ (tk::percentile ({ 1, 2, 3, 4 }, 25.0), 1.75);
    EXPECT_DOUBLE_EQ (tk::percentile ({ 4, 3, 2, 1 }, 75.0), 3.25);
    EXPECT_DOUBLE_EQ (tk::percentile ({ 4, 3, 2, 1 }, 0.0), 1.0);
    EXPECT_DOUBLE_EQ (tk::percentile ({ 4, 3, 2, 1 }, 100.0), 4.0);
    EXPECT_DOUBLE_EQ (tk::median ({ 1, 2, 3, 4 }), 2.5);
    EXPECT_DOUBLE_EQ (tk::median ({ 5, 1, 3 }), 3.0);
    EXPECT_EQ (tk::median ({}), 0.0);
    EXPECT_EQ (tk::percentile ({}, 50.0), 0.0);
}

TEST (NumericHelpers, LookUpsInterpolateAndHoldAtTheEnds)
{
    const std::vector<double> keys { 0.0, 1.0, 3.0 }, values { 10.0, 20.0, 40.0 };
    EXPECT_DOUBLE_EQ (tk::interpolateMap (1.0, keys, values), 20.0);
    // The key spacing is uneven, so 2.0 is halfway between keys 1 and 3 and gives 30.
    EXPECT_DOUBLE_EQ (tk::interpolateMap (2.0, keys, values), 30.0);
    EXPECT_DOUBLE_EQ (tk::interpolateMap (-1.0, keys, values), 10.0);
    EXPECT_DOUBLE_EQ (tk::interpolateMap (9.0, keys, values), 40.0);
    EXPECT_EQ (tk::interpolateMap (1.0, {}, {}), 0.0);

    // 0.01 s at 50 values per second is index 0.5, halfway from 0 to 10. Times outside the data
    // hold the nearest end value.
    EXPECT_DOUBLE_EQ (tk::valueAtTime ({ 0.0, 10.0 }, 0.01, 50.0), 5.0);
    EXPECT_DOUBLE_EQ (tk::valueAtTime ({ 3.0, 10.0 }, -1.0, 50.0), 3.0);
    EXPECT_DOUBLE_EQ (tk::valueAtTime ({ 3.0, 10.0 }, 5.0, 50.0), 10.0);
    EXPECT_EQ (tk::valueAtTime ({}, 1.0, 50.0), 0.0);
}

TEST (NumericHelpers, LineFitAndWindow)
{
    const auto line = tk::fitLine ({ 0, 1, 2, 3 }, { 1, 3, 5, 7 });
    EXPECT_NEAR (line.slope, 2.0, 1e-12);
    EXPECT_NEAR (line.intercept, 1.0, 1e-12);

    // With equal x values the slope has a zero denominator; the fit falls back to a level line at
    // the mean, (1 + 2 + 6) / 3 = 3.
    const auto flat = tk::fitLine ({ 2, 2, 2 }, { 1, 2, 6 });
    EXPECT_EQ (flat.slope, 0.0);
    EXPECT_DOUBLE_EQ (flat.intercept, 3.0);

    // The symmetric window divides by its length minus one, so length 1 needs its own answer.
    // Length 3 touches zero at both ends.
    EXPECT_EQ (tk::hannWindow (1), std::vector<double> { 1.0 });
    const auto w3 = tk::hannWindow (3);
    ASSERT_EQ (w3.size(), 3u);
    EXPECT_NEAR (w3[0], 0.0, 1e-15);
    EXPECT_NEAR (w3[1], 1.0, 1e-15);
    EXPECT_NEAR (w3[2], 0.0, 1e-15);
}

TEST (NumericHelpers, SigmoidAndStretchFlags)
{
    EXPECT_DOUBLE_EQ (tk::sigmoid (0.0), 0.5);
    EXPECT_TRUE (tk::sigmoid (std::vector<float> {}).empty());
    // Inputs this large overflow an exponential, and a form such as e^x / (1 + e^x) would then
    // give NaN; the results must be exactly 0 and 1.
    const auto p = tk::sigmoid (std::vector<float> { -1000.0f, 1000.0f });
    EXPECT_EQ (p[0], 0.0);
    EXPECT_EQ (p[1], 1.0);

    // Both ends of a stretch are inclusive, so a stretch of zero length still flags the beat at
    // exactly 4.0.
    const auto flags = tk::beatsInStretches ({ { 1.0, 2.0 }, { 4.0, 4.0 } }, { 0.5, 1.0, 2.0, 3.0, 4.0 });
    EXPECT_EQ (flags, (std::vector<bool> { false, true, true, false, true }));
}

TEST (NumericHelpers, ModuloIsTheMathematicalOne)
{
    struct Row { int a, m, expected; };
    // The C++ remainder takes the sign of the dividend, so -1 % 4 is -1, where an index into four
    // slots needs 3.
    const Row rows[] = { { 5, 4, 1 }, { -1, 4, 3 }, { -4, 4, 0 }, { -5, 3, 1 }, { 0, 3, 0 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.a);
        EXPECT_EQ (tk::wrapIndex (r.a, r.m), r.expected);
    }
    EXPECT_DOUBLE_EQ (tk::wrapPhase (-0.25, 4.0), 3.75);
    EXPECT_DOUBLE_EQ (tk::wrapPhase (4.5, 4.0), 0.5);
    // Adding 4.0 to -1e-18 rounds to 4.0 itself, which is outside the half-open range [0, 4).
    const double tiny = tk::wrapPhase (-1e-18, 4.0);
    EXPECT_GE (tiny, 0.0);
    EXPECT_LT (tiny, 4.0);
}

TEST (NumericHelpers, NotesAreFormattedAndCut)
{
    EXPECT_EQ (tk::formatNote ("%d beat(s) at %.1f s", 3, 1.25), "3 beat(s) at 1.2 s");
    // Exact halves round to even on every platform; widths, flags and the other conversions as printf.
    EXPECT_EQ (tk::formatNote ("%.0f|%.0f|%.2f|%.3f", 24.5, 25.5, 0.125, -2.0625), "24|26|0.12|-2.062");
    EXPECT_EQ (tk::formatNote ("[%6.2f][%-6.1f][%+.1f][%06.1f]", 3.14159, 2.5, 7.25, -1.5), "[  3.14][2.5   ][+7.2][-001.5]");
    // %.3g turns to exponent form here because the exponent, 3, reaches the precision.
    EXPECT_EQ (tk::formatNote ("%g %g %.3g %s %5d%% %c", 0.5, 120.0, 1234.5, "ok", 42, 'x'), "0.5 120 1.23e+03 ok    42% x");
    const std::string longText (2000, 'x');
    EXPECT_EQ (tk::formatNote ("%s", longText.c_str()).size(), 511u);
}
