#pragma once

#include "export/AudioExport.h"
#include "export/Stretcher.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The pieces of the audio export that are worth testing alone.
namespace tk::audioexport::detail
{

/** A crossfade from one stretcher to a freshly seeked one, in output samples [start, end). */
struct Splice
{
    int64_t start = 0;
    int64_t end = 0;

    bool operator== (const Splice&) const = default;
};

/** A sample whose largest channel magnitude went past the limiter's ceiling, and the gain that
    brings it back to the ceiling. */
struct Peak
{
    int64_t index = 0;
    float gain = 1.0f;
};

/** Where the source already runs at bpm after a stretch where it did not, the places where a
    fresh stretcher takes over: for output length numOutput, the first stretcher position
    firstOutput and a look-ahead of extentSamples (block + 3 intervals + 1024). */
[[nodiscard]] std::vector<Splice> findSplices (const Grid& grid, double bpm, double sampleRate, double startBeat,
                                               int64_t numOutput, int64_t firstOutput, int64_t extentSamples);

/** The places where the export is cut into pieces that are stretched apart and joined again,
    each a crossfade like a splice: every splice, and between them a cut at the beat nearest each
    step of pieceSeconds of source time, left out where another join lies within a quarter of a
    piece. The cuts depend only on the grid, the output and pieceSeconds. In output order. */
[[nodiscard]] std::vector<Splice> findJoins (const Grid& grid, double bpm, double sampleRate, double startBeat,
                                             int64_t numOutput, const std::vector<Splice>& splices, double pieceSeconds);

/** The gains {new, running} at crossfade fraction t (0 to 1) for two signals of correlation rho,
    chosen so that the blend keeps its energy. */
[[nodiscard]] std::pair<float, float> spliceGains (double t, double rho) noexcept;

/** Records, for samples [0, numSamples) of block starting at output index blockStart, every
    sample whose largest channel magnitude exceeds the ceiling. */
void collectPeaks (const juce::AudioBuffer<float>& block, int numSamples, int64_t blockStart, std::vector<Peak>& peaks);

/** Brings the recorded peaks inside this block down to the ceiling with a 1.5 ms attack and a
    20 ms release, then clips everything to +-0.999. cursor persists from block to block. */
void applyLimiter (juce::AudioBuffer<float>& block, int numSamples, int64_t blockStart,
                   const std::vector<Peak>& peaks, size_t& cursor, double sampleRate);

/** Opens an output stream for a temporary file; nullptr when it can't. Lets tests stand in a
    stream that fails (a full disk) for the real file. */
using StreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

/** How render() opens its temporary files, which engine stretches and how the work is shared out. */
struct RenderOptions
{
    StreamOpener openStream;                        // empty: buffered file streams
    StretchEngine engine = StretchEngine::finer;    // the faster one only for measuring it
    double pieceSeconds = 20.0;                     // source time per piece (shorter for very wide files)
    int threads = 0;                                // stretching threads; 0: one per core. Never changes the output.
};

/** render() with the given options. */
[[nodiscard]] juce::Result render (const Analysis& analysis, const juce::File& target, Format format, double bpm,
                                   const ExportProgress& progress, bool keepIntro, int meter,
                                   const RenderOptions& options);

} // namespace tk::audioexport::detail
