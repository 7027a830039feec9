/*
 * Starts from a beat grid known to be true, disturbs the beats or the audio in one particular way,
 * and checks what each repair makes of it. Evidence reaches the repairs either as beat and
 * downbeat curves at 50 frames per second or as rendered drum hits, wrapped in an AttackSpectrum
 * where attacks are needed. A repair that acts must land near the truth and append a note saying
 * what it did. One that lacks evidence or length must hand the beats back unchanged, which is
 * checked by exact equality.
 */
#include "analysis/Attacks.h"
#include "analysis/Repairs.h"
#include "support/GridFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tk::fixtures;

namespace
{
// Compares beat by beat, so the lists must pair up by index. A different count returns 1e9, which
// fails any less-than check instead of reading past the shorter list.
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
    // Needs at + 4 to be a valid index. Four inner beats make five gaps: with beats 48 and 52 at
    // 24.0 and 26.0 s, the new ones fall at 24.4, 24.8, 25.2 and 25.6 s. The two outer beats stay,
    // and later beats move up one index.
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
    // The beat curve follows the model's own beats and so supports the extra one. Only the
    // downbeat curve comes from the truth: its 1s fall on model indices 0, 4, 8 before the stretch
    // and on 53, 57 after it, a phase shift of one that exposes the miscount.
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
    // The reported stretch runs between the two outer beats, which are true already and stay where
    // they are.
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
        // Exact vector equality means that not even a rounding-sized move is allowed. The null
        // pointer shows that the list of changed stretches is optional.
        EXPECT_EQ (tk::spreadEvenly (r.beats, bumps (r.beats, seconds), r.downbeats, notes, 4, nullptr), r.beats);
        EXPECT_TRUE (notes.empty());
    }
}

TEST (SpreadingEvenly, RobustLineIgnoresAnOutlierAndPhaseVoteNeedsAClearWinner)
{
    // Beat 5 moves from 3.5 to 3.7 s, far outside the 0.03 s tolerance. Period, offset and spread
    // must come out as if it were absent, with the offset being the line's time at index 0.
    auto beats = steadyBeats (120.0, 20, 1.0);
    beats[5] += 0.2;
    const auto line = tk::robustLineFit (beats, 0, 19, 0.03);
    EXPECT_NEAR (line.period, 0.5, 1e-9);
    EXPECT_NEAR (line.offset, 1.0, 1e-9);
    EXPECT_NEAR (line.spread, 0.0, 1e-9);

    // With only 7 points inside the tolerance the first fit stands.
    std::vector<double> few { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 9.0 };
    // The last point lies 5.5 s above the 0.5 s line of the other seven. A least-squares line
    // through all eight has a slope of about 0.96, so a period above 0.6 shows that the outlier
    // still counts.
    EXPECT_GT (tk::robustLineFit (few, 0, 7, 0.03).period, 0.6);

    // Values are summed by index modulo 4: phase 0 collects 3 and phase 1 collects 0.5. The winner
    // beats 1.5 times the second and the total of 3.5 is above 2, so both conditions for a clear
    // vote hold. In the next case the sums are 2 and 1.8, so only the ratio fails.
    const std::vector<double> values { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0, 0 };
    const auto vote = tk::votePhase (values, 4, 0, 11);
    EXPECT_EQ (vote.phase, 0);
    EXPECT_TRUE (vote.clear);
    EXPECT_FALSE (tk::votePhase ({ 1, 0.9, 0, 0, 1, 0.9, 0, 0 }, 4, 0, 7).clear) << "not 1.5 times the second";
    EXPECT_FALSE (tk::votePhase ({ 1, 0, 0, 0, 1, 0, 0, 0 }, 4, 0, 7).clear) << "a total of 2 is not above 2";
}

