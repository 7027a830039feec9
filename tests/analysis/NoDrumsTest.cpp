/*
 * Tests the beat follower for music without drums, from its parts up to the dispatch that chooses
 * it. The cases make up a list of true beats, turn it into logit curves with logitsWithPeaks and
 * compare what is found with that list. The parts pass data along: pickPeaks reads peaks from a
 * curve, estimatePeriod takes a beat length in frames from them, trackBeats follows beats at such
 * a length, and measureSteadiness and findSpotsNoDrums judge the beats against the peaks. Curves
 * run at 50 frames per second, so a frame is 0.02 s.
 */
#include "analysis/BeatAnalysis.h"
#include "analysis/NoDrums.h"
#include "analysis/Numeric.h"
#include "analysis/VocalReading.h"
#include "support/VoiceFixtures.h"

#include <gtest/gtest.h>

using namespace tk;
using namespace tk::testing;

namespace
{
    // A part played freely: the tempo wanders from beat to beat between 65 and 130 BPM and each
    // 8-beat phrase holds back over its last two beats.
    std::vector<double> rubatoBeats (double seconds)
    {
        // The fixed seed repeats the same beats on every run with one standard library. The normal
        // distribution may differ between libraries, so the tests compare with the returned list
        // and not with written-out times.
        std::mt19937 gen (10);
        std::normal_distribution<double> wander (0.0, 0.05);
        std::vector<double> beats;
        double bpm = 96.0;
        for (double t = 0.6; t < seconds - 0.5;)
        {
            beats.push_back (t);
            // Multiplying by an exponential makes speeding up and slowing down equally likely as
            // ratios; the clamp stops the walk from drifting out of range.
            bpm = std::clamp (bpm * std::exp (wander (gen)), 65.0, 130.0);
            // The size already counts the beat just added, so the steps after the sixth and
            // seventh beat of a phrase are stretched. At 96 BPM such a step grows from 0.625 s to
            // about 0.72 s.
            const bool phraseEnd = beats.size() % 8 >= 6;
            t += 60.0 / bpm * (phraseEnd ? 1.15 : 1.0);
        }
        return beats;
    }

    // n must be at least 1, or the loop would not advance. A phase past the end gives an empty
    // list.
    std::vector<double> everyNth (const std::vector<double>& beats, size_t n, size_t phase)
    {
        std::vector<double> out;
        for (size_t i = phase; i < beats.size(); i += n)
            out.push_back (beats[i]);
        return out;
    }

    // The share of the true beats that have a found beat within the tolerance.
    double hitRate (const std::vector<double>& truth, const std::vector<double>& found, double tolerance = 0.03)
    {
        if (truth.empty())
            return 0.0;
        int hits = 0;
        for (auto t : truth)
        {
            // found must be sorted. The search lands on the first found beat not earlier than t -
            // tolerance, and that one is a hit if it is also no later than t + tolerance. Swapping
            // the two lists turns the question from missed beats into made-up ones.
            const auto it = std::lower_bound (found.begin(), found.end(), t - tolerance);
            hits += (it != found.end() && *it <= t + tolerance) ? 1 : 0;
        }
        return (double) hits / (double) truth.size();
    }

    // Piano-like notes on the beats: decaying harmonic tones, nothing below 200 Hz.
    std::vector<float> pianoPart (const std::vector<double>& beats, double seconds, double rate)
    {
        auto x = silence (seconds, rate);
        // The lowest pitch is 247 Hz and the overtones lie above their notes, which keeps the low
        // end empty for the dispatch test.
        const double pitches[] = { 262.0, 330.0, 392.0, 294.0, 349.0, 440.0, 247.0, 523.0 };
        for (size_t i = 0; i < beats.size(); ++i)
        {
            const auto first = (size_t) std::llround (beats[i] * rate);
            const double f = pitches[i % 8];
            // A note lasts 0.5 s or until the buffer ends. At 130 BPM beats are only 0.46 s apart,
            // so notes can overlap and are added, not written over.
            for (size_t j = 0; j < (size_t) (0.5 * rate) && first + j < x.size(); ++j)
            {
                const double t = (double) j / rate;
                // A 4 ms rise gives a clear attack without a jump in the signal; after that the
                // note decays with a time constant of 0.18 s.
                const double env = std::min (1.0, t / 0.004) * std::exp (-t / 0.18);
                double v = 0.0;
                for (int k = 1; k <= 5; ++k)
                    v += std::sin (2.0 * std::numbers::pi * k * f * t) / (k * k);
                x[first + j] += (float) (0.2 * env * v);
            }
        }
        return x;
    }
}

