// Speed, memory and quality of the audio export.
//
// Speed: a synthetic 44.1 kHz stereo track at 120 BPM exported to +10 % (132 BPM) and -25 %
// (90 BPM) with Rubber Band's finer engine (what exports use) on one thread, on eight and on
// every core, and with the faster engine on every core beside it. Every run is a child process of
// its own, so its CPU time and peak memory are its own. The CPU time is what the export costs
// whatever else the machine is doing; the wall time depends on how busy the machine is.
//
// Quality: 90 s mono sources (a click track, a 440 + 1320 Hz tone, a 440 Hz sine) exported to
// both tempos split into pieces as exports are, and whole (one stretcher): the clicks' distance
// from the grid, the figures around every place the split export joins two pieces, and the sine's
// frequency.
//
//   export [minutes]        (default 5; a shorter track shows that memory doesn't grow with length)

#include "core/DecodedAudio.h"
#include "export/AudioExportDetail.h"

#include "../tests/support/ExportFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using namespace tk;
    using namespace tk::testing;

    constexpr double rate = 44100.0;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;

    float mixSample (int channel, int64_t index, juce::Random& random)
    {
        const double t = (double) index / rate;
        const double sinceBeat = std::fmod (t, 0.5);
        const double kick = sinceBeat < 0.08 ? 0.6 * std::exp (-sinceBeat * 40.0) * std::sin (twoPi * 60.0 * sinceBeat) : 0.0;
        const double chord = 0.1 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t) + std::sin (twoPi * 329.6 * t));
        const double hat = std::fmod (t + 0.25, 0.5) < 0.02 ? 0.1 * (random.nextFloat() * 2.0 - 1.0) : 0.0;
        return (float) (channel == 0 ? kick + chord + hat : kick + 0.8 * chord - hat);
    }

    double cpuSecondsOfThisProcess()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + 1.0e-6 * (double) usage.ru_utime.tv_usec
             + (double) usage.ru_stime.tv_sec + 1.0e-6 * (double) usage.ru_stime.tv_usec;
    }

    /** Runs one export in a child process and prints its figures. */
    void measure (const Analysis& analysis, const juce::File& target, double bpm, audioexport::StretchEngine engine,
                  const char* engineName, int threads, double sourceMinutes)
    {
        std::fflush (stdout);
        const pid_t child = fork();
        if (child == 0)
        {
            audioexport::detail::RenderOptions options;
            options.engine = engine;
            options.threads = threads;
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = cpuSecondsOfThisProcess();
            const auto result = audioexport::detail::render (analysis, target, audioexport::Format::wav, bpm, {}, false, 0, options);
            const double cpu = cpuSecondsOfThisProcess() - cpuStart;
            const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();

            rusage usage {};
            getrusage (RUSAGE_SELF, &usage);
            const auto threadsText = threads > 0 ? juce::String (threads) + (threads == 1 ? " thread " : " threads")
                                                 : juce::String (juce::SystemStats::getNumCpus()) + " threads";
            std::printf ("%-3s %6.1f BPM  %-10s  %s  wall %6.1f s  cpu %6.1f s  (%5.2f s per source minute)  peak memory %6.1f MB\n",
                         engineName, bpm, threadsText.toRawUTF8(), result.wasOk() ? "ok    " : "FAILED", wall, cpu, cpu / sourceMinutes,
                         (double) usage.ru_maxrss / 1024.0);
            std::fflush (stdout);
            _exit (result.wasOk() ? 0 : 1);
        }
        int status = 0;
        waitpid (child, &status, 0);
    }

    void measureSpeed (const juce::File& folder, double minutes)
    {
        const auto source = folder.getChildFile ("track.wav");
        juce::Random random (1);
        if (! writeAudioFile (source, rate, 2, (int64_t) (minutes * 60.0 * rate), [&] (int c, int64_t i) { return mixSample (c, i, random); }))
        {
            std::printf ("could not write the test track in %s\n", folder.getFullPathName().toRawUTF8());
            return;
        }
        const auto analysis = analysisOf (source, steadyBeats (120.0, 0.0, minutes * 60.0), 120.0);

        std::printf ("Speed: %.1f-minute 44.1 kHz stereo track at 120 BPM, %d cores here\n", minutes, juce::SystemStats::getNumCpus());
        for (const double bpm : { 132.0, 90.0 })
        {
            for (const int threads : { 1, 8, 0 })
                measure (analysis, folder.getChildFile ("out.wav"), bpm, audioexport::StretchEngine::finer, "R3", threads, minutes);
            measure (analysis, folder.getChildFile ("out.wav"), bpm, audioexport::StretchEngine::faster, "R2", 0, minutes);
        }
        source.deleteFile();
        folder.getChildFile ("out.wav").deleteFile();
    }

    //==============================================================================
    struct Quality
    {
        double worstClickMs = 0.0;
        int clicksOff = 0, clicksMissing = 0, clicks = 0;
        double largestStep = 0.0, lowestLevel = 9.0, highestLevel = 0.0;
        size_t joins = 0;
        double frequency = 0.0;
    };

    juce::AudioBuffer<float> exportOf (const Analysis& analysis, double bpm, double pieceSeconds, const juce::File& target)
    {
        audioexport::detail::RenderOptions options;
        options.pieceSeconds = pieceSeconds;
        if (! audioexport::detail::render (analysis, target, audioexport::Format::wav, bpm, {}, false, 0, options).wasOk())
            return {};
        auto audio = readAll (target);
        target.deleteFile();
        return audio;
    }

    /** Quality of the export at bpm with pieces of pieceSeconds; the joins measured are those of
        the split export, so that a whole export is measured at the same places. */
    Quality measureQuality (const Analysis& clicks, const Analysis& tone, const Analysis& sine, double bpm, double pieceSeconds,
                            const juce::File& folder)
    {
        Quality q;
        const auto target = folder.getChildFile ("quality.wav");

        const auto clickAudio = exportOf (clicks, bpm, pieceSeconds, target);
        const double samplesPerBeat = 60.0 / bpm * rate;
        for (int k = 0; k < clicks.grid.numBeats(); ++k)
        {
            const auto expected = (int64_t) std::llround ((k - clicks.grid.firstOne) * samplesPerBeat);
            if (expected < 0 || expected + (int64_t) (0.06 * rate) > clickAudio.getNumSamples())
                continue;
            ++q.clicks;
            const auto onset = onsetNear (clickAudio, expected, (int64_t) (0.05 * rate));
            if (onset < 0)
            {
                ++q.clicksMissing;
                continue;
            }
            const double ms = std::abs ((double) (onset - expected)) / rate * 1000.0;
            q.worstClickMs = std::max (q.worstClickMs, ms);
            q.clicksOff += ms > 5.0 ? 1 : 0;
        }

        const auto toneAudio = exportOf (tone, bpm, pieceSeconds, target);
        const double steepest = twoPi * (0.4 * 440.0 + 0.1 * 1320.0) / rate;
        const auto joins = joinsOf (tone, bpm, 0.0, toneAudio.getNumSamples(), 1, rate, audioexport::detail::RenderOptions().pieceSeconds);
        q.joins = joins.size();
        for (const auto& join : joins)
        {
            const auto figures = joinFigures (toneAudio, join, rate);
            q.largestStep = std::max (q.largestStep, figures.largestStep / steepest);
            q.lowestLevel = std::min (q.lowestLevel, figures.lowestLevel);
            q.highestLevel = std::max (q.highestLevel, figures.highestLevel);
        }

        const auto sineAudio = exportOf (sine, bpm, pieceSeconds, target);
        const int n = sineAudio.getNumSamples();
        q.frequency = n > 0 ? measuredFrequency (sineAudio, 0, n / 10, n - n / 10, rate) : 0.0;
        return q;
    }

    void measureQuality (const juce::File& folder)
    {
        constexpr double seconds = 90.0;
        const auto length = (int64_t) (seconds * rate);
        const auto beats = steadyBeats (120.0, 0.25, seconds - 0.25);

        const auto clickFile = folder.getChildFile ("clicks.wav"), toneFile = folder.getChildFile ("tone.wav"), sineFile = folder.getChildFile ("sine.wav");
        const bool written = writeAudioFile (clickFile, rate, 1, length, clicksAt (beats, rate))
                          && writeAudioFile (toneFile, rate, 1, length, [] (int, int64_t i)
                             {
                                 const double t = (double) i / rate;
                                 return (float) (0.4 * std::sin (twoPi * 440.0 * t) + 0.1 * std::sin (twoPi * 1320.0 * t));
                             })
                          && writeAudioFile (sineFile, rate, 1, length, [] (int, int64_t i) { return (float) (0.5 * std::sin (twoPi * 440.0 * (double) i / rate)); });
        if (! written)
        {
            std::printf ("could not write the quality sources in %s\n", folder.getFullPathName().toRawUTF8());
            return;
        }
        const auto clicks = analysisOf (clickFile, beats, 120.0);
        const auto tone = analysisOf (toneFile, beats, 120.0);
        const auto sine = analysisOf (sineFile, beats, 120.0);

        std::printf ("\nQuality: %.0f s mono sources at 120 BPM; split as exports are, and whole (one stretcher). At the joins:\n"
                     "the largest sample step of a 440 + 1320 Hz tone as a fraction of the steepest the tone has, and its\n"
                     "lowest and highest 2 ms level beside the level before the join (the whole export measured at the same places).\n",
                     seconds);
        for (const double bpm : { 132.0, 90.0 })
        {
            for (const bool split : { true, false })
            {
                // One piece: longer than the source (a mono 44.1 kHz file is never cut shorter).
                const auto q = measureQuality (clicks, tone, sine, bpm, split ? audioexport::detail::RenderOptions().pieceSeconds : 1.0e6, folder);
                std::printf ("%6.1f BPM %-5s  clicks: worst %4.2f ms, %d of %d beyond 5 ms, %d missing  joins: %zu, step %4.2f, level %4.2f..%4.2f"
                             "  sine: %7.3f Hz\n",
                             bpm, split ? "split" : "whole", q.worstClickMs, q.clicksOff, q.clicks, q.clicksMissing, q.joins,
                             q.largestStep, q.lowestLevel, q.highestLevel, q.frequency);
                std::fflush (stdout);
            }
        }
    }
}

int main (int argc, char** argv)
{
    if (const auto code = tk::runDecodeChildIfAsked (argc, argv))   // the decoding child of the export
        return *code;

    const double minutes = argc > 1 ? std::max (0.1, std::atof (argv[1])) : 5.0;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tiklo-export-bench-" + juce::String (getpid()));
    folder.createDirectory();

    // The speed runs fork, so they come before this process starts threads of its own.
    measureSpeed (folder, minutes);
    measureQuality (folder);

    folder.deleteRecursively();
    return 0;
}
