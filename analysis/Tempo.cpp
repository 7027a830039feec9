/*
 * Turns beat times into tempos and finds which beat of the bar is the 1. The global tempo comes
 * from a line through all beats, the local one from a few intervals around a time. The bar phase
 * is the beat index modulo the meter, scored from the downbeat activation or from votes of outside
 * times.
 */
#include "analysis/Tempo.h"

#include "analysis/Meter.h"
#include "analysis/Numeric.h"
#include "core/Analysis.h"

#include <algorithm>
#include <cmath>

namespace tk
{
namespace
{
    // The lowest index of the largest entry.
    int bestPhase (const std::vector<double>& sums)
    {
        int best = 0;
        for (int i = 1; i < (int) sums.size(); ++i)
            if (sums[(size_t) i] > sums[(size_t) best])
                best = i;
        return best;
    }
} // namespace

double bpmFromBeats (const std::vector<double>& beats)
{
    const size_t n = beats.size();
    if (n < 2)
        return 0.0;

    const double meanX = (double) (n - 1) / 2.0;
    double meanY = 0.0;
    for (double b : beats)
        meanY += b;
    meanY /= (double) n;

    // Least squares about the means: beats at 0, 0.5, 1.0 and 1.5 s give sxy = 2.5 and sxx = 5, a
    // slope of 0.5 s per beat and so 120 BPM.
    double sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double dx = (double) i - meanX;
        sxy += dx * (beats[i] - meanY);
        sxx += dx * dx;
    }
    const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
    return slope > 0.0 ? 60.0 / slope : 0.0;
}

double bpmFromBeat (const std::vector<double>& beats, int first)
{
    if (beats.size() < 2)
        return 0.0;
    // Compared in 64 bits, since first + 2 could overflow an int.
    if (first <= 0 || (int64_t) beats.size() < (int64_t) first + 2)
        return bpmFromBeats (beats);
    return bpmFromBeats (std::vector<double> (beats.begin() + first, beats.end()));
}

std::array<double, 4> voteBarPhases (const std::vector<double>& beats, const std::vector<double>& times)
{
    std::array<double, 4> votes {};
    if (times.empty() || beats.size() < 2)
        return votes;

    std::vector<double> indices (beats.size());
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = (double) i;

    for (double c : times)
    {
        if (c < beats.front() || c > beats.back())
            continue;
        const double d = interpolateMap (c, beats, indices);
        for (int i = 0; i < 4; ++i)
        {
            // A time can vote twice. At beat position 5.5, phase 1 gives 0.5 and phase 2 gives
            // 3.5, and both count; at 5.8 only phase 2 does.
            const double e = wrapPhase (d - i, 4.0);
            if (e >= 3.0 || e < 0.75)
                votes[(size_t) i] += 1.0;
        }
    }
    return votes;
}

void Grid::chooseOne (const std::vector<float>& downbeatActivation)
{
    const int m = meter();
    const auto s = phaseSums (beats, downbeatActivation, m);
    const int p = bestPhase (s);

    double total = 0.0;
    for (double x : s)
        total += x;
    oneVote = s[(size_t) p] / std::max (total, 1e-9);

    auto sorted = s;
    std::sort (sorted.begin(), sorted.end());
    const double second = sorted.size() >= 2 ? sorted[sorted.size() - 2] : 0.0;
    // 9.9 stands in for the ratio when no other phase has any activation. Sums of 6, 2, 1 and 1
    // give a vote of 0.6 and a margin of 3.
    oneMargin = second > 0.0 ? sorted.back() / second : 9.9;

    // The phase counts from beat 0, so it is a valid first 1 only when that beat exists.
    firstOne = beats.empty() ? 0 : std::min (p, numBeats() - 1);
    otherFirstOne = bestPhase (phaseSums (beats, downbeatActivation, m == 4 ? 3 : 4));
}

double Grid::localTempo (double t) const
{
    const int n = numBeats();
    if (n < 2)
        return tempo;

    const double position = timeToBeat (t) + firstOne;
    // The clamp leaves a following beat for every index, and a position that is not finite must
    // not reach the cast to int.
    const double c = std::isfinite (position) ? std::clamp (std::floor (position), 0.0, (double) (n - 2)) : 0.0;
    const int ci = (int) c;
    // Spans five intervals, fewer at the ends: index 10 uses beats 8 to 13, and 2.5 s between them
    // means 5 * 60 / 2.5 = 120 BPM.
    const int lo = std::max (ci - 2, 0);
    const int hi = std::min (ci + 3, n - 1);
    const double span = beats[(size_t) hi] - beats[(size_t) lo];
    return span > 0.0 ? (hi - lo) * 60.0 / span : tempo;
}

} // namespace tk
