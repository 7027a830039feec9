// Reading a file, resampling, the log-mel spectrogram and the chunked beat model.

#include "analysis/AnalyseFile.h"
#include "analysis/BeatModel.h"
#include "analysis/Resampler.h"
#include "analysis/Spectrogram.h"
#include "support/AudioFixtures.h"
#include "support/DecodeWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace tk;
using tk::testing::ScratchFolder;

namespace
{
// Loads each test model once and keeps it for the whole run, as several tests share one.
// operator[] makes an empty slot for a new name, which is filled here. The returned reference
// stays valid when more models are added, because the map holds pointers. A model that failed to
// load is kept as well, so tests check isLoaded() where it matters.
const BeatModel& testModel (const char* name)
{
    static std::map<std::string, std::unique_ptr<BeatModel>> models;
    auto& m = models[name];
    if (m == nullptr)
        m = std::make_unique<BeatModel> (std::string (TIKLO_TEST_MODELS) + "/" + name + ".onnx");
    return *m;
}

const BeatModel& loudnessModel() { return testModel ("loudness"); }

// Runs the whole analysis with the loudness test model instead of the shipped one. An empty
// progress function means that nothing asks for a stop.
Analysis analyse (const juce::File& file, const AnalysisProgress& progress = {})
{
    return analyseFile (file.getFullPathName(), progress, loudnessModel());
}

std::vector<float> spectrogramOf (const std::vector<float>& x, int& frames)
{
    return logMelSpectrogram (x.data(), (int) x.size(), frames);
}
} // namespace

// --- Resampler -------------------------------------------------------------------------------

TEST (Resampler, OutputLengthsFollowTheRatio)
{
    // The expected sizes count the outputs that lie no later than the last input sample. For 8000
    // samples from 8000 to 22050 Hz that sample lies at 7999 * 22050 / 8000 = 22047.24, so outputs
    // 0 to 22047 fit: 22048, not 22050. A single sample gives one output at either ratio, and no
    // input gives none.
    struct Case { int n; double from, to; size_t expected; };
    for (auto c : { Case { 44100, 44100, 22050, 22050 }, Case { 8000, 8000, 22050, 22048 },
                    Case { 1, 48000, 22050, 1 }, Case { 1, 8000, 22050, 1 }, Case { 0, 44100, 22050, 0 } })
    {
        // At least one sample is allocated so that the pointer is usable even where the count
        // passed is 0.
        std::vector<float> x ((size_t) std::max (c.n, 1), 0.25f);
        EXPECT_EQ (resample (x.data(), c.n, c.from, c.to).size(), c.expected) << c.n << " at " << c.from;
    }
}

TEST (Resampler, EqualRatesCopySampleForSample)
{
    const auto x = tk::testing::sine (123.0, 0.5, 22050.0);
    // Rates that differ by 1e-10 count as equal, and the result is compared exactly, so not even a
    // rounding error from a filter is allowed.
    EXPECT_EQ (resample (x.data(), (int) x.size(), 22050.0, 22050.0 + 1e-10), x);
}

TEST (Resampler, KeepsLevelInsideAndLosesTapsAtTheEnds)
{
    std::vector<float> dc (44100, 1.0f);
    // Away from the ends a constant keeps its level, so the taps add up to 1. For symmetric taps
    // the first output gets the centre tap c and one side, (1 + c) / 2, which is above one half:
    // 0.735 belongs to a centre tap of about 0.47. The loop starts 100 outputs in to stay clear of
    // this loss.
    const auto y = resample (dc.data(), (int) dc.size(), 44100.0, 22050.0);
    for (size_t i = 100; i < y.size() - 100; i += 997)
        EXPECT_NEAR (y[i], 1.0f, 2e-3f);
    // The ends see only the taps inside the input: the first output sees half of them.
    EXPECT_NEAR (y.front(), 0.735f, 0.01f);
    // The last output lies one input sample before the end, so it too lacks most of the taps on
    // one side.
    EXPECT_GT (std::abs (y.back() - 1.0f), 0.02f);
}

