#pragma once

// Synthetic voices, breaths and model activations for the vocal, speech and no-drums tests.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace tk::testing
{

/** Silence of the given length at a rate. */
inline std::vector<float> silence (double seconds, double rate)
{
    return std::vector<float> ((size_t) std::llround (seconds * rate), 0.0f);
}

/** Adds a sung-like voiced tone into x from start (s) for a length: a glottal-pulse-like
    spectrum (harmonics falling at 1/k) at a pitch in Hz, with a short attack and release and a
    gentle vibrato, scaled to the given RMS amplitude. */
inline void addVoice (std::vector<float>& x, double rate, double start, double length, double pitchHz,
                      double rms, double attack = 0.03)
{
    const auto first = (size_t) std::llround (start * rate);
    const auto count = (size_t) std::llround (length * rate);
    double norm = 0.0;
    int harmonics = 0;
    for (int k = 1; k * pitchHz < std::min (3800.0, rate / 2.0 - 200.0); ++k, ++harmonics)
        norm += 1.0 / (double) (k * k);
    const double scale = rms / std::sqrt (norm / 2.0);
    double phase = 0.0;
    for (size_t i = 0; i < count && first + i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        const double env = std::min ({ 1.0, t / attack, (length - t) / 0.03 });
        const double f = pitchHz * (1.0 + 0.004 * std::sin (2.0 * std::numbers::pi * 5.5 * t));
        phase += 2.0 * std::numbers::pi * f / rate;
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            v += std::sin (k * phase) / k;
        x[first + i] += (float) (scale * std::max (env, 0.0) * v);
    }
}

/** Adds white noise (a breath, room noise) of an RMS amplitude from start (s) for a length. */
inline void addNoise (std::vector<float>& x, double rate, double start, double length, double rms,
                      unsigned seed = 7)
{
    std::mt19937 gen (seed);
    std::normal_distribution<double> normal (0.0, rms);
    const auto first = (size_t) std::llround (start * rate);
    const auto count = (size_t) std::llround (length * rate);
    for (size_t i = 0; i < count && first + i < x.size(); ++i)
        x[first + i] += (float) normal (gen);
}

/** An RMS amplitude this many dB below a reference amplitude. */
inline double dbBelow (double reference, double db) { return reference * std::pow (10.0, -db / 20.0); }

/** Model-like logits at 50 frames per second for a length (s): a low floor with a bump of the
    given height at every time (Gaussian, sigma in s). */
inline std::vector<float> logitsWithPeaks (double seconds, const std::vector<double>& times,
                                           double height = 8.0, double floor = -5.0, double sigma = 0.02)
{
    std::vector<float> a ((size_t) std::ceil (seconds * 50.0), (float) floor);
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double t = (double) i / 50.0;
        double bump = 0.0;
        for (auto c : times)
            if (std::abs (t - c) < 6.0 * sigma)
                bump = std::max (bump, std::exp (-0.5 * (t - c) * (t - c) / (sigma * sigma)));
        a[i] = (float) (floor + height * bump);
    }
    return a;
}

/** Reads a sound file into a mono mix; nothing when it can't be read. */
inline std::optional<std::pair<std::vector<float>, double>> readMono (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return std::nullopt;
    const auto n = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, n);
    reader->read (&buffer, 0, n, 0, true, true);
    std::vector<float> mono ((size_t) n, 0.0f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
            mono[(size_t) i] += buffer.getSample (c, i) / (float) buffer.getNumChannels();
    return std::make_pair (std::move (mono), reader->sampleRate);
}

/** Writes mono samples as a 16-bit WAV file. */
inline bool writeWav (const juce::File& file, const std::vector<float>& samples, double rate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();   // the writer owns the stream now
    const float* channels[] = { samples.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

} // namespace tk::testing
