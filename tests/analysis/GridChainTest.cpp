/*
 * Builds songs whose beat times are known, renders them as drum audio with made-up beat and
 * downbeat curves, and compares the grid that comes back with those times. The curves are derived
 * from the beat list and not from the audio, so a test can make the two disagree: beats missing
 * from a curve, a 1 on another phase, audio that stops early. Most tests go through analyseBeats;
 * those with degenerate input call analyseFullTrack directly. Noise comes from fixed seeds, so the
 * inputs repeat from run to run.
 */
#include "analysis/BeatAnalysis.h"
#include "analysis/FullTrack.h"
#include "support/GridFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tk::fixtures;

namespace
{
constexpr double rate = 22050.0;

// The model's beats: within a frame or so of the truth, the same wobble every run.
std::vector<double> modelBeatsFor (const std::vector<double>& truth)
{
    // The offset stays within 8 ms and depends on the index alone, so a test can call this again
    // and get the very positions a song's curves were built from.
    auto beats = truth;
    for (size_t i = 0; i < beats.size(); ++i)
        beats[i] += 0.008 * std::sin (1.7 * (double) i);
    return beats;
}

struct Song
{
    // Beat times in seconds that the audio was rendered from. A song assembled by hand may leave
    // this empty and compare with its own list instead.
    std::vector<double> truth;
    std::vector<float> samples, beat, downbeat;
    double seconds = 0.0;
};

// `first` is the index of the first beat that counts as 1, and comes back as firstOne when the
// model is followed. `truth` must not be empty, since its last beat sets the length: one second of
// tail follows it.
Song drumLoop (const std::vector<double>& truth, int meter, int first, bool withKick = true)
{
    Song s;
    s.truth = truth;
    s.seconds = truth.back() + 1.0;
    s.samples = drumTrack (truth, s.seconds, rate, 0.5f, withKick);
    addHiss (s.samples);
    const auto model = modelBeatsFor (truth);
    s.beat = bumps (model, s.seconds);
    s.downbeat = downbeatBumps (model, s.seconds, meter, first);
    return s;
}

// Searching backwards from position 0 can match at the very start alone, which makes this a
// starts-with test. Callers pass the fixed beginning of a note and leave out the measured numbers
// after it.
bool hasNoteStarting (const tk::Grid& g, const std::string& prefix)
{
    for (const auto& n : g.notes)
        if (n.rfind (prefix, 0) == 0)
            return true;
    return false;
}

// Equal neighbours fail, and so does a NaN, because the comparison is negated. Empty and one-beat
// lists pass.
bool strictlyAscending (const std::vector<double>& v)
{
    for (size_t i = 1; i < v.size(); ++i)
        if (! (v[i] > v[i - 1]))
            return false;
    return true;
}

// Beats are paired by index over the shorter list, so a missing tail goes unseen and an empty grid
// scores 0. Callers therefore assert equal sizes first. One beat lost at the front shifts all
// later pairs: at 120 BPM the error jumps to about 0.5 s.
double worstError (const std::vector<double>& beats, const std::vector<double>& truth)
{
    double worst = 0.0;
    for (size_t i = 0; i < std::min (beats.size(), truth.size()); ++i)
        worst = std::max (worst, std::abs (beats[i] - truth[i]));
    return worst;
}
} // namespace

TEST (FullTrackChain, SteadyDrumLoopIsOneStraightLine)
{
    const auto song = drumLoop (steadyBeats (120.0, 96), 4, 1);
    const auto g = tk::analyseBeats (song.samples, rate, song.beat, song.downbeat, "");

    ASSERT_FALSE (g.notes.empty());
    EXPECT_EQ (g.notes[0].rfind ("a full track (", 0), 0u) << g.notes[0];
    EXPECT_EQ (g.type, 0);
    EXPECT_TRUE (g.steady);
    EXPECT_TRUE (g.machineTimed);
    EXPECT_EQ (g.straightStretches, 1);
    EXPECT_TRUE (hasNoteStarting (g, "machine-timed: one straight line through the attacks ("));
    EXPECT_TRUE (hasNoteStarting (g, "bar vote "));
    EXPECT_EQ (g.beatsPerBar, 4);
    EXPECT_EQ (g.firstOne, 1);
    EXPECT_GT (g.oneVote, 0.7);
    EXPECT_NEAR (g.tempo, 120.0, 0.02);
    ASSERT_EQ (g.beats.size(), song.truth.size());
    // Tighter than the model's 8 ms wobble, so beats copied straight from the curve would not
    // pass; they have to be pulled to the attacks.
    EXPECT_LT (worstError (g.beats, song.truth), 0.006);
    EXPECT_TRUE (g.spots.empty());
}

