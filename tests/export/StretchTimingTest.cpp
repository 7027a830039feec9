#include "export/AudioExport.h"
#include "export/AudioExportDetail.h"
#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tk;
using namespace tk::testing;

namespace
{
    constexpr double rate = 44100.0;

    /** Exports source at bpm (in pieces of pieceSeconds) and checks that every beat of the grid,
        over the whole output, has its click within 5 ms of where the time map puts it. */
    void expectClicksOnGrid (const Analysis& analysis, double bpm, const juce::File& target, bool keepIntro = false,
                             double pieceSeconds = 20.0)
    {
        audioexport::detail::RenderOptions options;
        options.pieceSeconds = pieceSeconds;
        const auto result = audioexport::detail::render (analysis, target, audioexport::Format::wav, bpm, {}, keepIntro, 0, options);
        const int introBeats = keepIntro ? analysis.introBars (0) * 4 : 0;
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const auto audio = readAll (target);
        ASSERT_GT (audio.getNumSamples(), 0);

        const double samplesPerBeat = 60.0 / bpm * rate;
        const auto tolerance = (int64_t) std::llround (0.005 * rate);
        int checked = 0;
        double worstMs = 0.0;
        for (int k = 0; k < analysis.grid.numBeats(); ++k)
        {
            const auto expected = (int64_t) std::llround ((k - analysis.grid.firstOne + introBeats) * samplesPerBeat);
            if (expected < 0 || expected + (int64_t) (0.06 * rate) > audio.getNumSamples())
                continue;
            const auto onset = onsetNear (audio, expected, (int64_t) (0.05 * rate));
            SCOPED_TRACE ("beat " + std::to_string (k));
            ASSERT_GE (onset, 0) << "the click is missing";
            EXPECT_NEAR ((double) onset, (double) expected, (double) tolerance);
            worstMs = std::max (worstMs, std::abs ((double) (onset - expected)) / rate * 1000.0);
            ++checked;
        }
        EXPECT_GT (checked, analysis.grid.numBeats() - 3);
        ::testing::Test::RecordProperty ("worst_ms", juce::String (worstMs, 2).toStdString());
    }
}

TEST (StretchTiming, ClicksLandOnTheGridOverTheWholeFileWhenSlowedAndSpedUp)
{
    ScratchFolder scratch ("timing");
    const auto source = scratch.folder.getChildFile ("clicks.wav");
    const double lengthSeconds = 60.0;
    const auto beats = steadyBeats (120.0, 0.5, lengthSeconds - 0.2);
    ASSERT_TRUE (writeAudioFile (source, rate, 1, (int64_t) (lengthSeconds * rate), clicksAt (beats, rate)));
    const auto analysis = analysisOf (source, beats, 120.0);

    // Cut into three pieces of 20 s.
    for (const double bpm : { 100.0, 140.0 })
    {
        SCOPED_TRACE ("to " + std::to_string (bpm) + " BPM");
        expectClicksOnGrid (analysis, bpm, scratch.folder.getChildFile ("out " + juce::String (bpm) + ".wav"));
    }
}

TEST (StretchTiming, ClicksFollowAGridWhoseTempoWanders)
{
    // A played track: the tempo drifts between about 114 and 126 BPM and back.
    ScratchFolder scratch ("wander");
    const auto source = scratch.folder.getChildFile ("wander.wav");
    std::vector<double> beats;
    for (double t = 0.3; t < 44.0;)
    {
        beats.push_back (t);
        const double bpm = 120.0 + 6.0 * std::sin (2.0 * juce::MathConstants<double>::pi * t / 20.0);
        t += 60.0 / bpm;
    }
    ASSERT_TRUE (writeAudioFile (source, rate, 1, (int64_t) (45.0 * rate), clicksAt (beats, rate)));
    auto analysis = analysisOf (source, beats, 120.0);
    analysis.grid.firstOne = 3;     // the 1 comes late: one bar of intro is kept before it
    ASSERT_EQ (analysis.introBars (0), 1);

    // In pieces of 20 s, and of 3 s: a join every few beats where the tempo changes all the time.
    for (const double pieceSeconds : { 20.0, 3.0 })
    {
        SCOPED_TRACE (pieceSeconds);
        expectClicksOnGrid (analysis, 120.0, scratch.folder.getChildFile ("even.wav"), true, pieceSeconds);
    }
}

TEST (StretchTiming, ClicksStayOnTheGridAcrossASplice)
{
    // Played freely for a while, then on a clock at exactly the export tempo: a fresh stretcher
    // takes over in the straight part, and its clicks must land where the running one's would.
    ScratchFolder scratch ("splice-timing");
    const auto source = scratch.folder.getChildFile ("free then clock.wav");
    std::vector<double> beats { 0.25 };
    for (int k = 0; k < 16; ++k)
        beats.push_back (beats.back() + 60.0 / (120.0 * (1.0 + 0.05 * std::sin (k * 0.7))));
    for (int k = 0; k < 40; ++k)
        beats.push_back (beats.back() + 0.5);
    ASSERT_TRUE (writeAudioFile (source, rate, 1, (int64_t) ((beats.back() + 1.0) * rate), clicksAt (beats, rate)));
    const auto analysis = analysisOf (source, beats, 120.0);

    const auto splices = audioexport::detail::findSplices (analysis.grid, 120.0, rate, 0.0, (int64_t) ((beats.back() - beats[0]) * rate),
                                                           -30000, 5292 + 3 * 1323 + 1024);
    ASSERT_FALSE (splices.empty());
    expectClicksOnGrid (analysis, 120.0, scratch.folder.getChildFile ("spliced.wav"));
}
