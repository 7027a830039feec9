/*
 * Replaces long stretches whose beat spacing strays from the rest of the track, if the music there
 * still repeats at the usual tempo. regridBarRepeats finds them by running medians of the beat
 * intervals, then has barRepeat measure how well the onset envelope repeats over a bar and a beat,
 * at the track's period and at the stretch's own. Where the track's period clearly wins, an even
 * grid takes the place of the stretch; otherwise its beats stay as they were.
 */
#include "analysis/Repairs.h"
#include "analysis/VocalReading.h"

#include <algorithm>
#include <cmath>

namespace tk
{
namespace
{
    constexpr double envelopeRate = 100.0;

    struct Candidate
    {
        int k, l;   // the core run of far beats
        int n, m;   // its extension over the near-far beats around it
    };

    double intervalMedian (const std::vector<double>& beats, int firstInterval, int lastInterval)
    {
        // Interval i runs from beat i to beat i + 1; windows that overhang either end of the beats
        // are cut to fit.
        std::vector<double> intervals;
        for (int i = std::max (firstInterval, 0); i <= lastInterval && i + 1 < (int) beats.size(); ++i)
            intervals.push_back (beats[(size_t) i + 1] - beats[(size_t) i]);
        return median (intervals);
    }
} // namespace

BarRepeatReading barRepeat (const std::vector<double>& envelope, double start, double end, double period)
{
    BarRepeatReading reading;
    const auto frames = (int64_t) envelope.size();
    const int64_t first = std::max<int64_t> ((int64_t) std::trunc (start * envelopeRate), 0);
    const int64_t last = std::min<int64_t> (std::max<int64_t> ((int64_t) std::trunc (end * envelopeRate), 0), frames);
    if (last <= first)
        return reading;

    const Autocorrelation x (std::vector<double> (envelope.begin() + first, envelope.begin() + last));

    const auto count = (int64_t) x.size();
    const auto lo = (int64_t) std::floor (period * 0.94 * envelopeRate);
    const auto hi = (int64_t) std::ceil (period * 1.06 * envelopeRate);
    // Three times the longest lag must fit into x, so that a repeat is judged over several
    // periods. A period of 0.48 s gives lags 45 to 51 and so needs 153 values.
    for (int64_t lag = lo; lag <= hi; ++lag)
        if (3 * lag > count || 3 * lag <= 2)
            return reading;

    reading.correlation = -1.0;
    for (int64_t lag = lo; lag <= hi; ++lag)
    {
        const double r = x.at ((size_t) lag);
        if (r > reading.correlation)
        {
            reading.correlation = r;
            reading.lagFrames = (int) lag;
        }
    }
    return reading;
}

std::vector<double> regridBarRepeats (const std::vector<double>& beats, const std::vector<float>& samples,
                                      double sampleRate, std::vector<std::string>& notes)
{
    const int count = (int) beats.size();
    if (count < 48)
        return beats;

    const double usual = intervalMedian (beats, 0, count - 2);
    if (! (usual > 0.0))
        return beats;

    std::vector<bool> far ((size_t) count), nearFar ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        // Up to eight intervals on either side of beat i count, so a few odd ones flag nothing.
        // Against a usual 0.50 s, a median of 0.55 s is only nearFar, while 0.57 s is far too.
        const double m = intervalMedian (beats, i - 8, std::min (i + 7, count - 2));
        far[(size_t) i] = std::abs (m / usual - 1.0) > 0.12;
        nearFar[(size_t) i] = std::abs (m / usual - 1.0) > 0.04;
    }

    // Candidates whose extension reaches into an earlier one's are skipped: the two would
    // replace the same beats.
    std::vector<Candidate> candidates;
    for (int i = 0; i < count;)
    {
        if (! far[(size_t) i])
        {
            ++i;
            continue;
        }
        int l = i;
        while (l + 1 < count && far[(size_t) l + 1])
            ++l;
        if (l - i + 1 >= 16)
        {
            // The core k to l serves to measure the stretch; the wider n to m is what gets
            // replaced, so the beats sliding into and out of the wrong tempo go as well.
            Candidate c { i, l, i, l };
            while (c.n > 0 && nearFar[(size_t) c.n - 1])
                --c.n;
            while (c.m + 1 < count && nearFar[(size_t) c.m + 1])
                ++c.m;
            if (candidates.empty() || c.n > candidates.back().m)
                candidates.push_back (c);
        }
        i = l + 1;
    }
    if (candidates.empty())
        return beats;

