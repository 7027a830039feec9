#include "export/AudioExport.h"
#include "export/AudioExportDetail.h"
#include "export/Stretcher.h"
#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tk;
using namespace tk::testing;

namespace
{
    constexpr double rate = 44100.0;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;

    /** Export options that cut even a short file into pieces of a few seconds. */
    audioexport::detail::RenderOptions shortPieces (double seconds, int threads = 0)
    {
        audioexport::detail::RenderOptions options;
        options.pieceSeconds = seconds;
        options.threads = threads;
        return options;
    }

    /** A grid that wanders for the first beats, then runs dead straight at bpm. */
    std::vector<double> wanderThenStraight (double bpm, int wanderingBeats, int straightBeats)
    {
        std::vector<double> beats { 0.2 };
        for (int k = 0; k < wanderingBeats; ++k)
            beats.push_back (beats.back() + 60.0 / (bpm * (1.0 + 0.06 * std::sin (k * 0.9))));
        for (int k = 0; k < straightBeats; ++k)
            beats.push_back (beats.back() + 60.0 / bpm);
        return beats;
    }

    /** Writes seconds of seeded noise, quieter on the right, with a click on every beat; the
        number of samples written. */
    int64_t writeNoiseWithClicks (const juce::File& file, double seconds, int seed, const std::vector<double>& beats)
    {
        juce::Random noise (seed);
        std::vector<float> values ((size_t) (seconds * rate));
        for (auto& v : values)
            v = 0.2f * (noise.nextFloat() * 2.0f - 1.0f);
        const auto clicks = clicksAt (beats, rate);
        const auto written = writeAudioFile (file, rate, 2, (int64_t) values.size(),
                                             [&] (int c, int64_t i) { return values[(size_t) i] * (c == 0 ? 1.0f : 0.5f) + clicks (c, i); });
        return written ? (int64_t) values.size() : 0;
    }
}

TEST (StretchQuality, PitchIsKeptWhenTheTempoChanges)
{
    ScratchFolder scratch ("pitch");
    const auto source = scratch.folder.getChildFile ("sine.wav");
    ASSERT_TRUE (writeAudioFile (source, rate, 2, (int64_t) (12.0 * rate),
                                 [] (int, int64_t i) { return (float) (0.5 * std::sin (twoPi * 440.0 * (double) i / rate)); }));
    const auto analysis = analysisOf (source, steadyBeats (120.0, 0.0, 12.0), 120.0);

    // In one piece, and cut into pieces of 2 s whose joins fall inside the stretch measured.
    for (const double pieceSeconds : { 20.0, 2.0 })
    {
        for (const double bpm : { 100.0, 140.0 })
        {
            SCOPED_TRACE (std::to_string (bpm) + " BPM, pieces of " + std::to_string (pieceSeconds) + " s");
            const auto target = scratch.folder.getChildFile ("sine " + juce::String (bpm) + ".wav");
            const auto result = audioexport::detail::render (analysis, target, audioexport::Format::wav, bpm, {}, false, 0,
                                                             shortPieces (pieceSeconds));
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

            const auto audio = readAll (target);
            const int n = audio.getNumSamples();
            ASSERT_GT (n, (int) (8.0 * rate));
            EXPECT_EQ (joinsOf (analysis, bpm, 0.0, n, 2, rate, pieceSeconds).size(), pieceSeconds < 12.0 ? 5u : 0u);
            EXPECT_NEAR (measuredFrequency (audio, 0, n / 4, 3 * n / 4, rate), 440.0, 1.0);
            EXPECT_NEAR (measuredFrequency (audio, 1, n / 4, 3 * n / 4, rate), 440.0, 1.0);
            EXPECT_NEAR ((double) n, 12.0 * 120.0 / bpm * rate, 0.5 * rate);
        }
    }
}

TEST (StretchQuality, TwoExportsWithTheSameSettingsAreByteIdentical)
{
    ScratchFolder scratch ("identical");
    const auto source = scratch.folder.getChildFile ("mix.wav");
    const auto beats = wanderThenStraight (120.0, 8, 12);
    const auto length = writeNoiseWithClicks (source, 10.5, 7, beats);
    ASSERT_GT (length, 0);
    const auto analysis = analysisOf (source, beats, 120.0);

    // At the grid's own tempo the straight end gets a splice, so both stretchers take part.
    const audioexport::Stretcher probe (2, rate);
    const double beatsPerSample = 120.0 / 60.0 / rate;
    const auto numOutput = (int64_t) std::ceil ((analysis.grid.timeToBeat ((double) length / rate) + 4.0) / beatsPerSample);
    EXPECT_FALSE (audioexport::detail::findSplices (analysis.grid, 120.0, rate, -4.0, numOutput,
                                                    -(int64_t) (probe.blockSamples() + probe.outputLatency() + 2 * probe.intervalSamples()),
                                                    probe.blockSamples() + 3 * probe.intervalSamples() + 1024).empty());
    const auto first = scratch.folder.getChildFile ("first.wav"), second = scratch.folder.getChildFile ("second.wav");
    ASSERT_TRUE (audioexport::render (analysis, first, audioexport::Format::wav, 120.0, {}, true, 0).wasOk());
    ASSERT_TRUE (audioexport::render (analysis, second, audioexport::Format::wav, 120.0, {}, true, 0).wasOk());

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_GT (a.getSize(), 100000u);
    EXPECT_TRUE (a == b);
}