//==============================================================================
namespace
{
// A drum pattern that repeats in bars of four: kick on 1, soft hat on 2 and 4, snare on 3, and
// an off-beat hat after 4.
std::vector<float> barPattern (const std::vector<double>& beats, double seconds, double rate)
{
    std::vector<double> ones, hats, snares;
    for (size_t i = 0; i < beats.size(); ++i)
    {
        // The last beat has no successor and borrows the step before it, so the list needs at
        // least two beats.
        const double step = i + 1 < beats.size() ? beats[i + 1] - beats[i] : beats[i] - beats[i - 1];
        switch (i % 4)
        {
            case 0: ones.push_back (beats[i]); break;
            case 2: snares.push_back (beats[i]); break;
            // The off-beat hat is added first, then the fall-through adds the hat on the beat
            // itself.
            case 3: hats.push_back (beats[i] + step / 2.0); [[fallthrough]];
            default: hats.push_back (beats[i]); break;
        }
    }
    // The three tracks are rendered with the same length and rate, so they can be summed sample by
    // sample. Hiss goes in once, after the mix.
    auto samples = drumTrack (ones, seconds, rate, 0.6f, true);
    const auto hat = drumTrack (hats, seconds, rate, 0.15f, false);
    const auto snare = drumTrack (snares, seconds, rate, 0.45f, false);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] += hat[i] + snare[i];
    addHiss (samples);
    return samples;
}

// The truth, with the model running at 160 BPM from 15 s to 32.5 s.
std::vector<double> wrongTempoStretch (const std::vector<double>& truth)
{
    std::vector<double> beats;
    for (double t : truth)
        if (t < 15.0)
            beats.push_back (t);
    // The 0.375 s step is 160 BPM. It gives 47 beats from 15.0 to 32.25 s where the truth has 35,
    // so the model ends up with 112 beats instead of 100. The 0.1 s margin keeps a fast beat from
    // landing right in front of the true one at 32.5 s.
    for (double t = 15.0; t < 32.5 - 0.1; t += 0.375)
        beats.push_back (t);
    for (double t : truth)
        if (t >= 32.5)
            beats.push_back (t);
    return beats;
}
} // namespace

TEST (BarRepeatRegrid, AStretchAtAWrongTempoGetsTheBarsOfTheMusic)
{
    const double rate = 22050.0;
    const auto truth = steadyBeats (120.0, 100);
    const double seconds = truth.back() + 1.0;
    // The audio follows the truth while the beats handed to the repair follow the model, so only
    // the sound can reveal the right tempo.
    const auto samples = barPattern (truth, seconds, rate);
    const auto model = wrongTempoStretch (truth);

    std::vector<std::string> notes;
    const auto beats = tk::regridBarRepeats (model, samples, rate, notes);
    EXPECT_NE (model.size(), truth.size());
    ASSERT_EQ (beats.size(), truth.size());
    // The new grid is measured from audio, so it is held to 5 ms and not to rounding error.
    EXPECT_LT (worstError (beats, truth), 0.005);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_NE (notes[0].find ("beats at 160 BPM, but the music repeats in bars and beats of 120.00 BPM"), std::string::npos) << notes[0];
}

TEST (BarRepeatRegrid, MusicThatRepeatsAtTheStretchsOwnTempoKeepsItsBeats)
{
    const double rate = 22050.0;
    const auto truth = steadyBeats (120.0, 100);
    const double seconds = truth.back() + 1.0;
    // The band really plays the stretch at 160 BPM.
    const auto model = wrongTempoStretch (truth);
    // These are the same beats as in the test above, but the audio is now rendered from them. The
    // tempo change alone must therefore not trigger a repair.
    const auto samples = barPattern (model, seconds, rate);

    std::vector<std::string> notes;
    EXPECT_EQ (tk::regridBarRepeats (model, samples, rate, notes), model);
    EXPECT_TRUE (notes.empty());

    const std::vector<double> short47 (model.begin(), model.begin() + 47);
    EXPECT_EQ (tk::regridBarRepeats (short47, samples, rate, notes), short47);
}

TEST (BarRepeatRegrid, ReadingsNeedThreeRepeatsOfTheLongestLag)
{
    // One pulse every 50 frames stands for a repeat of 0.5 s, as the envelope runs at 100 frames
    // per second. The longest lag tried is 53 frames, so a reading needs 159 frames and 1.5 s is
    // too short. The -9 returned then lies below any real correlation, which cannot go under -1.
    std::vector<double> envelope (1000, 0.0);
    for (size_t i = 0; i < envelope.size(); i += 50)
        envelope[i] = 1.0;
    const auto repeat = tk::barRepeat (envelope, 0.0, 10.0, 0.5);
    EXPECT_NEAR (repeat.correlation, 1.0, 0.1);
    EXPECT_EQ (repeat.lagFrames, 50);
    EXPECT_EQ (tk::barRepeat (envelope, 0.0, 1.5, 0.5).correlation, -9.0) << "150 frames < 3 x 53";
    EXPECT_EQ (tk::barRepeat (envelope, 20.0, 30.0, 0.5).correlation, -9.0) << "past the envelope";
}

