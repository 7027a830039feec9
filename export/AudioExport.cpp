#include "export/AudioExportDetail.h"

#include "analysis/AnalyseFile.h"
#include "core/DecodedAudio.h"
#include "core/Translation.h"
#include "export/ExportRules.h"
#include "export/Stretcher.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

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
        constexpr double longestPieceValues = 33554432.0;   // samples times channels: 128 MB of floats
        constexpr double alignmentReach = 0.00125;          // seconds a piece may be shifted to line up with the one before
        constexpr double wellCorrelated = 0.5;              // pieces this alike where they meet are joined as they are
        constexpr int progressInterval = 20;                // ms between progress reports while pieces are stretched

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

        //==============================================================================
        /** The reader of the file the analysis was made from, or nullptr. Every reader of the
            source the export makes comes from here. */
        /** A reader of the source's decoded audio (never of the file itself, whose decoder may be
            crashed by a damaged file). While the export holds the decoded audio, this opens the same
            scratch copy again without a new decode. */
        std::unique_ptr<juce::AudioFormatReader> openSourceReader (const Analysis& analysis)
        {
            if (! juce::File::isAbsolutePath (analysis.path))
                return nullptr;
            const auto decoded = openDecodedAudio (analysis.path).audio;
            return decoded != nullptr ? decoded->createReader() : nullptr;
        }

        /** The file is read again and may have changed since the analysis: its header is bounded
            as the analysis bounds it before anything is sized from it. */
        bool isReadableSource (const juce::AudioFormatReader* reader)
        {
            return reader != nullptr && reader->lengthInSamples > 0
                && reader->sampleRate >= lowestRate && reader->sampleRate <= highestRate
                && (double) reader->lengthInSamples <= reader->sampleRate * longestSourceSeconds;
        }

        /** What every piece of one export shares: read-only once the pieces are being stretched. */
        struct StretchSetup
        {
            const Analysis& analysis;
            TimeMap map;
            int channels = 1;
            double sampleRate = 44100.0;
            StretchEngine engine = StretchEngine::finer;
            int block = 0, interval = 0, inLatency = 0, outLatency = 0;
            int64_t sourceLength = 0;
            unsigned int sourceChannels = 0;
        };

        /** The output samples [from, to) one stretcher makes, lead-in not counted. */
        struct PiecePlan
        {
            int64_t from = 0;
            int64_t to = 0;
        };

        enum class PieceOutcome
        {
            done,
            stopped,
            unreadable
        };

        /** Stretches one piece into out (to - from samples): a stretcher of its own, seeked as
            the export's first one is, so that its lead-in before from matches that one's before
            output sample 0. Samples that are not finite become 0. Checks stop every round. */
        PieceOutcome renderPiece (const StretchSetup& setup, const PiecePlan& plan, juce::AudioBuffer<float>& out,
                                  const std::atomic<bool>& stop, std::atomic<int64_t>& rendered)
        {
            auto reader = openSourceReader (setup.analysis);
            if (! isReadableSource (reader.get()) || reader->lengthInSamples != setup.sourceLength
                || reader->sampleRate != setup.sampleRate || reader->numChannels != setup.sourceChannels)
                return PieceOutcome::unreadable;

            const int channels = setup.channels;
            const int historyLength = setup.block + setup.interval;
            Stretcher stretcher (channels, setup.sampleRate, setup.engine);
            juce::AudioBuffer<float> input (channels, 8192), history (channels, historyLength), made (channels, roundSamples);
            out.setSize (channels, (int) (plan.to - plan.from), false, false, true);

            int64_t o = plan.from - (setup.block + 2 * setup.interval + setup.outLatency);
            int64_t p = std::llround (setup.map.sourcePosition ((double) o)) + setup.inLatency;

            readSourceBlock (*reader, history, p - historyLength, historyLength, channels);
            stretcher.seek (history, historyLength, (setup.map.sourcePosition ((double) (o + roundSamples))
                                                     - setup.map.sourcePosition ((double) o)) / roundSamples);

            for (int64_t done = plan.from; done < plan.to; o += roundSamples)
            {
                if (stop.load (std::memory_order_relaxed))
                    return PieceOutcome::stopped;

                const auto needed = std::max<int64_t> (0, std::llround (setup.map.sourcePosition ((double) (o + roundSamples))) + setup.inLatency - p);
                // A grid with a huge gap between two beats would ask for a huge round of input: only
                // its end is fed, and the input position still moves on by all of it.
                const auto fed = (int) std::min<int64_t> (needed, longestRoundInput);
                readSourceBlock (*reader, input, p + needed - fed, fed, channels);
                stretcher.process (input, fed, made, roundSamples);
                p += needed;

                // Stretcher position o is output sample o - outLatency.
                const int64_t base = o - setup.outLatency;
                const auto from = std::max (base, plan.from);
                const auto to = std::min (base + roundSamples, plan.to);
                if (to > from)
                {
                    for (int c = 0; c < channels; ++c)
                    {
                        auto* x = out.getWritePointer (c, (int) (from - plan.from));
                        const auto* y = made.getReadPointer (c, (int) (from - base));
                        for (int64_t i = 0; i < to - from; ++i)
                            x[i] = isFiniteSample (y[i]) ? y[i] : 0.0f;
                    }
                    rendered.fetch_add (to - from, std::memory_order_relaxed);
                    done = to;
                }
            }
            return PieceOutcome::done;
        }

        /** How a piece that takes over lines up with the one it follows. */
        struct Alignment
        {
            int64_t lag = 0;        // the new piece's sample i + lag plays at output sample i
            double rho = 1.0;       // the correlation of the two, lined up, just before the join
        };

        /** How fresh lines up with running over output samples [from, to): as it stands when
            the two are already well correlated there (the crossfade's gains then keep the energy),
            otherwise at the lag within +-maxLag where it matches best (the smallest when several
            match as well); and their correlation at that lag (1 when either is silent). */
        template <typename Running, typename Fresh>
        Alignment alignPieces (const Running& running, const Fresh& fresh, int channels, int64_t from, int64_t to, int64_t maxLag)
        {
            double sumRunning = 0.0;
            for (auto i = from; i < to; ++i)
                for (int c = 0; c < channels; ++c)
                    sumRunning += (double) running (c, i) * running (c, i);

            Alignment best;
            double bestScore = 0.0;
            bool first = true;
            for (int64_t step = 0; step <= 2 * maxLag; ++step)
            {
                const int64_t lag = (step % 2 == 0) ? step / 2 : -(step + 1) / 2;    // 0, -1, 1, -2, 2, ...
                double sumFresh = 0.0, sumBoth = 0.0;
                for (auto i = from; i < to; ++i)
                {
                    for (int c = 0; c < channels; ++c)
                    {
                        const double a = running (c, i), b = fresh (c, i + lag);
                        sumFresh += b * b;
                        sumBoth += a * b;
                    }
                }
                const double score = sumFresh > 0.0 ? sumBoth / std::sqrt (sumFresh) : 0.0;
                const double rho = (sumRunning > 0.0 && sumFresh > 0.0) ? sumBoth / std::sqrt (sumRunning * sumFresh) : 1.0;
                if (lag == 0 && rho >= wellCorrelated)
                    return { lag, rho };
                if (first || score > bestScore)
                {
                    first = false;
                    bestScore = score;
                    best = { lag, rho };
                }
            }
            return best;
        }

        //==============================================================================
        /** Stretches the pieces of one export on a few threads of its own, handing them out in
            order and never more than `window` ahead of the first piece still held, so memory stays
            bounded whatever the caller's pace. Which thread stretches a piece never changes it.

            The caller (one thread) waits for each piece in order and releases it once used. The
            destructor stops every piece at its next round and joins every thread. */
        class PieceRenderer final
        {
        public:
            enum class State
            {
                ready,
                waiting,
                unreadable,
                failed
            };

            PieceRenderer (const StretchSetup& setupToUse, std::vector<PiecePlan> plansToUse, int numThreads)
                : setup (setupToUse), plans (std::move (plansToUse)), pieces (plans.size()),
                  window ((size_t) numThreads + 1)
            {
                for (int i = 0; i < numThreads; ++i)
                {
                    try
                    {
                        threads.emplace_back ([this] { run(); });
                    }
                    catch (const std::system_error&)
                    {
                        if (threads.empty())
                            throw;
                        break;      // fewer threads only take longer
                    }
                }
            }

            ~PieceRenderer()
            {
                {
                    const std::lock_guard<std::mutex> hold (lock);
                    stopping = true;
                    stopFlag = true;
                }
                changed.notify_all();
                for (auto& t : threads)
                    t.join();
            }

            /** Waits up to timeoutMs for piece index; ready when its audio can be read. */
            State waitFor (size_t index, int timeoutMs)
            {
                std::unique_lock<std::mutex> hold (lock);
                changed.wait_for (hold, std::chrono::milliseconds (timeoutMs),
                                  [&] { return pieces[index].done || error != nullptr || unreadable; });
                if (error != nullptr)
                    return State::failed;
                if (unreadable)
                    return State::unreadable;
                return pieces[index].done ? State::ready : State::waiting;
            }

            /** Piece index's audio, from output sample plans[index].from; only once it is ready. */
            const juce::AudioBuffer<float>& audio (size_t index) const  { return pieces[index].audio; }
            const PiecePlan& plan (size_t index) const                  { return plans[index]; }

            /** Frees the oldest piece still held (index), letting the threads move on. */
            void release (size_t index)
            {
                {
                    const std::lock_guard<std::mutex> hold (lock);
                    jassert (index == released);
                    pieces[index].audio.setSize (0, 0);
                    released = index + 1;
                }
                changed.notify_all();
            }

            /** Output samples stretched so far, over all pieces; safe from any thread. */
            int64_t renderedSamples() const noexcept  { return rendered.load (std::memory_order_relaxed); }

            /** Throws what a piece threw, once it has been seen as failed. */
            void rethrow()
            {
                const std::lock_guard<std::mutex> hold (lock);
                if (error != nullptr)
                    std::rethrow_exception (error);
            }

        private:
            struct Piece
            {
                juce::AudioBuffer<float> audio;
                bool done = false;
            };

            void run()
            {
                for (;;)
                {
                    size_t index = 0;
                    {
                        std::unique_lock<std::mutex> hold (lock);
                        changed.wait (hold, [&] { return stopping || next >= plans.size() || next < released + window; });
                        if (stopping || next >= plans.size())
                            return;
                        index = next++;
                    }

                    juce::AudioBuffer<float> made;
                    auto outcome = PieceOutcome::stopped;
                    std::exception_ptr thrown;
                    try
                    {
                        outcome = renderPiece (setup, plans[index], made, stopFlag, rendered);
                    }
                    catch (...)
                    {
                        thrown = std::current_exception();
                    }

                    {
                        const std::lock_guard<std::mutex> hold (lock);
                        if (thrown != nullptr)
                            error = thrown;
                        else if (outcome == PieceOutcome::unreadable)
                            unreadable = true;
                        else if (outcome == PieceOutcome::done)
                        {
                            pieces[index].audio = std::move (made);
                            pieces[index].done = true;
                        }
                        if (error != nullptr || unreadable)
                            stopFlag = true;    // nothing more will be used
                    }
                    changed.notify_all();
                    if (outcome == PieceOutcome::stopped && thrown == nullptr)
                        return;
                }
            }

            const StretchSetup& setup;
            const std::vector<PiecePlan> plans;

            std::mutex lock;
            std::condition_variable changed;
            std::vector<Piece> pieces;
            const size_t window;
            size_t next = 0, released = 0;
            bool stopping = false, unreadable = false;
            std::exception_ptr error;

            std::atomic<bool> stopFlag { false };
            std::atomic<int64_t> rendered { 0 };
            std::vector<std::thread> threads;       // last: they start once everything else is there
        };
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

    std::vector<Splice> findJoins (const Grid& grid, double bpm, double sampleRate, double startBeat,
                                   int64_t numOutput, const std::vector<Splice>& splices, double pieceSeconds)
    {
        auto joins = splices;
        if (grid.beats.size() < 2 || ! (bpm > 0.0) || ! (sampleRate > 0.0) || numOutput <= 0 || ! (pieceSeconds > 0.0))
            return joins;

        const double f = bpm / 60.0 / sampleRate;
        const double first = grid.beatToTime (startBeat);
        const double span = grid.beatToTime (startBeat + (double) numOutput * f) - first;
        const double count = std::round (span / pieceSeconds);
        if (! (count >= 2.0) || count > 1.0e5)
            return joins;

        const auto fade = (int64_t) std::llround (0.01 * sampleRate);
        const double gap = 0.25 * pieceSeconds * sampleRate;
        for (int64_t j = 1; j < (int64_t) count; ++j)
        {
            // The cut ends 5 ms before the beat nearest its place, as a splice does.
            const double beat = std::round (grid.timeToBeat (first + span * (double) j / count));
            const auto end = (int64_t) std::llround ((beat - startBeat) / f - 0.005 * sampleRate);
            const Splice cut { end - fade, end };
            if ((double) (cut.start - 2 * fade) < gap || (double) (numOutput - end) < gap)
                continue;

            const auto later = std::lower_bound (joins.begin(), joins.end(), cut,
                                                 [] (const Splice& a, const Splice& b) { return a.end < b.end; });
            const bool crowded = (later != joins.end() && (double) (later->end - end) < gap)
                              || (later != joins.begin() && (double) (end - std::prev (later)->end) < gap);
            if (! crowded)
                joins.insert (later, cut);
        }
        return joins;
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
        const auto cantRead = [&] { return juce::Result::fail (translate ("Can't read %1", sourceName)); };
        // Held for the whole export, so every piece's reader opens this same decoded audio. A
        // stop asked while the file decodes ends the decode.
        const auto outcome = openDecodedAudio (juce::File::isAbsolutePath (analysis.path) ? analysis.path : juce::String(),
                                               [&progress] { return ! progress || progress (0.0); });
        if (outcome.failure == DecodeFailure::cancelled)
            return cancelled();
        const auto decoded = outcome.audio;
        auto reader = openSourceReader (analysis);
        if (! isReadableSource (reader.get()))
            return cantRead();

        // Set-up: the time map, the output length and the stretcher's figures.
        const int channels = juce::jlimit (1, 8, (int) reader->numChannels);
        const double rate = reader->sampleRate;
        const int m = analysis.meterFor (meter) > 0 ? analysis.meterFor (meter) : 4;
        const double startBeat = keepIntro ? -(double) (analysis.introBars (m) * m) : 0.0;
        const double f = bpm / 60.0 / rate;

        const double endBeat = grid.timeToBeat ((double) reader->lengthInSamples / rate);
        const double length = std::ceil ((endBeat - startBeat) / f);
        if (! std::isfinite (length) || length < 1.0)
            return juce::Result::fail (translate ("Nothing to export."));
        const auto numOutput = (int64_t) length;

        StretchSetup setup { analysis, TimeMap { grid, rate, startBeat, f }, channels, rate, options.engine };
        {
            const Stretcher probe (channels, rate, options.engine);
            setup.block = probe.blockSamples();
            setup.interval = probe.intervalSamples();
            setup.inLatency = probe.inputLatency();
            setup.outLatency = probe.outputLatency();
        }
        setup.sourceLength = reader->lengthInSamples;
        setup.sourceChannels = reader->numChannels;
        const int bits = bitDepthFor (format, *reader, analysis.needsWavCopy);
        reader.reset();

        // The pieces: one stretcher from each join to the end of the next, every one started as
        // the first one is, so that each sees the same lead-in before its first sample in use.
        const int64_t firstOutput = -(int64_t) (setup.block + setup.outLatency + 2 * setup.interval);
        const auto splices = findSplices (grid, bpm, rate, startBeat, numOutput, firstOutput,
                                          setup.block + 3 * setup.interval + roundSamples);
        // A piece is held whole until it is written: very wide files get shorter pieces.
        const double pieceSeconds = std::min (options.pieceSeconds, longestPieceValues / (2.0 * rate * channels));
        const auto joins = findJoins (grid, bpm, rate, startBeat, numOutput, splices, pieceSeconds);

        // Each piece after the first may be shifted by up to maxLag to line up with the one before.
        const auto maxLag = (int64_t) std::llround (alignmentReach * rate);
        std::vector<PiecePlan> plans;
        int64_t toStretch = 0;
        for (size_t j = 0; j <= joins.size(); ++j)
        {
            const auto from = j > 0 ? joins[j - 1].start - 2 * (joins[j - 1].end - joins[j - 1].start) - maxLag
                                    : std::min<int64_t> (0, joins.empty() ? 0 : joins[0].start - 2 * (joins[0].end - joins[0].start));
            const auto to = (j < joins.size() ? joins[j].end : numOutput) + (j > 0 ? maxLag : 0);
            plans.push_back ({ from, to });
            toStretch += to - from;
        }
        std::vector<int64_t> lags (plans.size(), 0);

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

        const int cores = options.threads > 0 ? options.threads : juce::SystemStats::getNumCpus();
        PieceRenderer renderer (setup, plans, juce::jlimit (1, (int) plans.size(), cores));

        // Waits for a piece, reporting progress meanwhile; a failure or a cancel as its result.
        double reported = 0.0;
        const auto awaitPiece = [&] (size_t index) -> std::optional<juce::Result>
        {
            for (;;)
            {
                const auto state = renderer.waitFor (index, progressInterval);
                reported = std::max (reported, 0.95 * (double) renderer.renderedSamples() / (double) std::max<int64_t> (1, toStretch));
                if (progress != nullptr && ! progress (reported))
                    return cancelled();

                switch (state)
                {
                    case PieceRenderer::State::ready:       return std::nullopt;
                    case PieceRenderer::State::waiting:     break;
                    case PieceRenderer::State::unreadable:  return cantRead();
                    case PieceRenderer::State::failed:      renderer.rethrow(); return cantWrite();
                }
            }
        };

        std::vector<Peak> peaks;
        juce::AudioBuffer<float> block (channels, passTwoBlock);
        int64_t written = 0;

        // Writes output samples [from, to) (within the output) of sample (channel, index).
        const auto writeRange = [&] (int64_t from, int64_t to, const auto& sample)
        {
            from = std::max<int64_t> (from, 0);
            to = std::min (to, numOutput);
            jassert (from >= to || from == written);
            for (auto start = from; start < to;)
            {
                const int count = (int) std::min<int64_t> (passTwoBlock, to - start);
                for (int c = 0; c < channels; ++c)
                {
                    auto* x = block.getWritePointer (c);
                    for (int i = 0; i < count; ++i)
                        x[i] = sample (c, start + i);
                }
                collectPeaks (block, count, start, peaks);
                if (! writer->writeFromAudioSampleBuffer (block, 0, count) || *passOneFailed)
                    return false;
                start += count;
                written = start;
            }
            return true;
        };

        for (size_t j = 0; j < plans.size(); ++j)
        {
            if (auto failure = awaitPiece (j))
                return *failure;

            const auto& running = renderer.audio (j);
            const auto runningFrom = plans[j].from - lags[j];
            const auto runningSample = [&] (int c, int64_t i) { return running.getSample (c, (int) (i - runningFrom)); };

            const auto pureFrom = j > 0 ? joins[j - 1].end : 0;
            const auto pureTo = j < joins.size() ? joins[j].start : numOutput;
            if (! writeRange (pureFrom, pureTo, runningSample))
                return cantWrite();

            if (j < joins.size())
            {
                if (auto failure = awaitPiece (j + 1))
                    return *failure;

                // The join: the next piece, shifted to match this one where they overlap, takes
                // over in a crossfade whose gains keep the energy of the two as correlated as they
                // were just before it.
                const auto& fresh = renderer.audio (j + 1);
                const auto& join = joins[j];
                const int64_t fade = join.end - join.start;
                const auto alignment = alignPieces (runningSample, [&] (int c, int64_t i) { return fresh.getSample (c, (int) (i - plans[j + 1].from)); },
                                                    channels, join.start - 2 * fade, join.start, maxLag);
                lags[j + 1] = alignment.lag;
                const auto freshFrom = plans[j + 1].from - alignment.lag;
                const auto freshSample = [&] (int c, int64_t i) { return fresh.getSample (c, (int) (i - freshFrom)); };

                if (! writeRange (join.start, join.end, [&] (int c, int64_t i)
                    {
                        const auto [gainFresh, gainRunning] = spliceGains (((double) (i - join.start) + 0.5) / (double) fade, alignment.rho);
                        return gainFresh * freshSample (c, i) + gainRunning * runningSample (c, i);
                    }))
                    return cantWrite();
            }

            renderer.release (j);
        }
        jassert (written == numOutput);

        if (progress != nullptr && ! progress (0.95))
            return cancelled();

        writer.reset();
        if (*passOneFailed)
            return cantWrite();

        // Pass 2: the limiter, then the final format through a second temporary file.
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
