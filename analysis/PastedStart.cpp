/*
 * Adjusts the front of a beat grid in separate steps that each edit the beats in place and report
 * how many they touched. One compares early attacks with the offset usual in the middle of the
 * track and shifts leading beats that sit apart by a constant amount. The others find the first
 * loud sample, extend the grid back towards the music, or remove whole bars lying before it. Each
 * step returns without touching the grid when its evidence is too thin. Times are in seconds, and
 * firstOne is the index of the first 1 within the bar.
 */
#include "analysis/Attacks.h"
#include "analysis/Repairs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tk
{
namespace
{
    struct Kept
    {
        int index;          // beat index
        double deviation;   // attack - beat - the usual offset (s)
    };

    struct Piece
    {
        size_t first, last; // into the kept list, both included
        double shift;       // mean deviation
    };

    // Least-cost split of the deviations into runs of at least 6, each costing its squared
    // deviations from its mean plus a fixed price.
    std::vector<Piece> segment (const std::vector<Kept>& kept)
    {
        // A list of 1 to 5 hits can't be split at all and gives no pieces; 12 hits allow either
        // one run or two of 6.
        constexpr size_t shortest = 6;
        // The price keeps noise from being cut into many runs. Splitting 12 hits into 6 and 6
        // whose means differ by d saves 3 d², which exceeds 0.0003 only when d is above 10 ms.
        constexpr double price = 0.0003;
        const size_t n = kept.size();
        // Prefix sums, with entry i covering the first i deviations, give the cost of any run in
        // constant time.
        std::vector<double> sum (n + 1, 0.0), squares (n + 1, 0.0);
        for (size_t i = 0; i < n; ++i)
        {
            sum[i + 1] = sum[i] + kept[i].deviation;
            squares[i + 1] = squares[i] + kept[i].deviation * kept[i].deviation;
        }
        auto cost = [&] (size_t from, size_t to)   // kept from .. to - 1
        {
            const double count = (double) (to - from);
            const double s = sum[to] - sum[from];
            // The sum of squares minus s² / count equals the squared deviations from the run's
            // mean.
            return (squares[to] - squares[from]) - s * s / count + price;
        };

        const double infinity = std::numeric_limits<double>::infinity();
        // best[k] is the least cost of splitting the first k hits and back[k] is where the last
        // run of that split begins. Infinity marks lengths that can't be reached, such as 1 to 5.
        std::vector<double> best (n + 1, infinity);
        std::vector<size_t> back (n + 1, 0);
        best[0] = 0.0;
        for (size_t k = shortest; k <= n; ++k)
            for (size_t m = 0; m + shortest <= k; ++m)
                if (std::isfinite (best[m]) && best[m] + cost (m, k) < best[k])
                {
                    best[k] = best[m] + cost (m, k);
                    back[k] = m;
                }

        std::vector<Piece> pieces;
        if (! std::isfinite (best[n]))
            return pieces;
        // Walks the split from its end to its start, so the pieces come out last first and are
        // reversed below.
        for (size_t k = n; k > 0; k = back[k])
            pieces.push_back ({ back[k], k - 1, (sum[k] - sum[back[k]]) / (double) (k - back[k]) });
        std::reverse (pieces.begin(), pieces.end());
        return pieces;
    }
} // namespace

PastedStart findPastedStart (std::vector<double>& beats, AttackSpectrum& spectrum, std::vector<std::string>& notes)
{
    const int n = (int) beats.size();
    if (n < 256)
        return {};

    // The search works on a copy, because the original beats are needed to measure how far each
    // attack lies from its beat.
    auto attacks = beats;
    std::vector<bool> found;
    findAttacks (attacks, spectrum, &found, 0.05, 3.0);

    std::vector<double> offsets;
    // Leaves out 64 beats at either end, so a pasted start can't colour the usual offset. With 256
    // beats this reads 64 to 191.
    for (int i = 64; i <= n - 65; ++i)
        if (found[(size_t) i])
            offsets.push_back (attacks[(size_t) i] - beats[(size_t) i]);
    if (offsets.size() < 16)
        return {};
    const double usual = median (offsets);

    // A shifted piece has to end before beat l, which is 32 for 256 beats and 64 from 512 on. The
    // 24 beats read beyond it show where the normal grid takes over.
    const int l = std::min (n / 8, 64);
    std::vector<Kept> start;
    for (int i = 0; i < std::min (l + 24, n); ++i)
        if (found[(size_t) i])
            start.push_back ({ i, attacks[(size_t) i] - beats[(size_t) i] - usual });

    std::vector<Kept> kept;
    std::vector<double> near;
    for (const auto& k : start)
    {
        // The hit itself is among its neighbours, so the list is never empty. A hit more than 6 ms
        // from their median is dropped as a stray.
        near.clear();
        for (const auto& other : start)
            if (std::abs (other.index - k.index) <= 4)
                near.push_back (other.deviation);
        if (std::abs (k.deviation - median (near)) <= 0.006)
            kept.push_back (k);
    }
    // Twelve is the least that can hold two runs of 6: a shifted one and the rest.
    if (kept.size() < 12)
        return {};

    const auto pieces = segment (kept);
    size_t accepted = 0;
    for (const auto& piece : pieces)
    {
        std::vector<double> d;
        for (size_t i = piece.first; i <= piece.last; ++i)
            d.push_back (kept[i].deviation);
        const int span = kept[piece.last].index - kept[piece.first].index + 1;
        // A piece counts as pasted when it is at least 15 ms off, tight within itself, early
        // enough, and has hits on 60 % of the beats it spans: 6 hits over 10 beats are enough, 5
        // are not.
        const bool shifted = std::abs (piece.shift) >= 0.015 && robustSpread (d) <= 0.003
                          && kept[piece.last].index < l && (double) d.size() >= 0.6 * span;
        // Only an unbroken row of shifted pieces from the very start is moved.
        if (! shifted)
            break;
        ++accepted;
    }
    // Some piece must remain unshifted: it is the body the start is compared with, and the loop
    // below reads the piece after each accepted one.
    if (accepted == 0 || accepted == pieces.size())
        return {};

    std::string list;
    int nextBeat = 0;
    for (size_t p = 0; p < accepted; ++p)
    {
        // The border lies halfway between the last hit of this piece and the first of the next:
        // hits at 15 and 18 put it at beat 16. Beats without a hit move along with their piece.
        const int lastBeat = (kept[pieces[p].last].index + kept[pieces[p + 1].first].index) / 2;
        for (int i = nextBeat; i <= lastBeat; ++i)
            beats[(size_t) i] += pieces[p].shift;
        nextBeat = lastBeat + 1;
        list += formatNote ("%s%+.0f ms", p == 0 ? "" : ", ", pieces[p].shift * 1000.0);
    }
    notes.push_back (formatNote ("pasted in at the start: the first %d beats sit on their own (%s)", nextBeat, list.c_str()));
    return { (int) accepted, nextBeat };
}

std::optional<double> findMusicStart (const std::vector<float>& samples, double sampleRate)
{
    if (! (sampleRate > 0.0))
        return std::nullopt;
    const double level = std::pow (10.0, -2.5);
    // 10 ms rounded to whole samples, 441 at 44100 Hz, and at least 1 so that the loop advances.
    const auto block = (size_t) std::max (1.0, std::floor (sampleRate * 0.01 + 0.5));

    for (size_t start = 0; start + block <= samples.size(); start += block)
    {
        double energy = 0.0;
        for (size_t i = start; i < start + block; ++i)
            energy += (double) samples[i] * (double) samples[i];
        // Judging the block's mean energy ignores lone clicks: in 441 otherwise silent samples a
        // single one would have to exceed 21 times the level.
        if (! (energy / (double) block > level * level))
            continue;
        for (size_t i = start; i < start + block; ++i)
            if (std::abs ((double) samples[i]) > level)
                return (double) i / sampleRate;
        return (double) start / sampleRate;
    }
    return std::nullopt;
}

int carryBackToMusic (std::vector<double>& beats, double musicStart, int firstOne, int meter)
{
    if (beats.size() < 2)
        return 0;
    const double d = beats[1] - beats[0];
    if (! (d > 0.0))
        return 0;
    const int m = meter > 0 ? meter : 4;

    // A hair of slack, so that a start exactly a whole number of intervals back counts whole
    // despite rounding (0.95 s + 0.05 s before a 0.5 s grid is two intervals).
    const double room = (beats[0] - (musicStart - 0.05)) / d;
    // With beats at 2.0 and 2.5 s and music at 1.0 s, room is 2.1, so two beats go in at 1.0 and
    // 1.5 s. More than a bar of room means no change at all.
    const double whole = std::floor (room + 1e-9);
    if (whole < 1.0 || whole > (double) m)
        return 0;
    int k = (int) whole;
    // The 0.05 s of slack may reach before the file: no beat goes there.
    while (k >= 1 && beats[0] - k * d < 0.0)
        --k;
    if (k < 1)
        return 0;

    std::vector<double> added;
    for (int i = k; i >= 1; --i)
        added.push_back (beats[0] - i * d);
    // When the new beats reach back to an earlier 1, that 1 must lie within 50 ms of the music's
    // start. With meter 4, firstOne 2 and k 3 it is added[1]. Otherwise nothing is inserted; the
    // grid is still untouched here.
    if (firstOne + k >= m && std::abs (added[(size_t) (firstOne + k - m)] - musicStart) > 0.05)
        return 0;

    beats.insert (beats.begin(), added.begin(), added.end());
    return k;
}

int dropQuietLeadIn (std::vector<double>& beats, const std::vector<bool>& found, double firstSound, int firstOne, int meter)
{
    const int m = meter > 0 ? meter : 4;
    const int n = (int) beats.size();
    // A mismatch means the flags don't describe these beats. found is not shortened here, so after
    // a drop it no longer lines up with beats.
    if (found.size() != beats.size() || firstOne < 0 || firstOne >= m)
        return 0;

    int dropped = 0;
    // Keep at least two bars after the first 1.
    while (dropped + firstOne + 3 * m <= n && beats[(size_t) (dropped + firstOne + m)] <= firstSound + 0.05)
    {
        const auto from = found.begin() + dropped;
        // One attack in the bar proves that something is playing there, so this bar and those
        // after it stay.
        if (std::any_of (from, from + m, [] (bool hit) { return hit; }))
            break;
        // Whole bars only, which leaves firstOne valid. With beats every 0.5 s from 0, firstOne 1,
        // meter 4 and sound at 4.0 s, the 1 at 2.5 s allows one drop, while the next at 4.5 s ends
        // the loop.
        dropped += m;
    }
    beats.erase (beats.begin(), beats.begin() + dropped);
    return dropped;
}

} // namespace tk
