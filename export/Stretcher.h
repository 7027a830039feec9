#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

namespace tk::audioexport
{

/** Which of Rubber Band's engines does the stretching. The finer engine is what exports use; the
    faster one is there so the benchmark can measure it beside the finer one. */
enum class StretchEngine
{
    finer,
    faster
};

//==============================================================================
/** The time-stretcher of the audio export: pitch kept, tempo following a ratio that may change
    with every call.

    It is driven as a stream. `seek` primes it with the history just before an input position;
    every `process` call then takes some input and gives back exactly the requested number of
    output samples. The content of the output lags the input by `inputLatency` input samples plus
    `outputLatency` output samples: when the input fed so far ends at source sample p, the last
    sample handed back carries the source around p - inputLatency - outputLatency / ratio.

    Two stretchers made with the same arguments and fed the same calls give identical output
    (everything runs on the caller's thread). Not thread-safe: one thread drives one stretcher. */
class Stretcher final
{
public:
    /** Channels 1 to 8; a positive sample rate in Hz. */
    Stretcher (int numChannels, double sampleRate, StretchEngine engine = StretchEngine::finer);
    ~Stretcher();

    //==============================================================================
    /** The history length the exporter works with: trunc(0.12 R) samples. */
    [[nodiscard]] int blockSamples() const noexcept     { return block; }
    /** The step the exporter plans splices with: trunc(0.03 R) samples. */
    [[nodiscard]] int intervalSamples() const noexcept  { return interval; }
    /** Input samples the stretcher holds back (Rubber Band's start pad). */
    [[nodiscard]] int inputLatency() const noexcept     { return inLatency; }
    /** Output samples the content is delayed by (Rubber Band's start delay plus a reserve that
        absorbs the library's uneven output hops). */
    [[nodiscard]] int outputLatency() const noexcept    { return outLatency; }
    [[nodiscard]] int getNumChannels() const noexcept   { return channels; }

    //==============================================================================
    /** Forgets everything, then takes the first numSamples samples of history (the source just
        before the next input) at playbackRate (source samples per output sample, > 0) without
        producing output. */
    void seek (const juce::AudioBuffer<float>& history, int numSamples, double playbackRate);

    /** Feeds numInput samples of input and writes exactly numOutput samples into the first
        numOutput samples of output, which must hold at least getNumChannels() channels.
        The ratio for this call is numOutput / numInput. */
    void process (const juce::AudioBuffer<float>& input, int numInput,
                  juce::AudioBuffer<float>& output, int numOutput);

    /** How many output samples had to be made up as silence because the library had not yet
        produced them. Stays 0 unless the latency reserve is too small. */
    [[nodiscard]] int64_t getUnderrunSamples() const noexcept { return underrunSamples; }

private:
    struct Engine;

    void feed (const juce::AudioBuffer<float>& input, int numInput);
    double driftCorrection (int numInput, int numOutput);
    [[nodiscard]] double outputInHand() const noexcept;
    void collectOutput();

    int channels = 1;
    int block = 0, interval = 0, inLatency = 0, outLatency = 0;
    std::unique_ptr<Engine> engine;

    juce::AudioBuffer<float> fifo;       // produced but not yet handed back
    int fifoStart = 0, fifoEnd = 0;
    juce::AudioBuffer<float> scratch;
    int64_t discardPending = 0;          // produced samples still to drop after a seek
    double averageHeld = 0.0;            // smoothed output in hand after a call
    int roundsSinceSeek = 0;
    int64_t silencePending = 0;          // samples to hand back as silence before the produced ones
    int64_t underrunSamples = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Stretcher)
};

} // namespace tk::audioexport
