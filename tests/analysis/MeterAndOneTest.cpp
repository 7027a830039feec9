/*
 * Checks how beat times and a downbeat activation curve turn into a meter, a first "one" and a
 * tempo. The activation cases put logits on the frames where the beats fall, then compare
 * detectMeter, downbeatsAtBeats or Grid::chooseOne with sums that can be done by hand. A curve has
 * 50 frames per second, so a beat at t seconds is read at frame round(50 t). chooseOne works from
 * the beats and beatsPerBar already in the Grid and writes its answers back into it, so both are
 * set before the call. The tempo cases use beat times alone.
 */
#include "analysis/Meter.h"
#include "analysis/Tempo.h"
#include "core/Analysis.h"
#include "support/GridFixtures.h"

#include <gtest/gtest.h>

namespace
{
// Downbeat logits that read exactly the given value at each beat: 1000 reads 1, -1000 reads 0,
// 0 reads one half. Beats sit 0.5 s apart.
std::vector<float> downbeatsReading (const std::vector<double>& beats, const std::vector<float>& logitPerBeat)
{
    // The curve ends about ten frames past the last beat, so the rounded index below stays inside
    // it. Eight beats from 0.5 to 4.0 s give 210 frames, the last beat on frame 200. The list must
    // not be empty, because back() is read.
    std::vector<float> a ((size_t) (beats.back() * 50.0) + 10, -1000.0f);
    for (size_t i = 0; i < beats.size(); ++i)
        a[(size_t) std::lround (beats[i] * 50.0)] = logitPerBeat[i];
    return a;
}

// At 1000 either way the logistic function reaches exactly 1 or 0 in floating point, so the sums
// in the table below are whole numbers plus halves.
constexpr float one = 1000.0f, zero = -1000.0f, half = 0.0f;
} // namespace

TEST (MeterDetection, CountsInThreeOnlyWhenTheOnesRepeatEveryThreeBeats)
{
    using namespace tk::fixtures;
    const auto beats = steadyBeats (120.0, 64);
    // One second past the last beat leaves room for a bump on that beat.
    const double seconds = beats.back() + 1.0;

    std::vector<std::string> notes;
    EXPECT_EQ (tk::detectMeter (beats, downbeatBumps (beats, seconds, 3, 0), &notes), 3);
    ASSERT_EQ (notes.size(), 1u);
    // rfind with position 0 is a prefix test; the figures after the bracket are left open.
    EXPECT_EQ (notes[0].rfind ("bars of 3 (3/4): the model's 1s repeat every 3 beats (", 0), 0u);

    // Cleared so that the check for no notes speaks for the second call alone: counting in four is
    // the default and is not reported.
    notes.clear();
    EXPECT_EQ (tk::detectMeter (beats, downbeatBumps (beats, seconds, 4, 1), &notes), 4);
    EXPECT_TRUE (notes.empty());

    // 2000 frames are 40 s, longer than the 64 beats, so the answer of 4 comes from the flat curve
    // and not from a short one.
    EXPECT_EQ (tk::detectMeter (beats, std::vector<float> (2000, 1.0f)), 4) << "a constant activation gives no repeat";
    EXPECT_EQ (tk::detectMeter (beats, {}), 4) << "no downbeat activation at all";
}

TEST (MeterDetection, TooFewBeatsCountInFour)
{
    using namespace tk::fixtures;
    const auto beats48 = steadyBeats (120.0, 48);
    const auto down = downbeatBumps (beats48, 30.0, 3, 0);
    EXPECT_EQ (tk::detectMeter (beats48, down), 3);
    // The curve stays the same and only the last beat goes, which pins the limit at 48 beats.
    const std::vector<double> beats47 (beats48.begin(), beats48.end() - 1);
    EXPECT_EQ (tk::detectMeter (beats47, down), 4);
}

TEST (MeterDetection, BeatsOutsideTheCurveReadTheEndFrames)
{
    std::vector<float> a (10, -1000.0f);
    a[0] = 1000.0f;
    a[9] = 1000.0f;
    // Ten frames cover 0.2 s. -3.0 s is held to frame 0 and 9.0 s, which would be frame 450, to
    // frame 9; 0.1 s falls on frame 5, which reads 0.
    const auto v = tk::downbeatsAtBeats ({ -3.0, 0.1, 9.0 }, a);
    EXPECT_EQ (v, (std::vector<double> { 1.0, 0.0, 1.0 }));
}

