/*
 * Makes click and sine signals and encodes them to disk, so that tests can read real audio files.
 * Times from steadyBeats can feed clickTrack, and the samples then go to writeMono or straight to
 * writeAudioFile. The signal and the writer must get the same rate, or the beats in the file move.
 */
#pragma once

// Small audio fixtures for tests: signals made in memory and written as real files.

#include "support/ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace tk::testing
{

/** Clicks: a short decaying 1 kHz burst at every given time, silence between. */
inline std::vector<float> clickTrack (const std::vector<double>& times, double seconds, double rate,
                                      float level = 0.8f)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    // A burst lasts 20 ms and fades with a 3 ms time constant: 960 and 144 samples at 48 kHz.
    const int length = (int) (0.02 * rate);
    for (double t : times)
    {
        const auto start = (long) std::llround (t * rate);
        // A burst is cut at the signal's end, and one that starts before zero keeps the part
        // inside. Overlapping bursts add up.
        for (int i = 0; i < length && start + i < (long) out.size(); ++i)
            if (start + i >= 0)
                out[(size_t) (start + i)] += level * std::exp (-i / (0.003 * rate))
                                             * (float) std::sin (2.0 * std::numbers::pi * 1000.0 * i / rate);
    }
    return out;
}

// Stops 50 ms before the end, so a 20 ms click on the last beat fits whole.
inline std::vector<double> steadyBeats (double bpm, double first, double seconds)
{
    std::vector<double> beats;
    for (double t = first; t < seconds - 0.05; t += 60.0 / bpm)
        beats.push_back (t);
    return beats;
}

inline std::vector<float> sine (double hz, double seconds, double rate, float level = 0.5f)
{
    std::vector<float> out ((size_t) (seconds * rate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = level * (float) std::sin (2.0 * std::numbers::pi * hz * (double) i / rate);
    return out;
}

/** Writes channels of equal length with the format that the file's extension names. */
inline bool writeAudioFile (const juce::File& file, const std::vector<std::vector<float>>& channels,
                            double rate, int bits = 16)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (ext == ".aif" || ext == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (ext == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (ext == ".ogg")
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        return false;

    // An output stream opened on an existing file appends to it, so the old file has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    const int quality = ext == ".ogg" ? 5 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned int) channels.size(), bits, {}, quality));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it exists. Released earlier, the stream would leak when no
    // writer could be made; kept, it would be deleted twice.
    stream.release();

    std::vector<const float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());
    // The first channel's length is used for all of them, so none may be shorter.
    const int n = channels.empty() ? 0 : (int) channels[0].size();
    return writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), n);
}

inline bool writeMono (const juce::File& file, const std::vector<float>& samples, double rate, int bits = 16)
{
    return writeAudioFile (file, { samples }, rate, bits);
}

} // namespace tk::testing
