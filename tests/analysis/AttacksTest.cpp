/*
 * Checks how beat times are pulled onto drum attacks, fitted to straight lines and carried through
 * gaps. The tests synthesise a drum track from known beat times, add hiss, and build an
 * AttackSpectrum from the samples. They then pass in times that are off by a known amount and
 * compare the result with the truth. Tolerances are a few milliseconds because an attack may be
 * found slightly beside the nominal beat, as long as the offset stays the same.
 */
#include "analysis/Attacks.h"
#include "support/GridFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 22050.0;

// Model beats that wobble around the truth by up to ±8 ms, the same every run.
std::vector<double> wobbly (const std::vector<double>& truth, double lag = 0.0)
{
    // The sine advances 1.7 radians a beat, so the error changes sign every couple of beats and
    // doesn't build up into a tempo change. A lag moves all beats alike: 0.03 gives beats about 22
    // to 38 ms late.
    std::vector<double> beats = truth;
    for (size_t i = 0; i < beats.size(); ++i)
        beats[i] += lag + 0.008 * std::sin (1.7 * (double) i);
    return beats;
}

struct Track
{
    std::vector<double> truth;
    std::vector<float> samples;
};

// The audio runs one second past the last beat, so the last click has room around it; the test of
// the ends counts on that length.
Track clickTrack (double bpm, int count)
{
    Track t;
    t.truth = tk::fixtures::steadyBeats (bpm, count, 0.5);
    t.samples = tk::fixtures::drumTrack (t.truth, t.truth.back() + 1.0, rate);
    tk::fixtures::addHiss (t.samples);
    return t;
}
} // namespace

TEST (Attacks, SnapsToClicksAndLeavesTimesNearTheEnds)
{
    const auto track = clickTrack (120.0, 16);
    tk::AttackSpectrum spectrum (track.samples, rate);

    // The first two times are 6 ms late and 10 ms early, less than the 0.015 passed below. The
    // last two lie 10 ms from the start and from the end of the audio.
    std::vector<double> times { track.truth[3] + 0.006, track.truth[8] - 0.01, 0.01, track.truth.back() + 0.99 };
    const auto before = times;
    std::vector<bool> found;
    tk::findAttacks (times, spectrum, &found, 0.015, 3.0);
    ASSERT_EQ (found.size(), 4u);
    EXPECT_TRUE (found[0]);
    EXPECT_TRUE (found[1]);
    EXPECT_NEAR (times[0], track.truth[3], 0.006);
    EXPECT_NEAR (times[1], track.truth[8], 0.006);
    // The checks above allow a bias of up to 6 ms; this one holds the two biases within 1.5 ms of
    // each other, whether the time came from before or after the click.
    EXPECT_NEAR (times[0] - track.truth[3], times[1] - track.truth[8], 0.0015) << "every attack lands the same way";
    EXPECT_FALSE (found[2]) << "too close to the start";
    EXPECT_FALSE (found[3]) << "too close to the end";
    // Compared exactly: a time without an attack must come back unchanged, not merely close.
    EXPECT_EQ (times[2], before[2]);
    EXPECT_EQ (times[3], before[3]);

    bool snapped = false;
    // The expected value is beat 5 plus the bias measured on beat 3, so the single-time call has
    // to agree with findAttacks.
    EXPECT_NEAR (tk::snapToAttack (track.samples, rate, track.truth[5] + 0.01, &snapped), times[0] - track.truth[3] + track.truth[5], 0.0015);
    EXPECT_TRUE (snapped);
    // Quiet audio between the clicks has no attack to snap to.
    EXPECT_DOUBLE_EQ (tk::snapToAttack (track.samples, rate, track.truth[5] + 0.25, &snapped), track.truth[5] + 0.25);
    // The flag was true from the call before, so this also shows that a miss writes false.
    EXPECT_FALSE (snapped);
}

TEST (Attacks, ASteadyClickTrackIsOneStraightLine)
{
    const auto track = clickTrack (120.0, 64);
    tk::AttackSpectrum spectrum (track.samples, rate);
    std::vector<std::string> notes;
    const auto fit = tk::fitToAttacks (wobbly (track.truth), spectrum, notes);

    EXPECT_EQ (fit.pieces, 1);
    EXPECT_TRUE (fit.oneLine);
    EXPECT_TRUE (fit.note.empty());
    // The streamed text is evaluated only when the check fails, so front() isn't called on an
    // empty list.
    EXPECT_TRUE (notes.empty()) << notes.front();
    ASSERT_EQ (fit.lineBeats.size(), track.truth.size());
    // The step may be off by 1e-4 s, but all steps must agree to 1e-12: the beats are points on a
    // computed line, not times snapped one by one.
    const double step = fit.lineBeats[1] - fit.lineBeats[0];
    EXPECT_NEAR (step, 0.5, 1e-4);
    for (size_t i = 1; i < fit.lineBeats.size(); ++i)
        EXPECT_NEAR (fit.lineBeats[i] - fit.lineBeats[i - 1], step, 1e-12);
    EXPECT_NEAR (fit.lineBeats.front(), track.truth.front(), 0.006);
}

TEST (Attacks, TooFewBeatsGiveNoLineAndNoNote)
{
    const auto track = clickTrack (120.0, 7);
    tk::AttackSpectrum spectrum (track.samples, rate);
    std::vector<std::string> notes;
    const auto fit = tk::fitToAttacks (track.truth, spectrum, notes);
    // Seven beats stay silent, while the 20 beats of the next test give no line either but do
    // leave a note.
    EXPECT_EQ (fit.pieces, 0);
    EXPECT_TRUE (fit.note.empty());
    EXPECT_TRUE (notes.empty());
}

