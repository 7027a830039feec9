// Front-end speed: reading and mixing, resampling, spectrogram and the model, per minute of audio.
//
//   frontend [MODEL.onnx] [--hostile DIR]
//
// Writes a 5-minute 44.1 kHz stereo file to a temporary folder, runs each stage on one thread and
// prints seconds per minute of audio, then the peak resident memory of the process. With sox
// installed it also times the whole read (decoding child included, wall time) of the same audio
// as WAV, MP3, FLAC and Ogg. With --hostile it first hands every file under DIR to the analysis
// and prints what each gets and the peak memory of the program and of its decoding children.

#include "analysis/AnalyseFile.h"
#include "analysis/BeatModel.h"
#include "analysis/Resampler.h"
#include "analysis/Spectrogram.h"
#include "core/DecodedAudio.h"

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
/** The whole file mixed to mono, read as the analysis reads it. */
std::vector<float> readMono (juce::AudioFormatReader& reader)
{
    std::vector<float> mono ((size_t) reader.lengthInSamples);
    juce::AudioBuffer<float> block ((int) reader.numChannels, 65536);
    for (juce::int64 off = 0; off < reader.lengthInSamples; off += 65536)
    {
        const int n = (int) std::min<juce::int64> (65536, reader.lengthInSamples - off);
        reader.read (&block, 0, n, off, true, true);
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                mono[(size_t) (off + i)] += block.getSample (c, i) * 0.5f;
    }
    return mono;
}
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

long peakMemoryMiB (int who = RUSAGE_SELF)
{
    rusage usage {};
    getrusage (who, &usage);
    return usage.ru_maxrss / 1024;
}

double wallNow()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** Every file under folder through the analysis, as the program gets it. */
void readHostileFiles (const juce::File& folder)
{
    std::printf ("hostile files (error, seconds, peak memory of the program / of the largest child so far)\n");
    auto files = folder.findChildFiles (juce::File::findFiles, true, "*");
    files.sort();
    for (const auto& file : files)
    {
        if (file.hasFileExtension ("md;py"))
            continue;
        const auto start = wallNow();
        const auto a = tk::analyseFile (file.getFullPathName(), {});
        std::printf ("  %-36s %-46s %.2f s  %ld / %ld MiB\n", file.getFileName().toRawUTF8(),
                     a.error.isEmpty() ? "(analysed)" : a.error.toRawUTF8(), wallNow() - start,
                     peakMemoryMiB(), peakMemoryMiB (RUSAGE_CHILDREN));
    }
}

/** The whole read as the analysis does it, decoding child included: wall seconds. */
void timeFormats (const juce::File& wav, double minutes)
{
    if (! juce::File ("/usr/bin/sox").existsAsFile())
    {
        std::printf ("read per format   sox is not installed\n");
        return;
    }

    std::printf ("whole read (decode in the child, then read and mix; wall seconds per minute of audio)\n");
    for (const auto* extension : { "wav", "mp3", "flac", "ogg" })
    {
        auto file = wav;
        if (juce::String (extension) != "wav")
        {
            file = wav.withFileExtension (extension);
            juce::ChildProcess sox;
            if (! sox.start (juce::StringArray { "/usr/bin/sox", wav.getFullPathName(), file.getFullPathName() })
                || ! sox.waitForProcessToFinish (600000) || ! file.existsAsFile())
            {
                std::printf ("  %-5s sox failed\n", extension);
                continue;
            }
        }

        const auto start = wallNow();
        const auto decoded = tk::openDecodedAudio (file.getFullPathName());
        const auto decodeTime = wallNow() - start;
        if (auto reader = decoded.audio != nullptr ? decoded.audio->createReader() : nullptr)
        {
            const auto mono = readMono (*reader);
            const auto total = wallNow() - start;
            std::printf ("  %-5s %.4f   (decode %.3f s, whole read %.3f s, %lld frames)\n", extension, total / minutes,
                         decodeTime, total, (long long) reader->lengthInSamples);
        }
        else
        {
            std::printf ("  %-5s not read\n", extension);
        }

        if (file != wav)
            file.deleteFile();
    }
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
    if (const auto code = tk::runDecodeChildIfAsked (argc, argv))   // the decoding child of the reads
        return *code;

    juce::ScopedJuceInitialiser_GUI juce;
    juce::String modelArgument;
    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--hostile" && i + 1 < argc)
            readHostileFiles (juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]));
        else
            modelArgument = argv[i];
    }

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
    const auto mono = readMono (*reader);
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

    const juce::String modelPath = modelArgument.isNotEmpty() ? modelArgument : tk::findModelFile();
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
    timeFormats (file, minutes);
    file.deleteFile();
    return 0;
}
