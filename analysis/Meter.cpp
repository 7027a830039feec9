/*
 * Reads the bar structure from the downbeat logits at the beat times. downbeatsAtBeats gives each
 * beat one probability; detectMeter autocorrelates these to choose between bars of 3 and 4, and
 * phaseSums adds them up by position in the bar.
 */
#include "analysis/Meter.h"

#include "analysis/Numeric.h"

#include <algorithm>
#include <cmath>

namespace tk
{

std::vector<double> downbeatsAtBeats (const std::vector<double>& beats, const std::vector<float>& downbeatActivation)
{
    std::vector<double> values (beats.size(), 0.0);
    const auto n = (int64_t) downbeatActivation.size();
    if (n == 0)
        return values;

    for (size_t i = 0; i < beats.size(); ++i)
    {
        const double frame = std::round (beats[i] * activationFramesPerSecond);
        // Beats outside the curve use its first or last frame, and the window of 2 frames either
        // side catches a peak slightly off the beat.
        const auto c = (int64_t) std::clamp (frame, 0.0, (double) (n - 1));
        double best = 0.0;
        for (int64_t f = std::max<int64_t> (c - 2, 0); f <= std::min<int64_t> (c + 2, n - 1); ++f)
            best = std::max (best, sigmoid ((double) downbeatActivation[(size_t) f]));
        values[i] = best;
    }
    return values;
}

int detectMeter (const std::vector<double>& beats, const std::vector<float>& downbeatActivation,
                 std::vector<std::string>* notes)
{
    if (beats.size() < 48)
        return 4;

    const Autocorrelation ac (downbeatsAtBeats (beats, downbeatActivation));
    auto r = [&ac] (size_t k) { return ac.at (k); };

    const double a = r (3) + r (6);
    const double b = r (4) + r (8);
    // Bars of 3 must win clearly: 1.1 against 0.4 passes if r (3) is above 0.3, while 0.8 against
    // 0.4 stays at 4.
    if (a > b + 0.5 && r (3) > 0.3)
    {
        if (notes != nullptr)
            notes->push_back (formatNote ("bars of 3 (3/4): the model's 1s repeat every 3 beats (%+.2f against %+.2f for 4)", a, b));
        return 3;
    }
    return 4;
}

std::vector<double> phaseSums (const std::vector<double>& beats, const std::vector<float>& downbeatActivation, int m)
{
    if (m < 1)
        return {};
    std::vector<double> sums ((size_t) m, 0.0);
    const auto values = downbeatsAtBeats (beats, downbeatActivation);
    // In bars of 4, beat 9 adds to sum 1.
    for (size_t i = 0; i < values.size(); ++i)
        sums[i % (size_t) m] += values[i];
    return sums;
}

} // namespace tk
