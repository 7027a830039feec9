/*
 * Turns mono samples into rows of log-scaled mel band levels, one row per hop. logMelSpectrogram
 * windows each frame, takes its magnitudes with an FFT and sums them into bands with the weights
 * from sparseFilterbank. Those come from the dense table of melFilterbank; both tables are built
 * on first use and then kept for the life of the program. The bin frequencies assume 22050-Hz
 * audio, since the code neither takes a sample rate nor resamples.
 */
#include "analysis/Spectrogram.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

namespace tk
{
namespace
{
    // Slaney's mel scale: linear below 1 kHz, logarithmic above.
    constexpr double melLinearStep = 200.0 / 3.0;
    constexpr double melBreak = 1000.0 / melLinearStep;
    const double melLogStep = std::log (6.4) / 27.0;

    // 1000 Hz is mel 15, where both branches meet; 500 Hz gives 7.5 and 6400 Hz gives 15 + 27 =
    // 42.
    double hertzToMel (double f)
    {
        return f < 1000.0 ? f / melLinearStep : melBreak + std::log (f / 1000.0) / melLogStep;
    }

    double melToHertz (double mel)
    {
        return mel < melBreak ? mel * melLinearStep : 1000.0 * std::exp ((mel - melBreak) * melLogStep);
    }

    struct AlignedFloats
    {
        explicit AlignedFloats (size_t count)
            : data (static_cast<float*> (::operator new[] (count * sizeof (float), std::align_val_t (32))))
        {
            std::fill (data, data + count, 0.0f);
        }
        ~AlignedFloats()
        {
            if (data != nullptr)
                ::operator delete[] (data, std::align_val_t (32));
        }
        // The moved-from object is left with null, so its destructor does not free the block a
        // second time.
        AlignedFloats (AlignedFloats&& other) noexcept : data (std::exchange (other.data, nullptr)) {}
        AlignedFloats (const AlignedFloats&) = delete;
        AlignedFloats& operator= (const AlignedFloats&) = delete;

        float* data;
    };

    void fillFilterbank (AlignedFloats& table)
    {
        double edges[melBands + 2];
        const double low = hertzToMel (30.0), high = hertzToMel (11000.0);
        for (int i = 0; i < melBands + 2; ++i)
            edges[i] = melToHertz (low + (high - low) * i / (melBands + 1));

        for (int b = 0; b < melBins; ++b)
        {
            const double f = b * 11025.0 / 512.0;
            for (int m = 0; m < melBands; ++m)
            {
                // Each band is a triangle that climbs from 0 at edge m to 1 at edge m + 1 and
                // falls to 0 at edge m + 2. The lower of the two slopes is the weight; outside the
                // band it turns negative and is cut to 0.
                const double rising = (f - edges[m]) / (edges[m + 1] - edges[m]);
                const double falling = (edges[m + 2] - f) / (edges[m + 2] - edges[m + 1]);
                table.data[(size_t) b * melBands + (size_t) m] = (float) std::max (0.0, std::min (rising, falling));
            }
        }
    }
    // The filterbank's non-zero weights by bin: each bin feeds at most two bands, so the band sums
    // touch only those instead of a whole row of zeros.
    struct SparseFilterbank
    {
        struct Weight
        {
            int band;
            float weight;
        };
        std::vector<std::vector<Weight>> ofBin;
    };

