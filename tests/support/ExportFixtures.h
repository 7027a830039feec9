#pragma once

#include "core/Analysis.h"
#include "export/AudioExportDetail.h"
#include "export/Stretcher.h"
#include "support/ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// Builders for the export tests and the export benchmark: synthetic sources written to a scratch
// folder, analyses whose grids are laid out by hand, and the measures taken of an export.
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

/** The first sample in [centre - reach, centre + reach) of channel 0 above 30 % of that
    stretch's peak, or -1 when the stretch is silent. */
inline int64_t onsetNear (const juce::AudioBuffer<float>& audio, int64_t centre, int64_t reach)
{
    const auto from = std::max<int64_t> (0, centre - reach);
    const auto to = std::min<int64_t> (audio.getNumSamples(), centre + reach);
    float peak = 0.0f;
    for (auto i = from; i < to; ++i)
        peak = std::max (peak, std::abs (audio.getSample (0, (int) i)));
    if (peak < 0.05f)
        return -1;
    for (auto i = from; i < to; ++i)
        if (std::abs (audio.getSample (0, (int) i)) > 0.3f * peak)
            return i;
    return -1;
}

/** The frequency of a sine from its rising zero crossings in [from, to). */
inline double measuredFrequency (const juce::AudioBuffer<float>& audio, int channel, int from, int to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
    {
        const float a = audio.getSample (channel, i - 1), b = audio.getSample (channel, i);
        if (a < 0.0f && b >= 0.0f)
        {
            const double at = (i - 1) + (double) a / (double) (a - b);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) / ((last - first) / sampleRate) : 0.0;
}

/** The joins (splices and cuts) the exporter makes in an export of numOutput samples. */
inline std::vector<audioexport::detail::Splice> joinsOf (const Analysis& analysis, double bpm, double startBeat, int64_t numOutput,
                                                         int channels, double sampleRate, double pieceSeconds)
{
    const audioexport::Stretcher probe (channels, sampleRate);
    const auto firstOutput = -(int64_t) (probe.blockSamples() + probe.outputLatency() + 2 * probe.intervalSamples());
    const auto splices = audioexport::detail::findSplices (analysis.grid, bpm, sampleRate, startBeat, numOutput, firstOutput,
                                                           probe.blockSamples() + 3 * probe.intervalSamples() + 1024);
    return audioexport::detail::findJoins (analysis.grid, bpm, sampleRate, startBeat, numOutput, splices, pieceSeconds);
}

/** How channel 0 of an export looks from 20 ms before a join's crossfade to 20 ms after it. */
struct JoinFigures
{
    double levelBefore = 0.0;       // RMS of 2 ms, 50 ms before the crossfade
    double largestStep = 0.0;       // from one sample to the next
    double lowestLevel = 0.0;       // RMS of 2 ms, as a fraction of levelBefore
    double highestLevel = 0.0;
};

inline JoinFigures joinFigures (const juce::AudioBuffer<float>& audio, const audioexport::detail::Splice& join, double sampleRate)
{
    const int window = (int) (0.002 * sampleRate);
    const auto rmsAt = [&] (int64_t from)
    {
        double sum = 0.0;
        for (auto i = from; i < from + window; ++i)
            sum += (double) audio.getSample (0, (int) i) * audio.getSample (0, (int) i);
        return std::sqrt (sum / window);
    };

    JoinFigures figures;
    const auto from = join.start - (int64_t) (0.02 * sampleRate), to = join.end + (int64_t) (0.02 * sampleRate);
    if (join.start < (int64_t) (0.05 * sampleRate) || to + window >= audio.getNumSamples())
        return figures;

    figures.levelBefore = rmsAt (join.start - (int64_t) (0.05 * sampleRate));
    figures.lowestLevel = figures.highestLevel = rmsAt (from) / std::max (figures.levelBefore, 1.0e-12);
    for (auto i = from; i < to; ++i)
        figures.largestStep = std::max (figures.largestStep, (double) std::abs (audio.getSample (0, (int) i + 1) - audio.getSample (0, (int) i)));
    for (auto at = from; at < to; at += window)
    {
        const double level = rmsAt (at) / std::max (figures.levelBefore, 1.0e-12);
        figures.lowestLevel = std::min (figures.lowestLevel, level);
        figures.highestLevel = std::max (figures.highestLevel, level);
    }
    return figures;
}

} // namespace tk::testing