TEST (NoDrums, FollowsARubatoPartThatAStraightGridCannot)
{
    const double seconds = 64.0;
    const auto truth = rubatoBeats (seconds);
    const auto beats = logitsWithPeaks (seconds, truth, 8.0, -5.0, 0.05);
    // The ones sit on beats 2, 6, 10 and so on, which is why firstOne must come out as 2.
    const auto downbeats = logitsWithPeaks (seconds, everyNth (truth, 4, 2), 7.0, -5.0, 0.05);

    const auto grid = followNoDrums (beats, downbeats);
    EXPECT_TRUE (grid.steady);
    EXPECT_EQ (grid.type, 0);
    EXPECT_EQ (grid.beatsPerBar, 4);
    EXPECT_EQ (grid.firstOne, 2);
    EXPECT_GT (grid.oneVote, 0.7);
    EXPECT_GE (hitRate (truth, grid.beats), 0.97);
    EXPECT_GE (hitRate (grid.beats, truth), 0.97) << "no beats made up between the played ones";

    // The best straight grid through the same beats misses most of them.
    std::vector<double> index;
    for (size_t i = 0; i < truth.size(); ++i)
        index.push_back ((double) i);
    // The line maps beat number to time, so its values at the same numbers are the evenly spaced
    // beats that fit the part best. Finding fewer than half within 0.03 s shows that the
    // follower's 0.97 is not owed to an easy part.
    const auto line = fitLine (index, truth);
    std::vector<double> straight;
    for (auto i : index)
        straight.push_back (line.at (i));
    EXPECT_LT (hitRate (truth, straight), 0.5);

    ASSERT_FALSE (grid.notes.empty());
    EXPECT_EQ (grid.notes.front().rfind ("no drums: followed beat by beat (", 0), 0u) << grid.notes.front();
    // The mean tempo over the part: n beats span n - 1 steps.
    EXPECT_NEAR (grid.tempo, 60.0 * (double) (truth.size() - 1) / (truth.back() - truth.front()), 3.0);
}

TEST (NoDrums, TheDispatchSendsADrumlessRubatoPartToTheFollower)
{
    const double seconds = 64.0, rate = 22050.0;
    const auto truth = rubatoBeats (seconds);
    const auto samples = pianoPart (truth, seconds, rate);
    const auto beats = logitsWithPeaks (seconds, truth, 8.0, -5.0, 0.05);
    // The ones start at beat 1 here and at beat 2 in the test before, so a fixed answer could not
    // pass both.
    const auto downbeats = logitsWithPeaks (seconds, everyNth (truth, 4, 1), 7.0, -5.0, 0.05);

    // No constant grid holds this part: the vocal reading finds only loose timing at best ...
    const auto vocal = readVocal (samples, rate, beats, downbeats, 0.0);
    // This is the premise of the test: if the vocal reading held the part firmly, the dispatch
    // would have no reason to go on to the follower.
    ASSERT_TRUE (! vocal.steady || vocal.looseTiming);

    // ... so the dispatch hands it to the follower, which keeps up with it.
    const auto grid = analyseBeats (samples, rate, beats, downbeats, "ballad take 3");
    // Stops the test before notes[0] and notes[1] are read from a shorter list.
    ASSERT_GE (grid.notes.size(), 2u);
    EXPECT_EQ (grid.notes[0].rfind ("no low end and no drums: a song played without a click", 0), 0u) << grid.notes[0];
    EXPECT_EQ (grid.notes[1].rfind ("the vocal reading: ", 0), 0u) << grid.notes[1];
    EXPECT_TRUE (grid.steady);
    EXPECT_EQ (grid.type, 0);
    EXPECT_EQ (grid.firstOne, 1);
    EXPECT_GE (hitRate (truth, grid.beats), 0.97);
}

TEST (NoDrums, SteadyNeedsAtLeast32Beats)
{
    for (int count : { 31, 32 })
    {
        SCOPED_TRACE (count);
        std::vector<double> truth;
        for (int i = 0; i < count; ++i)
            truth.push_back (1.0 + 0.5 * i);
        // The curve runs one second past the last beat. The empty downbeat curve shows that beats
        // can be followed without one.
        const auto grid = followNoDrums (logitsWithPeaks (truth.back() + 1.0, truth), {});
        EXPECT_EQ (grid.numBeats(), count);
        EXPECT_EQ (grid.steady, count >= 32);
    }
}