//==============================================================================
namespace
{
struct SlidStretch
{
    // Both lists are in seconds. With the default arguments the model holds one beat more than the
    // truth, so equal indices stop meaning equal beats once the slide begins.
    std::vector<double> truth, model;
    std::vector<float> beatCurve, downbeatCurve;
};

// From beat `at` on the tracker ran on the off-beats for `slid` beats and came back one beat
// early: the model's peaks stay surest on the true beats, except for the first `unsure` beats
// of the slide, where the model heard nothing sure.
SlidStretch slidHalfABeat (bool onesFollowTheModel = false, size_t at = 40, size_t slid = 7, size_t unsure = 0)
{
    SlidStretch s;
    s.truth = steadyBeats (120.0, 100);
    // With the defaults, beats 0 to 40 are true, seven more run from 20.25 to 23.25 s, and the
    // true grid resumes at 23.5 s. The gaps into and out of the slide are only 0.25 s, and 20.0 to
    // 23.5 s now spans eight beats instead of seven.
    for (size_t i = 0; i <= at; ++i)
        s.model.push_back (s.truth[i]);
    for (size_t i = at; i < at + slid; ++i)
        s.model.push_back (s.truth[i] + 0.25);
    for (size_t i = at + slid; i < s.truth.size(); ++i)
        s.model.push_back (s.truth[i]);

    const double seconds = s.truth.back() + 1.0;
    std::vector<double> sure;
    // Beat `at` itself stays sure, and the `unsure` beats after it get no strong peak. With 40 and
    // 3, those are beats 41 to 43.
    for (size_t i = 0; i < s.truth.size(); ++i)
        if (i <= at || i > at + unsure)
            sure.push_back (s.truth[i]);
    s.beatCurve = bumps (sure, seconds, 3.0f);
    // These are just the slid beats, given a peak of 0 against 3 on the true beats. The model thus
    // heard something there, but less surely. Taking the maximum of both curves below keeps the
    // weak bumps from lowering the strong ones.
    const auto offBeats = bumps (std::vector<double> (s.model.begin() + (std::ptrdiff_t) at + 1,
                                                      s.model.begin() + (std::ptrdiff_t) (at + slid + 1)),
                                 seconds, 0.0f);
    for (size_t f = 0; f < s.beatCurve.size(); ++f)
        s.beatCurve[f] = std::max (s.beatCurve[f], offBeats[f]);
    // When the 1s follow the model, they fall on every fourth model index on both sides of the
    // slide. The downbeats then give no sign that a beat was miscounted.
    s.downbeatCurve = downbeatBumps (onesFollowTheModel ? s.model : s.truth, seconds, 4, 0);
    return s;
}
} // namespace

TEST (RecountingStretches, BeatsThatRanBetweenTheModelsBeatsAreRecounted)
{
    const auto s = slidHalfABeat();
    std::vector<std::string> notes;
    std::vector<tk::TimeStretch> stretches;
    const auto beats = tk::recountStretches (s.model, s.beatCurve, s.downbeatCurve, 4, &stretches, notes);

    EXPECT_EQ (s.model.size(), s.truth.size() + 1) << "before: one beat too many";
    ASSERT_EQ (beats.size(), s.truth.size());
    EXPECT_LT (worstError (beats, s.truth), 1e-6);
    ASSERT_EQ (notes.size(), 1u);
    // The seconds in the note are rounded: the stretch ends at 23.5 s and prints as 24.
    EXPECT_EQ (notes[0], "20-24s: the beats ran between the model's beats; 8 beats where the steady grid before it says 7: recounted");
    ASSERT_EQ (stretches.size(), 1u);
    EXPECT_DOUBLE_EQ (stretches[0].start, s.truth[40]);
}

TEST (RecountingStretches, StretchesSeenFromTheGridAfterAreCountedBackwards)
{
    // The slide begins where the model was unsure, so no sure beat anchors it from before;
    // its end, next to sure beats, anchors the backward pass.
    const auto s = slidHalfABeat (false, 40, 10, 3);
    std::vector<std::string> notes;
    const auto beats = tk::recountStretches (s.model, s.beatCurve, s.downbeatCurve, 4, nullptr, notes);
    ASSERT_EQ (beats.size(), s.truth.size());
    EXPECT_LT (worstError (beats, s.truth), 1e-6);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_NE (notes[0].find ("the beats ran between the model's beats; 11 beats where the steady grid after it says 10: recounted"),
               std::string::npos) << notes[0];
    // rfind from position 0 is a starts-with test. It checks that a stretch found by counting
    // backwards is still reported from its earlier end.
    EXPECT_EQ (notes[0].rfind ("20-", 0), 0u) << "times in forward time";
}