TEST (Resampler, PassesATonePutsNothingAboveTheNewNyquist)
{
    // Leaves out 1000 samples at both ends, where the missing taps change the level. The sizes are
    // unsigned, so the input needs more than 2000 samples.
    auto rms = [] (const std::vector<float>& v)
    {
        double s = 0;
        for (size_t i = 1000; i < v.size() - 1000; ++i)
            s += v[i] * v[i];
        return std::sqrt (s / (double) (v.size() - 2000));
    };
    const auto pass = tk::testing::sine (1000.0, 1.0, 44100.0);
    // 15 kHz lies above the new limit of 11025 Hz. Without the filter it would fold down to 22050
    // - 15000 = 7050 Hz at full level; at most 1 % of its level, -40 dB, may remain.
    const auto stop = tk::testing::sine (15000.0, 1.0, 44100.0);
    EXPECT_NEAR (rms (resample (pass.data(), (int) pass.size(), 44100.0, 22050.0)), rms (pass), 0.01 * rms (pass));
    EXPECT_LT (rms (resample (stop.data(), (int) stop.size(), 44100.0, 22050.0)), 0.01 * rms (stop));
}

TEST (Resampler, BesselSeries)
{
    EXPECT_DOUBLE_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (1.0), 1.2660658777520082, 1e-12);
    // The tolerance is wider than at 1.0 because the value is: 1e-8 of 427 is still a relative
    // error of about 2e-11.
    EXPECT_NEAR (besselI0 (8.0), 427.56411572180474, 1e-8);
}

// --- Spectrogram -----------------------------------------------------------------------------

TEST (Spectrogram, FrameCounts)
{
    // The count is n / 441 + 1, rounded down: 88200 / 441 + 1 = 201, and 440 samples stay at one
    // frame where 441 give two. Even an empty input has one frame. At 22050 Hz this makes 50
    // frames a second, the rate the beat activations share.
    for (auto [n, frames] : { std::pair { 88200, 201 }, { 441, 2 }, { 440, 1 }, { 1, 1 }, { 0, 1 } })
    {
        std::vector<float> x ((size_t) std::max (n, 1), 0.1f);
        int count = -1;
        const auto s = logMelSpectrogram (x.data(), n, count);
        EXPECT_EQ (count, frames) << n;
        EXPECT_EQ (s.size(), (size_t) frames * 128) << n;
    }
}

TEST (Spectrogram, SilenceAndConstantOffsetGiveZero)
{
    int frames = 0;
    for (float level : { 0.0f, 0.5f })
    {
        // One second has 51 frames, and frames 10 to 40 are checked. The window spreads a constant
        // over bins 0 and 1, which belong to no mel band (FilterbankShape checks that), so an
        // offset in a recording reads as silence.
        std::vector<float> x (22050, level);
        const auto s = spectrogramOf (x, frames);
        // A constant only reaches bins 0 and 1 (and window leakage far below float noise at the top).
        EXPECT_LT (*std::max_element (s.begin() + 10 * 128, s.end() - 10 * 128), 2e-3f) << level;
    }
}

TEST (Spectrogram, FirstFrameMirrorsAroundSampleZero)
{
    // A signal and its copy with the first 512 samples replaced by anything: the first frame of a
    // signal sees samples 1..512 mirrored, so a burst early in the file shows up on both sides.
    auto x = tk::testing::sine (2000.0, 1.0, 22050.0);
    auto y = x;
    // Sample 0 stays in place. The comparison below takes the first 128 values, which are the
    // bands of frame 0.
    std::reverse (y.begin() + 1, y.begin() + 513);          // changes only what frame 0 reads
    int frames = 0;
    const auto sx = spectrogramOf (x, frames), sy = spectrogramOf (y, frames);
    double diff = 0;
    for (int m = 0; m < 128; ++m)
        diff += std::abs (sx[(size_t) m] - sy[(size_t) m]);
    EXPECT_GT (diff, 0.0);   // the mirror really reads samples 1..512

    std::vector<float> z (22050, 0.0f);
    // Frame 0 spans samples -512 to 511, so the impulse stands at position 612 of the window and
    // its mirror image at 412.
    z[100] = 1.0f;
    const auto sz = spectrogramOf (z, frames);
    // An impulse at sample 100 lies inside frame 0 directly and through its mirror image at -100.
    EXPECT_GT (std::accumulate (sz.begin(), sz.begin() + 128, 0.0f), 0.0f);
}