TEST (ChoosingTheOne, PhaseVoteTable)
{
    const auto beats = tk::fixtures::steadyBeats (120.0, 8);
    struct Row
    {
        std::vector<float> logits;
        int meter, firstOne;
        // The vote is the best phase's share of the sum over the phases, the margin the best phase
        // divided by the runner-up. In the last row the phases sum to 0, 0.5 and 2, so the vote is
        // 2 / 2.5 and the margin 2 / 0.5 = 4. A runner-up of zero gives 9.9 in place of a division
        // by zero.
        double vote, margin;
        const char* what;
    };
    const Row rows[] = {
        { { one, one, one, one, one, zero, one, zero }, 4, 0, 2.0 / 6.0, 1.0, "sums 2, 2, 1, 1: the first of the equal best" },
        { { one, zero, zero, zero, one, zero, zero, zero }, 4, 0, 1.0, 9.9, "sums 2, 0, 0, 0: margin 9.9" },
        { { zero, zero, zero, zero, zero, zero, zero, zero }, 4, 0, 0.0, 9.9, "all zero" },
        { { zero, zero, one, zero, half, one, zero, zero }, 3, 2, 2.0 / 2.5, 4.0, "in 3 the phases run modulo 3" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        tk::Grid g;
        g.beats = beats;
        g.beatsPerBar = r.meter;
        g.chooseOne (downbeatsReading (beats, r.logits));
        EXPECT_EQ (g.firstOne, r.firstOne);
        EXPECT_NEAR (g.oneVote, r.vote, 1e-12);
        EXPECT_NEAR (g.oneMargin, r.margin, 1e-12);
    }
}

TEST (ChoosingTheOne, OtherMeterGetsItsOwnBestPhase)
{
    const auto beats = tk::fixtures::steadyBeats (120.0, 8);
    tk::Grid g;
    g.beats = beats;
    // With three beats in the bar the other meter is four, whose phase 2 gathers both ones.
    g.beatsPerBar = 3;
    // In 4 the ones sit on beats 2 and 6.
    g.chooseOne (downbeatsReading (beats, { zero, zero, one, zero, zero, zero, one, zero }));
    EXPECT_EQ (g.otherFirstOne, 2);
}

TEST (ChoosingTheOne, FirstOneStaysInsideAShortBeatList)
{
    const std::vector<double> beats { 0.5, 1.0 };
    tk::Grid g;
    g.beats = beats;
    // Two beats cannot fill four phases: phases 2 and 3 have no beat, and choosing one of them
    // would make firstOne an index past the end of the list.
    g.beatsPerBar = 4;
    std::vector<float> a (100, zero);
    g.chooseOne (a);
    EXPECT_LT (g.firstOne, g.numBeats());
}

TEST (Tempo, StraightLineThroughTheBeats)
{
    EXPECT_NEAR (tk::bpmFromBeats (tk::fixtures::steadyBeats (120.0, 9)), 120.0, 1e-9);
    // A single beat, or beats that share one time, have no slope to measure; the answer is 0 and
    // not an infinite tempo.
    EXPECT_EQ (tk::bpmFromBeats ({ 1.0 }), 0.0);
    EXPECT_EQ (tk::bpmFromBeats ({ 1.0, 1.0, 1.0 }), 0.0);
    EXPECT_EQ (tk::bpmFromBeats ({}), 0.0);

    // Two beats pasted in front at another step do not count when first skips them.
    std::vector<double> beats { 0.0, 0.3 };
    for (double b : tk::fixtures::steadyBeats (100.0, 10, 0.6))
        beats.push_back (b);
    EXPECT_NEAR (tk::bpmFromBeat (beats, 2), 100.0, 1e-9);
    EXPECT_GT (std::abs (tk::bpmFromBeat (beats, 0) - 100.0), 1.0);

    // Starting at beat 3 leaves one beat, and -2 is no index at all. Both fall back to the whole
    // list, uneven last step included.
    const std::vector<double> four { 0.0, 0.5, 1.0, 1.6 };
    EXPECT_DOUBLE_EQ (tk::bpmFromBeat (four, 3), tk::bpmFromBeats (four)) << "too few beats after first: all count";
    EXPECT_DOUBLE_EQ (tk::bpmFromBeat (four, -2), tk::bpmFromBeats (four));
}

TEST (Tempo, LocalTempoUsesTheBeatsAroundTheTime)
{
    tk::Grid g;
    g.tempo = 99.0;
    EXPECT_EQ (g.localTempo (3.0), 99.0) << "fewer than 2 beats";

    // 120 BPM for ten beats, then 100 BPM.
    g.beats = tk::fixtures::steadyBeats (120.0, 10, 0.0);
    // The first run ends at 4.5 s and the second starts 0.6 s later, so the joining step already
    // belongs to 100 BPM.
    for (double b : tk::fixtures::steadyBeats (100.0, 10, g.beats.back() + 0.6))
        g.beats.push_back (b);
    g.firstOne = 1;

    EXPECT_NEAR (g.localTempo (-5.0), 120.0, 1e-9) << "before the first beat: beats 0 .. 3";
    EXPECT_NEAR (g.localTempo (100.0), 100.0, 1e-9) << "after the last beat: the last four beats";
    EXPECT_NEAR (g.localTempo (1.0), 120.0, 1e-9);
}

TEST (Tempo, BarPhaseVotesFromTimes)
{
    const auto beats = tk::fixtures::steadyBeats (120.0, 16, 0.0);
    const auto votes = tk::voteBarPhases (beats, { 0.25, 100.0, -1.0 });
    // Half a beat after beat 0: three quarters of a beat or less after phase 0, less than a beat
    // before phase 1; the times outside the beats do not vote.
    EXPECT_EQ (votes, (std::array<double, 4> { 1.0, 1.0, 0.0, 0.0 }));
    EXPECT_EQ (tk::voteBarPhases (beats, {}), (std::array<double, 4> {}));
    // One beat gives no spacing to measure phases with, so even a time right on it leaves the
    // votes at zero.
    EXPECT_EQ (tk::voteBarPhases ({ 1.0 }, { 1.0 }), (std::array<double, 4> {}));
}
