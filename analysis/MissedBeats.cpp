/*
 * Rebuilds a steady beat grid from peaks that may have gaps. The median interval gives the
 * expected step, and the steadiest run of eight intervals gives an anchor peak. walkGrid then
 * steps away from the anchor once backward and once forward, and both walks append the beats they
 * had to invent to one shared list. The backward half is reversed and joined to the anchor and the
 * forward half, and describeFilled turns the shared list into a note. Peaks must be ascending,
 * since the walk searches them by bisection.
 */
#include "analysis/MissedBeats.h"

#include "analysis/Numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tk
{
namespace
{
    struct Walk
    {
        const std::vector<double>& peaks;
        const std::vector<double>& sureness;
        double period;
        double tolerance;
    };

    // The beats from the anchor on in one direction (+1 or -1), the anchor itself left out.
    std::vector<double> walkGrid (const Walk& w, size_t anchor, int direction, std::vector<double>& filled)
    {
        std::vector<double> out;
        const double f = w.period;
        const double lowest = w.peaks.front() - f / 2.0;
        const double highest = w.peaks.back() + f / 2.0;

        double h = w.peaks[anchor];
        double m = f;
        double l = h + direction * m;

        while (l >= lowest && l <= highest)
        {
            const auto first = std::lower_bound (w.peaks.begin(), w.peaks.end(), l - 0.3 * m);
            double c = l;
            double bestCost = std::numeric_limits<double>::infinity();
            for (auto it = first; it != w.peaks.end() && *it <= l + 0.3 * m; ++it)
            {
                // The distance is in steps, so the cost means the same at any tempo. A peak 0.1
                // step off with sureness 0.9 costs 0.08 - 0.9 = -0.82 and beats an exact one with
                // sureness 0.5 at -0.5.
                const double z = (*it - l) / m;
                const double cost = 8.0 * z * z - w.sureness[(size_t) (it - w.peaks.begin())];
                if (cost < bestCost)
                {
                    bestCost = cost;
                    c = *it;
                }
            }
            // The cost stays infinite only when no peak lay in the window; c is then still the
            // expected time l.
            if (! std::isfinite (bestCost))
                filled.push_back (l);

            // A fifth of each new interval enters the step, so it drifts with the player but not
            // with one stray peak. A filled beat leaves it unchanged.
            m = std::clamp (0.8 * m + 0.2 * std::abs (c - h), (1.0 - w.tolerance) * f, (1.0 + w.tolerance) * f);
            out.push_back (c);
            h = c;
            l = c + direction * m;
        }
        return out;
    }

    std::string describeFilled (std::vector<double> filled, double period)
    {
        std::sort (filled.begin(), filled.end());
        std::vector<std::pair<double, double>> groups;
        for (double t : filled)
        {
            // At a 0.5 s period, fills at 10, 12 and 20 s read "10-12s, 20s": a gap of 2 s still
            // joins, a longer one splits.
            if (groups.empty() || t - groups.back().second > 4.0 * period)
                groups.push_back ({ t, t });
            else
                groups.back().second = t;
        }

        std::string text;
        for (size_t i = 0; i < groups.size() && i < 6; ++i)
        {
            if (i > 0)
                text += ", ";
            const auto [first, last] = groups[i];
            text += last - first < 1.0 ? formatNote ("%.0fs", first) : formatNote ("%.0f-%.0fs", first, last);
        }
        return formatNote ("filled %d missed beat(s) at %s%s", (int) filled.size(), text.c_str(),
                           groups.size() > 6 ? " ..." : "");
    }
} // namespace

std::vector<double> fillMissedBeats (const std::vector<double>& peaks, const std::vector<float>& beatActivation,
                                     std::vector<std::string>& notes, double tolerance)
{
    if (peaks.size() < 8)
        return peaks;

    std::vector<double> sureness (peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i)
        sureness[i] = sigmoid (logitAt (beatActivation, peaks[i]));

    std::vector<double> intervals (peaks.size() - 1);
    for (size_t i = 0; i + 1 < peaks.size(); ++i)
        intervals[i] = peaks[i + 1] - peaks[i];
    const double period = median (intervals);
    if (! (period > 0.0))
        return peaks;

    // Eight peaks have only seven intervals, so the walk then starts at the first peak. Otherwise
    // the run whose worst interval is closest to the median wins, the earliest on a tie.
    size_t anchor = 0;
    if (intervals.size() >= 8)
    {
        double bestWorst = std::numeric_limits<double>::infinity();
        for (size_t s = 0; s + 8 <= intervals.size(); ++s)
        {
            double worst = 0.0;
            for (size_t j = s; j < s + 8; ++j)
                worst = std::max (worst, std::abs (intervals[j] / period - 1.0));
            if (worst < bestWorst)
            {
                bestWorst = worst;
                anchor = s;
            }
        }
    }

    const Walk walk { peaks, sureness, period, tolerance };
    std::vector<double> filled;
    auto backward = walkGrid (walk, anchor, -1, filled);
    const auto forward = walkGrid (walk, anchor, +1, filled);

    std::vector<double> beats (backward.rbegin(), backward.rend());
    beats.push_back (peaks[anchor]);
    beats.insert (beats.end(), forward.begin(), forward.end());

    if (! filled.empty())
        notes.push_back (describeFilled (filled, period));
    return beats;
}

} // namespace tk
