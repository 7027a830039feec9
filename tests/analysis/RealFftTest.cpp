/*
 * Feeds the same repeatable signal to our real FFT and to JUCE's, then compares the magnitudes of
 * bins 0 to size / 2.
 */
#include "analysis/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

// Our transform must give what JUCE's frequency-only transform gives, for every size we use.
TEST (RealFft, MatchesJucesFrequencyOnlyTransform)
{
    for (int order : { 3, 4, 9, 11, 13 })
    {
        SCOPED_TRACE (order);
        const int size = 1 << order;
        std::vector<float> input ((size_t) size);
        // A fixed seed and wrapping unsigned arithmetic give the same noise on each run.
        uint32_t state = 7u;
        for (int i = 0; i < size; ++i)
        {
            state = state * 1664525u + 1013904223u;
            input[(size_t) i] = (float) ((state >> 8) & 0xffff) / 32768.0f - 1.0f
                              + 0.5f * (float) std::sin (0.3 * i);
        }

        // JUCE works in place and needs a buffer of twice the transform size.
        std::vector<float> expected ((size_t) size * 2, 0.0f);
        std::copy (input.begin(), input.end(), expected.begin());
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (expected.data(), true);

        tk::RealFft fft (order);
        std::vector<float> ours ((size_t) (size / 2 + 1));
        fft.magnitudes (input.data(), ours.data(), size / 2 + 1);
        float largest = 0.0f;
        // The tolerance scales with the largest bin, as float rounding error grows with the
        // signal's level.
        for (float v : expected)
            largest = std::max (largest, v);
        for (int k = 0; k <= size / 2; ++k)
            EXPECT_NEAR (ours[(size_t) k], expected[(size_t) k], 1e-4f * largest) << k;
    }
}