TEST (StretchQuality, ASplitExportIsTheSameOnOneThreadAsOnMany)
{
    ScratchFolder scratch ("threads");
    const auto source = scratch.folder.getChildFile ("mix.wav");
    const auto beats = wanderThenStraight (120.0, 8, 22);
    ASSERT_GT (writeNoiseWithClicks (source, 16.5, 11, beats), 0);
    const auto analysis = analysisOf (source, beats, 120.0);

    // Exported with its intro at its own tempo (a splice) and slowed down (cuts only), in
    // pieces of 1.5 s: one thread stretching every piece in turn, and more threads than pieces.
    struct Row { double bpm; bool keepIntro; };
    for (const Row r : { Row { 120.0, true }, Row { 100.0, false } })
    {
        SCOPED_TRACE (r.bpm);
        std::vector<juce::MemoryBlock> exports;
        for (const int threads : { 1, 3, 32 })
        {
            const auto target = scratch.folder.getChildFile ("on " + juce::String (threads) + ".wav");
            const auto result = audioexport::detail::render (analysis, target, audioexport::Format::wav, r.bpm, {}, r.keepIntro, 0,
                                                             shortPieces (1.5, threads));
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            exports.emplace_back();
            ASSERT_TRUE (target.loadFileAsData (exports.back()));
        }
        const auto numOutput = readAll (scratch.folder.getChildFile ("on 1.wav")).getNumSamples();
        EXPECT_GT (joinsOf (analysis, r.bpm, r.keepIntro ? -4.0 : 0.0, numOutput, 2, rate, 1.5).size(), 5u);
        EXPECT_TRUE (exports[0] == exports[1]);
        EXPECT_TRUE (exports[0] == exports[2]);
    }
}

TEST (StretchQuality, JoinsLeaveNeitherAClickNorAGap)
{
    ScratchFolder scratch ("splice");
    const auto source = scratch.folder.getChildFile ("tone.wav");
    const auto beats = wanderThenStraight (120.0, 12, 30);
    const double seconds = beats.back() + 1.0;
    ASSERT_TRUE (writeAudioFile (source, rate, 1, (int64_t) (seconds * rate), [] (int, int64_t i)
    {
        const double t = (double) i / rate;
        return (float) (0.4 * std::sin (twoPi * 440.0 * t) + 0.1 * std::sin (twoPi * 1320.0 * t));
    }));
    const auto analysis = analysisOf (source, beats, 120.0);

    // At the grid's own tempo the straight part gets a splice; cut into pieces of 2.5 s, every
    // export also gets cuts, where two stretchers of unrelated phase meet.
    struct Row { double bpm, pieceSeconds; };
    for (const Row r : { Row { 120.0, 20.0 }, Row { 120.0, 2.5 }, Row { 100.0, 2.5 }, Row { 140.0, 2.5 } })
    {
        SCOPED_TRACE (std::to_string (r.bpm) + " BPM, pieces of " + std::to_string (r.pieceSeconds) + " s");
        const auto target = scratch.folder.getChildFile ("joined.wav");
        ASSERT_TRUE (audioexport::detail::render (analysis, target, audioexport::Format::wav, r.bpm, {}, false, 0,
                                                  shortPieces (r.pieceSeconds)).wasOk());
        const auto audio = readAll (target);

        const auto joins = joinsOf (analysis, r.bpm, 0.0, audio.getNumSamples(), 1, rate, r.pieceSeconds);
        ASSERT_GE (joins.size(), r.pieceSeconds < 10.0 ? 5u : 1u);

        // Largest step a 440 + 1320 Hz pair of that size can take from one sample to the next.
        const double steepest = twoPi * (0.4 * 440.0 + 0.1 * 1320.0) / rate;
        for (const auto& join : joins)
        {
            SCOPED_TRACE ("join at " + std::to_string (join.start));
            const auto figures = joinFigures (audio, join, rate);
            ASSERT_GT (figures.levelBefore, 0.1);
            EXPECT_LT (figures.largestStep, 1.5 * steepest) << "a click";
            // The two stretchers' phases of a pure tone are unrelated and lined up only
            // roughly, so the blend may sag a little; a gap would fall far lower.
            EXPECT_GT (figures.lowestLevel, 0.75) << "a gap";
            EXPECT_LT (figures.highestLevel, 1.3) << "a bump";
        }
    }
}