TEST (RecountingStretches, TheSearchForTheEndStopsEightBeatsPastTheFirstFit)
{
    // After the slide the beats settle back onto the grid slowly, so every later end fits the
    // grid before a little better: the search still ends 8 beats past the first end that fits.
    auto s = slidHalfABeat();
    // Model beat 48 is the first one back on the grid. It gets 30 ms of lag, which fades to about
    // 15 ms by beat 56.
    for (size_t i = 48; i < s.model.size(); ++i)
        s.model[i] += 0.03 * std::exp (-(double) (i - 48) / 12.0);
    std::vector<std::string> notes;
    const auto beats = tk::recountStretches (s.model, s.beatCurve, s.downbeatCurve, 4, nullptr, notes);
    ASSERT_EQ (beats.size(), s.truth.size());
    // Only the first 48 beats are held to rounding error, because later ones may keep some of the
    // lag added above.
    EXPECT_LT (worstError (std::vector<double> (beats.begin(), beats.begin() + 48),
                           std::vector<double> (s.truth.begin(), s.truth.begin() + 48)), 1e-6);
    ASSERT_EQ (notes.size(), 1u);
    // The first end that fits is beat 48 (8 beats after the anchor): the end chosen lies at most at 56.
    EXPECT_EQ (notes[0], "20-28s: the beats ran between the model's beats; 16 beats where the steady grid before it says 15: recounted");
}

TEST (RecountingStretches, LeavesWhatItMustLeave)
{
    // The two differ only in their downbeat curve, so the loop can use s.beatCurve for each row.
    const auto s = slidHalfABeat();
    const auto sameOnes = slidHalfABeat (true);
    struct Row
    {
        std::vector<double> beats;
        std::vector<float> downbeats;
        std::vector<tk::TimeStretch> spread;
        const char* what;
    };
    // The stretch from 21 to 22 s lies inside the slide from 20 to 23.5 s. This overlap is enough
    // to keep the recount away from beats that were already repaired.
    const Row rows[] = {
        { sameOnes.model, sameOnes.downbeatCurve, {}, "the bar votes say the same phase on both sides" },
        { s.model, s.downbeatCurve, { { 21.0, 22.0 } }, "the stretch was already spread evenly" },
        { std::vector<double> (s.model.begin(), s.model.begin() + 39), s.downbeatCurve, {}, "39 beats" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        std::vector<std::string> notes;
        // The list of stretches goes in through a non-const pointer, so the const row is copied
        // first.
        auto spread = r.spread;
        EXPECT_EQ (tk::recountStretches (r.beats, s.beatCurve, r.downbeats, 4, &spread, notes), r.beats);
        EXPECT_TRUE (notes.empty());
    }
}

//==============================================================================
namespace
{
std::vector<double> wobble (std::vector<double> beats, double amount)
{
    // At 1.7 radians per beat, neighbouring beats are pushed by quite different amounts, so no
    // smooth tempo curve can follow the wobble. An amount of 0.008 gives errors of up to 8 ms and
    // about 5 ms on average, and the same ones on each run.
    for (size_t i = 0; i < beats.size(); ++i)
        beats[i] += amount * std::sin (1.7 * (double) i);
    return beats;
}

double meanError (const std::vector<double>& beats, const std::vector<double>& truth, double bias = 0.0)
{
    // Beats must not be empty, as the sum is divided by their count, and truth must be at least as
    // long. The bias is a constant offset that should not count as error.
    double sum = 0.0;
    for (size_t i = 0; i < beats.size(); ++i)
        sum += std::abs (beats[i] - truth[i] - bias);
    return sum / (double) beats.size();
}
} // namespace

TEST (DriftingClock, BeatsMoveOntoASmoothlyDriftingClock)
{
    const double rate = 22050.0;
    const auto truth = glidingBeats (120.0, 121.2, 480);   // 1 % faster after four minutes
    auto samples = drumTrack (truth, truth.back() + 1.0, rate);
    addHiss (samples);
    const auto model = wobble (truth, 0.008);

    tk::AttackSpectrum spectrum (samples, rate);
    std::vector<std::string> notes;
    const auto beats = tk::followDriftingClock (model, spectrum, notes);
    ASSERT_EQ (beats.size(), truth.size());
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].rfind ("a smoothly moving tempo through the hits (the clock drifts; they sit within ", 0), 0u);

    // The attack finder may place each hit a little early or late by a constant amount. The median
    // offset measures that, and it is limited to 6 ms on its own before being taken out of the 1
    // ms check on the mean.
    std::vector<double> offsets;
    for (size_t i = 0; i < beats.size(); ++i)
        offsets.push_back (beats[i] - truth[i]);
    const double bias = tk::median (offsets);    // where the attack finder places a hit
    EXPECT_LT (std::abs (bias), 0.006);
    EXPECT_LT (meanError (beats, truth, bias), 0.001) << "after: on the clock";
    EXPECT_GT (meanError (model, truth), 0.004) << "before: the model's wobble";

    // One beat list too short for the step comes back as it is, even though its hits are the ones
    // just followed successfully.
    const std::vector<double> short63 (model.begin(), model.begin() + 63);
    EXPECT_EQ (tk::followDriftingClock (short63, spectrum, notes), short63);
}

