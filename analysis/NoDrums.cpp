/*
 * Follows a song's beats from the model's logits alone. followNoDrums picks peaks, estimates a
 * beat period from them, and lets trackBeats find the best-scoring chain of frames around that
 * period. The chain is snapped onto the peaks before anything is measured, because snapping can
 * both move and drop beats. The snapped grid then feeds the steadiness figures, the tempo range in
 * the notes, the meter and finally the doubtful spots, which need the meter for their width. Peaks
 * and beats must be ascending, as nearestPeak searches by bisection.
 */
#include "analysis/NoDrums.h"

#include "analysis/Meter.h"
#include "analysis/Numeric.h"
#include "analysis/Tempo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tk
{

namespace
{
    constexpr double fps = 50.0;

    // Compared times come from frame counts over 50; this keeps a limit such as 0.04 s inclusive.
    constexpr double timeSlack = 1.0e-9;

    // Index of the peak nearest to t (the earlier of two equally near); -1 when there are none.
    int nearestPeak (const std::vector<double>& peaks, double t) noexcept
    {
        if (peaks.empty())
            return -1;
        const auto it = std::lower_bound (peaks.begin(), peaks.end(), t);
        if (it == peaks.begin())
            return 0;
        if (it == peaks.end())
            return (int) peaks.size() - 1;
        const auto after = (int) (it - peaks.begin());
        return t - peaks[(size_t) after - 1] <= *it - t ? after - 1 : after;
    }

    // When a peak lies within 0.05 s, its logit alone decides; the logit at the beat itself counts
    // only when no peak is that near. Above 0 means a probability over one half.
    bool onPeak (const std::vector<double>& peaks, const std::vector<float>& act, double beat)
    {
        const int k = nearestPeak (peaks, beat);
        if (k >= 0 && std::abs (peaks[(size_t) k] - beat) <= 0.05 + timeSlack)
            return activationAt (act, peaks[(size_t) k]) > 0.0;
        return activationAt (act, beat) > 0.0;
    }
}

//==============================================================================
double activationAt (const std::vector<float>& beatActivation, double seconds) noexcept
{
    return logitAt (beatActivation, seconds);
}

int estimatePeriod (const std::vector<float>& beatActivation, const std::vector<double>& peaks)
{
    if (beatActivation.empty())
        return 1;

    std::vector<double> intervals;
    for (size_t i = 1; i < peaks.size(); ++i)
    {
        const double d = peaks[i] - peaks[i - 1];
        // Only spacings between 60 and 180 BPM count, so a missed beat or a stray double peak does
        // not pull the median. With none left, 0.5 s (120 BPM) stands in.
        if (d > 1.0 / 3.0 && d < 1.0)
            intervals.push_back (d);
    }
    const double c = intervals.empty() ? 0.5 : median (intervals);

    // Without removing the mean, the sums below would mostly reflect how many frames overlap at
    // each lag rather than how well the beats line up.
    auto v = sigmoid (beatActivation);
    double mean = 0.0;
    for (auto p : v)
        mean += p;
    mean /= (double) v.size();
    for (auto& p : v)
        p -= mean;

    // The lags stay within 0.8 to 1.25 times the typical spacing, too narrow a range to hold both
    // a tempo and its double. For 0.5 s that is 20 to 31 frames.
    const int lowest = std::max (1, (int) std::trunc (0.8 * c * fps));
    const int highest = (int) std::trunc (1.25 * c * fps);
    const int frames = (int) v.size();
    int period = lowest;
    double best = -std::numeric_limits<double>::infinity();
    for (int k = lowest; k <= highest && k < frames; ++k)
    {
        double sum = 0.0;
        for (int i = 0; i + k < frames; ++i)
            sum += v[(size_t) i] * v[(size_t) (i + k)];
        // The strict comparison keeps the shorter lag when two score the same.
        if (sum > best)
        {
            best = sum;
            period = k;
        }
    }
    return std::max (1, period);
}

std::vector<double> trackBeats (const std::vector<float>& beatActivation, int period, double transitionWeight)
{
    const int frames = (int) beatActivation.size();
    if (frames < 2 || period < 1)
        return {};

    // Each candidate is a whole number of frames between two beats. A period of 25 gives 17 to 37,
    // so K is 21; the check drops the 0 that a period of 1 would produce.
    std::vector<int> periods;
    for (int p = (int) std::floor (0.7 * period); p <= (int) std::ceil (1.45 * period); ++p)
        if (p > 0)
            periods.push_back (p);
    const int K = (int) periods.size();

    std::vector<double> logs;
    for (auto p : periods)
        logs.push_back (std::log ((double) p));
    // Row j is the interval before a beat and column k the one after it. Logarithms make speeding
    // up and slowing down by the same ratio cost the same: at weight 20, going from 25 to 27
    // frames costs 20 x 0.077^2, about 0.12.
    std::vector<double> transition ((size_t) (K * K));
    for (int j = 0; j < K; ++j)
        for (int k = 0; k < K; ++k)
        {
            const double d = logs[(size_t) j] - logs[(size_t) k];
            transition[(size_t) (j * K + k)] = -transitionWeight * d * d;
        }

    // The first and last frames with a positive logit bound where a path may start and end. If
    // there are none, the whole curve is taken as the range.
    int firstPositive = -1, lastPositive = -1;
    for (int f = 0; f < frames; ++f)
        if (beatActivation[(size_t) f] > 0.0f)
        {
            if (firstPositive < 0)
                firstPositive = f;
            lastPositive = f;
        }
    if (firstPositive < 0)
    {
        firstPositive = 0;
        lastPositive = frames - 1;
    }
    // One frame more than the longest interval rounded down, so a path can start or end about one
    // beat away from the outermost positive frame. For a period of 25 this is 37 frames.
    const int reach = 1 + (int) std::floor (1.45 * period);

    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
    // A state is a beat at frame f reached by interval k. Minus infinity marks a state that no
    // path can reach, and it stays so through any sum.
    std::vector<double> score ((size_t) frames * (size_t) K, minusInfinity);
    std::vector<int> from ((size_t) frames * (size_t) K, -1);
    const auto at = [K] (int f, int k) { return (size_t) f * (size_t) K + (size_t) k; };

    for (int f = 0; f < frames; ++f)
    {
        // The clamp limits a single beat to between -0.75 and 1. One very sure frame cannot
        // justify a tempo jump by itself, and a silent passage costs little enough to be crossed.
        const double frameScore = 0.25 * std::clamp ((double) beatActivation[(size_t) f], -3.0, 4.0);
        for (int k = 0; k < K; ++k)
        {
            double best = minusInfinity;
            int predecessor = -1;
            // The beat before lies exactly periods[k] frames earlier, so frames in ascending order
            // have their predecessors' scores ready.
            const int g = f - periods[(size_t) k];
            if (g >= 0)
            {
                for (int j = 0; j < K; ++j)
                {
                    const double s = score[at (g, j)] + transition[(size_t) (j * K + k)];
                    if (s > best)
                    {
                        best = s;
                        predecessor = j;
                    }
                }
            }
            // Near the start a path may begin afresh instead of carrying a poor history.
            if (f <= firstPositive + reach && (! std::isfinite (best) || best < 0.0))
            {
                best = 0.0;
                predecessor = -1;
            }
            score[at (f, k)] = best + frameScore;
            from[at (f, k)] = std::isfinite (best) ? predecessor : -1;
        }
    }

    int endFrame = -1, endCandidate = -1;
    double best = minusInfinity;
    const int lastFrame = frames - 1;
    // Ending near the last positive frame keeps the path from stopping early to avoid a weak
    // stretch in the middle of the song.
    for (int f = std::max (0, std::min (lastFrame, lastPositive) - reach); f <= lastFrame; ++f)
        for (int k = 0; k < K; ++k)
            if (score[at (f, k)] > best)
            {
                best = score[at (f, k)];
                endFrame = f;
                endCandidate = k;
            }
    if (endFrame < 0)
        return {};

    std::vector<double> beats;
    for (int f = endFrame, k = endCandidate;;)
    {
        beats.push_back (f / fps);
        const int j = from[at (f, k)];
        if (j < 0)
            break;
        // The step back uses the interval that led to this beat, so f must move before k is
        // replaced by its predecessor.
        f -= periods[(size_t) k];
        k = j;
    }
    std::reverse (beats.begin(), beats.end());
    return beats;
}

void snapToPeaks (std::vector<double>& beats, const std::vector<double>& peaks)
{
    if (peaks.empty())
        return;
    for (auto& b : beats)
    {
        // The cast relies on the empty check above, since nearestPeak answers -1 when there are no
        // peaks.
        const auto k = (size_t) nearestPeak (peaks, b);
        if (std::abs (peaks[k] - b) <= 0.04 + timeSlack)
            b = peaks[k];
    }
    beats.erase (std::unique (beats.begin(), beats.end(), [] (double a, double b) { return ! (b > a); }), beats.end());
}

Steadiness measureSteadiness (const std::vector<double>& beats, const std::vector<float>& beatActivation,
                              const std::vector<double>& peaks)
{
    Steadiness s;
    const int n = (int) beats.size();
    if (n == 0 || peaks.empty())
        return s;

    std::vector<bool> on ((size_t) n);
    int onCount = 0;
    for (int i = 0; i < n; ++i)
    {
        on[(size_t) i] = onPeak (peaks, beatActivation, beats[(size_t) i]);
        onCount += on[(size_t) i] ? 1 : 0;
    }
    s.onPeaks = (double) onCount / n;

    int windows = 0, steady = 0;
    // Windows overlap by half, and with 16 beats or more only full ones are used: 32 beats give
    // starts 0, 8 and 16. A shorter grid gets one window of its own length, so the division below
    // never meets zero.
    for (int start = 0; start < std::max (1, n - 15); start += 8)
    {
        const int end = std::min (start + 16, n);
        int count = 0;
        for (int i = start; i < end; ++i)
            count += on[(size_t) i] ? 1 : 0;
        ++windows;
        // A full window needs 12 of its 16 beats on peaks.
        if (count >= 0.75 * (end - start))
            ++steady;
    }
    s.steadyStretches = (double) steady / windows;

    std::vector<double> sure;
    for (auto p : peaks)
        sure.push_back (sigmoid (activationAt (beatActivation, p)));
    s.sureness = median (sure);
    return s;
}

std::vector<Spot> findSpotsNoDrums (const std::vector<double>& beats, const std::vector<float>& beatActivation,
                                    const std::vector<double>& peaks, int meter)
{
    std::vector<Spot> spots;
    const int n = (int) beats.size();
    if (n == 0)
        return spots;

    std::vector<double> good;
    // A peak time lies between frames, so its interpolated logit can be negative although its
    // frame was positive. With 0.1 at the frame and -3 and -1 beside it, the peak sits 0.24 frame
    // later and reads about -0.16.
    for (auto p : peaks)
        if (activationAt (beatActivation, p) > 0.0)
            good.push_back (p);

    std::vector<int> doubtful;
    for (int i = 0; i < n; ++i)
    {
        const int k = nearestPeak (good, beats[(size_t) i]);
        if (k < 0 || std::abs (good[(size_t) k] - beats[(size_t) i]) > 0.06 + timeSlack)
            doubtful.push_back (i);
    }

    for (size_t g = 0; g < doubtful.size();)
    {
        size_t h = g;
        // Doubtful beats at most 8 apart form one group, each measured from the previous doubtful
        // beat rather than from the first.
        while (h + 1 < doubtful.size() && doubtful[h + 1] - doubtful[h] <= 8)
            ++h;
        const int a = doubtful[g], b = doubtful[h];
        const auto count = (int32_t) (h - g + 1);
        // A lone doubtful beat gets one bar on each side, a group two. In 4/4, doubtful beats 20
        // and 26 give a spot from beat 12 to beat 34.
        const int reach = count > 1 ? 2 * meter : meter;
        const Spot spot { beats[(size_t) std::max (0, a - reach)], beats[(size_t) std::min (b + reach, n - 1)], count, true };

        // Spots that touch or overlap after widening become one, so the list stays ascending and
        // disjoint. With 3 or 4 beats per bar the end can only move forward, as the next group
        // starts at least 9 beats later.
        if (! spots.empty() && ! (spot.start > spots.back().end))
        {
            spots.back().end = spot.end;
            spots.back().doubtfulBeats += count;
        }
        else
        {
            spots.push_back (spot);
        }
        g = h + 1;
    }
    return spots;
}

//==============================================================================
Grid followNoDrums (const std::vector<float>& beatActivation, const std::vector<float>& downbeatActivation)
{
    Grid grid;
    const auto peaks = pickPeaks (beatActivation);
    const int period = estimatePeriod (beatActivation, peaks);
    auto beats = trackBeats (beatActivation, period, 20.0);

    snapToPeaks (beats, peaks);

    // Counted after snapping, which may have removed beats. The early return also guarantees that
    // the interval windows below are not empty.
    if (beats.size() < 8)
    {
        grid.steady = false;
        grid.notes.push_back ("no drums: too few beats found");
        return grid;
    }

    grid.beats = std::move (beats);
    const int n = grid.numBeats();
    const auto s = measureSteadiness (grid.beats, beatActivation, peaks);
    grid.steady = s.onPeaks >= 0.85 && s.steadyStretches >= 0.8 && s.sureness >= 0.9 && n >= 32;

    double lowest = std::numeric_limits<double>::infinity(), highest = 0.0;
    // There is one interval fewer than beats, hence n - 16 here where the beat windows use n - 15.
    for (int start = 0; start < std::max (1, n - 16); start += 8)
    {
        std::vector<double> intervals;
        for (int i = start; i < std::min (start + 16, n - 1); ++i)
            intervals.push_back (grid.beats[(size_t) i + 1] - grid.beats[(size_t) i]);
        const double m = median (intervals);
        lowest = std::min (lowest, m);
        highest = std::max (highest, m);
    }
    // The longest median interval is the slowest tempo, so highest gives the lower BPM figure: 0.6
    // s is 100 BPM, 0.5 s is 120.
    grid.notes.push_back (formatNote ("no drums: followed beat by beat (%.0f-%.0f BPM over 16 beats; "
                                      "%.0f %% of the beats on the model's peaks, %.0f %% of 16-beat stretches steady, "
                                      "its peaks %.0f %% sure)",
                                      60.0 / highest, 60.0 / lowest,
                                      s.onPeaks * 100.0, s.steadyStretches * 100.0, s.sureness * 100.0));

    grid.beatsPerBar = detectMeter (grid.beats, downbeatActivation, &grid.notes);
    grid.chooseOne (downbeatActivation);
    grid.tempo = bpmFromBeats (grid.beats);
    grid.notes.push_back (formatNote ("bar vote %.0f%% for the chosen 1", grid.oneVote * 100.0));
    grid.spots = findSpotsNoDrums (grid.beats, beatActivation, peaks, grid.beatsPerBar);
    grid.noteSpots();
    return grid;
}

} // namespace tk
