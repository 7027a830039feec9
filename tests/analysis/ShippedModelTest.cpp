// The shipped beat model on small generated clips: its beats come out where the clips put them,
// it stays quiet on silence, and the training front-end computes what the program computes.

#include "analysis/BeatModel.h"
#include "analysis/Spectrogram.h"
#include "bench/BeatScores.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace tk;

namespace
{
constexpr double rate = 22050.0;

// A failed load does not stop the static from being built; it shows up through isLoaded() and
// errorText(), which is why the tests assert isLoaded() before they run the model.
const BeatModel& shippedModel()
{
    // Built on the first call and kept for the whole run, so the tests here share one loaded model
    // instead of reading the file again for each clip.
    static BeatModel model (juce::File (TIKLO_SOURCE_DIR).getChildFile ("resources/model").getChildFile (modelFileName)
                                .getFullPathName().toStdString());
    return model;
}

// Peaks of logits above 0 that are the largest within 3 frames, as the analysis picks them.
std::vector<double> peakTimes (const std::vector<float>& v)
{
    std::vector<double> out;
    for (int i = 0; i < (int) v.size(); ++i)
    {
        bool isMax = v[(size_t) i] > 0.0f;
        // Equal values pass, so every frame of a flat top counts as a maximum here; the window is
        // cut at both ends of the curve, so the first and last frames can be peaks too.
        for (int k = std::max (0, i - 3); isMax && k <= std::min ((int) v.size() - 1, i + 3); ++k)
            isMax = v[(size_t) k] <= v[(size_t) i];
        // The spacing thins out flat tops: equal frames 10 and 11 give 0.20 s and 0.22 s, and the
        // second is dropped because it comes only 0.02 s after the first. Dividing by 50 turns
        // frames of 20 ms into seconds.
        if (isMax && (out.empty() || i / 50.0 - out.back() >= 0.04))
            out.push_back (i / 50.0);
    }
    return out;
}

// A drum groove: kick on the 1 and the 3, snare on 2 and 4, noise hats on the eighths.
std::vector<float> drumGroove (double bpm, double seconds, int beatsPerBar, std::vector<double>& beats,
                               std::vector<double>& downbeats)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    // A fixed seed makes the noise, and with it the clip and its score, the same on each run.
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // Mixes one drum hit into the clip at time t: kind 0 is the kick, 1 the snare, any other value
    // the hat. Samples are added, so a hat can sit on top of a kick, and whatever would run past
    // the end of the clip is dropped.
    auto hit = [&] (double t, int kind)
    {
        const auto start = (size_t) std::llround (t * rate);
        const int length = (int) (0.25 * rate);
        for (int i = 0; i < length && start + (size_t) i < out.size(); ++i)
        {
            const double s = i / rate;
            float v = 0.0f;
            if (kind == 0)
                v = 0.9f * (float) (std::exp (-s * 18.0) * std::sin (2.0 * std::numbers::pi * (55.0 + 90.0 * std::exp (-s * 40.0)) * s));
            else if (kind == 1)
                v = 0.5f * (float) std::exp (-s * 25.0) * noise (random) + 0.3f * (float) (std::exp (-s * 30.0) * std::sin (2.0 * std::numbers::pi * 190.0 * s));
            else
                v = 0.12f * (float) std::exp (-s * 90.0) * noise (random);
            out[start + (size_t) i] += v;
        }
    };
    const double period = 60.0 / bpm;
    int k = 0;
    // The first beat falls at 0.5 s, not at 0, and the grid stops half a second before the end.
    // Times go into beats and downbeats as the hits are drawn, so the expected answer and the
    // audio cannot drift apart.
    for (double t = 0.5; t < seconds - 0.5; t += period, ++k)
    {
        beats.push_back (t);
        const int inBar = k % beatsPerBar;
        if (inBar == 0)
            downbeats.push_back (t);
        // In 4/4, positions 0 and 2 get the kick and 1 and 3 the snare; in 3/4 only position 0
        // gets the kick, and both other beats are snares.
        hit (t, inBar == 0 || (beatsPerBar == 4 && inBar == 2) ? 0 : 1);
        hit (t, 2);
        hit (t + period / 2, 2);
    }
    return out;
}
} // namespace

TEST (ShippedModel, LoadsFromTheSourceTree)
{
    EXPECT_TRUE (shippedModel().isLoaded()) << shippedModel().errorText();
}