TEST (DriftingClock, AMoveThatWouldPassABeatIsUndoneWithoutANote)
{
    const double rate = 22050.0;
    const auto truth = glidingBeats (120.0, 121.2, 480);
    auto samples = drumTrack (truth, truth.back() + 1.0, rate);
    addHiss (samples);
    auto model = wobble (truth, 0.008);
    // Beat 2 (too near the start for a clock of its own) lies late, past where beat 3's clock is.
    model[2] = truth[3] + 0.015;
    // The two beats are still in order, 20 ms apart. Pulling beat 3 onto its clock near truth[3]
    // would put it before beat 2, so the whole move has to be dropped and not just this beat's.
    model[3] = truth[3] + 0.035;

    tk::AttackSpectrum spectrum (samples, rate);
    std::vector<std::string> notes;
    EXPECT_EQ (tk::followDriftingClock (model, spectrum, notes), model);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE (notes.empty()) << notes.front();
}

TEST (DriftingClock, HitsOffAnyClockLeaveTheBeats)
{
    const double rate = 22050.0;
    // The beats passed in are exactly where the hits are, so nothing is wrong with them. The
    // jitter, fixed by its seed, means that no smooth clock runs through them, and smoothing would
    // only pull them off their hits.
    auto hits = glidingBeats (100.0, 104.0, 96);
    Noise noise { 5u };
    for (auto& h : hits)
        h += 0.012 * noise.next();
    auto samples = drumTrack (hits, hits.back() + 1.0, rate);
    addHiss (samples);
    tk::AttackSpectrum spectrum (samples, rate);
    std::vector<std::string> notes;
    EXPECT_EQ (tk::followDriftingClock (hits, spectrum, notes), hits);
    EXPECT_TRUE (notes.empty());
}

namespace
{
// 100 beats at 120 BPM; the model's beats wander in the first `intro` and the last `outro`
// beats, where the beat logits read `quiet`.
struct Faint
{
    std::vector<double> truth, model;
    std::vector<float> beatCurve;
};

Faint faintEnds (int intro, int outro, float quiet)
{
    Faint f;
    f.truth = steadyBeats (120.0, 100, 2.0);
    f.model = f.truth;
    const int n = (int) f.truth.size();
    // The wander reaches 0.12 s either way, about a quarter of a beat. The grid starts at 2 s and
    // the curve runs 2 s past the last beat, so the frame indices computed below stay in range.
    for (int i = 0; i < n; ++i)
        if (i < intro || i >= n - outro)
            f.model[(size_t) i] += 0.12 * std::sin (0.9 * i);
    const double seconds = f.truth.back() + 2.0;
    f.beatCurve = std::vector<float> ((size_t) (seconds * 50.0), -8.0f);
    for (int i = 0; i < n; ++i)
    {
        // Peaks are written where the model put its beats, not at the true times. The curve
        // therefore agrees with the wandering ends, and only its low level there tells them from
        // the body at 6.
        const float level = (i < intro || i >= n - outro) ? quiet : 6.0f;
        const auto frame = (size_t) std::lround (f.model[(size_t) i] * 50.0);
        f.beatCurve[frame] = level;
    }
    return f;
}
} // namespace

