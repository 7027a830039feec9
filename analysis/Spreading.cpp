/*
 * Repairs places where a beat grid holds one beat too few or too many between two regular
 * passages, by laying the right number of beats at equal distances. spreadEvenly groups the
 * irregular intervals, anchors each group on beats that lie on activation peaks, and asks line
 * fits and bar votes from both sides how many intervals belong between. The tests read the
 * original beats while changes go to a copy, and a group that fails one test stays as it was.
 */
#include "analysis/Meter.h"
#include "analysis/Repairs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tk
{
std::vector<bool> offGridIntervals (const std::vector<double>& beats)
{
    const int count = (int) beats.size() - 1;
    std::vector<bool> off ((size_t) std::max (count, 0), false);
    std::vector<double> around;
    for (int i = 0; i < count; ++i)
    {
        around.clear();
        // The window is up to 16 intervals either side plus the interval itself, so the median
        // follows a slow tempo change and only local jumps count as off.
        for (int k = std::max (0, i - 16); k <= std::min (count - 1, i + 16); ++k)
            around.push_back (beats[(size_t) k + 1] - beats[(size_t) k]);
        const double m = median (around);
        const double interval = beats[(size_t) i + 1] - beats[(size_t) i];
        off[(size_t) i] = m > 0.0 && std::abs (interval / m - 1.0) > 0.15;
    }
    return off;
}

namespace
{
    std::vector<bool> onPeaks (const std::vector<double>& beats, const std::vector<double>& peaks)
    {
        std::vector<bool> on (beats.size(), false);
        for (size_t i = 0; i < beats.size(); ++i)
        {
            // Starts beyond the 50 ms limit, so a beat without any peak to compare with is not on
            // one.
            double nearest = 9.0;
            const auto it = std::lower_bound (peaks.begin(), peaks.end(), beats[i]);
            if (it != peaks.end())
                nearest = std::min (nearest, *it - beats[i]);
            if (it != peaks.begin())
                nearest = std::min (nearest, beats[i] - *(it - 1));
            on[i] = nearest <= 0.05;
        }
        return on;
    }
} // namespace

RobustLine robustLineFit (const std::vector<double>& beats, int first, int last, double tolerance)
{
    RobustLine result;
    first = std::max (first, 0);
    last = std::min (last, (int) beats.size() - 1);
    if (last < first)
        return result;

    std::vector<double> x, y;
    for (int k = first; k <= last; ++k)
    {
        // x is the index in the whole grid, not in the range. The offset is therefore the line's
        // time at beat 0, and a caller can extend the line to any beat index.
        x.push_back ((double) k);
        y.push_back (beats[(size_t) k]);
    }
    auto line = fitLine (x, y);

    std::vector<double> keptX, keptY;
    for (size_t p = 0; p < x.size(); ++p)
        if (std::abs (y[p] - line.at (x[p])) <= tolerance)
        {
            keptX.push_back (x[p]);
            keptY.push_back (y[p]);
        }
    // With fewer than 8 beats inside the tolerance the line through the whole range stays.
    if (keptX.size() >= 8)
        line = fitLine (keptX, keptY);

    // Measured over the whole range, including the beats the second fit left out.
    std::vector<double> residuals (x.size());
    for (size_t p = 0; p < x.size(); ++p)
        residuals[p] = y[p] - line.at (x[p]);
    result.period = line.slope;
    result.offset = line.intercept;
    result.spread = robustSpread (residuals);
    return result;
}

PhaseVote votePhase (const std::vector<double>& values, int period, int first, int last)
{
    PhaseVote vote;
    if (period < 1)
        return vote;
    std::vector<double> sums ((size_t) period, 0.0);
    for (int i = std::max (first, 0); i <= last && i < (int) values.size(); ++i)
        sums[(size_t) wrapIndex (i, period)] += values[(size_t) i];

    double total = 0.0;
    for (int k = 0; k < period; ++k)
    {
        total += sums[(size_t) k];
        if (sums[(size_t) k] > sums[(size_t) vote.phase])
            vote.phase = k;
    }
    double second = 0.0;
    for (int k = 0; k < period; ++k)
        if (k != vote.phase)
            second = std::max (second, sums[(size_t) k]);
    // A clear vote needs enough activation in total and a distinct winner: sums of 3, 1, 0.5 and
    // 0.5 pass, with 5 > 2 and 3 > 1.5 * 1.
    vote.clear = total > 2.0 && sums[(size_t) vote.phase] > 1.5 * second;
    return vote;
}

std::vector<double> spreadEvenly (const std::vector<double>& beats, const std::vector<float>& beatActivation,
                                  const std::vector<float>& downbeatActivation, std::vector<std::string>& notes,
                                  int meter, std::vector<TimeStretch>* changed)
{
    const int n = (int) beats.size();
    if (n <= 35)
        return beats;
    const int m = meter > 0 ? meter : 4;

    const auto offGrid = offGridIntervals (beats);
    const auto on = onPeaks (beats, pickPeaks (beatActivation));
    const auto downbeats = downbeatsAtBeats (beats, downbeatActivation);

    struct Group
    {
        int first, last;    // intervals
    };
    std::vector<Group> groups;
    for (int i = 0; i < n - 1; ++i)
    {
        if (! offGrid[(size_t) i])
            continue;
        // Irregular intervals at most 8 apart share a group, since one missing or extra beat can
        // disturb several intervals nearby.
        if (! groups.empty() && i - groups.back().last <= 8)
            groups.back().last = i;
        else
            groups.push_back ({ i, i });
    }

    auto offGridIn = [&] (int from, int to)
    {
        for (int i = from; i <= to; ++i)
            if (offGrid[(size_t) i])
                return true;
        return false;
    };
    auto onPeakCount = [&] (int from, int to)
    {
        int count = 0;
        for (int i = from; i <= to; ++i)
            count += on[(size_t) i] ? 1 : 0;
        return count;
    };

    auto result = beats;
    int lastSpreadAnchor = std::numeric_limits<int>::max();

    // Runs from the last group to the first: erasing and inserting moves only the entries after v,
    // so the indices of earlier groups still fit result.
    for (auto g = groups.rbegin(); g != groups.rend(); ++g)
    {
        // The anchors are the nearest on-peak beats outside the group. The fallbacks 0 and n - 1
        // are turned away by the room test below.
        int v = 0;
        for (int k = g->first; k >= 0; --k)
            if (on[(size_t) k])
            {
                v = k;
                break;
            }
        int j = n - 1;
        for (int k = g->last + 1; k < n; ++k)
            if (on[(size_t) k])
            {
                j = k;
                break;
            }
        const int present = j - v;

        // Both sides need 16 intervals of room for the fits, and the stretch may not reach past
        // the start of one already spread.
        if (! (present <= 32 && v > 15 && j + 16 < n && j <= lastSpreadAnchor))
            continue;
        if (offGridIn (v - 16, v - 1) || offGridIn (j, j + 15))
            continue;
        if (onPeakCount (v - 16, v) < 13 || onPeakCount (j, j + 16) < 13)
            continue;

        const auto before = robustLineFit (beats, v - 16, v, 0.03);
        const auto after = robustLineFit (beats, j, j + 16, 0.03);
        if (! (before.period > 0.0 && after.period > 0.0) || before.spread > 0.02 || after.spread > 0.02
            || std::abs (before.period / after.period - 1.0) > 0.03)
            continue;

        const double tv = beats[(size_t) v], tj = beats[(size_t) j];
        // Extends each side's line across the gap and averages the two errors, in beats. With
        // periods of 0.5 s, tv = 10, tj = 14 and 7 intervals present, a count of 8 predicts 14.0
        // and 10.0 and misfits by 0; a count of 7 is a whole beat off.
        auto misfit = [&] (int count)
        {
            return (std::abs ((v + count) * before.period + before.offset - tj) / before.period
                    + std::abs ((j - count) * after.period + after.offset - tv) / after.period) / 2.0;
        };

        int best = present - 1;
        double bestMisfit = misfit (best);
        for (int count : { present, present + 1 })
            if (misfit (count) < bestMisfit)
            {
                best = count;
                bestMisfit = misfit (count);
            }
        // A change needs a count that fits within a quarter beat and beats the present one by at
        // least half a beat.
        if (best == present || best < 1 || bestMisfit > 0.25 || misfit (present) < bestMisfit + 0.5)
            continue;
        const double typical = (before.period + after.period) / 2.0;
        if (std::abs ((tj - tv) / best / typical - 1.0) > 0.03)
            continue;

        // Bar phases count in the old indices, so a wrong count shows as a phase jump. With m = 4,
        // 7 intervals present and 8 wanted, phase 0 before and 3 after agree, because 3 + 8 - 7
        // wraps to 0.
        const auto u = votePhase (downbeats, m, std::max (v - 32, 0), v);
        const auto w = votePhase (downbeats, m, j, std::min (j + 32, n - 1));
        if (! (u.clear && w.clear) || u.phase == w.phase || u.phase != wrapIndex (w.phase + best - present, m))
            continue;

        std::vector<double> spread;
        // The anchors v and j stay; only the best - 1 beats between them are laid anew.
        for (int k = 1; k < best; ++k)
            spread.push_back (tv + (tj - tv) * k / best);
        result.erase (result.begin() + v + 1, result.begin() + j);
        result.insert (result.begin() + v + 1, spread.begin(), spread.end());

        if (changed != nullptr)
            changed->push_back ({ tv, tj });
        notes.push_back (formatNote ("%.0f-%.0fs: %d beats where both sides' grids and the model's 1s say %d: spread evenly",
                                     tv, tj, present, best));
        lastSpreadAnchor = v;
    }
    return result;
}

} // namespace tk