TEST (FullTrackChain, WaltzCountsInThree)
{
    // Both the meter and the phase differ from 4 and 0, so a grid that fell back to such values
    // would fail here.
    const auto song = drumLoop (steadyBeats (150.0, 96), 3, 2);
    const auto g = tk::analyseBeats (song.samples, rate, song.beat, song.downbeat, "");
    EXPECT_EQ (g.beatsPerBar, 3);
    EXPECT_EQ (g.firstOne, 2);
    EXPECT_TRUE (hasNoteStarting (g, "bars of 3 (3/4)"));
    EXPECT_NEAR (g.tempo, 150.0, 0.05);
}

TEST (FullTrackChain, DriftingTempoFollowsTheAttacks)
{
    // 1 % faster by the end: no single line fits, the beats follow the hits.
    const auto song = drumLoop (glidingBeats (120.0, 121.2, 160), 4, 0);
    const auto g = tk::analyseBeats (song.samples, rate, song.beat, song.downbeat, "");
    ASSERT_EQ (g.beats.size(), song.truth.size());
    EXPECT_TRUE (strictlyAscending (g.beats));
    EXPECT_LT (worstError (g.beats, song.truth), 0.01);
    // Halfway between the 120.0 at the start and the 121.2 at the end.
    EXPECT_NEAR (g.tempo, 120.6, 0.3);
    EXPECT_EQ (g.firstOne, 0);
}

TEST (FullTrackChain, MissedBeatsOfTheModelAreFilled)
{
    auto song = drumLoop (steadyBeats (120.0, 96), 4, 0);
    // The model hears nothing for beats 40 .. 43.
    std::vector<double> heard;
    const auto model = modelBeatsFor (song.truth);
    for (size_t i = 0; i < model.size(); ++i)
        if (i < 40 || i > 43)
            heard.push_back (model[i]);
    // Just the beat curve is replaced. The drum hits at beats 40 to 43 are still in the audio, and
    // the downbeat curve is still the one built from all beats.
    song.beat = bumps (heard, song.seconds);

    const auto g = tk::analyseBeats (song.samples, rate, song.beat, song.downbeat, "");
    EXPECT_TRUE (hasNoteStarting (g, "filled 4 missed beat(s) at "));
    ASSERT_EQ (g.beats.size(), song.truth.size());
    EXPECT_LT (worstError (g.beats, song.truth), 0.006);
}

TEST (FullTrackChain, HandPlayedDrumsGetAMarkerPerBeatOnTheirHits)
{
    // A drummer without a click: the tempo wanders and every hit is up to 12 ms off.
    auto hits = glidingBeats (100.0, 104.0, 96);
    Noise noise { 99u };
    for (auto& h : hits)
        h += 0.012 * noise.next();
    // Built after the hits were displaced, so the audio and the truth both carry the drummer's
    // unevenness.
    const auto song = drumLoop (hits, 4, 0);
    const auto model = modelBeatsFor (hits);

    const auto g = tk::analyseBeats (song.samples, rate, song.beat, song.downbeat, "");
    EXPECT_FALSE (g.machineTimed);
    EXPECT_TRUE (hasNoteStarting (g, "a marker per beat ("));
    ASSERT_EQ (g.beats.size(), hits.size());
    EXPECT_TRUE (strictlyAscending (g.beats));
    // The snap moves every marker onto its hit, closer than the model put it.
    EXPECT_LT (worstError (g.beats, hits), 0.004);
    // Checks the test itself: the model's positions are more than 7 ms off somewhere, so the 4 ms
    // bound above can't be met by passing them through.
    EXPECT_GT (worstError (model, hits), 0.007);
}

