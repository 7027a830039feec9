/*
 * Converts a mono signal by weighting the input samples around each output time with a
 * Kaiser-windowed sinc. besselI0 supplies the window's shape, and resample first tabulates the
 * weights for 512 fractional positions between two input samples. Each output then blends two
 * neighbouring table rows and takes one dot product with the input.
 */
#include "analysis/Resampler.h"

#include <cmath>
#include <numbers>

namespace tk
{

double besselI0 (double x)
{
    // Each series term follows from the last by the factor (x / 2k) squared, which avoids
    // factorials.
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        const double f = x / (2.0 * k);
        term *= f * f;
        sum += term;
        if (term < 1e-12 * sum)
            break;
    }
    return sum;
}

std::vector<float> resample (const float* samples, int n, double fromRate, double toRate)
{
    if (n <= 0)
        return {};
    if (std::abs (fromRate - toRate) < 1e-9)
        return std::vector<float> (samples, samples + n);

    constexpr int phases = 512;
    const double r = toRate / fromRate;
    // When the rate goes down, c lowers the cutoff to stay under the new Nyquist limit and widens
    // the kernel to match. From 16000 to 8000 Hz c is 0.5, so half is 32 and taps 64.
    const double c = std::min (r, 1.0);
    const double fc = c * 0.5 * 0.94;
    const int half = (int) std::ceil (16.0 / c);
    const int taps = 2 * half;

    const double norm = besselI0 (8.0);
    // The extra row, a full sample of shift, gives the last phase a row B to blend with.
    std::vector<float> table ((size_t) (phases + 1) * (size_t) taps);
    for (int p = 0; p <= phases; ++p)
    {
        for (int t = 0; t < taps; ++t)
        {
            const double x = (t + 1 - half) - (double) p / phases;
            const double u = x / half;
            const double w = std::abs (u) >= 1.0 ? 0.0 : besselI0 (8.0 * std::sqrt (1.0 - u * u)) / norm;
            const double a = 2.0 * fc * x;
            const double s = std::abs (a) < 1e-12 ? 1.0 : std::sin (std::numbers::pi * a) / (std::numbers::pi * a);
            table[(size_t) p * (size_t) taps + (size_t) t] = (float) (2.0 * fc * s * w);
        }
    }

    const auto count = (size_t) std::floor ((double) (n - 1) * r) + 1;
    std::vector<float> out (count);

    // The interpolated coefficients of one output go to a small buffer first (none are needed when
    // the output falls exactly on a table phase), so the dot product below is plain vector arithmetic.
    std::vector<float> g ((size_t) taps);
    for (size_t j = 0; j < count; ++j)
    {
        const double t = (double) j / r;
        const double v = std::floor (t);
        const double pos = (t - v) * phases;
        const int row = (int) pos;
        const float f = (float) (pos - row);
        const float* rowA = table.data() + (size_t) row * (size_t) taps;
        const float* rowB = rowA + taps;

        // Taps that would reach outside the input are skipped, as if the audio were zero there:
        // with half = 16, output 0 has first = -15 and begins at tap 15.
        const long first = (long) v - half + 1;
        const int tBegin = (int) std::max (0L, -first);
        const int tEnd = (int) std::min ((long) taps, (long) n - first);
        const float* x = samples + first;

        const float* coef = rowA;
        if (f != 0.0f)
        {
            for (int k = tBegin; k < tEnd; ++k)
                g[(size_t) k] = rowA[k] + (rowB[k] - rowA[k]) * f;
            coef = g.data();
        }

        // Eight partial sums in float vectorise; they are added up in double at the end.
        float acc[8] = {};
        int k = tBegin;
        for (; k + 8 <= tEnd; k += 8)
            for (int lane = 0; lane < 8; ++lane)
                acc[lane] += coef[k + lane] * x[k + lane];
        double sum = 0.0;
        for (; k < tEnd; ++k)
            sum += (double) (coef[k] * x[k]);
        for (float partial : acc)
            sum += (double) partial;

        out[j] = (float) sum;
    }
    return out;
}

} // namespace tk