TEST (Spectrogram, ToneLandsInItsBand)
{
    int frames = 0;
    const auto s = spectrogramOf (tk::testing::sine (1000.0, 1.0, 22050.0), frames);
    // Frame 25 is centred on sample 25 * 441 = 11025, the middle of the second, far from the
    // mirrored ends.
    const float* row = s.data() + 25 * 128;
    const auto loudest = std::max_element (row, row + 128) - row;
    // 1 kHz lies at about a quarter of the Slaney mel range from 30 Hz to 11 kHz.
    const float* bank = melFilterbank();
    // Bins are 11025 / 512 = 21.5 Hz apart, so 1 kHz falls at 46.4 and rounds to bin 46. The
    // loudest band must have some weight in that bin, which ties the spectrogram's band order to
    // the filterbank's.
    const int bin = (int) std::lround (1000.0 * 512 / 11025.0);
    EXPECT_GT (bank[bin * 128 + loudest], 0.0f);
    // Values are log1p (1000 * mel), so 3 stands for a mel magnitude of about 0.019.
    EXPECT_GT (row[loudest], 3.0f);
}

TEST (Spectrogram, MatchesADirectTransform)
{
    // Noise through the spectrogram and through a plain DFT of the same windowed frames.
    juce::Random random (3);
    // The seed is fixed, so the same noise is compared on each run.
    std::vector<float> x (22050);
    for (auto& v : x)
        v = random.nextFloat() - 0.5f;
    int frames = 0;
    const auto s = spectrogramOf (x, frames);
    const float* bank = melFilterbank();

    // Frame 0 starts at sample -512 and needs the mirror; frame 7 starts at 2575 and frame 40 ends
    // at 18151, both inside the 22050 samples. Three frames are enough, as the direct sum is slow:
    // 513 bins times 1024 samples for each.
    for (int j : { 0, 7, 40 })
    {
        std::vector<double> mel (128, 0.0);
        for (int b = 0; b < 513; ++b)
        {
            double re = 0, im = 0;
            for (int k = 0; k < 1024; ++k)
            {
                // Frame j is centred on sample 441 * j. Positions outside the signal are mirrored
                // without repeating the end sample: -1 reads sample 1, and 22050 would read 22048.
                // The loop folds again if one reflection still lands outside.
                long p = 441L * j - 512 + k;
                while (p < 0 || p >= (long) x.size())
                    p = p < 0 ? -p : 2L * (long) x.size() - 2 - p;
                // The periodic form of the Hann window, divided by 1024 and not 1023: it is 0 at k
                // = 0 and 1 at k = 512.
                const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * k / 1024.0);
                const double v = x[(size_t) p] * w;
                re += v * std::cos (2.0 * std::numbers::pi * b * k / 1024.0);
                im -= v * std::sin (2.0 * std::numbers::pi * b * k / 1024.0);
            }
            // 32 is the square root of the 1024 samples in a frame. The bands add up magnitudes,
            // not powers, so squaring here would no longer match.
            const double mag = std::sqrt (re * re + im * im) / 32.0;
            for (int m = 0; m < 128; ++m)
                mel[(size_t) m] += mag * bank[b * 128 + m];
        }
        // log1p keeps a silent band at exactly 0 and squeezes loud ones; the model's input depends
        // on this scale.
        for (int m = 0; m < 128; ++m)
            EXPECT_NEAR (s[(size_t) (j * 128 + m)], std::log1p (1000.0 * mel[(size_t) m]), 1e-3) << "frame " << j << " band " << m;
    }
}

