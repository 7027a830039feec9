/*
 * Computes spectrum magnitudes of real input through a complex transform of half the length. The
 * constructor prepares the bit-reversal order and both sets of twiddles; magnitudes then packs the
 * samples, runs the butterfly stages in place and separates the requested bins. The work buffers
 * belong to the object and are overwritten by each call.
 */
#include "analysis/RealFft.h"

#include <algorithm>
#include <cmath>

namespace tk
{
namespace
{
    // Multiplies b by the twiddle, then stores a - t in b and a + t in a. b is written first
    // because it needs the old a. The arrays must not overlap, as __restrict promises.
    void butterflies (float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                      const float* __restrict wr, const float* __restrict wi, int pairs) noexcept
    {
        for (int k = 0; k < pairs; ++k)
        {
            const float tr = br[k] * wr[k] - bi[k] * wi[k];
            const float ti = br[k] * wi[k] + bi[k] * wr[k];
            br[k] = ar[k] - tr;
            bi[k] = ai[k] - ti;
            ar[k] += tr;
            ai[k] += ti;
        }
    }
} // namespace

RealFft::RealFft (int order)
    : size (1 << order), half (size / 2),
      reversed ((size_t) half),
      untangleRe ((size_t) half + 1), untangleIm ((size_t) half + 1), re ((size_t) half), im ((size_t) half)
{
    // Reverses the order - 1 index bits: for order 4, index 1 (001) goes to 4 (100) and 3 (011) to
    // 6 (110).
    const int bits = order - 1;
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        reversed[(size_t) i] = r;
    }
    // The twiddles of successive stages lie end to end, length / 2 for each: 4 then 8 for half =
    // 16. For order 3 there are none, since the first two stages do all the work.
    for (int length = 8; length <= half; length *= 2)
        for (int k = 0; k < length / 2; ++k)
        {
            stageTwiddleRe.push_back ((float) std::cos (-2.0 * M_PI * k / length));
            stageTwiddleIm.push_back ((float) std::sin (-2.0 * M_PI * k / length));
        }
    for (int k = 0; k <= half; ++k)
    {
        untangleRe[(size_t) k] = (float) std::cos (-2.0 * M_PI * k / size);
        untangleIm[(size_t) k] = (float) std::sin (-2.0 * M_PI * k / size);
    }
}

void RealFft::magnitudes (const float* input, float* output, int numBins)
{
    // Even samples as the real part, odd ones as the imaginary part, in bit-reversed order.
    for (int n = 0; n < half; ++n)
    {
        const auto j = (size_t) reversed[(size_t) n];
        re[j] = input[2 * n];
        im[j] = input[2 * n + 1];
    }

    // The first two stages need no multiplications.
    for (size_t a = 0; a + 3 < (size_t) half; a += 4)
    {
        const float r0 = re[a] + re[a + 1], i0 = im[a] + im[a + 1];
        const float r1 = re[a] - re[a + 1], i1 = im[a] - im[a + 1];
        const float r2 = re[a + 2] + re[a + 3], i2 = im[a + 2] + im[a + 3];
        const float r3 = re[a + 2] - re[a + 3], i3 = im[a + 2] - im[a + 3];
        re[a] = r0 + r2;
        im[a] = i0 + i2;
        re[a + 2] = r0 - r2;
        im[a + 2] = i0 - i2;
        re[a + 1] = r1 + i3;     // the twiddle of the second pair is -i
        im[a + 1] = i1 - r3;
        re[a + 3] = r1 - i3;
        im[a + 3] = i1 + r3;
    }

    // Later stages: contiguous butterflies against a contiguous run of twiddles, which the
    // compiler vectorises.
    const float* stageRe = stageTwiddleRe.data();
    const float* stageIm = stageTwiddleIm.data();
    for (int length = 8; length <= half; length *= 2)
    {
        const int pairs = length / 2;
        for (int start = 0; start < half; start += length)
            butterflies (re.data() + start, im.data() + start, re.data() + start + pairs, im.data() + start + pairs,
                         stageRe, stageIm, pairs);
        // Steps to the next stage's run, so this loop must visit lengths in the constructor's
        // order.
        stageRe += pairs;
        stageIm += pairs;
    }

    // Output entries past half + 1 are left unwritten.
    numBins = std::min (numBins, half + 1);
    for (int k = 0; k < numBins; ++k)
    {
        // The modulo maps both k = 0 and k = half to entry 0. For half = 8, bin 3 pairs with bin
        // 5.
        const auto z = (size_t) (k % half), c = (size_t) ((half - k) % half);
        const float zr = re[z], zi = im[z];
        const float cr = re[c], ci = -im[c];
        // The half sum with the mirrored conjugate is the spectrum of the even samples, the half
        // difference divided by i that of the odd ones. The odd part is then turned by its twiddle
        // and added. At k = 0 this gives re[0] + im[0], the sum of all samples.
        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        const float orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);
        const float wr = untangleRe[(size_t) k], wi = untangleIm[(size_t) k];
        const float xr = er + orr * wr - oi * wi;
        const float xi = ei + orr * wi + oi * wr;
        output[k] = std::sqrt (xr * xr + xi * xi);
    }
}

} // namespace tk