TEST (IntroAndOutro, BeatlessEndsBecomeStraightGridsOfTheBody)
{
    // The 76 beats between the ends are exact, so a grid extended from them can meet the truth to
    // within rounding.
    const auto f = faintEnds (12, 12, -2.0f);
    std::vector<std::string> notes;
    const auto beats = tk::straightenIntroOutro (f.model, f.beatCurve, notes, false);
    ASSERT_EQ (beats.size(), f.truth.size());
    EXPECT_GT (worstError (f.model, f.truth), 0.05);
    EXPECT_LT (worstError (beats, f.truth), 1e-6);
    ASSERT_EQ (notes.size(), 2u);
    // The outro is handled before the intro, and the notes keep that order.
    EXPECT_EQ (notes[0].rfind ("a beatless outro (", 0), 0u) << notes[0];
    EXPECT_NE (notes[0].find ("straight at 120.00 BPM, the tempo before it"), std::string::npos) << notes[0];
    EXPECT_EQ (notes[1].rfind ("a beatless intro (", 0), 0u) << notes[1];
}

TEST (IntroAndOutro, FaintEndsOnlyAfterTheDriftStepAndShortOnesNever)
{
    struct Row
    {
        int intro, outro;
        float quiet;
        bool driftChanged;
        size_t notes;
        const char* what;
    };
    // A level of 1 lies between the clearly quiet -2 and the body's 6. Such an end is straightened
    // only if the drift step changed the beats, as the first two rows show with otherwise equal
    // input. Of 100 beats, 26 is just over a quarter.
    const Row rows[] = {
        { 0, 12, 1.0f, false, 0, "a faint outro, the drift step changed nothing" },
        { 0, 12, 1.0f, true, 1, "a faint outro after the drift step" },
        { 0, 3, -2.0f, false, 0, "an outro of 3 beats" },
        { 0, 26, -2.0f, false, 0, "an outro longer than a quarter of the track" },
        { 3, 0, -2.0f, false, 0, "an intro of 3 beats" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto f = faintEnds (r.intro, r.outro, r.quiet);
        std::vector<std::string> notes;
        const auto beats = tk::straightenIntroOutro (f.model, f.beatCurve, notes, r.driftChanged);
        EXPECT_EQ (notes.size(), r.notes);
        if (r.notes == 0)
        {
            EXPECT_EQ (beats, f.model);
        }
    }
    // The outro is one that gets straightened on the full track; the first 23 beats alone are too
    // few to work from.
    const auto f = faintEnds (0, 12, -2.0f);
    std::vector<std::string> notes;
    const std::vector<double> short23 (f.model.begin(), f.model.begin() + 23);
    EXPECT_EQ (tk::straightenIntroOutro (short23, f.beatCurve, notes, true), short23);
}

//==============================================================================
namespace
{
// 300 beats on a clock; the clicks of the first 16 were pasted in shiftMs late.
struct Pasted
{
    // The grid is what the repair receives; played holds the times of the clicks in the samples.
    // They differ only in the first 16 beats.
    std::vector<double> grid, played;
    std::vector<float> samples;
};

Pasted pastedStart (double shiftMs)
{
    Pasted p;
    p.grid = steadyBeats (120.0, 300, 0.5);
    p.played = p.grid;
    for (size_t i = 0; i < 16; ++i)
        p.played[i] += shiftMs / 1000.0;
    p.samples = drumTrack (p.played, p.grid.back() + 1.0, 22050.0);
    addHiss (p.samples);
    return p;
}
} // namespace

TEST (PastedStart, AStartPastedInLateIsMovedOntoItsOwnHits)
{
    const auto p = pastedStart (20.0);
    tk::AttackSpectrum spectrum (p.samples, 22050.0);
    // This repair moves the beats in place and returns counts, unlike those above that return a
    // new list, so a copy of the grid goes in.
    auto beats = p.grid;
    std::vector<std::string> notes;
    const auto done = tk::findPastedStart (beats, spectrum, notes);
    EXPECT_EQ (done.pieces, 1);
    EXPECT_EQ (done.beats, 16);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0], "pasted in at the start: the first 16 beats sit on their own (+20 ms)");
    EXPECT_GT (worstError (p.grid, p.played), 0.019) << "before";
    // Comparing with the played times covers both halves of the result: the first 16 beats must
    // follow their clicks, and the rest must stay.
    EXPECT_LT (worstError (beats, p.played), 0.002) << "after";
}

