#include "export/Stretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tk::audioexport
{

namespace
{
    // Rubber Band 3.1.2 can hand back only part of what one large process() call made, so input
    // goes in small chunks and the output is collected after every chunk.
    constexpr int feedChunk = 512;

    // Rubber Band's output comes in hops of uneven size; this much extra delay keeps enough made
    // output in hand that every request can be met from it at every ratio between 1/2 and 2.
    constexpr int outputReserve = 4096;

    // Measured with Rubber Band 3.1.2's finer engine at 44.1 kHz and ratios from 1/2 to 2 (and at
    // 22.05, 48 and 96 kHz at ratios 1 and 1.5): what it holds back is its start pad plus its start
    // delay, less 160 samples on average (256 at a ratio of 1, less at others). The faster engine,
    // used only to measure it beside the finer one, has not been measured.
    constexpr int heldBackAdjustment = -160;

    // Rubber Band loses the fraction of its hop whenever the ratio changes, and the export
    // changes it every round, so its output slowly runs ahead of or behind the input. What
    // tells is the output in hand. After input up to stream sample F the library has made about
    // r (F - heldBack) samples, while the content to hand back (input F - pad - outputLatency / r,
    // at output index delay + r (i - pad)) ends at delay + r (F - 2 pad) - outputLatency; so
    // r (2 pad - heldBack) + outputLatency - delay samples must be in hand after each call.
    // The smoothed level is steered there by nudging the ratio.
    constexpr double driftSmoothing = 1.0 / 8.0;
    constexpr double steeringGain = 1.0 / 32.0;

    // Ratios far outside the export's range (a single input sample for a whole round) would make
    // the library allocate huge buffers; the input accounting stays exact either way.
    constexpr double lowestRatio = 0.125, highestRatio = 8.0;

    RubberBand::RubberBandStretcher::Options optionsFor (StretchEngine engine)
    {
        using RB = RubberBand::RubberBandStretcher;
        RB::Options options = RB::OptionProcessRealTime | RB::OptionThreadingNever
                            | RB::OptionChannelsTogether;

        switch (engine)
        {
            case StretchEngine::finer:  options |= RB::OptionEngineFiner; break;
            case StretchEngine::faster: options |= RB::OptionEngineFaster | RB::OptionTransientsMixed; break;
        }

        return options;
    }
}

struct Stretcher::Engine
{
    Engine (int numChannels, double sampleRate, StretchEngine kind)
        : rb ((size_t) std::max (1.0, sampleRate), (size_t) numChannels, optionsFor (kind), 1.0, 1.0)
    {
        rb.setMaxProcessSize ((size_t) feedChunk);
    }

    RubberBand::RubberBandStretcher rb;
    double ratio = 1.0;
};

Stretcher::Stretcher (int numChannels, double sampleRate, StretchEngine kind)
    : channels (juce::jlimit (1, 8, numChannels))
{
    const auto rate = (float) sampleRate;
    block = (int) std::trunc (0.12f * rate);
    interval = (int) std::trunc (0.03f * rate);

    engine = std::make_unique<Engine> (channels, sampleRate, kind);
    inLatency = (int) engine->rb.getPreferredStartPad();
    outLatency = (int) engine->rb.getStartDelay() + outputReserve;

    fifo.setSize (channels, 16384);
    scratch.setSize (channels, 16384);
}

Stretcher::~Stretcher() = default;

void Stretcher::seek (const juce::AudioBuffer<float>& history, int numSamples, double playbackRate)
{
    auto& rb = engine->rb;
    rb.reset();
    engine->ratio = juce::jlimit (lowestRatio, highestRatio, playbackRate > 0.0 ? 1.0 / playbackRate : 1.0);
    rb.setTimeRatio (engine->ratio);

    fifoStart = fifoEnd = 0;
    discardPending = silencePending = 0;

    // Content at the library's output index c is the input at P + (c - D) / r (pad P, delay D,
    // ratio r). The first sample handed back must carry input H - inputLatency - outputLatency / r
    // for a history of H samples, so everything the library makes before that is dropped.
    const double r = engine->ratio;
    const auto firstKept = (int64_t) std::llround ((double) rb.getStartDelay()
                                                   + r * ((double) numSamples - 2.0 * inLatency)
                                                   - (double) outLatency);
    if (firstKept >= 0)
        discardPending = firstKept;
    else
        silencePending = -firstKept;

    averageHeld = 0.0;
    roundsSinceSeek = 0;

    feed (history, numSamples);
}

double Stretcher::outputInHand() const noexcept
{
    return (double) (fifoEnd - fifoStart) - (double) discardPending + (double) silencePending;
}

double Stretcher::driftCorrection (int numInput, int numOutput)
{
    const double ratio = (double) numOutput / (double) numInput;
    const auto pad = (double) engine->rb.getPreferredStartPad();
    const auto delay = (double) engine->rb.getStartDelay();
    const double heldBack = pad + delay + heldBackAdjustment;
    const double wanted = ratio * (2.0 * pad - heldBack) + (double) outLatency - delay;

    const double held = outputInHand();
    averageHeld = roundsSinceSeek++ == 0 ? held : averageHeld + (held - averageHeld) * driftSmoothing;

    const double limit = 0.02 * numOutput;
    return juce::jlimit (-limit, limit, (wanted - averageHeld) * steeringGain);
}

void Stretcher::process (const juce::AudioBuffer<float>& input, int numInput,
                         juce::AudioBuffer<float>& output, int numOutput)
{
    jassert (output.getNumChannels() >= channels && output.getNumSamples() >= numOutput);

    if (numInput > 0)
    {
        const double steered = (double) numOutput + driftCorrection (numInput, numOutput);
        const double wanted = juce::jlimit (lowestRatio, highestRatio, steered / (double) numInput);
        if (wanted != engine->ratio)
        {
            engine->ratio = wanted;
            engine->rb.setTimeRatio (wanted);
        }
        feed (input, numInput);
    }

    int done = 0;
    const auto silence = (int) std::min<int64_t> (silencePending, numOutput);
    for (int c = 0; c < channels; ++c)
        output.clear (c, 0, silence);
    silencePending -= silence;
    done += silence;

    const int fromFifo = std::min (numOutput - done, fifoEnd - fifoStart);
    for (int c = 0; c < channels; ++c)
        output.copyFrom (c, done, fifo, c, fifoStart, fromFifo);
    fifoStart += fromFifo;
    done += fromFifo;

    if (done < numOutput)
    {
        for (int c = 0; c < channels; ++c)
            output.clear (c, done, numOutput - done);
        underrunSamples += numOutput - done;
    }
}

void Stretcher::feed (const juce::AudioBuffer<float>& input, int numInput)
{
    std::array<const float*, 8> pointers {};
    for (int offset = 0; offset < numInput; offset += feedChunk)
    {
        const int n = std::min (feedChunk, numInput - offset);
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = input.getReadPointer (std::min (c, input.getNumChannels() - 1), offset);
        engine->rb.process (pointers.data(), (size_t) n, false);
        collectOutput();
    }
}

void Stretcher::collectOutput()
{
    auto& rb = engine->rb;
    std::array<float*, 8> pointers {};

    for (int available = rb.available(); available > 0; available = rb.available())
    {
        const int n = std::min (available, scratch.getNumSamples());
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = scratch.getWritePointer (c);
        const auto got = (int) rb.retrieve (pointers.data(), (size_t) n);
        if (got <= 0)
            break;

        const auto dropped = (int) std::min<int64_t> (discardPending, got);
        discardPending -= dropped;
        const int keep = got - dropped;
        if (keep == 0)
            continue;

        if (fifoEnd + keep > fifo.getNumSamples())
        {
            const int held = fifoEnd - fifoStart;
            for (int c = 0; c < channels; ++c)
                std::memmove (fifo.getWritePointer (c), fifo.getReadPointer (c, fifoStart), sizeof (float) * (size_t) held);
            fifoStart = 0;
            fifoEnd = held;
            if (held + keep > fifo.getNumSamples())
                fifo.setSize (channels, (held + keep) * 2, true, false, true);
        }

        for (int c = 0; c < channels; ++c)
            fifo.copyFrom (c, fifoEnd, scratch, c, dropped, keep);
        fifoEnd += keep;
    }
}

} // namespace tk::audioexport
