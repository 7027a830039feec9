#pragma once

// Synthetic inputs for the grid analysis tests: beat lists at known tempos, the model's
// activations built by hand around them, and click or drum-loop audio that plays them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tk::fixtures
{

/** Beats at a steady tempo from start, count beats. */
inline std::vector<double> steadyBeats (double bpm, int count, double start = 0.5)
{
    std::vector<double> beats ((size_t) count);
    for (int i = 0; i < count; ++i)
        beats[(size_t) i] = start + i * 60.0 / bpm;
    return beats;
}

/** Beats whose tempo glides linearly from bpmFrom to bpmTo. */
inline std::vector<double> glidingBeats (double bpmFrom, double bpmTo, int count, double start = 0.5)
{
    std::vector<double> beats;
    double t = start;
    for (int i = 0; i < count; ++i)
    {
        beats.push_back (t);
        const double bpm = bpmFrom + (bpmTo - bpmFrom) * i / std::max (count - 1, 1);
        t += 60.0 / bpm;
    }
    return beats;
}

/** Logits at 50 fps with a parabolic bump of height peak on every time and floor elsewhere;
    the bump's vertex is the time itself, so the peak picker finds it exactly. */
inline std::vector<float> bumps (const std::vector<double>& times, double seconds,
                                 float peak = 6.0f, float floor = -6.0f)
{
    std::vector<float> logits ((size_t) std::max (0.0, std::ceil (seconds * 50.0)), floor);
    for (double t : times)
    {
        const double x = t * 50.0;
        for (int f = (int) std::floor (x) - 3; f <= (int) std::ceil (x) + 3; ++f)
        {
            if (f < 0 || f >= (int) logits.size())
                continue;
            const double d = f - x;
            logits[(size_t) f] = std::max (logits[(size_t) f], (float) (peak - 3.0 * d * d));
        }
    }
    return logits;
}

/** Downbeat logits: strong bumps on every meter-th beat from index first, weak on the others. */
inline std::vector<float> downbeatBumps (const std::vector<double>& beats, double seconds, int meter, int first)
{
    std::vector<double> ones, others;
    for (size_t i = 0; i < beats.size(); ++i)
        ((int) i % meter == first % meter ? ones : others).push_back (beats[i]);
    auto strong = bumps (ones, seconds, 5.0f);
    const auto weak = bumps (others, seconds, -2.0f);
    for (size_t i = 0; i < strong.size(); ++i)
        strong[i] = std::max (strong[i], weak[i]);
    return strong;
}

/** A small deterministic noise source. */
struct Noise
{
    uint32_t state = 12345u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((state >> 8) & 0xffffff) / (float) 0x800000 - 1.0f;
    }
};

/** Mono audio with a drum hit on every time: a 55 Hz kick that decays over 0.15 s under a
    short broadband click. Hits on the accent list are louder. */
inline std::vector<float> drumTrack (const std::vector<double>& times, double seconds, double rate,
                                     float level = 0.5f, bool withKick = true)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    Noise noise;
    const auto kickLength = (int) (0.15 * rate);
    const auto clickLength = (int) (0.004 * rate);
    for (double t : times)
    {
        const auto start = (int64_t) std::llround (t * rate);
        for (int i = 0; i < kickLength; ++i)
        {
            const int64_t s = start + i;
            if (s < 0 || s >= (int64_t) out.size())
                continue;
            const double env = std::exp (-i / (0.04 * rate));
            float v = withKick ? (float) (0.8 * env * std::sin (2.0 * M_PI * 55.0 * i / rate)) : 0.0f;
            if (i < clickLength)
                v += 0.6f * noise.next() * (1.0f - (float) i / (float) clickLength);
            out[(size_t) s] += level * v;
        }
    }
    return out;
}

/** A soft bed of noise so that the quiet between the hits is not digital silence. */
inline void addHiss (std::vector<float>& samples, float level = 0.002f)
{
    Noise noise { 777u };
    for (auto& s : samples)
        s += level * noise.next();
}

} // namespace tk::fixtures
