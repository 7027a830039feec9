/*
 * Finds places where the beats ran between the model's strong peaks and gives the stretch one beat
 * more or fewer. recountStretches prepares peaks, their sureness and the protected beats, then
 * calls recountPass twice: once forwards, and once on the forward result with time negated and
 * lists reversed, so the same code can work from the steady grid after a stretch. In a pass,
 * findBetweenRuns proposes runs, a grid fitted before the run gives the count, and the grid behind
 * a candidate end has to confirm it. Accepted stretches are spread evenly and snapped to sure
 * peaks.
 */
#include "analysis/Meter.h"
#include "analysis/Repairs.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tk
{
namespace
{
    // Applies to the logistic of the peak's logit, so it corresponds to a logit of about 0.405.
    constexpr double surePeak = 0.6;

    // The index of the peak nearest to t, the earlier of two equally near; none when empty.
    std::optional<size_t> nearestPeakIndex (const std::vector<double>& peaks, double t)
    {
        if (peaks.empty())
            return std::nullopt;
        // The binary search needs ascending peaks, which is why the backward pass reverses as well
        // as negates them.
        const auto it = std::lower_bound (peaks.begin(), peaks.end(), t);
        if (it == peaks.begin())
            return 0;
        if (it == peaks.end())
            return peaks.size() - 1;
        const auto after = (size_t) (it - peaks.begin());
        return (t - peaks[after - 1] <= peaks[after] - t) ? after - 1 : after;
    }

    // Holds references only, so the lists must outlive the pass. Peaks and sureness share one
    // index, as do beats, downbeats and isProtected. When reversed is set, times are negated; the
    // flag itself affects only the wording of the notes.
    struct PassInput
    {
        const std::vector<double>& beats;
        const std::vector<double>& peaks;
        const std::vector<double>& sureness;    // per peak
        const std::vector<double>& downbeats;   // per beat
        const std::vector<bool>& isProtected;   // per beat
        int meter;
        bool reversed;
    };

    // When nothing is recounted, beats is a plain copy of the input and stretches is empty.
    struct PassResult
    {
        std::vector<double> beats;
        std::vector<TimeStretch> stretches;     // in the pass's own time
    };

    struct Run
    {
        int first, last;                        // intervals
    };

    // Interval i lies between beats i and i + 1, so the per-interval lists are one shorter than
    // the beats.
    struct BetweenRuns
    {
        std::vector<Run> runs;
        std::vector<bool> between;              // per interval
        std::vector<double> middlePeak;         // per interval, when between
    };

    // An interval counts as between when a sure peak near its middle clearly outdoes the peaks at
    // both its beats.
    BetweenRuns findBetweenRuns (const std::vector<double>& beats, const std::vector<double>& peaks,
                                 const std::vector<double>& sureness, const std::vector<double>& beatSureness)
    {
        const int intervals = (int) beats.size() - 1;
        BetweenRuns found;
        found.between.assign ((size_t) std::max (intervals, 0), false);
        found.middlePeak.assign (found.between.size(), 0.0);

        for (int i = 0; i < intervals; ++i)
        {
            const double from = beats[(size_t) i], to = beats[(size_t) i + 1];
            // For beats at 10.0 and 10.5 s the peak must lie from 10.125 to 10.375 s. The surest
            // one wins, the earlier on a tie.
            const double middle = 0.5 * (from + to), quarter = 0.25 * (to - from);
            int best = -1;
            for (auto it = std::upper_bound (peaks.begin(), peaks.end(), from + 0.05); it != peaks.end() && *it < to - 0.05; ++it)
            {
                const auto p = (int) (it - peaks.begin());
                if (std::abs (*it - middle) <= quarter && (best < 0 || sureness[(size_t) p] > sureness[(size_t) best]))
                    best = p;
            }
            if (best < 0)
                continue;
            const double s = sureness[(size_t) best];
            // With beat sureness 0.5 and 0.3 the middle peak needs 0.65. A beat with no peak near
            // it has sureness 0.
            if (s >= surePeak && s >= std::max (beatSureness[(size_t) i], beatSureness[(size_t) i + 1]) + 0.15)
            {
                found.between[(size_t) i] = true;
                found.middlePeak[(size_t) i] = peaks[(size_t) best];
            }
        }

        std::vector<std::pair<Run, int>> gathered;   // run and its count of between intervals
        for (int i = 0; i < intervals; ++i)
        {
            if (! found.between[(size_t) i])
                continue;
            // One ordinary interval inside a run is bridged: 10 and 12 join, 10 and 13 do not.
            // Only the between intervals are counted, and a run needs 4 of them.
            if (! gathered.empty() && i - gathered.back().first.last <= 2)
            {
                gathered.back().first.last = i;
                ++gathered.back().second;
            }
            else
            {
                gathered.push_back ({ { i, i }, 1 });
            }
        }
        for (const auto& [run, count] : gathered)
            if (count >= 4)
                found.runs.push_back (run);
        return found;
    }

    // Indices in this function refer to the unedited input beats, while the edits go to
    // result.beats. notes may be null.
    PassResult recountPass (const PassInput& in, std::vector<std::string>* notes)
    {
        const auto& beats = in.beats;
        const int n = (int) beats.size();
        PassResult result { beats, {} };
        if (n < 40)
            return result;
        const int meter = in.meter > 0 ? in.meter : 4;

        std::vector<bool> onPeak ((size_t) n, false);
        std::vector<double> beatSureness ((size_t) n, 0.0);
        // A beat is on a peak when the nearest one is at most 50 ms away; otherwise its sureness
        // stays 0.
        for (int i = 0; i < n; ++i)
            if (const auto p = nearestPeakIndex (in.peaks, beats[(size_t) i]); p && std::abs (in.peaks[*p] - beats[(size_t) i]) <= 0.05)
            {
                onPeak[(size_t) i] = true;
                beatSureness[(size_t) i] = in.sureness[*p];
            }

        const auto offGrid = offGridIntervals (beats);
        const auto runs = findBetweenRuns (beats, in.peaks, in.sureness, beatSureness);

        // The three helpers take ranges with both ends included and clip them to the list, so
        // beats outside it count for nothing.
        auto onPeakCount = [&] (int from, int to)
        {
            int count = 0;
            for (int i = std::max (from, 0); i <= to && i < n; ++i)
                count += onPeak[(size_t) i] ? 1 : 0;
            return count;
        };
        auto anyOffGrid = [&] (int from, int to)
        {
            for (int i = std::max (from, 0); i <= to && i < n - 1; ++i)
                if (offGrid[(size_t) i])
                    return true;
            return false;
        };
        auto anyProtected = [&] (int from, int to)
        {
            for (int i = std::max (from, 0); i <= to && i < n; ++i)
                if (in.isProtected[(size_t) i])
                    return true;
            return false;
        };

        // Stretches are recounted from the last to the first and never overlap: a stretch must
        // end at or before the anchor of the one recounted after it.
        int nextAnchor = n - 1;

        for (auto run = runs.runs.rbegin(); run != runs.runs.rend(); ++run)
        {
            // The anchor c is the nearest beat on a sure peak, at most 3 beats ahead of the run.
            // It stays in place and needs 16 intervals before it for the fit; finding none leaves
            // -1, which fails the same test.
            const int a = run->first;
            int c = -1;
            for (int k = a; k >= std::max (a - 3, 0); --k)
                if (onPeak[(size_t) k] && beatSureness[(size_t) k] >= surePeak)
                {
                    c = k;
                    break;
                }
            if (c < 16 || run->last + 1 > nextAnchor)
                continue;

            // The 16 intervals before the anchor must all be on the grid, and 13 of the 17 beats
            // on peaks.
            if (anyOffGrid (c - 16, c - 1) || onPeakCount (c - 16, c) < 13)
                continue;
            // The negated comparison also rejects a period that is not a number.
            const auto before = robustLineFit (beats, c - 16, c, 0.03);
            if (! (before.period > 0.0) || before.spread > 0.02)
                continue;
            // The line is fitted over beat indices, so (t - b) / x tells which beat number the
            // earlier grid gives to time t.
            const double x = before.period, b = before.offset;

            // The middle peaks must continue the earlier grid. With x = 0.5 and b = 0, a peak at
            // 20.05 s is beat 40.1, a distance of 0.1, which is within the 0.15 allowed for the
            // median. A run holds at least 4 such peaks, so the list is not empty.
            std::vector<double> distances;
            for (int i = run->first; i <= run->last; ++i)
                if (runs.between[(size_t) i])
                {
                    const double k = (runs.middlePeak[(size_t) i] - b) / x;
                    distances.push_back (std::abs (k - std::nearbyint (k)));
                }
            if (median (distances) > 0.15 || anyProtected (c, run->last + 1))
                continue;

            const double tc = beats[(size_t) c];
            // Votes on the bar phase over up to 33 beats ending at the anchor.
            const auto down1 = votePhase (in.downbeats, meter, std::max (c - 32, 0), c);

            int accepted = -1, acceptedDiff = 0, firstAccepted = -1;
            double acceptedMisfit = 0.0;
            // An end needs 16 beats after it for its own fit, lies at most 64 beats past the
            // anchor, and may not pass the anchor of the stretch recounted before this one.
            const int lastEnd = std::min ({ n - 17, c + 64, nextAnchor });
            for (int f = run->last + 1; f <= lastEnd; ++f)
            {
                // The search ends 8 beats past the first end that fits, however many better ones follow.
                if (in.isProtected[(size_t) f] || (firstAccepted >= 0 && f > firstAccepted + 8))
                    break;
                if (! onPeak[(size_t) f])
                    continue;

                // Compares the earlier grid's number for this beat with its index. If beat 50
                // falls at 51.04, q is 51 and diff is 1: the stretch is one beat short. Only a
                // difference of exactly one counts, and once an end is accepted later ones must
                // agree on its sign.
                const double tf = beats[(size_t) f];
                const double k = (tf - b) / x;
                const double q = std::nearbyint (k);
                const int diff = (int) q - f;
                if (std::abs (k - q) > 0.15 || (diff != 1 && diff != -1) || (accepted >= 0 && diff != acceptedDiff))
                    continue;

                // The far side must be as steady as the near side: 16 intervals on the grid and a
                // spread of at most 20 ms.
                const auto after = robustLineFit (beats, f, f + 16, 0.03);
                if (! (after.period > 0.0) || anyOffGrid (f, f + 15) || after.spread > 0.02)
                    continue;
                const double w = after.period, aOffset = after.offset;
                // The number of intervals from anchor to end by the earlier grid, equal to f - c +
                // diff.
                const int count = (int) q - c;
                if (count < 1)
                    continue;

                // Extends the later grid back to the anchor and the earlier grid forward to the
                // end, and averages the two misses in beats. A correct count gives a value near 0.
                auto misfit = [&] (int beatsInStretch)
                {
                    const double e1 = std::abs ((f - beatsInStretch) * w + aOffset - tc) / w;
                    const double e2 = std::abs ((c + beatsInStretch) * x + b - tf) / x;
                    return (e1 + e2) / 2.0;
                };

                // Tempos within 3 % of each other are judged by how well both grids meet;
                // differing tempos go to the stricter peak test below.
                if (std::abs (w / x - 1.0) <= 0.03)
                {
                    if (onPeakCount (f, f + 16) < 9)
                        continue;
                    const auto down2 = votePhase (in.downbeats, meter, f, std::min (f + 32, n - 1));
                    // Recounting moves the later beats by diff places, so their phase must then
                    // match the earlier one: with meter 4, phase 0 after and diff 1 match phase 1
                    // before. The check is skipped unless both votes are clear.
                    if (down1.clear && down2.clear
                        && ! (down1.phase != down2.phase && down1.phase == wrapIndex (down2.phase + diff, meter)))
                        continue;
                    // The new count must miss by at most a quarter beat, and the present count
                    // must miss by at least half a beat more.
                    const double fit = misfit (count);
                    if (fit > 0.25 || misfit (f - c) < fit + 0.5)
                        continue;
                    // The mean interval inside the stretch must also stay within 3 % of the
                    // average of the two periods.
                    if (std::abs ((tf - tc) / count / ((x + w) / 2.0) - 1.0) > 0.03)
                        continue;
                    // Among same-tempo ends the smallest misfit wins, the earlier on a tie.
                    // firstAccepted keeps its first value, so a better end does not prolong the
                    // search.
                    if (accepted < 0 || fit < acceptedMisfit)
                    {
                        if (accepted < 0)
                            firstAccepted = f;
                        accepted = f;
                        acceptedDiff = diff;
                        acceptedMisfit = fit;
                    }
                }
                else if (accepted < 0)
                {
                    // A count of at least 2 leaves a beat inside the stretch and keeps count - 1
                    // from being zero below.
                    if (onPeakCount (f, f + 16) < 13 || count < 2)
                        continue;
                    // Places the new beats evenly and reads the sureness of a peak within 50 ms of
                    // each, 0 where there is none.
                    int sure = 0;
                    double total = 0.0;
                    for (int m = 1; m < count; ++m)
                    {
                        const double t = tc + m * (tf - tc) / count;
                        const auto p = nearestPeakIndex (in.peaks, t);
                        const double s = (p && std::abs (in.peaks[*p] - t) <= 0.05) ? in.sureness[*p] : 0.0;
                        sure += s >= surePeak ? 1 : 0;
                        total += s;
                    }
                    // The mean sureness of the beats now inside the stretch, for comparison.
                    double present = 0.0;
                    for (int i = c + 1; i < f; ++i)
                        present += beatSureness[(size_t) i];
                    present /= std::max (f - c - 1, 1);
                    // With a count of 9, 6 of the 8 inner positions must be sure, and their mean
                    // must beat the present one by 0.25. The first end to pass is taken at once.
                    if (sure >= 0.75 * (count - 1) && total / (count - 1) >= present + 0.25)
                    {
                        accepted = f;
                        acceptedDiff = diff;
                        break;
                    }
                }
            }
            if (accepted < 0)
                continue;

            const int j = accepted;
            const double tj = beats[(size_t) j];
            // Intervals after the recount: 15 old ones with a difference of 1 become 16, so 8 s
            // between the anchors gives steps of 0.5 s.
            const int fresh = j - c + acceptedDiff;
            if (fresh < 1)
                continue;
            const double step = (tj - tc) / fresh;

            // Only the fresh - 1 inner beats are replaced; both anchors keep their times.
            std::vector<double> placed;
            for (int m = 1; m < fresh; ++m)
                placed.push_back (tc + m * step);
            for (size_t m = 0; m < placed.size(); ++m)
            {
                // Beats are snapped from left to right, so prev may already have moved while next
                // is still at its even place.
                const double prev = m == 0 ? tc : placed[m - 1];
                const double next = m + 1 < placed.size() ? placed[m + 1] : tj;
                double bestDistance = 0.2 * step;
                std::optional<double> target;
                for (auto it = std::lower_bound (in.peaks.begin(), in.peaks.end(), placed[m] - 0.2 * step);
                     it != in.peaks.end() && *it <= placed[m] + 0.2 * step; ++it)
                {
                    const double d = std::abs (*it - placed[m]);
                    if (in.sureness[(size_t) (it - in.peaks.begin())] >= surePeak && (! target || d < bestDistance))
                    {
                        bestDistance = d;
                        target = *it;
                    }
                }
                // Both gaps must stay within a quarter of the step. If the previous beat moved 0.2
                // step later, a peak 0.1 step early would leave 0.7, so this beat keeps its even
                // place.
                if (target && *target - prev >= 0.75 * step && *target - prev <= 1.25 * step
                    && next - *target >= 0.75 * step && next - *target <= 1.25 * step)
                    placed[m] = *target;
            }

            // Earlier edits in this pass all lie at or after beat j, so c and j still index
            // result.beats correctly.
            result.beats.erase (result.beats.begin() + c + 1, result.beats.begin() + j);
            result.beats.insert (result.beats.begin() + c + 1, placed.begin(), placed.end());
            result.stretches.push_back ({ tc, tj });
            // Runs handled next must end at or before this anchor.
            nextAnchor = c;

            if (notes != nullptr)
            {
                // The reversed pass holds negated times, so the ends swap and change sign to give
                // track time.
                const double start = in.reversed ? -tj : tc, end = in.reversed ? -tc : tj;
                notes->push_back (formatNote ("%.0f-%.0fs: the beats ran between the model's beats; %d beats where the steady grid %s it says %d: recounted",
                                              start, end, j - c, in.reversed ? "after" : "before", fresh));
            }
        }
        return result;
    }

    // Keeps an ascending list ascending: 1, 2, 4 becomes -4, -2, -1. Applying it twice restores
    // the input.
    std::vector<double> reversedAndNegated (const std::vector<double>& v)
    {
        std::vector<double> out (v.rbegin(), v.rend());
        for (auto& x : out)
            x = -x;
        return out;
    }

    // For per-beat and per-peak values, which follow the new order but are not times.
    template <typename T>
    std::vector<T> reversed (const std::vector<T>& v)
    {
        return std::vector<T> (v.rbegin(), v.rend());
    }
} // namespace

std::vector<double> recountStretches (const std::vector<double>& beats, const std::vector<float>& beatActivation,
                                      const std::vector<float>& downbeatActivation, int meter,
                                      std::vector<TimeStretch>* stretches, std::vector<std::string>& notes)
{
    const auto peaks = pickPeaks (beatActivation);
    if (beats.size() < 40 || peaks.size() < 8)
        return beats;

    std::vector<double> sureness (peaks.size());
    for (size_t p = 0; p < peaks.size(); ++p)
        sureness[p] = sigmoid (logitAt (beatActivation, peaks[p]));

    // A null stretches means that nothing is protected. The copy holds the state before this call.
    const std::vector<TimeStretch> given = stretches != nullptr ? *stretches : std::vector<TimeStretch> {};
    const auto down = downbeatsAtBeats (beats, downbeatActivation);
    const auto guarded = beatsInStretches (given, beats);
    const auto forward = recountPass ({ beats, peaks, sureness, down, guarded, meter, false }, &notes);

    // The forward pass may have changed the number of beats, so protection and downbeat values are
    // read again for the new list. Adding its stretches keeps the backward pass from recounting
    // them.
    auto known = given;
    known.insert (known.end(), forward.stretches.begin(), forward.stretches.end());
    const auto forwardGuarded = beatsInStretches (known, forward.beats);
    const auto forwardDown = downbeatsAtBeats (forward.beats, downbeatActivation);

    // All five lists are turned round together so that their shared indices still match.
    const auto backBeats = reversedAndNegated (forward.beats);
    const auto backPeaks = reversedAndNegated (peaks);
    const auto backSureness = reversed (sureness);
    const auto backDown = reversed (forwardDown);
    const auto backGuarded = reversed (forwardGuarded);
    const auto backward = recountPass ({ backBeats, backPeaks, backSureness, backDown, backGuarded, meter, true }, &notes);

    if (stretches != nullptr)
    {
        stretches->insert (stretches->end(), forward.stretches.begin(), forward.stretches.end());
        // Negation swaps start and end, so both are exchanged to keep start <= end.
        for (const auto& s : backward.stretches)
            stretches->push_back ({ -s.end, -s.start });
    }
    // The backward beats are turned back only if that pass changed something.
    return backward.stretches.empty() ? forward.beats : reversedAndNegated (backward.beats);
}

} // namespace tk
