// The beat-accuracy benchmark's scores on hand-made beat lists.

#include "bench/BeatScores.h"

#include <gtest/gtest.h>

using namespace tk::bench;

namespace
{
// Each time is computed from its index rather than by adding period repeatedly, so rounding
// doesn't build up along the list. steady (0.5, 40) runs from 1.0 to 20.5 seconds.
std::vector<double> steady (double period, int count, double first = 1.0)
{
    std::vector<double> out;
    for (int i = 0; i < count; ++i)
        out.push_back (first + i * period);
    return out;
}

// Takes the list by value, so the caller's reference beats stay unchanged.
std::vector<double> shifted (std::vector<double> v, double by)
{
    for (auto& t : v)
        t += by;
    return v;
}
} // namespace

TEST (BeatScores, ScoresEstimatesAgainstAnAnnotation)
{
    const auto ref = steady (0.5, 40);
    // The beats are 0.5 s apart, so a shift of 0.25 puts every estimate midway between two
    // annotated beats, as far from a match as it can be.
    std::vector<double> halfTempo, doubleTempo, offBeat = shifted (ref, 0.25);
    for (size_t i = 0; i < ref.size(); i += 2)
        halfTempo.push_back (ref[i]);
    for (double t : ref)
    {
        doubleTempo.push_back (t);
        doubleTempo.push_back (t + 0.25);
    }
    struct Row { const char* what; std::vector<double> estimated; double f, cmlt, amlt; };
    // Both tempo errors give the same F value for opposite reasons: half tempo has precision 1 and
    // recall 0.5, double tempo precision 0.5 and recall 1, and either way 2 * 0.5 / 1.5 is about
    // 0.667. Only the any-level score forgives the off-beat and the wrong tempo level.
    const Row rows[] = {
        { "exact", ref, 1.0, 1.0, 1.0 },
        { "60 ms late still counts", shifted (ref, 0.06), 1.0, 1.0, 1.0 },
        { "off-beat", offBeat, 0.0, 0.0, 1.0 },
        { "half tempo", halfTempo, 2.0 * 0.5 / 1.5, 0.0, 1.0 },
        { "double tempo", doubleTempo, 2.0 * 0.5 / 1.5, 0.0, 1.0 },
        { "nothing", {}, 0.0, 0.0, 0.0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_NEAR (fMeasure (ref, r.estimated), r.f, 1e-9);
        // One beat of 40 is 0.025, so this tolerance leaves room for a single beat lost at an
        // edge, but not for two.
        EXPECT_NEAR (continuity (ref, r.estimated), r.cmlt, 0.03);
        EXPECT_NEAR (continuityAnyLevel (ref, r.estimated), r.amlt, 0.03);
    }
}

TEST (BeatScores, TellsWhereTheBeatsLie)
{
    const auto ref = steady (0.5, 40);
    std::vector<double> halfOdd, doubleTempo, scattered;
    // Starting at index 1 keeps 1.5, 2.5 and so on, so halving must be recognised even when the
    // first annotated beat is missing.
    for (size_t i = 1; i < ref.size(); i += 2)
        halfOdd.push_back (ref[i]);
    for (double t : ref)
    {
        doubleTempo.push_back (t);
        doubleTempo.push_back (t + 0.25);
    }
    // A period of 0.37 s drifts against the 0.5 s grid, so the beats keep no fixed place between
    // the annotated ones.
    for (int i = 0; i < 40; ++i)
        scattered.push_back (1.0 + i * 0.37);
    struct Row { const char* what; std::vector<double> estimated; BeatPlace place; };
    const Row rows[] = {
        { "on the beat, a little late", shifted (ref, 0.05), BeatPlace::onTheBeat },
        { "on the off-beat", shifted (ref, 0.25), BeatPlace::offBeat },
        { "double tempo", doubleTempo, BeatPlace::doubled },
        { "half tempo on the second beats", halfOdd, BeatPlace::halved },
        { "another tempo", scattered, BeatPlace::elsewhere },
        { "nothing", {}, BeatPlace::elsewhere },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (beatPlace (ref, r.estimated), r.place);
    }
}

TEST (BeatScores, ContinuityDropsWhereTheEstimateSkips)
{
    const auto ref = steady (0.5, 40);
    auto broken = ref;
    broken.erase (broken.begin() + 20);   // one missing beat breaks continuity around it
    const double c = continuity (ref, broken);
    EXPECT_LT (c, 0.99);
    EXPECT_GT (c, 0.9);
    // All 39 remaining beats match, so precision is 1 and recall 39/40, which gives about 0.987.
    EXPECT_NEAR (fMeasure (ref, broken), 2.0 * 1.0 * (39.0 / 40.0) / (1.0 + 39.0 / 40.0), 1e-9);
}

TEST (BeatScores, TempoAndMeter)
{
    EXPECT_NEAR (tempoOf (steady (0.5, 10)), 120.0, 1e-9);
    EXPECT_EQ (tempoOf ({ 1.0 }), 0.0);
    EXPECT_TRUE (tempoMatches (120.0, 124.0));
    // 126 is 5% away from 120 and must fail, while 124, about 3.3% away, passes.
    EXPECT_FALSE (tempoMatches (120.0, 126.0));
    EXPECT_FALSE (tempoMatches (120.0, 240.0));
    EXPECT_TRUE (tempoMatches (120.0, 240.0, { 1.0, 2.0, 0.5 }));
    // A third of 120 is 40, and 40.5 is within tolerance of that.
    EXPECT_TRUE (tempoMatches (120.0, 40.5, { 1.0, 2.0, 0.5, 3.0, 1.0 / 3.0 }));
    EXPECT_FALSE (tempoMatches (0.0, 120.0));

    EXPECT_EQ (meterOf ({ 1, 2, 3, 1, 2, 3, 1, 2, 3, 1 }), 3);
    EXPECT_EQ (meterOf ({ 2, 3, 4, 1, 2, 3, 4, 1, 2, 1, 2, 3, 4, 1 }), 4);   // a pickup and one short bar
    EXPECT_EQ (meterOf ({}), 0);
}

TEST (BeatScores, MetricalLevelAndWhereTheOneLands)
{
    EXPECT_EQ (tempoLevel (100.0, 102.0), TempoLevel::written);
    EXPECT_EQ (tempoLevel (100.0, 199.0), TempoLevel::doubled);
    EXPECT_EQ (tempoLevel (100.0, 50.5), TempoLevel::halved);
    EXPECT_EQ (tempoLevel (100.0, 150.0), TempoLevel::other);
    EXPECT_EQ (tempoLevel (100.0, 0.0), TempoLevel::other);

    const auto ref = steady (0.5, 40);
    std::vector<int> refInBar;
    for (int i = 0; i < 40; ++i)
        refInBar.push_back (i % 4 + 1);
    // The estimate counts its 1 on annotated beat k of every bar: its 1 lies k beats late.
    for (int k = 0; k < 4; ++k)
    {
        std::vector<int> inBar;
        // The remainder of a negative number is negative in C++, hence the added 4. With k = 3, i
        // = 0 gives -3, then 1, so beat number 2, and the 1 falls on i = 3.
        for (int i = 0; i < 40; ++i)
            inBar.push_back (((i - k) % 4 + 4) % 4 + 1);
        std::vector<double> jittered = ref;
        for (auto& t : jittered)
            t += 0.03;
        EXPECT_EQ (downbeatOffset (ref, refInBar, jittered, inBar, 4), k) << k;
    }
    // Beats half a beat off match nothing; so does an empty estimate.
    std::vector<double> offBeat = ref;
    for (auto& t : offBeat)
        t += 0.25;
    // The result is -1 because 0 already means that both 1s agree.
    EXPECT_EQ (downbeatOffset (ref, refInBar, offBeat, refInBar, 4), -1);
    EXPECT_EQ (downbeatOffset (ref, refInBar, {}, {}, 4), -1);
}