TEST (StretchQuality, SplicesLastTenMillisecondsAndEndFiveBeforeABeat)
{
    // A machine-timed grid exported at exactly its tempo.
    Grid grid;
    grid.beats = wanderThenStraight (120.0, 12, 30);
    grid.tempo = 120.0;
    const double f = 120.0 / 60.0 / rate;
    const auto numOutput = (int64_t) std::ceil ((grid.numBeats() - 1) / f);

    const auto splices = audioexport::detail::findSplices (grid, 120.0, rate, 0.0, numOutput, -20000, 5292 + 3 * 1323 + 1024);
    ASSERT_EQ (splices.size(), 1u);
    for (const auto& s : splices)
    {
        EXPECT_EQ (s.end - s.start, (int64_t) std::llround (0.01 * rate));
        const double beatAfter = (s.end + 0.005 * rate) * f;
        EXPECT_NEAR (beatAfter, std::round (beatAfter), 1.0 / (60.0 / 120.0 * rate));
        EXPECT_GT (grid.beatToTime (std::round (beatAfter)), grid.beats[12]);   // in the straight part
    }

    // Nothing to splice when every beat runs straight, or away from the chosen tempo.
    Grid straight;
    straight.beats = steadyBeats (120.0, 0.0, 30.0);
    straight.tempo = 120.0;
    EXPECT_TRUE (audioexport::detail::findSplices (straight, 120.0, rate, 0.0, numOutput, -20000, 10000).empty());
    EXPECT_TRUE (audioexport::detail::findSplices (grid, 110.0, rate, 0.0, numOutput, -20000, 10000).empty());
    EXPECT_TRUE (audioexport::detail::findSplices (grid, 120.0, rate, 0.0, 0, -20000, 10000).empty());
}

TEST (StretchQuality, CutsFallJustBeforeBeatsEveryPieceAndKeepClearOfSplices)
{
    // 100 s at 120 BPM, the first 1 at 0.3 s, exported at 100 BPM: five pieces of 20 s, cut at
    // the beats nearest 20, 40, 60 and 80 s after the first 1.
    Grid grid;
    grid.beats = steadyBeats (120.0, 0.3, 100.0);
    grid.tempo = 120.0;
    const double bpm = 100.0, f = bpm / 60.0 / rate;
    const auto numOutput = (int64_t) std::ceil (grid.timeToBeat (100.0) / f);

    const auto cuts = audioexport::detail::findJoins (grid, bpm, rate, 0.0, numOutput, {}, 20.0);
    ASSERT_EQ (cuts.size(), 4u);
    for (size_t j = 0; j < cuts.size(); ++j)
    {
        SCOPED_TRACE (j);
        EXPECT_EQ (cuts[j].end - cuts[j].start, (int64_t) std::llround (0.01 * rate));
        const double beatAfter = (cuts[j].end + 0.005 * rate) * f;
        EXPECT_NEAR (beatAfter, std::round (beatAfter), 1.0e-3);
        EXPECT_NEAR (grid.beatToTime (std::round (beatAfter)), 0.3 + 20.0 * (double) (j + 1), 0.25);
    }

    // A splice near a cut takes its place; the splices stay as they are.
    const std::vector<audioexport::detail::Splice> splices { { cuts[1].start + 40000, cuts[1].end + 40000 } };
    const auto joins = audioexport::detail::findJoins (grid, bpm, rate, 0.0, numOutput, splices, 20.0);
    const std::vector<audioexport::detail::Splice> expected { cuts[0], splices[0], cuts[2], cuts[3] };
    EXPECT_EQ (joins, expected);

    // A short export stays whole.
    EXPECT_TRUE (audioexport::detail::findJoins (grid, bpm, rate, 0.0, (int64_t) (25.0 * rate), {}, 20.0).empty());
}

TEST (StretchQuality, SpliceGainsKeepTheEnergy)
{
    struct Row { double t, rho; };
    for (const Row r : { Row { 0.0, 0.5 }, Row { 0.5, 0.0 }, Row { 0.5, 1.0 }, Row { 0.25, 0.7 }, Row { 1.0, 0.3 } })
    {
        const auto [gNew, gOld] = audioexport::detail::spliceGains (r.t, r.rho);
        EXPECT_NEAR (gNew * gNew + gOld * gOld + 2.0 * r.rho * gNew * gOld, 1.0, 1.0e-5) << r.t << " " << r.rho;
    }
    const auto [a, b] = audioexport::detail::spliceGains (std::nan (""), std::nan (""));
    EXPECT_FLOAT_EQ (a, 0.0f);
    EXPECT_FLOAT_EQ (b, 1.0f);
}

TEST (StretchQuality, StretcherNeverRunsShortOfOutputAcrossTheTempoRange)
{
    juce::AudioBuffer<float> input (1, 4096), output (1, 1024);
    juce::Random random (3);
    for (const double ratio : { 0.5, 0.8, 1.0, 1.25, 2.0 })
    {
        audioexport::Stretcher s (1, rate);
        for (int i = 0; i < 4096; ++i)
            input.setSample (0, i, 0.3f * (random.nextFloat() - 0.5f));
        s.seek (input, std::min (4096, s.blockSamples() + s.intervalSamples()), 1.0 / ratio);
        double source = 0.0;
        int fed = 0;
        for (int round = 0; round < 300; ++round)
        {
            source += 1024.0 / ratio;
            const int n = (int) std::llround (source) - fed;
            s.process (input, n, output, 1024);
            fed += n;
        }
        EXPECT_EQ (s.getUnderrunSamples(), 0) << "ratio " << ratio;
    }
}