    const SparseFilterbank& sparseFilterbank();
} // namespace

const float* melFilterbank()
{
    static const AlignedFloats table = []
    {
        AlignedFloats t ((size_t) melBins * melBands);
        fillFilterbank (t);
        return t;
    }();
    return table.data;
}

namespace
{
    const SparseFilterbank& sparseFilterbank()
    {
        static const SparseFilterbank sparse = []
        {
            SparseFilterbank s;
            const float* bank = melFilterbank();
            s.ofBin.resize (melBins);
            for (int b = 0; b < melBins; ++b)
                for (int m = 0; m < melBands; ++m)
                    if (const float w = bank[(size_t) b * melBands + (size_t) m]; w != 0.0f)
                        s.ofBin[(size_t) b].push_back ({ m, w });
            return s;
        }();
        return sparse;
    }
} // namespace

std::vector<float> logMelSpectrogram (const float* samples, int n, int& frames)
{
    // Frames are centred on multiples of the hop, so there is one more than the whole hops in n;
    // empty input still gives one row of zeros.
    frames = (n > 0 ? n / spectrogramHop : 0) + 1;
    std::vector<float> out ((size_t) frames * melBands, 0.0f);
    if (n <= 0)
        return out;

    AlignedFloats window (spectrogramWindow);
    // Dividing by the full length rather than length - 1 gives the periodic form of the Hann
    // window.
    for (int i = 0; i < spectrogramWindow; ++i)
        window.data[i] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / spectrogramWindow));

    // The 1024-point real transform as a 512-point complex one of the even and odd samples,
    // split afterwards with one twiddle per bin: half the work of transforming the real frame as
    // a complex one.
    using Complex = juce::dsp::Complex<float>;
    constexpr int halfSize = spectrogramWindow / 2;
    juce::dsp::FFT fft (9);
    std::vector<Complex> packed (halfSize), spectrum (halfSize), twiddle (halfSize + 1);
    for (int k = 0; k <= halfSize; ++k)
        twiddle[(size_t) k] = std::polar (1.0f, (float) (-2.0 * std::numbers::pi * k / spectrogramWindow));
    AlignedFloats work (2 * spectrogramWindow);
    const auto& weights = sparseFilterbank();
    const float scale = 1.0f / std::sqrt ((float) spectrogramWindow);

    auto mirrored = [n] (long s)
    {
        // The loop below reflects about the end samples without repeating them: -1 becomes 1 and n
        // becomes n - 2. Very short audio may need several turns; with n = 3, -5 goes to 5, then
        // -1, then 1. For n = 1 it would swing between -1 and 1 for ever, hence this early return.
        if (n == 1)
            return 0L;
        while (s < 0 || s >= n)
            s = s < 0 ? -s : 2L * n - 2 - s;
        return s;
    };

    for (int j = 0; j < frames; ++j)
    {
        const long start = (long) spectrogramHop * j - spectrogramWindow / 2;
        const bool inside = start >= 0 && start + spectrogramWindow <= n;
        for (int k = 0; k < spectrogramWindow; ++k)
        {
            const long s = inside ? start + k : mirrored (start + k);
            work.data[k] = samples[s] * window.data[k];
        }
        for (int k = 0; k < halfSize; ++k)
            packed[(size_t) k] = { work.data[2 * k], work.data[2 * k + 1] };
        fft.perform (packed.data(), spectrum.data(), false);

        // Magnitudes as sqrt of the sum of squares (hypot is much slower and no more useful here).
        for (int b = 0; b < melBins; ++b)
        {
            // The conjugate-symmetric part of the packed spectrum belongs to the even samples, the
            // rest to the odd ones. The modulo lets entry 0 serve both bin 0 and bin 512, where
            // the twiddle is -1.
            const Complex zk = spectrum[(size_t) (b % halfSize)];
            const Complex zc = std::conj (spectrum[(size_t) ((halfSize - b) % halfSize)]);
            const Complex even = (zk + zc) * 0.5f;
            const Complex odd = (zk - zc) * Complex (0.0f, -0.5f);
            const Complex x = even + twiddle[(size_t) b] * odd;
            // The windowed frame has already been packed, so its buffer can take the magnitudes.
            work.data[b] = std::sqrt (x.real() * x.real() + x.imag() * x.imag());
        }

        float* row = out.data() + (size_t) j * melBands;
        for (int b = 0; b < melBins; ++b)
        {
            const float mag = work.data[b] * scale;
            if (mag == 0.0f)
                continue;
            for (const auto& w : weights.ofBin[(size_t) b])
                row[w.band] += mag * w.weight;
        }
        // A silent band stays at 0, and a sum of 0.001 becomes ln 2, about 0.69.
        for (int m = 0; m < melBands; ++m)
            row[m] = std::log1p (1000.0f * row[m]);
    }
    return out;
}

} // namespace tk