TEST (ShippedModel, FindsTheBeatsOfGeneratedClips)
{
    ASSERT_TRUE (shippedModel().isLoaded()) << shippedModel().errorText();
    struct Row { const char* what; double bpm; int beatsPerBar; bool clicks; };
    // Clicks and drums, slow and fast, and one bar of three, so that a model that only follows one
    // kind of sound or one tempo range does not pass.
    const Row rows[] = {
        { "clicks at 120 BPM", 120.0, 4, true },
        { "clicks at 75 BPM", 75.0, 4, true },
        { "drums in 4/4 at 100 BPM", 100.0, 4, false },
        { "drums in 4/4 at 172 BPM", 172.0, 4, false },
        { "drums in 3/4 at 140 BPM", 140.0, 3, false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const double seconds = 40.0;
        std::vector<double> beats, downbeats;
        std::vector<float> audio;
        if (r.clicks)
        {
            beats = tk::testing::steadyBeats (r.bpm, 0.5, seconds);
            audio = tk::testing::clickTrack (beats, seconds, rate);
        }
        else
        {
            audio = drumGroove (r.bpm, seconds, r.beatsPerBar, beats, downbeats);
        }
        // Only the beat curve is scored below; the downbeat curve is left out of the verdict.
        const auto [beat, downbeat] = runBeatModel (shippedModel(), audio.data(), (int) audio.size(), rate, {});
        // One frame for each 441 samples, which is 20 ms at 22050 Hz, plus one: 40 s are 882000
        // samples and give 2001 frames. peakTimes relies on this rate of 50 frames per second.
        ASSERT_EQ (beat.size(), (size_t) (audio.size() / 441 + 1));
        // The first bars may settle in; score from the third second on.
        std::vector<double> expected, found;
        for (double t : beats)
            if (t >= 3.0)
                expected.push_back (t);
        // The cut lies 0.07 s earlier than for the expected beats, so a peak that comes slightly
        // ahead of a beat at 3.0 s is still there to be matched.
        for (double t : peakTimes (beat))
            if (t >= 2.93)
                found.push_back (t);
        EXPECT_GT (tk::bench::fMeasure (expected, found), 0.8);
    }
}

TEST (ShippedModel, StaysBelowZeroOnSilenceAndASteadyTone)
{
    ASSERT_TRUE (shippedModel().isLoaded()) << shippedModel().errorText();
    for (const auto& audio : { std::vector<float> ((size_t) (20 * rate), 0.0f), tk::testing::sine (440.0, 20.0, rate, 0.3f) })
    {
        const auto [beat, downbeat] = runBeatModel (shippedModel(), audio.data(), (int) audio.size(), rate, {});
        // A few stray peaks are tolerated: four in 20 s is far from a pulse, which would give 40
        // at 120 BPM.
        EXPECT_LE (peakTimes (beat).size(), 4u);
    }
}

TEST (ShippedModel, TrainingFrontEndMatchesTheProgram)
{
    tk::testing::ScratchFolder scratch;
    std::mt19937 random (11);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    auto audio = tk::testing::clickTrack (tk::testing::steadyBeats (128.0, 0.2, 6.0), 6.0, rate);
    const auto tone = tk::testing::sine (330.0, 6.0, rate, 0.2f);
    // Clicks, a held tone and noise together put energy into sharp attacks, a single band and the
    // whole spectrum, so a difference in any of them can show in the comparison.
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] += tone[i] + noise (random);

    const auto input = scratch.file ("in.f32"), output = scratch.file ("out.f32");
    // Bare 32-bit floats without a header. The script is given only the two paths, so the sample
    // rate is not passed along.
    ASSERT_TRUE (input.replaceWithData (audio.data(), audio.size() * sizeof (float)));
    const auto script = juce::File (TIKLO_SOURCE_DIR).getChildFile ("tools/model/frontend.py");
    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName(), input.getFullPathName(),
                                                   output.getFullPathName() }));
    ASSERT_TRUE (python.waitForProcessToFinish (60000));
    ASSERT_EQ (python.getExitCode(), 0u) << python.readAllProcessOutput();

    int frames = 0;
    const auto ours = logMelSpectrogram (audio.data(), (int) audio.size(), frames);
    juce::MemoryBlock theirs;
    ASSERT_TRUE (output.loadFileAsData (theirs));
    // The loop below reads as many floats from the script's output as our own spectrogram holds,
    // so the sizes have to match before it starts.
    ASSERT_EQ (theirs.getSize(), ours.size() * sizeof (float));
    const auto* values = static_cast<const float*> (theirs.getData());
    // The largest single difference decides, not the average, so one wrong band or frame is enough
    // to fail.
    float worst = 0.0f;
    for (size_t i = 0; i < ours.size(); ++i)
        worst = std::max (worst, std::abs (values[i] - ours[i]));
    EXPECT_LT (worst, 2e-3f);
}
