#pragma once

#include "core/Analysis.h"
#include "support/ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <vector>

// Builders for the export tests: synthetic sources written to a scratch folder, and analyses
// whose grids are laid out by hand.
namespace tk::testing
{

/** Writes channels x numSamples of sample (channel, index) to a file in the given format and depth. */
inline bool writeAudioFile (const juce::File& file, double sampleRate, int channels, int64_t numSamples,
                            const std::function<float (int, int64_t)>& sample, int bits = 16, bool aiff = false)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormat> format;
    if (aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned) channels, bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();

    juce::AudioBuffer<float> block (channels, 8192);
    for (int64_t done = 0; done < numSamples;)
    {
        const int n = (int) std::min<int64_t> (8192, numSamples - done);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, sample (c, done + i));
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;
        done += n;
    }
    return true;
}

/** A short decaying 1 kHz burst starting at each of the given times (seconds). */
inline std::function<float (int, int64_t)> clicksAt (std::vector<double> times, double sampleRate)
{
    return [times = std::move (times), sampleRate] (int, int64_t i)
    {
        const double t = (double) i / sampleRate;
        auto it = std::upper_bound (times.begin(), times.end(), t);
        if (it == times.begin())
            return 0.0f;
        const double since = t - *(it - 1);
        if (since > 0.01)
            return 0.0f;
        return (float) (0.8 * std::exp (-since * 400.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * since));
    };
}

/** Beat times every 60 / bpm seconds from first up to length. */
inline std::vector<double> steadyBeats (double bpm, double first, double lengthSeconds)
{
    std::vector<double> beats;
    for (double t = first; t < lengthSeconds; t += 60.0 / bpm)
        beats.push_back (t);
    return beats;
}

/** An analysis of file with the given beats and tempo, as an export receives it. */
inline Analysis analysisOf (const juce::File& file, std::vector<double> beats, double bpm, int beatsPerBar = 4)
{
    Analysis a;
    a.path = file.getFullPathName();
    a.needsWavCopy = false;
    a.grid.beats = std::move (beats);
    a.grid.tempo = bpm;
    a.grid.beatsPerBar = beatsPerBar;
    if (auto reader = std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true)))
    {
        a.sampleRate = reader->sampleRate;
        a.lengthInSamples = reader->lengthInSamples;
        a.numChannels = (int32_t) reader->numChannels;
    }
    return a;
}

/** Reads a whole file into a buffer (empty when it can't be read). */
inline juce::AudioBuffer<float> readAll (const juce::File& file, double* sampleRate = nullptr)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return buffer;
}

} // namespace tk::testing