TEST (Spectrogram, FilterbankShape)
{
    // The table holds 513 bins of 128 bands, with a bin's weights side by side, so the weight of
    // band m in bin b is at b * 128 + m.
    const float* bank = melFilterbank();
    std::vector<float> bandTotals (128, 0.0f);
    for (int b = 0; b < 513; ++b)
    {
        int bands = 0;
        for (int m = 0; m < 128; ++m)
        {
            const float w = bank[b * 128 + m];
            EXPECT_GE (w, 0.0f);
            EXPECT_LE (w, 1.0f);
            bands += w > 0.0f ? 1 : 0;
            bandTotals[(size_t) m] += w;
        }
        // The bands run from 30 Hz to 11 kHz. Bin 1 at 21.5 Hz lies below them and bin 511 at
        // about 11003 Hz above, while bins 2 and 510 are the first and last inside. There each bin
        // lies in one band or in the overlap of two neighbours, with no gaps.
        if (b < 2 || b > 510)
        {
            EXPECT_EQ (bands, 0) << "bin " << b;
        }
        else
        {
            EXPECT_TRUE (bands >= 1 && bands <= 2) << "bin " << b << " in " << bands << " bands";
        }
    }
    // The lowest bands are narrow compared with the 21.5 Hz between bins; a band that fell between
    // two bins would be silent for any input.
    for (int m = 0; m < 128; ++m)
        EXPECT_GT (bandTotals[(size_t) m], 0.0f) << "band " << m;
}

// --- Beat model ------------------------------------------------------------------------------

TEST (BeatModel, ChunkStarts)
{
    // A chunk holds at most 1500 frames, and 6 at each edge are not used, which leaves 1488.
    // Chunks start at -6 and move on by 1488, but the last one is pulled back to end 6 frames
    // after the input: 1489 + 6 - 1500 = -5, and 3000 + 6 - 1500 = 1506 in place of 2970.
    EXPECT_EQ (modelChunkStarts (201), (std::vector<int> { -6 }));
    EXPECT_EQ (modelChunkStarts (1488), (std::vector<int> { -6 }));
    EXPECT_EQ (modelChunkStarts (1489), (std::vector<int> { -6, -5 }));
    EXPECT_EQ (modelChunkStarts (3000), (std::vector<int> { -6, 1482, 1506 }));
    EXPECT_EQ (modelChunkStarts (1), (std::vector<int> { -6 }));
    EXPECT_TRUE (modelChunkStarts (0).empty());
}

TEST (BeatModel, EveryFrameComesFromTheEarliestChunkThatHoldsIt)
{
    const auto& model = testModel ("frame_index");
    ASSERT_TRUE (model.isLoaded()) << model.errorText();

    // beat = index inside the chunk, downbeat = chunk length, so each frame names its chunk.
    struct Case { int frames; std::vector<std::pair<int, int>> chunkOf; int length; };
    // Each pair is the first frame taken from a chunk and that chunk's start. With 3000 frames the
    // chunk at 1482 gives frames 1488 to 2975; the one at 1506 overlaps most of them but supplies
    // only the rest. A short input is padded by 6 frames on both sides: 201 + 12 = 213 and 1 + 12
    // = 13.
    for (const auto& c : { Case { 201, { { 0, -6 } }, 213 },
                           Case { 1, { { 0, -6 } }, 13 },
                           Case { 1489, { { 0, -6 }, { 1488, -5 } }, 1500 },
                           Case { 3000, { { 0, -6 }, { 1488, 1482 }, { 2976, 1506 } }, 1500 } })
    {
        std::vector<float> spect ((size_t) c.frames * 128, 0.0f);
        const auto [beat, downbeat] = runModelOnSpectrogram (model, spect, c.frames, {});
        ASSERT_EQ ((int) beat.size(), c.frames);
        for (int j = 0; j < c.frames; ++j)
        {
            // Takes the last pair whose first frame is not after j, so the pairs must be in
            // ascending order.
            int start = c.chunkOf[0].second;
            for (auto [from, s] : c.chunkOf)
                if (j >= from)
                    start = s;
            // Frame 1488 must read 6, its place in the chunk at 1482; the chunk at -6 would have
            // given 1494, inside its unused edge.
            ASSERT_EQ (beat[(size_t) j], (float) (j - start)) << "frame " << j << " of " << c.frames;
            if (c.frames <= 1500)
            {
                ASSERT_EQ (downbeat[(size_t) j], (float) c.length) << "frame " << j;
            }
        }
    }
}