TEST (FullTrackChain, ShortAndOddInputsGiveAGridOrAClearNote)
{
    const auto eight = steadyBeats (120.0, 8);
    const auto seven = steadyBeats (120.0, 7);
    // Six seconds of pure silence: any beats found in these rows come from the curves.
    const std::vector<float> quiet ((size_t) (6.0 * rate), 0.0f);
    struct Row
    {
        std::vector<float> beat, downbeat;
        size_t beats;
        const char* what;
    };
    // Seven and eight beats sit on either side of the smallest count that makes a grid.
    const Row rows[] = {
        { {}, {}, 0, "no activations at all" },
        { std::vector<float> (300, -5.0f), std::vector<float> (300, -5.0f), 0, "the model heard no beat" },
        { bumps (seven, 6.0), bumps (seven, 6.0), 0, "seven beats" },
        { bumps (eight, 6.0), bumps (eight, 6.0), 8, "eight beats make a grid" },
        { bumps (eight, 6.0), {}, 8, "no downbeat activation" },
        { bumps (eight, 6.0), std::vector<float> (3, 1.0f), 8, "a downbeat curve shorter than the beats" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto g = tk::analyseFullTrack (quiet, rate, r.beat, r.downbeat);
        EXPECT_EQ (g.beats.size(), r.beats);
        if (r.beats == 0)
        {
            ASSERT_FALSE (g.notes.empty());
            EXPECT_EQ (g.notes.back(), "too few beats found");
            EXPECT_FALSE (g.steady);
            EXPECT_EQ (g.tempo, 0.0);
        }
        else
        {
            EXPECT_NEAR (g.tempo, 120.0, 0.5);
            EXPECT_GE (g.firstOne, 0);
            EXPECT_LT (g.firstOne, g.beatsPerBar);
            EXPECT_LT (g.firstOne, g.numBeats());
        }
    }
}

TEST (FullTrackChain, AudioShorterThanTheActivationsDoesNotCrash)
{
    // The audio lasts about 45 ms (1000 / 22050) while the curves cover 22 s, so nearly all beats
    // lie past its end and must still be kept.
    const auto beats = steadyBeats (120.0, 40);
    const auto g = tk::analyseFullTrack (std::vector<float> (1000, 0.1f), rate, bumps (beats, 22.0), bumps (beats, 22.0));
    EXPECT_EQ (g.beats.size(), beats.size());
    EXPECT_TRUE (strictlyAscending (g.beats));
}

// Sections change on truth beats 0, 16, 32 ... (phase 0); the model's 1s sit on phase 2. When the
// model is unsure of its 1 the arrangement moves it; a 1 the model is sure of stays, for the
// changes of a song can as well fall half a bar early (a melody that starts with a pickup).
TEST (FullTrackChain, ArrangementChangesMoveAOneTheModelPutHalfABarOffUnlessItIsSure)
{
    const auto truth = steadyBeats (120.0, 160, 0.5);
    auto song = drumLoop (truth, 4, 2);
    Noise noise { 31u };
    // Adds noise to alternate blocks of 16 beats. Beat 20 gives 20 / 16 = 1, odd, so it gets
    // noise; beat 35 gives 2 and stays plain. The loop stops one beat early because it reads the
    // next beat's time.
    for (size_t i = 0; i + 1 < truth.size(); ++i)
        if (i / 16 % 2 == 1)
            for (auto s = (size_t) (truth[i] * rate); s < (size_t) (truth[i + 1] * rate); ++s)
                song.samples[s] += 0.3f * noise.next();

    // A weak vote for the model's 1, so that the arrangement decides.
    auto unsure = song.downbeat;
    for (auto& v : unsure)
        v = std::min (v, 0.5f);
    const auto moved = tk::analyseBeats (song.samples, rate, song.beat, unsure, "");
    ASSERT_TRUE (moved.machineTimed);
    EXPECT_EQ (moved.firstOne, 0);
    EXPECT_TRUE (hasNoteStarting (moved, "the 1 moved half a bar: "));

    // Only the model's 1s stand out: it is sure of them.
    const auto model = modelBeatsFor (truth);
    std::vector<double> ones;
    for (size_t i = 2; i < model.size(); i += 4)
        ones.push_back (model[i]);
    // Audio and beat curve are the same as in the run above, so the different outcome is down to
    // the downbeat curve.
    const auto kept = tk::analyseBeats (song.samples, rate, song.beat, bumps (ones, song.seconds, 5.0f), "");
    ASSERT_TRUE (kept.machineTimed);
    EXPECT_GE (kept.oneVote, 0.8);
    EXPECT_EQ (kept.firstOne, 2);
    EXPECT_FALSE (hasNoteStarting (kept, "the 1 moved half a bar: "));
}

TEST (FullTrackChain, APastedInStartIsMovedOntoItsHitsAndLeftOutOfTheTempo)
{
    auto played = steadyBeats (120.0, 300, 0.5);
    const auto clock = played;
    // Beats 0 to 15 come 20 ms late, so the gap between beats 15 and 16 is 0.48 s instead of 0.5
    // s.
    for (size_t i = 0; i < 16; ++i)
        played[i] += 0.02;
    Song song;
    song.seconds = played.back() + 1.0;
    song.samples = drumTrack (played, song.seconds, rate);
    addHiss (song.samples);
    const auto model = modelBeatsFor (played);
    song.beat = bumps (model, song.seconds);
    song.downbeat = downbeatBumps (model, song.seconds, 4, 0);

    const auto g = tk::analyseBeats (song.samples, rate, song.beat, song.downbeat, "");
    ASSERT_TRUE (g.machineTimed);
    EXPECT_TRUE (hasNoteStarting (g, "pasted in at the start: the first 16 beats sit on their own (+20 ms)"));
    EXPECT_EQ (g.straightStretches, 2);
    // The tempo is taken from beat 16 on, after the shifted start.
    EXPECT_EQ (g.tempoFromBeat, 16);
    ASSERT_EQ (g.beats.size(), played.size());
    EXPECT_LT (worstError (g.beats, played), 0.006);
    EXPECT_NEAR (g.tempo, 120.0, 0.01);
}

TEST (FullTrackChain, TheGridIsCarriedBackToTheFirstBeatOfTheMusic)
{
    // The music starts on truth beat 0, but the model hears nothing before beat 2.
    const auto truth = steadyBeats (120.0, 100, 0.5);
    auto song = drumLoop (truth, 4, 0);
    const auto model = modelBeatsFor (truth);
    song.beat = bumps (std::vector<double> (model.begin() + 2, model.end()), song.seconds);

    const auto g = tk::analyseBeats (song.samples, rate, song.beat, song.downbeat, "");
    ASSERT_TRUE (g.machineTimed);
    EXPECT_TRUE (hasNoteStarting (g, "carried back 2 beat(s) to where the music starts ("));
    ASSERT_EQ (g.beats.size(), truth.size());
    EXPECT_LT (worstError (g.beats, truth), 0.006);
    EXPECT_EQ (g.firstOne, 0);
    // The two beats added in front count in the indices, but the tempo starts from the first beat
    // the model heard.
    EXPECT_EQ (g.tempoFromBeat, 2);
    // The first 1 among the heard beats is truth beat 4; one bar earlier is beat 0, which exists
    // once the grid has been carried back.
    bool barEarlier = false;
    for (const auto& n : g.notes)
        barEarlier = barEarlier || n.find ("; the first 1 a bar earlier, on the music's first beat") != std::string::npos;
    EXPECT_TRUE (barEarlier);
}

// Short, ragged and contradictory inputs, made the same way every run: whatever comes in, the
// chain gives a grid that keeps its invariants, or no beats and a clear note.
TEST (FullTrackChain, RaggedInputsNeverBreakTheGridsInvariants)
{
    // All rounds share this one sequence, so adding or removing a draw changes the inputs of the
    // rounds after it.
    Noise noise { 2024u };
    // Maps noise from -1 .. 1 onto lo .. hi: a draw of 0 with (0, 180) gives 90. The cast
    // truncates, so hi itself needs a draw of exactly 1.
    auto pick = [&noise] (int lo, int hi) { return lo + (int) ((noise.next() + 1.0f) * 0.5f * (float) (hi - lo)); };

    for (int round = 0; round < 60; ++round)
    {
        SCOPED_TRACE (round);
        const double bpm = 60.0 + pick (0, 180);
        const int count = pick (0, 140);
        auto beats = steadyBeats (bpm, count, pick (0, 3000) / 1000.0);
        // Jitter cycles through 0, 30 and 60 ms. Even at 240 BPM, with beats 0.25 s apart, their
        // order survives, but a first beat near 0 can turn negative, which the check on the front
        // beat below covers.
        for (auto& b : beats)
            b += 0.03 * noise.next() * (round % 3);
        const double seconds = (beats.empty() ? 1.0 : beats.back()) + pick (0, 2000) / 1000.0;

        auto beatCurve = bumps (beats, seconds, (float) pick (-2, 8));
        auto downCurve = downbeatBumps (beats, seconds, pick (2, 5), pick (0, 3));
        // Each curve is cut or padded to its own random length, so the two rarely agree with each
        // other or with the audio.
        beatCurve.resize ((size_t) pick (0, (int) beatCurve.size() + 50), -3.0f);
        downCurve.resize ((size_t) pick (0, (int) downCurve.size() + 50), 2.0f);
        // The audio covers 0 to 120 % of the song; the extra 10 ms keep its length above zero.
        auto samples = drumTrack (beats, seconds * pick (0, 120) / 100.0 + 0.01, rate, 0.5f, round % 2 == 0);

        const auto g = tk::analyseFullTrack (samples, rate, beatCurve, downCurve);
        if (g.beats.empty())
        {
            ASSERT_FALSE (g.notes.empty());
            EXPECT_EQ (g.notes.back(), "too few beats found");
            EXPECT_FALSE (g.steady);
            continue;
        }
        EXPECT_GE (g.beats.size(), 8u);
        EXPECT_TRUE (strictlyAscending (g.beats));
        EXPECT_GE (g.beats.front(), 0.0);
        // Holds even when the downbeat curve was built in bars of two.
        EXPECT_TRUE (g.beatsPerBar == 3 || g.beatsPerBar == 4);
        EXPECT_GE (g.firstOne, 0);
        EXPECT_LT (g.firstOne, g.beatsPerBar);
        EXPECT_GT (g.tempo, 0.0);
        EXPECT_TRUE (std::isfinite (g.oneVote));
        for (const auto& s : g.spots)
            EXPECT_LE (s.start, s.end);
    }
}