TEST (NoDrums, TooFewBeatsEndTheFollower)
{
    // Four clear beats are not enough: the grid comes back empty with a single note giving the
    // reason.
    const auto grid = followNoDrums (logitsWithPeaks (5.0, { 1.0, 1.5, 2.0, 2.5 }), {});
    EXPECT_FALSE (grid.steady);
    EXPECT_TRUE (grid.beats.empty());
    EXPECT_EQ (grid.notes, (std::vector<std::string> { "no drums: too few beats found" }));

    const auto empty = followNoDrums ({}, {});
    EXPECT_FALSE (empty.steady);
    EXPECT_TRUE (empty.beats.empty());
}

TEST (NoDrums, BeatsSnapOntoPeaksUpTo40Milliseconds)
{
    struct Row { double beat; std::vector<double> peaks; double expected; const char* what; };
    // The limit of 0.04 s is inclusive. In doubles 1.04 - 1.0 comes out slightly above 0.04, so a
    // bare comparison of that difference with 0.04 would fail the first row.
    const std::vector<Row> rows = {
        { 1.0, { 1.04 }, 1.04, "0.04 s away snaps" },
        { 1.0, { 1.041 }, 1.0, "0.041 s away stays" },
        { 1.0, { 0.97, 1.03 }, 0.97, "of two equally near peaks the earlier" },
        { 1.0, {}, 1.0, "no peaks" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        std::vector<double> beats { r.beat };
        snapToPeaks (beats, r.peaks);
        ASSERT_EQ (beats.size(), 1u);
        EXPECT_DOUBLE_EQ (beats[0], r.expected);
    }

    std::vector<double> crowded { 1.0, 1.03, 2.0 };
    // Both 1.0 and 1.03 lie within 0.04 s of the peak at 1.01. Keeping both would leave two beats
    // at the same time.
    snapToPeaks (crowded, { 1.01, 2.0 });
    EXPECT_EQ (crowded, (std::vector<double> { 1.01, 2.0 })) << "two beats on one peak become one";
}

TEST (NoDrums, ActivationAtReadsBetweenFrames)
{
    const std::vector<float> a { 0.0f, 10.0f, 4.0f };
    struct Row { double t, expected; };
    // 0.01 s is halfway from frame 0 to frame 1, (0 + 10) / 2 = 5, and 0.03 s halfway from frame 1
    // to frame 2, (10 + 4) / 2 = 7. Times outside the curve take the value of the nearest end.
    for (const auto& r : { Row { -1.0, 0.0 }, Row { 0.0, 0.0 }, Row { 0.01, 5.0 }, Row { 0.03, 7.0 }, Row { 0.04, 4.0 }, Row { 9.0, 4.0 } })
        EXPECT_NEAR (activationAt (a, r.t), r.expected, 1.0e-9) << r.t;
    EXPECT_EQ (activationAt ({}, 1.0), 0.0);
}

TEST (NoDrums, ThePeriodComesFromThePeakSpacing)
{
    std::vector<double> truth;
    for (int i = 0; i < 40; ++i)
        truth.push_back (1.0 + 0.56 * i);   // 28 frames
    const auto a = logitsWithPeaks (25.0, truth);
    EXPECT_EQ (estimatePeriod (a, pickPeaks (a)), 28);

    // Without a usable spacing the search stays around half a second (20 to 31 frames).
    const int around = estimatePeriod (a, {});
    EXPECT_GE (around, 20);
    EXPECT_LE (around, 31);
    // An empty curve still gives a period of 1 and not 0, a value trackBeats turns away in the
    // next test.
    EXPECT_EQ (estimatePeriod ({}, {}), 1);
}

TEST (NoDrums, TheTrackerNeedsFramesAndAPeriod)
{
    EXPECT_TRUE (trackBeats ({ 1.0f }, 25, 20.0).empty());
    EXPECT_TRUE (trackBeats (std::vector<float> (100, 1.0f), 0, 20.0).empty());

    std::vector<double> truth;
    for (int i = 0; i < 20; ++i)
        truth.push_back (0.5 + 0.5 * i);
    // 25 frames are 0.5 s, the true spacing.
    const auto found = trackBeats (logitsWithPeaks (11.0, truth), 25, 20.0);
    ASSERT_EQ (found.size(), truth.size());
    // Leaves room for an error of one frame, 0.02 s.
    for (size_t i = 0; i < truth.size(); ++i)
        EXPECT_NEAR (found[i], truth[i], 0.021);
}

TEST (NoDrums, SteadinessWindowsOf16Beats)
{
    // The first 16 beats lie on peaks, the rest away from them.
    struct Row { int beats; double steadyStretches; };
    // A window holds 16 beats and the next starts 8 later, so 23 beats fit one window, entirely on
    // peaks. The 24th beat completes a second, beats 8 to 23, with only half its beats on peaks:
    // one steady window of two gives 0.5.
    for (const auto& r : { Row { 23, 1.0 }, Row { 24, 0.5 } })
    {
        SCOPED_TRACE (r.beats);
        std::vector<double> beats, peaks;
        for (int i = 0; i < r.beats; ++i)
        {
            beats.push_back (1.0 + 0.5 * i);
            if (i < 16)
                peaks.push_back (beats.back());
        }
        const auto a = logitsWithPeaks (20.0, peaks);
        const auto s = measureSteadiness (beats, a, pickPeaks (a));
        EXPECT_NEAR (s.onPeaks, 16.0 / r.beats, 1.0e-9);
        EXPECT_NEAR (s.steadyStretches, r.steadyStretches, 1.0e-9);
        EXPECT_GT (s.sureness, 0.9);
    }
    // With one beat and no peaks the shares must be plain zeros, not the result of dividing by
    // nothing.
    const auto none = measureSteadiness ({ 1.0 }, { -1.0f, -1.0f }, {});
    EXPECT_EQ (none.onPeaks, 0.0);
    EXPECT_EQ (none.sureness, 0.0);
}

TEST (NoDrums, DoubtfulBeatsGatherIntoSpots)
{
    std::vector<double> beats;
    for (int i = 0; i < 60; ++i)
        beats.push_back (0.5 * i);
    // Leaving a beat out of the peaks makes it doubtful while it stays in the grid. The final
    // argument of findSpotsNoDrums is the beats per bar, so a bar's margin is 4 beats.
    const auto spotsWithout = [&] (std::vector<int> missing)
    {
        std::vector<double> peaks;
        for (int i = 0; i < 60; ++i)
            if (std::find (missing.begin(), missing.end(), i) == missing.end())
                peaks.push_back (beats[(size_t) i]);
        const auto a = logitsWithPeaks (31.0, peaks);
        return findSpotsNoDrums (beats, a, pickPeaks (a), 4);
    };

    // The spot reaches from 20 - 8 = 12 to 28 + 8 = 36, a margin of two bars because the group
    // holds more than one beat.
    auto spots = spotsWithout ({ 20, 28 });
    ASSERT_EQ (spots.size(), 1u) << "8 beats apart: one group, two bars either side";
    EXPECT_EQ (spots[0].start, beats[12]);
    EXPECT_EQ (spots[0].end, beats[36]);
    EXPECT_EQ (spots[0].doubtfulBeats, 2);
    EXPECT_TRUE (spots[0].offModel);

    // The spots are 20 - 4 to 20 + 4 and 29 - 4 to 29 + 4. They end at 24 and start at 25, next to
    // each other but sharing no beat, so they stay apart.
    spots = spotsWithout ({ 20, 29 });
    ASSERT_EQ (spots.size(), 2u) << "9 apart: two groups of one, a bar either side, not touching";
    EXPECT_EQ (spots[0].start, beats[16]);
    EXPECT_EQ (spots[0].end, beats[24]);
    EXPECT_EQ (spots[1].start, beats[25]);
    EXPECT_EQ (spots[1].end, beats[33]);

    // Beats 2 and 4 give 0 to 12, cut off at the first beat, and 13 and 15 give 5 to 23; they
    // overlap and become one spot with four doubtful beats. Beat 58 alone gives 54 to 62, cut off
    // at the last beat, 59.
    spots = spotsWithout ({ 2, 4, 13, 15, 58 });
    ASSERT_EQ (spots.size(), 2u) << "groups 9 apart whose spots touch join";
    EXPECT_EQ (spots[0].start, beats[0]);
    EXPECT_EQ (spots[0].end, beats[23]);
    EXPECT_EQ (spots[0].doubtfulBeats, 4);
    EXPECT_EQ (spots[1].start, beats[54]);
    EXPECT_EQ (spots[1].end, beats[59]);

    // 1600 frames are 32 s, enough to cover the last beat at 29.5 s, so the doubt comes from the
    // low logits and the lack of peaks.
    const auto all = findSpotsNoDrums (beats, std::vector<float> (1600, -2.0f), {}, 4);
    ASSERT_EQ (all.size(), 1u) << "no sure peak at all: one spot over the whole grid";
    EXPECT_EQ (all[0].start, beats.front());
    EXPECT_EQ (all[0].end, beats.back());
    EXPECT_EQ (all[0].doubtfulBeats, 60);
}