TEST (BeatModel, StoppingAfterTheFirstChunkGivesNothing)
{
    const auto& model = testModel ("frame_index");
    std::vector<float> spect (3000 * 128, 0.0f);
    int calls = 0;
    // The function says stop on its first call. 3000 frames need three chunks, so one call shows
    // that the others were not started, and the frames already done are thrown away instead of
    // returned as a partial result.
    const auto result = runModelOnSpectrogram (model, spect, 3000, [&] (double) { return ++calls < 1; });
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (result.first.empty() && result.second.empty());
}

TEST (BeatModel, WrongOutputSizeIsAnErrorNotAnOverrun)
{
    const auto& model = testModel ("short_output");
    ASSERT_TRUE (model.isLoaded()) << model.errorText();
    std::vector<float> spect (300 * 128, 0.0f);
    EXPECT_THROW (runModelOnSpectrogram (model, spect, 300, {}), std::exception);
}

TEST (BeatModel, MissingFileKeepsTheRuntimesMessage)
{
    // The constructor doesn't throw for a missing file; it keeps the failure as text, which
    // analyseFile can then put into its own message.
    BeatModel model ("/nonexistent/beat_this_final0.onnx");
    EXPECT_FALSE (model.isLoaded());
    EXPECT_FALSE (model.errorText().empty());
}

// --- Reading a file --------------------------------------------------------------------------

TEST (AnalyseFile, BadFilesGiveTheirTexts)
{
    ScratchFolder scratch;
    const auto empty = scratch.file ("empty.wav");
    empty.create();
    const auto text = scratch.file ("notes.mp3");
    text.replaceWithText ("this is not audio at all, just words in a file named like an mp3\n");
    const auto slowRate = scratch.file ("slow.wav");
    // Ten seconds long, but its rate is just under 8000 Hz, and it gets the text for short files.
    // The long file below is at 8000 Hz and is judged by its length.
    tk::testing::writeMono (slowRate, std::vector<float> (7999 * 10, 0.1f), 7999.0);
    const auto tooShort = scratch.file ("short.wav");
    // One sample under 4 * 44100 = 176400. ExactLimitsPassAndTheMixIsSafe covers the other side of
    // the limit.
    tk::testing::writeMono (tooShort, std::vector<float> (176399, 0.1f), 44100.0);
    const auto tooLong = scratch.file ("long.wav");
    // One sample over 1800 seconds.
    tk::testing::writeMono (tooLong, std::vector<float> (8000 * 1800 + 1, 0.0f), 8000.0, 8);

    // A WAV cut off in the middle of its data: read for the 3 s it holds.
    const auto truncated = scratch.file ("truncated.wav");
    tk::testing::writeMono (truncated, std::vector<float> (44100 * 6, 0.1f), 44100.0);
    {
        juce::MemoryBlock bytes;
        truncated.loadFileAsData (bytes);
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    }

    // Headers that claim a rate no audio file has (refused before decoding), or a length that the
    // file doesn't hold (read for the 32 frames it does).
    auto lyingWav = [&] (const char* name, uint32_t rate, uint32_t dataBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4); out.writeInt (36 + 64); out.write ("WAVE", 4);
        out.write ("fmt ", 4); out.writeInt (16); out.writeShort (1); out.writeShort (1);
        out.writeInt ((int) rate); out.writeInt ((int) (rate * 2)); out.writeShort (2); out.writeShort (16);
        out.write ("data", 4); out.writeInt ((int) dataBytes);
        for (int i = 0; i < 32; ++i) out.writeShort ((short) (i * 100));
        auto f = scratch.file (name);
        f.replaceWithData (out.getData(), out.getDataSize());
        return f;
    };
    const auto hugeRate = lyingWav ("hugerate.wav", 0x7fffffff, 64);
    // By its header this would last more than six hours, so a length check on the header alone
    // would give the text for long files.
    const auto hugeLength = lyingWav ("hugelength.wav", 44100, 0x7ffffff0);
    // Claims ten seconds, a length within both limits, so only counting the frames really read can
    // find it too short.
    const auto modestLie = lyingWav ("modestlie.wav", 44100, 44100 * 2 * 10);

    // The texts are compared whole, so a change of wording in the analysis has to be made here as
    // well.
    const juce::String emptyText = "This file is empty on this computer (0 bytes). If it's in Dropbox it's probably online-only: right-click it in Finder > Make available offline, then drop it in again.";
    const juce::String cantRead = "Tiklo can't read this file.";
    const juce::String shortText = "This file is too short to find a beat in (under 4 seconds).";
    const juce::String longText = "This file is longer than 30 minutes: give Tiklo one track at a time.";

    const std::vector<std::pair<juce::File, juce::String>> cases {
        { empty, emptyText }, { scratch.file ("missing.wav"), cantRead }, { text, cantRead },
        { slowRate, shortText }, { tooShort, shortText }, { tooLong, longText },
        { truncated, shortText }, { hugeRate, cantRead }, { hugeLength, shortText }, { modestLie, shortText },
    };
    for (const auto& [file, expected] : cases)
    {
        // Even a refused file comes back with its path, so a caller can tell which file the error
        // belongs to, and it carries no samples.
        const auto a = analyse (file);
        EXPECT_EQ (a.error, expected) << file.getFileName();
        EXPECT_EQ (a.path, file.getFullPathName());
        EXPECT_TRUE (a.samples.empty()) << file.getFileName();
    }
}

