// Speed and memory of the audio export: a synthetic 44.1 kHz stereo track at 120 BPM exported to
// +10 % and -25 %, with Rubber Band's finer engine (what exports use) and, beside it, the faster
// one. Every run is a child process of its own, so its peak memory is its own.
//
//   export [minutes]        (default 5; a shorter track shows that memory doesn't grow with length)

#include "core/DecodedAudio.h"
#include "export/AudioExportDetail.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    constexpr double rate = 44100.0;

    bool writeTrack (const juce::File& file, double seconds)
    {
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();

        juce::Random random (1);
        juce::AudioBuffer<float> block (2, 65536);
        const auto total = (int64_t) (seconds * rate);
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;
        for (int64_t done = 0; done < total;)
        {
            const int n = (int) std::min<int64_t> (65536, total - done);
            for (int i = 0; i < n; ++i)
            {
                const double t = (double) (done + i) / rate;
                const double sinceBeat = std::fmod (t, 0.5);
                const double kick = sinceBeat < 0.08 ? 0.6 * std::exp (-sinceBeat * 40.0) * std::sin (twoPi * 60.0 * sinceBeat) : 0.0;
                const double chord = 0.1 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t) + std::sin (twoPi * 329.6 * t));
                const double hat = std::fmod (t + 0.25, 0.5) < 0.02 ? 0.1 * (random.nextFloat() * 2.0 - 1.0) : 0.0;
                block.setSample (0, i, (float) (kick + chord + hat));
                block.setSample (1, i, (float) (kick + 0.8 * chord - hat));
            }
            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return false;
            done += n;
        }
        return true;
    }

    /** Runs one export in a child process and prints its figures. */
    void measure (const tk::Analysis& analysis, const juce::File& target, double bpm, tk::audioexport::StretchEngine engine,
                  const char* engineName, double sourceMinutes)
    {
        std::fflush (stdout);
        const pid_t child = fork();
        if (child == 0)
        {
            tk::audioexport::detail::RenderOptions options;
            options.engine = engine;
            const auto wallStart = std::chrono::steady_clock::now();
            const auto cpuStart = std::clock();
            const auto result = tk::audioexport::detail::render (analysis, target, tk::audioexport::Format::wav, bpm, {}, false, 0, options);
            const double cpu = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
            const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();

            rusage usage {};
            getrusage (RUSAGE_SELF, &usage);
            const double outputMinutes = sourceMinutes * 120.0 / bpm;
            std::printf ("%-6s %6.1f BPM  %s  wall %6.1f s  cpu %6.1f s  %5.2f s per source minute  %5.2f s per output minute  peak memory %6.1f MB\n",
                         engineName, bpm, result.wasOk() ? "ok    " : "FAILED", wall, cpu, cpu / sourceMinutes, cpu / outputMinutes,
                         (double) usage.ru_maxrss / 1024.0);
            std::fflush (stdout);
            _exit (result.wasOk() ? 0 : 1);
        }
        int status = 0;
        waitpid (child, &status, 0);
    }
}

int main (int argc, char** argv)
{
    if (const auto code = tk::runDecodeChildIfAsked (argc, argv))   // the decoding child of the export
        return *code;

    const double minutes = argc > 1 ? std::max (0.1, std::atof (argv[1])) : 5.0;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tiklo-export-bench-" + juce::String (getpid()));
    folder.createDirectory();
    const auto source = folder.getChildFile ("track.wav");
    if (! writeTrack (source, minutes * 60.0))
    {
        std::printf ("could not write the test track in %s\n", folder.getFullPathName().toRawUTF8());
        return 0;
    }

    tk::Analysis analysis;
    analysis.path = source.getFullPathName();
    analysis.grid.tempo = 120.0;
    for (double t = 0.0; t < minutes * 60.0; t += 0.5)
        analysis.grid.beats.push_back (t);

    std::printf ("%.1f-minute 44.1 kHz stereo track at 120 BPM, one core (no stretcher threads)\n", minutes);
    for (const double bpm : { 132.0, 90.0 })
    {
        measure (analysis, folder.getChildFile ("finer.wav"), bpm, tk::audioexport::StretchEngine::finer, "R3", minutes);
        measure (analysis, folder.getChildFile ("faster.wav"), bpm, tk::audioexport::StretchEngine::faster, "R2", minutes);
    }

    folder.deleteRecursively();
    return 0;
}
