#include "export/AudioExportDetail.h"

#include "analysis/AnalyseFile.h"
#include "core/Translation.h"
#include "export/ExportRules.h"
#include "export/Stretcher.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tk::audioexport
{

namespace detail
{
    namespace
    {
        // 0.999 raised by 3 dB: louder samples are pulled down by the limiter, quieter ones only clipped.
        constexpr float peakCeiling = 1.411125f;
        constexpr float clipLevel = 0.999f;
        constexpr int roundSamples = 1024;
        constexpr int passTwoBlock = 65536;
        constexpr float loudestSourceSample = 64.0f;
        constexpr int64_t longestRoundInput = 16 * roundSamples;
        constexpr double lowestRate = 8000.0, highestRate = 768000.0;
        constexpr double longestSourceSeconds = 3600.0;     // the analysis takes no more than 30 minutes

        bool isFiniteSample (float x) noexcept
        {
            uint32_t bits;
            std::memcpy (&bits, &x, sizeof (bits));
            return (bits & 0x7f800000u) != 0x7f800000u;
        }

        /** The time map from output samples to source samples through the grid. */
        struct TimeMap
        {
            const Grid& grid;
            double sampleRate, startBeat, beatsPerSample;

            double sourcePosition (double outputSample) const
            {
                return grid.beatToTime (startBeat + outputSample * beatsPerSample) * sampleRate;
            }
        };

        /** A stream that remembers any failed write or flush of the stream it owns, so the
            result survives the writer that deletes it. */
        class CheckedStream final : public juce::OutputStream
        {
        public:
            CheckedStream (std::unique_ptr<juce::OutputStream> inner, std::shared_ptr<bool> failedFlag)
                : stream (std::move (inner)), failed (std::move (failedFlag)) {}

            ~CheckedStream() override
            {
                stream->flush();
                if (auto* file = dynamic_cast<juce::FileOutputStream*> (stream.get()))
                    if (file->getStatus().failed())
                        *failed = true;
            }

            void flush() override
            {
                stream->flush();
                if (auto* file = dynamic_cast<juce::FileOutputStream*> (stream.get()))
                    if (file->getStatus().failed())
                        *failed = true;
            }

            bool setPosition (juce::int64 position) override { return check (stream->setPosition (position)); }
            juce::int64 getPosition() override                { return stream->getPosition(); }
            bool write (const void* data, size_t numBytes) override { return check (stream->write (data, numBytes)); }

        private:
            bool check (bool ok)
            {
                if (! ok)
                    *failed = true;
                return ok;
            }

            std::unique_ptr<juce::OutputStream> stream;
            std::shared_ptr<bool> failed;
        };

        std::unique_ptr<juce::OutputStream> openFileStream (const juce::File& file)
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file, 65536);
            if (! stream->openedOk())
                return nullptr;
            stream->setPosition (0);
            stream->truncate();
            return stream;
        }

        /** Fills [0, count) of buffer with the source from start, silence outside the file, and
            silences samples that are not finite or louder than 64. */
        void readSourceBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer,
                              int64_t start, int count, int channels)
        {
            const int size = std::max (1, count);
            if (buffer.getNumSamples() < size || buffer.getNumChannels() != channels)
                buffer.setSize (channels, std::max (size, buffer.getNumSamples()), false, false, true);
            buffer.clear (0, size);

            const int64_t from = std::max<int64_t> (start, 0);
            const int64_t to = std::min<int64_t> (start + count, reader.lengthInSamples);
            if (to > from)
            {
                float* pointers[8] {};
                for (int c = 0; c < channels; ++c)
                    pointers[c] = buffer.getWritePointer (c, (int) (from - start));
                reader.read (pointers, channels, from, (int) (to - from));
            }

            for (int c = 0; c < channels; ++c)
            {
                auto* x = buffer.getWritePointer (c);
                for (int i = 0; i < count; ++i)
                    if (! isFiniteSample (x[i]) || std::abs (x[i]) > loudestSourceSample)
                        x[i] = 0.0f;
            }
        }

        /** Beats that the time map can use: finite and strictly ascending, as every grid should be. */
        bool isUsableGrid (const Grid& grid)
        {
            for (size_t i = 0; i < grid.beats.size(); ++i)
                if (! std::isfinite (grid.beats[i]) || (i > 0 && ! (grid.beats[i] > grid.beats[i - 1])))
                    return false;
            return std::isfinite (grid.tempo);
        }

        int bitDepthFor (Format format, const juce::AudioFormatReader& source, bool needsWavCopy)
        {
            const bool isFloat = source.usesFloatingPointData;
            const bool isDeep = source.bitsPerSample > 16;

            switch (format)
            {
                case Format::wav:
                    if (isFloat && ! needsWavCopy)
                        return 32;
                    return (isDeep || needsWavCopy) ? 24 : 16;
                case Format::aiff:
                    return (isDeep || (isFloat && ! needsWavCopy) || needsWavCopy) ? 24 : 16;
            }
            return 24;
        }

        juce::String fourDecimals (double value)
        {
            char text[64];
            const auto written = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed, 4);
            return written.ec == std::errc() ? juce::String (text, (size_t) (written.ptr - text)) : juce::String ("0.0000");
        }
    }

    //==============================================================================
    std::vector<Splice> findSplices (const Grid& grid, double bpm, double sampleRate, double startBeat,
                                     int64_t numOutput, int64_t firstOutput, int64_t extentSamples)
    {
        std::vector<Splice> splices;
        if (grid.beats.size() < 2 || ! (bpm > 0.0) || ! (sampleRate > 0.0) || numOutput <= 0)
            return splices;

        const double f = bpm / 60.0 / sampleRate;
        const double n = (double) numOutput;
        const auto runsStraight = [&] (int64_t k)
        {
            const double seconds = grid.beatToTime ((double) k + 1.0) - grid.beatToTime ((double) k);
            return std::abs (seconds * bpm / 60.0 - 1.0) <= 2.0e-4;
        };
        const auto pos = [&] (int64_t k) { return ((double) k - startBeat) / f; };

        bool armed = false;
        auto k = (int64_t) std::floor ((double) firstOutput * f + startBeat) - 1;
        while (pos (k) < n)
        {
            if (! runsStraight (k))
            {
                if (armed || pos (k + 1) > (double) firstOutput)
                    armed = true;
                ++k;
                continue;
            }

            if (! armed)
            {
                ++k;
                continue;
            }

            const int64_t k0 = k;
            auto end = k0;
            while (runsStraight (end) && pos (end) < n)
                ++end;

            auto t = k0 + 1;
            while (pos (t) - 0.015 * sampleRate - (double) extentSamples < pos (k0))
                ++t;

            if (end >= t + 8)
            {
                const auto w = (int64_t) std::llround (pos (t) - 0.005 * sampleRate);
                if (w < numOutput)
                {
                    splices.push_back ({ w - (int64_t) std::llround (0.01 * sampleRate), w });
                    armed = false;
                }
            }
            k = end;
        }

        return splices;
    }

    std::pair<float, float> spliceGains (double t, double rho) noexcept
    {
        t = std::isfinite (t) ? std::clamp (t, 0.0, 1.0) : 0.0;
        rho = std::isfinite (rho) ? std::clamp (rho, 0.0, 1.0) : 1.0;
        const double g = std::sqrt ((1.0 - t) * (1.0 - t) + t * t + 2.0 * rho * t * (1.0 - t));
        return { (float) (t / g), (float) ((1.0 - t) / g) };
    }

    void collectPeaks (const juce::AudioBuffer<float>& block, int numSamples, int64_t blockStart, std::vector<Peak>& peaks)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            float loudest = 0.0f;
            for (int c = 0; c < block.getNumChannels(); ++c)
                loudest = std::max (loudest, std::abs (block.getSample (c, i)));
            if (loudest > peakCeiling)
                peaks.push_back ({ blockStart + i, peakCeiling / loudest });
        }
    }

    void applyLimiter (juce::AudioBuffer<float>& block, int numSamples, int64_t blockStart,
                       const std::vector<Peak>& peaks, size_t& cursor, double sampleRate)
    {
        const auto attack = std::max<int64_t> (1, std::llround (0.0015 * sampleRate));
        const auto release = std::max<int64_t> (1, std::llround (0.02 * sampleRate));
        const int64_t blockEnd = blockStart + numSamples;

        while (cursor < peaks.size() && peaks[cursor].index + release < blockStart)
            ++cursor;

        if (cursor < peaks.size() && peaks[cursor].index - attack < blockEnd)
        {
            std::vector<float> curve ((size_t) numSamples, 1.0f);
            for (auto i = cursor; i < peaks.size() && peaks[i].index - attack < blockEnd; ++i)
            {
                const auto& peak = peaks[i];
                const auto from = std::max (blockStart, peak.index - attack);
                const auto to = std::min (peak.index + release + 1, blockEnd);
                for (auto k = from; k < to; ++k)
                {
                    const double r = k <= peak.index ? (double) (peak.index - k) / (double) attack
                                                     : (double) (k - peak.index) / (double) release;
                    const auto value = (float) (1.0 - (1.0 - r) * (1.0 - peak.gain));
                    auto& gain = curve[(size_t) (k - blockStart)];
                    gain = std::min (gain, value);
                }
            }

            for (int c = 0; c < block.getNumChannels(); ++c)
            {
                auto* x = block.getWritePointer (c);
                for (int i = 0; i < numSamples; ++i)
                    x[i] *= curve[(size_t) i];
            }
        }

        for (int c = 0; c < block.getNumChannels(); ++c)
            juce::FloatVectorOperations::clip (block.getWritePointer (c), block.getReadPointer (c),
                                               -clipLevel, clipLevel, numSamples);
    }

    //==============================================================================
    juce::Result render (const Analysis& analysis, const juce::File& target, Format format, double bpm,
                         const ExportProgress& progress, bool keepIntro, int meter,
                         const RenderOptions& options)
    {
        const StreamOpener openStream = options.openStream != nullptr ? options.openStream : StreamOpener (openFileStream);
        const auto cantWrite = [&] { return juce::Result::fail (translate ("Can't write %1", target.getFullPathName())); };
        const auto cancelled = [] { return juce::Result::fail (translate ("Cancelled")); };

        const auto& grid = analysis.grid;
        if (! analysis.hasGrid() || ! isUsableGrid (grid))
            return juce::Result::fail (translate ("A speech has no beat grid, so it can't be exported at a tempo."));

        if (! (bpm >= analysis.lowestExportTempo() - 1.0e-6 && bpm <= analysis.highestExportTempo() + 1.0e-6))
            return juce::Result::fail (translate ("Choose a tempo between %1 and %2 BPM.",
                                                  formatBpm (analysis.lowestExportTempo()),
                                                  formatBpm (analysis.highestExportTempo())));

        const auto sourceName = juce::File::createFileWithoutCheckingPath (analysis.path).getFileName();
        std::unique_ptr<juce::AudioFormatReader> reader;
        if (juce::File::isAbsolutePath (analysis.path))
            reader.reset (getFormatManager().createReaderFor (juce::File (analysis.path)));
        // The file is read again and may have changed since the analysis: its header is bounded
        // as the analysis bounds it before anything is sized from it.
        if (reader == nullptr || reader->lengthInSamples <= 0 || ! (reader->sampleRate >= lowestRate && reader->sampleRate <= highestRate)
            || (double) reader->lengthInSamples > reader->sampleRate * longestSourceSeconds)
            return juce::Result::fail (translate ("Can't read %1", sourceName));

        // Set-up: the time map, the output length and the stretcher.
        const int channels = juce::jlimit (1, 8, (int) reader->numChannels);
        const double rate = reader->sampleRate;
        const int m = analysis.meterFor (meter) > 0 ? analysis.meterFor (meter) : 4;
        const double startBeat = keepIntro ? -(double) (analysis.introBars (m) * m) : 0.0;
        const double f = bpm / 60.0 / rate;
        const TimeMap map { grid, rate, startBeat, f };

        const double endBeat = grid.timeToBeat ((double) reader->lengthInSamples / rate);
        const double length = std::ceil ((endBeat - startBeat) / f);
        if (! std::isfinite (length) || length < 1.0)
            return juce::Result::fail (translate ("Nothing to export."));
        const auto numOutput = (int64_t) length;

        auto stretcher = std::make_unique<Stretcher> (channels, rate, options.engine);
        const int block = stretcher->blockSamples();
        const int interval = stretcher->intervalSamples();
        const int inLatency = stretcher->inputLatency();
        const int outLatency = stretcher->outputLatency();

        int64_t o = -(int64_t) (block + outLatency + 2 * interval);
        const auto splices = findSplices (grid, bpm, rate, startBeat, numOutput, o, block + 3 * interval + roundSamples);

        juce::AudioBuffer<float> input (channels, 8192), history (channels, block + interval);
        juce::AudioBuffer<float> running (channels, roundSamples), fresh (channels, roundSamples);

        auto seek = [&] (Stretcher& s, int64_t inputPosition, int64_t outputPosition)
        {
            readSourceBlock (*reader, history, inputPosition - (block + interval), block + interval, channels);
            const double playbackRate = (map.sourcePosition ((double) (outputPosition + roundSamples))
                                         - map.sourcePosition ((double) outputPosition)) / roundSamples;
            s.seek (history, block + interval, playbackRate);
        };

        int64_t p = std::llround (map.sourcePosition ((double) o)) + inLatency;
        seek (*stretcher, p, o);

        // Pass 1: stretched audio, 32-bit float, into a hidden temporary file.
        juce::TemporaryFile passOne (target.withFileExtension (".wav"), juce::TemporaryFile::useHiddenFile);
        auto passOneFailed = std::make_shared<bool> (false);
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (auto stream = openStream (passOne.getFile()))
        {
            auto checked = std::make_unique<CheckedStream> (std::move (stream), passOneFailed);
            writer.reset (juce::WavAudioFormat().createWriterFor (checked.get(), rate, (unsigned int) channels, 32, {}, 0));
            if (writer != nullptr)
                checked.release();
        }
        if (writer == nullptr)
            return cantWrite();

        std::vector<Peak> peaks;
        std::unique_ptr<Stretcher> incoming;
        size_t nextSplice = 0;
        double sumRunning = 0.0, sumFresh = 0.0, sumBoth = 0.0;
        int64_t written = 0;

        while (written < numOutput)
        {
            if (incoming == nullptr && nextSplice < splices.size()
                && o >= splices[nextSplice].start - (block + 2 * interval) - roundSamples)
            {
                incoming = std::make_unique<Stretcher> (channels, rate, options.engine);
                seek (*incoming, p, o);
                sumRunning = sumFresh = sumBoth = 0.0;
            }

            const auto needed = std::max<int64_t> (0, std::llround (map.sourcePosition ((double) (o + roundSamples))) + inLatency - p);
            // A grid with a huge gap between two beats would ask for a huge round of input: only
            // its end is fed, and the input position still moves on by all of it.
            const auto fed = (int) std::min<int64_t> (needed, longestRoundInput);
            readSourceBlock (*reader, input, p + needed - fed, fed, channels);
            stretcher->process (input, fed, running, roundSamples);
            if (incoming != nullptr)
                incoming->process (input, fed, fresh, roundSamples);
            p += needed;

            for (int c = 0; c < channels; ++c)
            {
                for (auto* x : { running.getWritePointer (c), fresh.getWritePointer (c) })
                    for (int i = 0; i < roundSamples; ++i)
                        if (! isFiniteSample (x[i]))
                            x[i] = 0.0f;
            }

            const int64_t base = o - outLatency;
            if (incoming != nullptr)
            {
                const auto& splice = splices[nextSplice];
                const int64_t fade = splice.end - splice.start;
                for (int i = 0; i < roundSamples; ++i)
                {
                    const int64_t index = base + i;
                    if (index >= splice.start - 2 * fade && index < splice.start)
                    {
                        for (int c = 0; c < channels; ++c)
                        {
                            const double a = running.getSample (c, i), b = fresh.getSample (c, i);
                            sumRunning += a * a;
                            sumFresh += b * b;
                            sumBoth += a * b;
                        }
                    }
                    else if (index >= splice.end)
                    {
                        for (int c = 0; c < channels; ++c)
                            running.setSample (c, i, fresh.getSample (c, i));
                    }
                    else if (index >= splice.start)
                    {
                        const double rho = (sumRunning > 0.0 && sumFresh > 0.0) ? sumBoth / std::sqrt (sumRunning * sumFresh) : 1.0;
                        const auto [gainFresh, gainRunning] = spliceGains (((double) (index - splice.start) + 0.5) / (double) fade, rho);
                        for (int c = 0; c < channels; ++c)
                            running.setSample (c, i, gainFresh * fresh.getSample (c, i) + gainRunning * running.getSample (c, i));
                    }
                }

                if (base + roundSamples >= splice.end)
                {
                    stretcher = std::move (incoming);
                    ++nextSplice;
                }
            }

            const auto keepFrom = std::max<int64_t> (0, -base);
            const auto keepTo = std::min<int64_t> (roundSamples, numOutput - base);
            if (keepTo > keepFrom)
            {
                const int count = (int) (keepTo - keepFrom);
                const int offset = (int) keepFrom;
                for (int c = 0; c < channels; ++c)
                    fresh.copyFrom (c, 0, running, c, offset, count);
                collectPeaks (fresh, count, base + offset, peaks);
                if (! writer->writeFromAudioSampleBuffer (fresh, 0, count) || *passOneFailed)
                    return cantWrite();
                written += count;
            }

            o += roundSamples;
            if (progress != nullptr && ! progress (0.95 * (double) written / (double) numOutput))
                return cancelled();
        }

        writer.reset();
        stretcher.reset();
        incoming.reset();
        if (*passOneFailed)
            return cantWrite();

        // Pass 2: the limiter, then the final format through a second temporary file.
        const int bits = bitDepthFor (format, *reader, analysis.needsWavCopy);
        reader.reset();

        std::unique_ptr<juce::AudioFormatReader> stretched (getFormatManager().createReaderFor (passOne.getFile()));
        juce::TemporaryFile passTwo (target);
        // The writer lets go of the second temporary file before the file is removed on the way
        // out: Windows can't delete a file that is still open.
        const juce::ScopeGuard closeBeforeRemoving { [&writer] { writer.reset(); } };
        auto passTwoFailed = std::make_shared<bool> (false);
        if (stretched == nullptr)
            return cantWrite();

        if (auto stream = openStream (passTwo.getFile()))
        {
            auto checked = std::make_unique<CheckedStream> (std::move (stream), passTwoFailed);
            if (format == Format::wav)
            {
                juce::StringPairArray acid;
                acid.set (juce::WavAudioFormat::acidTempo, fourDecimals (bpm));
                acid.set (juce::WavAudioFormat::acidBeats, juce::String (std::llround ((double) numOutput * f)));
                acid.set (juce::WavAudioFormat::acidNumerator, juce::String (m));
                acid.set (juce::WavAudioFormat::acidDenominator, "4");
                acid.set (juce::WavAudioFormat::acidStretch, "1");
                acid.set (juce::WavAudioFormat::acidDiskBased, "1");
                writer.reset (juce::WavAudioFormat().createWriterFor (checked.get(), rate, (unsigned int) channels, bits, acid, 0));
            }
            else
            {
                writer.reset (juce::AiffAudioFormat().createWriterFor (checked.get(), rate, (unsigned int) channels, bits, {}, 0));
            }
            if (writer != nullptr)
                checked.release();
        }
        if (writer == nullptr)
            return cantWrite();

        juce::AudioBuffer<float> limited (channels, passTwoBlock);
        size_t cursor = 0;
        const auto total = stretched->lengthInSamples;
        for (int64_t done = 0; done < total;)
        {
            const int count = (int) std::min<int64_t> (passTwoBlock, total - done);
            if (! stretched->read (limited.getArrayOfWritePointers(), channels, done, count))
                return cantWrite();
            applyLimiter (limited, count, done, peaks, cursor, rate);
            if (! writer->writeFromAudioSampleBuffer (limited, 0, count) || *passTwoFailed)
                return cantWrite();
            done += count;
            if (progress != nullptr && ! progress (0.95 + 0.05 * (double) done / (double) total))
                return cancelled();
        }

        writer.reset();
        stretched.reset();
        if (*passTwoFailed || ! passTwo.overwriteTargetFileWithTemporary())
            return cantWrite();
        return juce::Result::ok();
    }
}

juce::Result render (const Analysis& analysis, const juce::File& target, Format format, double bpm,
                     const ExportProgress& progress, bool keepIntro, int meter)
{
    return detail::render (analysis, target, format, bpm, progress, keepIntro, meter, {});
}

} // namespace tk::audioexport