TEST (PastedStart, SmallShiftsShortTracksAndWhollyShiftedStartsAreLeft)
{
    {
        // 12 ms is too small a shift to act on, where the 20 ms above is moved.
        const auto p = pastedStart (12.0);
        tk::AttackSpectrum spectrum (p.samples, 22050.0);
        auto beats = p.grid;
        std::vector<std::string> notes;
        EXPECT_EQ (tk::findPastedStart (beats, spectrum, notes).pieces, 0);
        EXPECT_EQ (beats, p.grid);
    }
    {
        const auto p = pastedStart (20.0);
        tk::AttackSpectrum spectrum (p.samples, 22050.0);
        // The audio has the same 20 ms shift that is repaired with 300 beats, so here it is the
        // 255-beat length that holds the repair back.
        std::vector<double> beats (p.grid.begin(), p.grid.begin() + 255);
        const auto before = beats;
        std::vector<std::string> notes;
        EXPECT_EQ (tk::findPastedStart (beats, spectrum, notes).pieces, 0);
        EXPECT_EQ (beats, before);
    }
}

TEST (CarryingBack, TheGridReachesBackToWhereTheMusicStarts)
{
    struct Row
    {
        double before;      // how long before the first beat the music starts
        int firstOne, meter;
        int carried;
        const char* what;
    };
    // The grid starts at 3.0 s with a 0.5 s step. Music from 2.1 s leaves room for a beat at 2.5
    // only; from 2.05 s, the one at 2.0 is just 0.05 s early and is allowed. With the first 1 at
    // index 3, one more beat completes a bar, and that is accepted only if the new beat 0 is
    // within the slack of the music start: 2.5 against 2.5 passes, against 2.44 it does not.
    const Row rows[] = {
        { 0.90, 0, 4, 1, "0.90 s before a 0.5 s grid: one beat" },
        { 0.95, 0, 4, 2, "0.95 s: two beats, as the 0.05 s of slack says" },
        { 0.0, 0, 4, 0, "already at the music start" },
        { 2.6, 0, 4, 0, "more than a bar is not carried" },
        { 0.5, 3, 4, 1, "a whole bar before the 1, whose new beat 0 sits on the music start" },
        { 0.56, 3, 4, 0, "a whole bar before the 1, its new beat 0 is 0.06 s from the music start" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto beats = steadyBeats (120.0, 10, 3.0);
        const double start = 3.0 - r.before;
        EXPECT_EQ (tk::carryBackToMusic (beats, start, r.firstOne, r.meter), r.carried);
        ASSERT_EQ (beats.size(), 10u + (size_t) r.carried);
        EXPECT_NEAR (beats.front(), 3.0 - 0.5 * r.carried, 1e-12);
    }

    // The next beat back would fall at -0.48 s.
    auto early = steadyBeats (120.0, 10, 0.02);
    EXPECT_EQ (tk::carryBackToMusic (early, 0.0, 0, 4), 0) << "no beat before the file";
}

TEST (CarryingBack, MusicStartTellsSilenceFromAStartAtZero)
{
    const double rate = 1000.0;
    // A level of 0.001 is -60 dBFS, so there is no start to report. The empty optional keeps this
    // apart from loud audio, whose start really is 0.0.
    std::vector<float> quiet (5000, 0.001f);
    EXPECT_FALSE (tk::findMusicStart (quiet, rate).has_value()) << "nothing above -50 dBFS";

    std::vector<float> loud (5000, 0.5f);
    ASSERT_TRUE (tk::findMusicStart (loud, rate).has_value());
    EXPECT_EQ (*tk::findMusicStart (loud, rate), 0.0);

    // At 1000 samples per second an index reads as milliseconds. Sample 2003 must give exactly
    // 2.003 s, so the start is found to the sample and not rounded to a block.
    std::vector<float> late (5000, 0.0f);
    for (size_t i = 2003; i < late.size(); ++i)
        late[i] = 0.5f;
    ASSERT_TRUE (tk::findMusicStart (late, rate).has_value());
    EXPECT_DOUBLE_EQ (*tk::findMusicStart (late, rate), 2.003);
}
