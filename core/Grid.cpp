/*
 * Converts between times in seconds and beat positions, and numbers beats into bars. Positions
 * count from the beat at index firstOne, which is 0, while setOnes holds indexes into beats where
 * a new bar is forced. The time conversions interpolate between neighbouring beats, so beats must
 * be strictly ascending; the bar methods use only indexes and meter(). setOnes must be ascending
 * too, since the walks go forward and isSetOne searches by halves.
 */
#include "core/Analysis.h"

#include <algorithm>
#include <cmath>

namespace tk
{

double Grid::timeToBeat (double t) const
{
    const auto n = beats.size();
    if (n < 2)
        return 0.0;

    const auto& b = beats;
    if (t <= b[0])
        return (t - b[0]) / (b[1] - b[0]) - firstOne;
    // Past either end the nearest interval sets the tempo, so positions go on without a jump.
    if (t >= b[n - 1])
        return (double) (n - 1) + (t - b[n - 1]) / (b[n - 1] - b[n - 2]) - firstOne;

    // The first beat later than t; the returns above keep k within 1 to n - 1, so both neighbours
    // exist.
    const auto k = (size_t) (std::upper_bound (b.begin(), b.end(), t) - b.begin());
    const auto i = k - 1;
    return (double) i + (t - b[i]) / (b[k] - b[i]) - firstOne;
}

double Grid::beatToTime (double p) const
{
    const auto n = beats.size();
    if (n == 0)
        return 0.0;
    if (n == 1)
        return beats[0];

    const auto& b = beats;
    const double q = firstOne + p;
    if (q <= 0.0)
        return b[0] + (b[1] - b[0]) * q;
    if (q >= (double) (n - 1))
        return b[n - 1] + (b[n - 1] - b[n - 2]) * (q - (double) (n - 1));

    const auto i = (size_t) q;
    return b[i] + (b[i + 1] - b[i]) * (q - (double) i);
}

BarBeat Grid::barAndBeat (int64_t k) const
{
    const int64_t m = meter();

    // Division truncates towards zero, so bars before the first one are rounded down by hand: in
    // 4, k = -1 gives bar -1, beat 3, and k = -5 gives bar -2, beat 3.
    if (k < 0)
    {
        const int64_t bar = -((m - k - 1) / m);
        return { bar, (int32_t) (k - m * bar) };
    }

    int64_t segStart = 0, barsBefore = 0;
    for (auto e : setOnes)
    {
        const int64_t r = (int64_t) e - firstOne;
        // Skips ones at or before the start of the stretch, duplicates included, which would give
        // an empty bar.
        if (r <= segStart)
            continue;

        const int64_t len = r - segStart, full = len / m, rem = len % m;
        // A single beat left over lengthens the last full bar instead of making a bar of its own:
        // in 4, 9 beats give bars of 4 and 5, but 6 give 4 and 2.
        const bool joined = rem == 1 && full >= 1;

        if (k < r)
        {
            const int64_t pos = k - segStart;
            if (joined && pos >= m * (full - 1))
                return { barsBefore + full - 1, (int32_t) (pos - m * (full - 1)) };
            return { barsBefore + pos / m, (int32_t) (pos % m) };
        }

        barsBefore += full + ((rem != 0 && ! joined) ? 1 : 0);
        segStart = r;
    }

    const int64_t pos = k - segStart;
    return { barsBefore + pos / m, (int32_t) (pos % m) };
}

BarBeat Grid::displayBarAndBeat (int32_t i) const
{
    // The beat just before firstOne shows as bar 0, since bar -1 moves up by one as well.
    auto bb = barAndBeat ((int64_t) i - firstOne);
    return { bb.bar + 1, bb.beat + 1 };
}

std::vector<OddBar> Grid::oddBars() const
{
    std::vector<OddBar> result;
    const int32_t m = meter();
    const int32_t n = numBeats();
    int32_t segStart = 0;

    for (auto e : setOnes)
    {
        const int32_t r = e - firstOne;
        if (r <= segStart || e >= n)
            continue;

        // Must split stretches as barAndBeat does. In 4 with firstOne 2, a one set at index 11
        // gives a 5-beat bar starting at index 6.
        const int32_t len = r - segStart, full = len / m, rem = len % m;
        if (rem == 1 && full >= 1)
            result.push_back ({ firstOne + segStart + m * (full - 1), m + 1 });
        else if (rem != 0)
            result.push_back ({ firstOne + segStart + m * full, rem });

        segStart = r;
    }
    return result;
}

double Grid::firstOneInFile() const noexcept
{
    if (firstOne < 0 || firstOne >= numBeats())
        return 0.0;
    int32_t i = firstOne;
    // Whole-bar steps keep the result on a downbeat when the first one lies before the file's
    // start.
    while (i < numBeats() && beats[(size_t) i] < -0.005)   // what rounds to 0.00 is at the start
        i += meter();
    return i < numBeats() ? std::max (0.0, beats[(size_t) i]) : 0.0;
}

bool Grid::isSetOne (int32_t i) const
{
    if (i <= firstOne || i >= numBeats())
        return false;
    return std::binary_search (setOnes.begin(), setOnes.end(), i);
}

int32_t Grid::countSetOnes() const
{
    int32_t count = 0, last = 0;
    for (auto e : setOnes)
    {
        const int32_t r = e - firstOne;
        // Counts what isSetOne accepts, each index once: last starts at 0, which leaves out
        // firstOne itself.
        if (r > last && e < numBeats())
        {
            ++count;
            last = r;
        }
    }
    return count;
}

bool Grid::isMoved (int32_t i) const
{
    // Beats without an analysed counterpart count as not moved.
    return ! analysedBeats.empty() && i >= 0 && i < numBeats() && i < (int32_t) analysedBeats.size()
           && std::abs (beats[(size_t) i] - analysedBeats[(size_t) i]) > 1e-9;
}

int32_t Grid::countMoved() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < numBeats(); ++i)
        count += isMoved (i) ? 1 : 0;
    return count;
}

} // namespace tk
