// Front-end speed: reading and mixing, resampling, spectrogram and the model, per minute of audio.
//
//   frontend [MODEL.onnx]
//
// Writes a 5-minute 44.1 kHz stereo file to a temporary folder, runs each stage on one thread and
// prints seconds per minute of audio, then the peak resident memory of the process.

#include "analysis/AnalyseFile.h"
#include "analysis/BeatModel.h"
#include "analysis/Resampler.h"
#include "analysis/Spectrogram.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sys/resource.h>
#include <time.h>

namespace
{
// CPU time of this thread: on a busy machine wall time says more about the neighbours.
double cpuNow()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

double secondsSince (double start)
{
    return cpuNow() - start;
}

long peakMemoryMiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

juce::File writeTestTrack (const juce::File& folder, double minutes)
{
    const double rate = 44100.0;
    const auto frames = (int) (minutes * 60.0 * rate);
    auto file = folder.getChildFile ("frontend-bench.wav");
    file.deleteFile();

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0) : nullptr);
    if (writer == nullptr)
        return {};
    stream.release();   // the writer owns it now
    juce::AudioBuffer<float> block (2, 65536);
    juce::Random random (7);
    for (int off = 0; off < frames; off += block.getNumSamples())
    {
        const int n = std::min (block.getNumSamples(), frames - off);
        for (int i = 0; i < n; ++i)
        {
            const double t = (off + i) / rate;
            const double beat = std::fmod (t, 0.5);
            const float kick = (float) (std::exp (-beat * 30.0) * std::sin (2.0 * std::numbers::pi * 60.0 * beat));
            const float noise = (random.nextFloat() - 0.5f) * 0.05f;
            block.setSample (0, i, 0.6f * kick + noise);
            block.setSample (1, i, 0.6f * kick - noise);
        }
        writer->writeFromAudioSampleBuffer (block, 0, n);
    }
    return file;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double minutes = 5.0;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto file = writeTestTrack (folder, minutes);
    if (file == juce::File())
    {
        std::fprintf (stderr, "frontend: can't write the test track in %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    auto start = cpuNow();
    std::unique_ptr<juce::AudioFormatReader> reader (tk::getFormatManager().createReaderFor (file));
    std::vector<float> mono ((size_t) reader->lengthInSamples);
    juce::AudioBuffer<float> block ((int) reader->numChannels, 65536);
    for (juce::int64 off = 0; off < reader->lengthInSamples; off += 65536)
    {
        const int n = (int) std::min<juce::int64> (65536, reader->lengthInSamples - off);
        reader->read (&block, 0, n, off, true, true);
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                mono[(size_t) (off + i)] += block.getSample (c, i) * 0.5f;
    }
    const double readTime = secondsSince (start);

    start = cpuNow();
    const auto resampled = tk::resample (mono.data(), (int) mono.size(), reader->sampleRate, 22050.0);
    const double resampleTime = secondsSince (start);

    start = cpuNow();
    int frames = 0;
    const auto spect = tk::logMelSpectrogram (resampled.data(), (int) resampled.size(), frames);
    const double spectrogramTime = secondsSince (start);

    std::printf ("front-end on %.0f minutes of 44.1 kHz stereo (CPU seconds per minute of audio, one thread)\n", minutes);
    std::printf ("  read + mix      %.4f\n", readTime / minutes);
    std::printf ("  resample        %.4f\n", resampleTime / minutes);
    std::printf ("  spectrogram     %.4f\n", spectrogramTime / minutes);
    std::printf ("  together        %.4f   (target under 0.15)\n", (readTime + resampleTime + spectrogramTime) / minutes);

    const juce::String modelPath = argc > 1 ? juce::String (argv[1]) : tk::findModelFile();
    if (modelPath.isNotEmpty())
    {
        start = cpuNow();
        tk::BeatModel model (modelPath.toStdString());
        const double loadTime = secondsSince (start);
        if (model.isLoaded())
        {
            const auto wallStart = std::chrono::steady_clock::now();
            const auto result = tk::runModelOnSpectrogram (model, spect, frames, {});
            const double modelTime = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
            std::printf ("  model           %.4f   (wall time on the runtime's threads; %s, loaded in %.2f s, %zu frames)\n", modelTime / minutes,
                         modelPath.toRawUTF8(), loadTime, result.first.size());
        }
        else
        {
            std::printf ("  model           not loaded: %s\n", model.errorText().c_str());
        }
    }
    else
    {
        std::printf ("  model           no model file found\n");
    }
    std::printf ("peak memory       %ld MiB (samples %zu MiB, spectrogram %zu MiB)\n", peakMemoryMiB(),
                 mono.size() * 4 / (1024 * 1024), spect.size() * 4 / (1024 * 1024));
    file.deleteFile();
    return 0;
}