TEST (AnalyseFile, ReadsEveryFormatAndMarksWhatLiveCannotRead)
{
    ScratchFolder scratch;
    const auto clicks = tk::testing::clickTrack (tk::testing::steadyBeats (120.0, 0.5, 8.0), 8.0, 44100.0);

    struct Case { const char* name; bool needsCopy; };
    // The upper-case ending checks that the format is found whatever the case of the name.
    std::vector<Case> cases { { "a.wav", false }, { "b.AIFF", false }, { "c.aif", false },
                              { "d.flac", false }, { "e.ogg", true } };
    for (auto& c : cases)
        ASSERT_TRUE (tk::testing::writeAudioFile (scratch.file (c.name), { clicks, clicks }, 44100.0)) << c.name;

    // MP3 through sox, when its MP3 encoder is there.
    juce::ChildProcess sox;
    const auto mp3 = scratch.file ("f.mp3");
    // sox is a separate program that must be installed. If it is missing or can't write MP3 the
    // test is marked as failed, but the other formats are still checked.
    if (sox.start (juce::StringArray { "sox", scratch.file ("a.wav").getFullPathName(), mp3.getFullPathName() })
        && sox.waitForProcessToFinish (30000) && mp3.existsAsFile())
        cases.push_back ({ "f.mp3", true });
    else
        ADD_FAILURE() << "sox could not write an MP3 file";

    for (const auto& c : cases)
    {
        const auto a = analyse (scratch.file (c.name));
        // The clicks are there to test reading, so finding no beat in them is accepted; any other
        // error is not.
        EXPECT_TRUE (a.error.isEmpty() || a.error == "Tiklo didn't find a beat in this file.") << c.name << ": " << a.error;
        EXPECT_EQ (a.sampleRate, 44100.0) << c.name;
        EXPECT_EQ (a.numChannels, 2) << c.name;
        // 3000 samples are 68 ms, room for the padding that a lossy format such as MP3 may add at
        // the ends.
        EXPECT_NEAR ((double) a.lengthInSamples, 8.0 * 44100.0, 3000.0) << c.name;
        EXPECT_EQ (a.needsWavCopy, c.needsCopy) << c.name;
        EXPECT_EQ (a.beatActivation.size(), a.downbeatActivation.size());
        // Fifty frames a second: 8 s give about 400, give or take 3.
        EXPECT_NEAR ((double) a.beatActivation.size(), a.lengthInSamples / 44100.0 * 50.0, 3.0) << c.name;
        // The loudness test model fires on the clicks and nowhere else.
        int firing = 0;
        for (float v : a.beatActivation)
            firing += v > 0.0f ? 1 : 0;
        // There are about 15 clicks in the file, and firing in more than a quarter of the 400 or
        // so frames would mean that the model hears something between them.
        EXPECT_GT (firing, 10) << c.name;
        EXPECT_LT (firing, (int) a.beatActivation.size() / 4) << c.name;
    }
}

