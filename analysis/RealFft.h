#pragma once

#include <vector>

namespace tk
{

/**
    Magnitudes of the lowest bins of a real forward transform of 2^order points, unnormalised,
    the same values as JUCE's frequency-only transform.

    The real input is packed into a complex transform of half the size and only the bins asked
    for are untangled, which makes it several times faster than the general transform when few
    bins are read. Not thread-safe: one per thread; reuse it for every frame.
*/
class RealFft final
{
public:
    /** order 3 or more (8 points or more). */
    explicit RealFft (int order);

    int getSize() const noexcept { return size; }

    /** |X_k| for k = 0 .. numBins - 1 (at most size / 2 + 1) of size input values. */
    void magnitudes (const float* input, float* output, int numBins);

private:
    int size, half;
    std::vector<int> reversed;
    std::vector<float> stageTwiddleRe, stageTwiddleIm, untangleRe, untangleIm, re, im;
};

} // namespace tk