TEST (Attacks, FewAttacksSayHowManyTheLinesHad)
{
    const auto track = clickTrack (120.0, 20);
    tk::AttackSpectrum spectrum (track.samples, rate);
    std::vector<std::string> notes;
    const auto fit = tk::fitToAttacks (track.truth, spectrum, notes);
    EXPECT_EQ (fit.pieces, 0);
    // The whole text is compared, so a change of wording or of either count breaks this test.
    EXPECT_EQ (fit.note, "20 attacks on one line; pieces: 20 clean attacks");
}

TEST (Attacks, ALateModelIsMovedOntoTheAttacks)
{
    const auto track = clickTrack (120.0, 64);
    tk::AttackSpectrum spectrum (track.samples, rate);
    std::vector<std::string> notes;
    const auto fit = tk::fitToAttacks (wobbly (track.truth, 0.03), spectrum, notes);
    ASSERT_FALSE (notes.empty());
    // rfind with position 0 tests for a prefix. The number of milliseconds between the two texts
    // is left open.
    EXPECT_EQ (notes[0].rfind ("the model's beats sat ", 0), 0u) << notes[0];
    EXPECT_NE (notes[0].find (" ms late: moved onto the attacks"), std::string::npos) << notes[0];
    EXPECT_EQ (fit.pieces, 1);
    EXPECT_NEAR (fit.lineBeats.front(), track.truth.front(), 0.006);
}

TEST (Attacks, NoShiftWhenTheSnappedBeatsAreAlreadyStraight)
{
    const auto track = clickTrack (120.0, 64);
    tk::AttackSpectrum spectrum (track.samples, rate);
    std::vector<std::string> notes;
    // 4 ms early: within the snap's reach, so the attacks already give the line.
    const auto fit = tk::fitToAttacks (wobbly (track.truth, -0.004), spectrum, notes);
    EXPECT_EQ (fit.pieces, 1);
    // Other notes are allowed here; just the one about a shift is not.
    for (const auto& n : notes)
        EXPECT_EQ (n.find ("moved onto the attacks"), std::string::npos) << n;
}

TEST (Attacks, TwoTemposAreTwoPieces)
{
    // The second run starts one 123 BPM beat (about 0.488 s) after the last beat of the first, so
    // no odd gap marks the change. Its list is complete before the loop appends to truth.
    auto truth = tk::fixtures::steadyBeats (120.0, 80, 0.5);
    for (double b : tk::fixtures::steadyBeats (123.0, 80, truth.back() + 60.0 / 123.0))
        truth.push_back (b);
    auto samples = tk::fixtures::drumTrack (truth, truth.back() + 1.0, rate);
    tk::fixtures::addHiss (samples);
    tk::AttackSpectrum spectrum (samples, rate);
    std::vector<std::string> notes;
    const auto fit = tk::fitToAttacks (wobbly (truth), spectrum, notes);
    EXPECT_EQ (fit.pieces, 2) << fit.note;
    EXPECT_FALSE (fit.oneLine);
    ASSERT_EQ (fit.lineBeats.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i)
        EXPECT_NEAR (fit.lineBeats[i], truth[i], 0.008) << i;
}

TEST (Attacks, TheLineIsCarriedThroughABreakWithoutKick)
{
    // 160 beats on a clock; the drums stop for beats 60 .. 79 and the model's beats wander there.
    const auto truth = tk::fixtures::steadyBeats (120.0, 160, 0.5);
    // Beats 60 to 79, from 30.5 to 40.0 s, get no drums, but truth keeps all 160 for the
    // comparison.
    std::vector<double> played;
    for (size_t i = 0; i < truth.size(); ++i)
        if (i < 60 || i >= 80)
            played.push_back (truth[i]);
    auto samples = tk::fixtures::drumTrack (played, truth.back() + 1.0, rate);
    tk::fixtures::addHiss (samples);

    auto model = wobbly (truth);
    // Half a sine wave: no extra error at beat 60, 40 ms at beat 70, then back towards zero. The
    // usual wobble comes on top.
    for (size_t i = 60; i < 80; ++i)
        model[i] += 0.04 * std::sin ((double) (i - 60) * M_PI / 20.0);

    std::vector<bool> found (model.size());
    tk::AttackSpectrum spectrum (samples, rate);
    auto beats = model;
    // Must run before the carry, which takes both the snapped beats and the found flags.
    tk::findAttacks (beats, spectrum, &found, 0.015, 3.0);
    const auto stretches = tk::carryLineThroughGaps (beats, found, spectrum);
    ASSERT_EQ (stretches.size(), 1u);
    // The stretch starts at a time in seconds, not at an index. The 0.3 s allowed is less than one
    // beat (0.5 s).
    EXPECT_NEAR (stretches[0].first, truth[60], 0.3);
    ASSERT_EQ (beats.size(), truth.size());
    for (size_t i = 60; i < 80; ++i)
        EXPECT_NEAR (beats[i], truth[i], 0.006) << i;
}

TEST (Attacks, ShortListsAreNeverCarried)
{
    const auto track = clickTrack (120.0, 63);
    tk::AttackSpectrum spectrum (track.samples, rate);
    auto beats = track.truth;
    // With 63 beats, all marked as found, no stretch may be reported and the beats must stay
    // exactly as they were.
    std::vector<bool> found (beats.size(), true);
    EXPECT_TRUE (tk::carryLineThroughGaps (beats, found, spectrum).empty());
    EXPECT_EQ (beats, track.truth);
}