TEST (AnalyseFile, ExactLimitsPassAndTheMixIsSafe)
{
    ScratchFolder scratch;
    // Exactly 4 seconds, stereo with opposite out-of-range values and a NaN: the mix is clamped to 0.
    std::vector<float> left (176400, 20.0f), right (176400, -20.0f);
    left[1000] = std::numeric_limits<float>::quiet_NaN();
    right[2000] = std::numeric_limits<float>::infinity();
    const auto file = scratch.file ("edge.wav");
    // A 32-bit file can hold values beyond full scale, NaN and infinity; with 16 bits they would
    // be lost before the reader sees them.
    ASSERT_TRUE (tk::testing::writeAudioFile (file, { left, right }, 44100.0, 32));

    const auto a = analyse (file);
    // Only the length limit is tested. A constant has no beat, so another error may well be set.
    EXPECT_NE (a.error, "This file is too short to find a beat in (under 4 seconds).");
    ASSERT_EQ (a.samples.size(), 176400u);
    for (size_t i : { (size_t) 0, (size_t) 999, (size_t) 5000 })
        EXPECT_EQ (a.samples[i], 0.0f);
    EXPECT_EQ (a.samples[1000], -4.0f);   // NaN counts as 0, the other side is clamped to -8
    EXPECT_EQ (a.samples[2000], 4.0f);    // infinity counts as 0
}

TEST (AnalyseFile, StagesAndCancelling)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("clicks.wav");
    tk::testing::writeMono (file, tk::testing::clickTrack (tk::testing::steadyBeats (100.0, 0.3, 10.0), 10.0, 44100.0), 44100.0);

    juce::StringArray stages;
    double last = -1.0;
    bool ascending = true;
    // Progress must not go backwards, also across a change of stage. Each stage is noted when it
    // first appears, so the list shows their order however often each one reports.
    const auto done = analyse (file, [&] (double p, const juce::String& stage)
    {
        ascending = ascending && p >= last;
        last = p;
        stages.addIfNotAlreadyThere (stage);
        return true;
    });
    EXPECT_TRUE (ascending);
    EXPECT_EQ (stages, (juce::StringArray { "Reading", "Listening for the beat", "Finding the 1", "Done" }));
    EXPECT_EQ (last, 1.0);
    EXPECT_TRUE (done.error.isEmpty()) << done.error;

    // Stopped once the audio is read in part (the second block), or later: the facts are known.
    for (const juce::String stopAt : { "Reading", "Listening for the beat", "Finding the 1" })
    {
        // Goes on until the named stage reports. For Reading the call at 0.0 is let through, so
        // the stop comes on a later call, when the sample rate is already known.
        const auto a = analyse (file, [&] (double p, const juce::String& stage) { return stage != stopAt || (stage == "Reading" && p == 0.0); });
        EXPECT_EQ (a.error, "Cancelled") << stopAt;
        EXPECT_EQ (a.sampleRate, 44100.0);
    }
}

TEST (AnalyseFile, AStopWhileTheFileDecodesEndsTheDecode)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("clicks.wav");
    tk::testing::writeMono (file, tk::testing::clickTrack (tk::testing::steadyBeats (100.0, 0.3, 10.0), 10.0, 44100.0), 44100.0);

    // The decode never ends by itself: only the stop can end it.
    const tk::testing::HeldDecodes held;
    int asked = 0;
    std::shared_ptr<const DecodedAudio> decoded;
    // With the decode held there is no progress to report, so each question comes at 0.0 in the
    // first stage. Two are answered with go on and the third with stop; the count of 3 below shows
    // that nothing is asked after that.
    const auto a = analyseFile (file.getFullPathName(), [&] (double p, const juce::String& stage)
    {
        EXPECT_EQ (p, 0.0);
        EXPECT_EQ (stage, "Reading");
        return ++asked < 3;
    }, loudnessModel(), decoded);
    EXPECT_EQ (a.error, "Cancelled");
    EXPECT_EQ (a.path, file.getFullPathName());
    EXPECT_EQ (asked, 3);
    EXPECT_EQ (decoded, nullptr);
}

