#include "analysis/Attacks.h"
#include "analysis/Repairs.h"
#include "support/GridFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tk::fixtures;

namespace
{
double worstError (const std::vector<double>& beats, const std::vector<double>& truth)
{
    if (beats.size() != truth.size())
        return 1e9;
    double worst = 0.0;
    for (size_t i = 0; i < beats.size(); ++i)
        worst = std::max (worst, std::abs (beats[i] - truth[i]));
    return worst;
}

// The truth with the three beats after beat `at` replaced by four: the model counted one beat
// too many over four beats.
std::vector<double> oneBeatTooMany (const std::vector<double>& truth, size_t at)
{
    std::vector<double> beats (truth.begin(), truth.begin() + (std::ptrdiff_t) at + 1);
    const double from = truth[at], to = truth[at + 4];
    for (int k = 1; k <= 4; ++k)
        beats.push_back (from + (to - from) * k / 5.0);
    beats.insert (beats.end(), truth.begin() + (std::ptrdiff_t) at + 4, truth.end());
    return beats;
}
} // namespace

//==============================================================================
TEST (SpreadingEvenly, AStretchWithOneBeatTooManyIsSpreadBackToTheTruth)
{
    const auto truth = steadyBeats (120.0, 100);
    const auto model = oneBeatTooMany (truth, 48);
    const double seconds = truth.back() + 1.0;
    const auto beatCurve = bumps (model, seconds);
    const auto downbeatCurve = downbeatBumps (truth, seconds, 4, 0);

    std::vector<std::string> notes;
    std::vector<tk::TimeStretch> changed;
    const auto beats = tk::spreadEvenly (model, beatCurve, downbeatCurve, notes, 4, &changed);

    EXPECT_GT (worstError (model, truth), 0.4) << "before: off by a beat after the stretch";
    EXPECT_LT (worstError (beats, truth), 1e-9) << "after: the truth again";
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0], "24-26s: 5 beats where both sides' grids and the model's 1s say 4: spread evenly");
    ASSERT_EQ (changed.size(), 1u);
    EXPECT_DOUBLE_EQ (changed[0].start, truth[48]);
    EXPECT_DOUBLE_EQ (changed[0].end, truth[52]);
}

TEST (SpreadingEvenly, LeavesStretchesTheEvidenceDoesNotAgreeOn)
{
    const auto truth = steadyBeats (120.0, 100);
    const auto model = oneBeatTooMany (truth, 48);
    const double seconds = truth.back() + 1.0;
    struct Row
    {
        std::vector<double> beats;
        std::vector<float> downbeats;
        const char* what;
    };
    const Row rows[] = {
        // The model's 1s follow the model's own count, so both sides name the same phase.
        { model, downbeatBumps (model, seconds, 4, 0), "the bar votes name the same phase" },
        { std::vector<double> (model.begin(), model.begin() + 35), downbeatBumps (truth, seconds, 4, 0), "35 beats" },
        { truth, downbeatBumps (truth, seconds, 4, 0), "a steady grid" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        std::vector<std::string> notes;
        EXPECT_EQ (tk::spreadEvenly (r.beats, bumps (r.beats, seconds), r.downbeats, notes, 4, nullptr), r.beats);
        EXPECT_TRUE (notes.empty());
    }
}

TEST (SpreadingEvenly, RobustLineIgnoresAnOutlierAndPhaseVoteNeedsAClearWinner)
{
    auto beats = steadyBeats (120.0, 20, 1.0);
    beats[5] += 0.2;
    const auto line = tk::robustLineFit (beats, 0, 19, 0.03);
    EXPECT_NEAR (line.period, 0.5, 1e-9);
    EXPECT_NEAR (line.offset, 1.0, 1e-9);
    EXPECT_NEAR (line.spread, 0.0, 1e-9);

    // With only 7 points inside the tolerance the first fit stands.
    std::vector<double> few { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 9.0 };
    EXPECT_GT (tk::robustLineFit (few, 0, 7, 0.03).period, 0.6);

    const std::vector<double> values { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0, 0 };
    const auto vote = tk::votePhase (values, 4, 0, 11);
    EXPECT_EQ (vote.phase, 0);
    EXPECT_TRUE (vote.clear);
    EXPECT_FALSE (tk::votePhase ({ 1, 0.9, 0, 0, 1, 0.9, 0, 0 }, 4, 0, 7).clear) << "not 1.5 times the second";
    EXPECT_FALSE (tk::votePhase ({ 1, 0, 0, 0, 1, 0, 0, 0 }, 4, 0, 7).clear) << "a total of 2 is not above 2";
}