    const auto envelope = onsetEnvelope (samples, sampleRate);
    auto result = beats;

    // Going from the last stretch to the first keeps the indices of the earlier ones valid while
    // result changes its size.
    for (auto c = candidates.rbegin(); c != candidates.rend(); ++c)
    {
        const int total = (int) result.size();
        const double own = intervalMedian (result, c->k, c->l - 1);
        if (! (own > 0.0))
            continue;

        const double from = result[(size_t) c->k], to = result[(size_t) c->l];
        const auto r1 = barRepeat (envelope, from, to, 4.0 * usual);
        const auto r2 = barRepeat (envelope, from, to, usual);
        const auto r3 = barRepeat (envelope, from, to, 4.0 * own);
        const auto r4 = barRepeat (envelope, from, to, own);
        if (std::min ({ r1.correlation, r2.correlation, r3.correlation, r4.correlation }) < -1.0)
            continue;

        const double u = r1.correlation + r2.correlation;
        const double s = r3.correlation + r4.correlation;
        // The usual tempo has to repeat well in itself and win by a margin: u = 0.60 passes
        // against s = 0.40 but not against s = 0.50.
        if (! (u >= 0.3 && u >= s + 0.15))
            continue;

        // Dividing the bar's lag by four gives a finer beat than whole frames allow: 201 frames
        // make 0.5025 s.
        const double period = r1.lagFrames / envelopeRate * 0.25;
        if (! (period > 0.0))
            continue;

        const bool reachesEnd = c->m == total - 1;
        std::vector<double> phases;
        // The phase comes from up to 32 beats after the stretch, or before it when it runs to the
        // last beat. A stretch covering all beats yields none and is skipped, so each branch below
        // has a kept neighbour.
        const int phaseFrom = reachesEnd ? std::max (c->n - 32, 0) : c->m + 1;
        const int phaseTo = reachesEnd ? c->n - 1 : std::min (c->m + 33, total) - 1;
        for (int i = phaseFrom; i <= phaseTo; ++i)
            phases.push_back (result[(size_t) i] - period * i);
        if (phases.size() < 8)
            continue;
        const double phase = median (phases);

        std::vector<double> fresh;
        if (c->n > 0 && ! reachesEnd)
        {
            const double a = result[(size_t) c->n - 1], b = result[(size_t) c->m + 1];
            // The gap is divided evenly so that the grid meets both kept beats. From 10.0 to 18.1
            // with a period of 0.5, q is 16 and 15 beats lie 0.50625 s apart.
            const int q = std::max (1, (int) std::floor (0.5 + (b - a) / period));
            for (int k = 1; k < q; ++k)
                fresh.push_back (a + (b - a) * k / q);
        }
        else if (c->n > 0)
        {
            const double last = result.back() + 0.5 * period;
            // Starts one step past the grid point nearest the last kept beat, so that beat is not
            // doubled.
            for (double j = std::floor (0.5 + (result[(size_t) c->n - 1] - phase) / period) + 1.0;; j += 1.0)
            {
                const double t = phase + period * j;
                if (t > last)
                    break;
                fresh.push_back (t);
            }
        }
        else
        {
            // Stopping half a period early keeps the grid from doubling the first kept beat.
            const double limit = result[(size_t) c->m + 1] - 0.5 * period;
            for (double j = std::ceil ((result[0] - 0.5 * period - phase) / period);; j += 1.0)
            {
                const double t = phase + period * j;
                if (! (t < limit))
                    break;
                if (t >= 0.0)
                    fresh.push_back (t);
            }
        }

        // The note reads the old times at n and m, so it must come before the erase.
        notes.push_back (formatNote ("%.0f-%.0fs: %d beats at %.0f BPM, but the music repeats in bars and beats of %.2f BPM (%.2f against %.2f): carried that grid through (%d beats)",
                                     result[(size_t) c->n], result[(size_t) c->m], c->l - c->k + 1, 60.0 / own,
                                     60.0 / period, u, s, (int) fresh.size()));
        result.erase (result.begin() + c->n, result.begin() + c->m + 1);
        result.insert (result.begin() + c->n, fresh.begin(), fresh.end());
    }
    return result;
}

} // namespace tk