TEST (AnalyseFile, HandsOutTheAudioItDecodedOnce)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("clicks.wav");
    tk::testing::writeMono (file, tk::testing::clickTrack (tk::testing::steadyBeats (100.0, 0.3, 10.0), 10.0, 44100.0), 44100.0);
    const auto notAudio = scratch.file ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("this is not audio"));

    // Counts the decodes from here on, so it is made before the first analysis.
    const tk::testing::CountedDecodes decodes;
    std::shared_ptr<const DecodedAudio> decoded;
    const auto a = analyseFile (file.getFullPathName(), {}, loudnessModel(), decoded);
    ASSERT_TRUE (a.error.isEmpty()) << a.error;
    ASSERT_NE (decoded, nullptr);
    EXPECT_EQ (decoded->lengthInSamples, a.lengthInSamples);
    // The test's own pointer keeps the audio alive; opening the same path must return that very
    // object, and the count stays at 1.
    EXPECT_EQ (openDecodedAudio (file.getFullPathName()).audio, decoded) << "held, so found again without a decode";
    EXPECT_EQ (decodes.count(), 1);

    // decoded still holds the first file's audio when it is passed in. A refused file must clear
    // it, or the caller would take the old audio for the new file's. The failed attempt counts as
    // a decode too, hence 2.
    const auto refused = analyseFile (notAudio.getFullPathName(), {}, loudnessModel(), decoded);
    EXPECT_EQ (refused.error, "Tiklo can't read this file.");
    EXPECT_EQ (decoded, nullptr);
    EXPECT_EQ (decodes.count(), 2);
}

TEST (AnalyseFile, ModelFailuresAreNotCancels)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("clicks.wav");
    tk::testing::writeMono (file, tk::testing::clickTrack ({ 1.0, 2.0, 3.0 }, 6.0, 22050.0), 22050.0);

    // The model throws on its wrong output size, as WrongOutputSizeIsAnErrorNotAnOverrun shows;
    // analyseFile has to turn that into an error text and not let the exception out or report a
    // cancel.
    const auto broken = analyseFile (file.getFullPathName(), [] (double, const juce::String&) { return true; },
                                     testModel ("short_output"));
    EXPECT_FALSE (broken.error.isEmpty());
    EXPECT_NE (broken.error, "Cancelled");

    BeatModel missing ("/nonexistent/model.onnx");
    const auto unloaded = analyseFile (file.getFullPathName(), {}, missing);
    EXPECT_TRUE (unloaded.error.startsWith ("Tiklo's beat model didn't load: ")) << unloaded.error;
    // The text must go on after the prefix, so that the reason the model gave reaches the user.
    EXPECT_GT (unloaded.error.length(), juce::String ("Tiklo's beat model didn't load: ").length());
}

TEST (Loudness, PercentileOfWindowLevels)
{
    const double rate = 1000.0;   // 0.4 s windows of 400 samples
    std::vector<float> equal (4000, 0.5f);
    // A constant 0.5 has a mean square of 0.25, which is -6.02 dB in each window, so the
    // percentile makes no difference here.
    EXPECT_NEAR (measureLoudness (equal, rate), 10.0 * std::log10 (0.25), 1e-4);
    // One sample short of a full window: there is nothing to measure, and -100 is the answer.
    EXPECT_EQ (measureLoudness (std::vector<float> (399, 0.5f), rate), -100.0f);

    // Levels of 10 windows rising 0 .. 9 dB steps: the 80th percentile lies at 7.2 of 9.
    std::vector<float> rising;
    // Each window has one constant level, from -20 dB for the first to -11 dB for the last.
    for (int w = 0; w < 10; ++w)
        rising.insert (rising.end(), 400, (float) std::pow (10.0, (w - 20) / 20.0));
    // The percentile is interpolated: 0.8 * (10 - 1) = 7.2 lies between the windows at -13 and -12
    // dB and gives -12.8 dB. This holds only for windows that follow each other without overlap;
    // shifted ones would mix two levels.
    EXPECT_NEAR (measureLoudness (rising, rate), -20.0 + 7.2, 1e-3);
}
