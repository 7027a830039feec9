/*
 * Feeds fillMissedBeats peak lists with beats taken out, added or moved, and compares the answer
 * with the steady 120 BPM beats they were made from. The activation curve says how sure the model
 * is at a peak, and the notes vector receives one line about what was filled, or nothing when no
 * beat was added. The seven-peak case stands apart: its uneven list is too short to work on and
 * must come back untouched.
 */
#include "analysis/MissedBeats.h"
#include "support/GridFixtures.h"

#include <gtest/gtest.h>

namespace
{
// 400 s of frames at logit 4, about 0.98. With the same sureness everywhere, only the timing of
// the peaks can decide.
std::vector<float> sureEverywhere() { return std::vector<float> (20000, 4.0f); }

// The indices refer to the full list, so taking out one beat does not shift the others named.
std::vector<double> without (std::vector<double> beats, std::initializer_list<size_t> indices)
{
    std::vector<double> out;
    for (size_t i = 0; i < beats.size(); ++i)
        if (std::find (indices.begin(), indices.end(), i) == indices.end())
            out.push_back (beats[i]);
    return out;
}
} // namespace

TEST (MissedBeats, SevenPeaksAreReturnedAsTheyAre)
{
    std::vector<std::string> notes;
    const std::vector<double> peaks { 0.5, 1.0, 1.7, 2.0, 2.5, 3.3, 3.5 };
    EXPECT_EQ (tk::fillMissedBeats (peaks, sureEverywhere(), notes, 0.2), peaks);
    EXPECT_TRUE (notes.empty());
}

TEST (MissedBeats, OneMissingBeatIsFilledAtTheExpectedTime)
{
    // The beats start at 0.5 s, so beat 9 lies at 0.5 + 9 * 0.5 = 5 s, the time in the note.
    const auto truth = tk::fixtures::steadyBeats (120.0, 20);
    std::vector<std::string> notes;
    const auto beats = tk::fillMissedBeats (without (truth, { 9 }), sureEverywhere(), notes, 0.2);
    ASSERT_EQ (beats.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i)
        EXPECT_NEAR (beats[i], truth[i], 1e-9);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0], "filled 1 missed beat(s) at 5s");
}

TEST (MissedBeats, AnOffBeatPeakIsDropped)
{
    const auto truth = tk::fixtures::steadyBeats (120.0, 20);
    auto peaks = truth;
    // Position 6 keeps the list in ascending order: beat 5 is at 3.0 s, the extra peak at 3.25 s,
    // half a period from both neighbours.
    peaks.insert (peaks.begin() + 6, truth[5] + 0.25);
    std::vector<std::string> notes;
    const auto beats = tk::fillMissedBeats (peaks, sureEverywhere(), notes, 0.2);
    EXPECT_EQ (beats, truth);
    EXPECT_TRUE (notes.empty());
}

TEST (MissedBeats, ASurerPeakWinsOverACloserOne)
{
    const auto truth = tk::fixtures::steadyBeats (120.0, 20);
    auto peaks = truth;
    // Beat 10 has two candidates: one 0.02 s early but unsure, one 0.06 s late and sure.
    // 8 (0.06 / 0.5)^2 = 0.115 is outweighed by a sureness gap of nearly 1.
    peaks[10] = truth[10] - 0.02;
    // The late candidate goes in right after the early one, which keeps the times ascending: 5.48
    // s, then 5.56 s.
    peaks.insert (peaks.begin() + 11, truth[10] + 0.06);
    std::vector<float> activation (20000, 6.0f);
    // Frames 273 to 275 are lowered around the early peak at frame 274. The late peak is at frame
    // 278 and keeps its logit of 6.
    const auto unsureFrame = (size_t) std::lround (peaks[10] * 50.0);
    for (size_t f = unsureFrame - 1; f <= unsureFrame + 1; ++f)
        activation[f] = -6.0f;

    std::vector<std::string> notes;
    const auto beats = tk::fillMissedBeats (peaks, activation, notes, 0.2);
    ASSERT_EQ (beats.size(), truth.size());
    EXPECT_NEAR (beats[10], truth[10] + 0.06, 1e-9);
}

TEST (MissedBeats, LongGapIsFilledNoFurtherThanHalfAPeriodOutside)
{
    const auto truth = tk::fixtures::steadyBeats (120.0, 40);
    std::vector<double> peaks;
    // Beats 12 to 23 go, from 6.5 s to 12 s, a hole of twelve beats with peaks on both sides.
    for (size_t i = 0; i < truth.size(); ++i)
        if (i < 12 || i >= 24)
            peaks.push_back (truth[i]);

    std::vector<std::string> notes;
    const auto beats = tk::fillMissedBeats (peaks, sureEverywhere(), notes, 0.2);
    ASSERT_EQ (beats.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i)
        EXPECT_NEAR (beats[i], truth[i], 1e-9);
    // 0.25 s is half a period at 120 BPM: filling may not run on past the outermost peaks.
    EXPECT_GE (beats.front(), peaks.front() - 0.25);
    EXPECT_LE (beats.back(), peaks.back() + 0.25);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0], "filled 12 missed beat(s) at 6-12s");
}

TEST (MissedBeats, SevenRegionsListSixAndMore)
{
    const auto truth = tk::fixtures::steadyBeats (120.0, 100);
    std::vector<double> peaks;
    // Takes out beats 6, 18, 30, 42, 54, 66 and 78, seven separate holes; the limit of 90 spares
    // beat 90, which would be an eighth.
    for (size_t i = 0; i < truth.size(); ++i)
        if (! (i % 12 == 6 && i < 90))
            peaks.push_back (truth[i]);

    std::vector<std::string> notes;
    tk::fillMissedBeats (peaks, sureEverywhere(), notes, 0.2);
    ASSERT_EQ (notes.size(), 1u);
    // The holes lie at 3.5 s, 9.5 s and so on, written as whole seconds. The seventh, at 39.5 s,
    // is still counted but only the dots stand for it.
    EXPECT_EQ (notes[0], "filled 7 missed beat(s) at 4s, 10s, 16s, 22s, 28s, 34s ...");
}
