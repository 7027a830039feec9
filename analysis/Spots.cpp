/*
 * Marks the stretches of a beat grid that deserve a listen and lists them in the grid's notes. One
 * search judges the grid by its intervals alone; the other compares each beat with the
 * activation's peaks and with its neighbours. Both widen a doubt by two bars either side and join
 * stretches that touch.
 */
#include "analysis/Spots.h"

#include "analysis/Numeric.h"

#include <algorithm>
#include <cmath>

namespace tk
{

std::vector<Spot> findSpotsMachineTimed (const std::vector<double>& beats, int meter)
{
    std::vector<Spot> spots;
    const int n = (int) beats.size();
    if (n <= 2)
        return spots;
    const int m = meter > 0 ? meter : 4;

    std::vector<double> intervals ((size_t) n - 1);
    for (int k = 0; k + 1 < n; ++k)
        intervals[(size_t) k] = beats[(size_t) k + 1] - beats[(size_t) k];
    const double typical = median (intervals);
    // Written as a negation so that a NaN median leaves here too; the division below needs a
    // positive value.
    if (! (typical > 0.0))
        return spots;

    for (int k = 0; k + 1 < n; ++k)
    {
        if (! (std::abs (intervals[(size_t) k] / typical - 1.0) > 0.15))
            continue;
        // Interval k runs from beat k to beat k + 1, hence the extra 1 at the end. With m = 4 and
        // k = 20 the stretch covers beats 12 to 29, cut at the grid's ends.
        const double start = beats[(size_t) std::max (k - 2 * m, 0)];
        const double end = beats[(size_t) std::min (k + 1 + 2 * m, n - 1)];
        if (! spots.empty() && start <= spots.back().end)
        {
            // k only grows, so on ascending beats the new end is never earlier than the old one
            // and can replace it.
            spots.back().end = end;
            ++spots.back().doubtfulBeats;
        }
        else
        {
            spots.push_back ({ start, end, 1, false });
        }
    }
    return spots;
}

std::vector<Spot> findSpots (const std::vector<double>& beats, const std::vector<float>& beatActivation, int meter)
{
    std::vector<Spot> spots;
    const int n = (int) beats.size();
    if (n <= 8)
        return spots;
    const int m = meter > 0 ? meter : 4;
    const auto peaks = pickPeaks (beatActivation);

    struct Doubt
    {
        int index;
        bool offModel;
    };
    std::vector<Doubt> doubts;

    std::vector<double> xs, ys;
    for (int i = 0; i < n; ++i)
    {
        const double t = beats[(size_t) i];
        // Without peaks this distance stays, and every beat is doubted as off the model.
        double c = 1e9;
        if (! peaks.empty())
        {
            const auto it = std::lower_bound (peaks.begin(), peaks.end(), t);
            if (it != peaks.end())
                c = *it - t;
            if (it != peaks.begin())
                c = std::min (c, t - *(it - 1));
        }

        double d = 0.0;
        if (i >= 2 && i < n - 2)
        {
            xs.clear();
            ys.clear();
            for (int o = -4; o <= 4; ++o)
            {
                const int j = i + o;
                if (o == 0 || j < 0 || j >= n)
                    continue;
                xs.push_back ((double) o);
                ys.push_back (beats[(size_t) j]);
            }
            // The neighbours sit at offsets -4 to 4 without 0, so the intercept is the time they
            // predict for this beat. One beat 40 ms late in an even grid gives d = 0.04, while a
            // neighbour with all eight offsets moves by only 40 / 8 = 5 ms and passes.
            d = std::abs (t - fitLine (xs, ys).intercept);
        }

        if (c > 0.05 || d > 0.03)
            doubts.push_back ({ i, c > 0.05 });
    }

    size_t g = 0;
    while (g < doubts.size())
    {
        size_t e = g;
        bool offModel = doubts[g].offModel;
        // Doubts up to 4 * m beats apart have widened stretches that touch. With m = 4, beats 10
        // and 26 both reach beat 18 and join; beats 10 and 27 stay apart.
        while (e + 1 < doubts.size() && doubts[e + 1].index - doubts[e].index <= 4 * m)
        {
            ++e;
            offModel = offModel || doubts[e].offModel;
        }

        const int a = doubts[g].index, b = doubts[e].index;
        spots.push_back ({ beats[(size_t) std::max (a - 2 * m, 0)], beats[(size_t) std::min (b + 2 * m, n - 1)],
                           (int32_t) (e - g + 1), offModel });
        g = e + 1;
    }
    return spots;
}

void Grid::noteSpots()
{
    if (spots.empty())
        return;

    std::string list;
    for (size_t i = 0; i < spots.size() && i < 6; ++i)
        list += formatNote ("%s%.0f-%.0fs", i == 0 ? "" : ", ", spots[i].start, spots[i].end);
    notes.push_back (formatNote ("%d stretch(es) to check by ear: %s%s", (int) spots.size(), list.c_str(),
                                 spots.size() > 6 ? " ..." : ""));
}

} // namespace tk
