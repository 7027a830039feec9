/*
 * Moves beat times onto nearby attacks in the audio and then tries to replace them with a straight
 * grid, as one line or as a few pieces. A line gives the time in seconds for a beat index, so its
 * slope is the beat length. The attacks are peaks in spectral flux, which AttackSpectrum computes
 * in blocks on demand and keeps, so the many passes over the same audio share the work.
 * fitToAttacks runs the whole sequence: snap, fit, retry with the beats shifted by a common
 * offset, and finally carry the line through stretches where the beat was lost. Throughout, found
 * runs parallel to the beats and marks those that landed on an attack.
 */
#include "analysis/Attacks.h"

#include "analysis/Numeric.h"
#include "analysis/RealFft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tk
{
namespace
{
    constexpr int fluxBlock = 64;            // flux values computed together on first use
    constexpr double fluxPlacement = 435.2;  // 0.85 of a frame: where in frame k + 1 its flux lies
    // In seconds. The narrow window keeps a snap from reaching a neighbouring attack; the wide one
    // is for measuring how far the beats sit from the attacks as a whole.
    constexpr double snapWindow = 0.015;
    constexpr double wideWindow = 0.05;
    constexpr double strengthRatio = 3.0;

    // Reorders v, so anything needed by position must be read before the call. For an even count
    // nth_element leaves the smaller half in front, and its largest value is the other middle one:
    // 4, 1, 3, 2 gives 0.5 * (3 + 2) = 2.5.
    double medianInPlace (std::vector<double>& v)
    {
        if (v.empty())
            return 0.0;
        const size_t n = v.size();
        const auto mid = v.begin() + (std::ptrdiff_t) (n / 2);
        std::nth_element (v.begin(), mid, v.end());
        if (n % 2 == 1)
            return *mid;
        return 0.5 * (*mid + *std::max_element (v.begin(), mid));
    }

    // Beat index in x and time in y, in ascending order of x wherever the fits fill it from beats.
    struct Points
    {
        std::vector<double> x, y;

        void add (double xi, double yi)
        {
            x.push_back (xi);
            y.push_back (yi);
        }
        size_t size() const noexcept { return x.size(); }
        void clear()
        {
            x.clear();
            y.clear();
        }
    };

    // Running sums of (x, y) for the residual sum of squares of a least-squares line through any
    // contiguous run of points.
    class RunningSums
    {
    public:
        RunningSums (const std::vector<double>& x, const std::vector<double>& y)
        {
            const size_t n = x.size();
            // One entry more than there are points, with a leading zero, so the sum over points m
            // to k-1 is entry k minus entry m.
            sx.assign (n + 1, 0.0);
            sy = sxx = sxy = syy = sx;
            for (size_t i = 0; i < n; ++i)
            {
                sx[i + 1] = sx[i] + x[i];
                sy[i + 1] = sy[i] + y[i];
                sxx[i + 1] = sxx[i] + x[i] * x[i];
                sxy[i + 1] = sxy[i] + x[i] * y[i];
                syy[i + 1] = syy[i] + y[i] * y[i];
            }
        }

        // Points m .. k-1.
        double rss (size_t m, size_t k) const noexcept
        {
            // Takes constant time whatever the length of the run, which makes the search over all
            // piece boundaries affordable. k must be greater than m, or this divides by zero.
            const double n = (double) (k - m);
            const double mx = (sx[k] - sx[m]) / n, my = (sy[k] - sy[m]) / n;
            const double cxx = (sxx[k] - sxx[m]) - n * mx * mx;
            const double cxy = (sxy[k] - sxy[m]) - n * mx * my;
            const double cyy = (syy[k] - syy[m]) - n * my * my;
            // The floor keeps the division defined when the run has a single x value, as with one
            // point.
            return cyy - cxy * cxy / std::max (cxx, 1e-12);
        }

    private:
        std::vector<double> sx, sy, sxx, sxy, syy;
    };

    // The two point numbers index the cleaned points, not the beats, and both ends are inclusive.
    struct Piece
    {
        size_t firstPoint = 0, lastPoint = 0;
        Line line;
    };
} // namespace

//==============================================================================
class AttackSpectrum::Engine
{
public:
    explicit Engine (int numBins) : bins (numBins), previous ((size_t) bins), current ((size_t) bins), magnitude ((size_t) bins)
    {
        const auto w = hannWindow (frameSize);
        std::copy (w.begin(), w.end(), window.begin());
    }

    // The compressed magnitudes log(1 + 100 |X|) of the frame starting at in[0].
    void transform (const float* in, std::vector<float>& out)
    {
        for (size_t i = 0; i < (size_t) frameSize; ++i)
            frame[i] = in[i] * window[i];
        fft.magnitudes (frame.data(), magnitude.data(), bins);
        // The logarithm evens out loud and quiet bins, so that a few loud ones do not make up the
        // whole flux.
        for (size_t b = 0; b < (size_t) bins; ++b)
            out[b] = std::log (1.0f + 100.0f * magnitude[b]);
    }

    // The working state of computeBlock, which swaps the two frames as it steps through a block.
    int bins;
    std::vector<float> previous, current;

private:
    // Order 9 is a transform of 512 points and has to agree with frameSize.
    RealFft fft { 9 };
    std::array<float, frameSize> window {}, frame {};
    std::vector<float> magnitude;
};

// Holds a view of the samples, so the caller's audio must outlive the spectrum. No flux is
// computed yet.
AttackSpectrum::AttackSpectrum (std::span<const float> s, double sampleRate, double maxFrequency)
    : samples (s), rate (sampleRate)
{
    const auto n = (int64_t) samples.size();
    const int64_t frames = n >= frameSize ? (n - frameSize) / hop + 1 : 0;
    // A flux value compares two neighbouring frames, so there is one fewer than frames: 1024
    // samples give 17 frames and 16 values.
    numFlux = rate > 0.0 ? std::max<int64_t> (frames - 1, 0) : 0;
    flux.assign ((size_t) numFlux, 0.0f);
    blockDone.assign ((size_t) ((numFlux + fluxBlock - 1) / fluxBlock), 0);

    // The number of bins up to maxFrequency: 4000 Hz at 44100 Hz gives 46. The clamp keeps at
    // least two and at most the 257 a 512-point transform has.
    const double limit = rate > 0.0 ? std::trunc (maxFrequency * frameSize / rate) : 2.0;
    const int bins = (int) std::clamp (limit, 2.0, (double) (frameSize / 2 + 1));
    engine = std::make_unique<Engine> (bins);
}

AttackSpectrum::~AttackSpectrum() = default;

// k must lie from 0 up to but not including numFlux. A read may fill the cache, so two threads
// must not use one spectrum at the same time.
float AttackSpectrum::fluxAt (int64_t k)
{
    const auto block = k / fluxBlock;
    if (blockDone[(size_t) block] == 0)
        computeBlock (block);
    return flux[(size_t) k];
}

double AttackSpectrum::fluxTime (int64_t k) const noexcept
{
    return ((double) hop * (double) (k + 1) + fluxPlacement) / rate;
}

void AttackSpectrum::computeBlock (int64_t block)
{
    auto& e = *engine;
    const int64_t first = block * fluxBlock;
    const int64_t last = std::min (first + fluxBlock, numFlux);

    // The block transforms its own starting frame instead of relying on the block before, so
    // blocks can be filled in any order.
    e.transform (samples.data() + first * hop, e.previous);
    for (int64_t k = first; k < last; ++k)
    {
        e.transform (samples.data() + (k + 1) * hop, e.current);
        float sum = 0.0f;
        // Only rises count: a decaying note would otherwise look like an attack.
        for (int b = 0; b < e.bins; ++b)
            sum += std::max (0.0f, e.current[(size_t) b] - e.previous[(size_t) b]);
        flux[(size_t) k] = sum;
        // The current frame is the next step's previous one, which saves a second transform of the
        // same frame.
        std::swap (e.previous, e.current);
    }
    blockDone[(size_t) block] = 1;
}

//==============================================================================
void findAttacks (std::vector<double>& times, AttackSpectrum& spectrum, std::vector<bool>* found,
                  double window, double ratio)
{
    // Filled before any beat is skipped, so the flags match times in length and a skipped beat
    // reads as not found.
    if (found != nullptr)
        found->assign (times.size(), false);

    const double rate = spectrum.getSampleRate();
    const int64_t lastSample = spectrum.getNumSamples() - 1;
    const int frame = AttackSpectrum::frameSize, hop = AttackSpectrum::hop;
    std::vector<double> values;

    for (size_t o = 0; o < times.size(); ++o)
    {
        const double t = times[o];
        if (! std::isfinite (t) || ! (rate > 0.0))
            continue;
        // The search needs the window plus a whole frame on either side. With the 15 ms window at
        // 44100 Hz a beat within about 27 ms of the start therefore stays where it is.
        const double ud = std::trunc ((t - window) * rate) - frame;
        const double vd = std::trunc ((t + window) * rate) + frame;
        if (ud < 0.0 || vd > (double) lastSample)
            continue;

        const auto u = (int64_t) ud, v = (int64_t) vd;
        const int64_t frames = (v - u - frame) / hop + 1;
        // Rounding down to the shared grid lets neighbouring beats and later passes reuse the same
        // flux values.
        const int64_t k0 = u / hop;     // the shared frame grid: frame k starts at 32 k
        const int64_t count = std::min (frames - 1, spectrum.getNumFlux() - k0);
        if (count < 1)
            continue;

        values.resize ((size_t) count);
        int64_t best = -1;
        for (int64_t j = 0; j < count; ++j)
        {
            const float value = spectrum.fluxAt (k0 + j);
            values[(size_t) j] = value;
            // Flux from outside the window goes into the median as background but cannot win. The
            // strict comparison gives a tie to the earlier value.
            if (std::abs (spectrum.fluxTime (k0 + j) - t) <= window && (best < 0 || value > values[(size_t) best]))
                best = j;
        }
        if (best < 0)
            continue;

        // Read first, because the median call reorders values. In silence the ratio is 0 / 1e-9 =
        // 0, so the beat is not moved.
        const double strongest = values[(size_t) best];
        if (strongest / (medianInPlace (values) + 1e-9) > ratio)
        {
            times[o] = spectrum.fluxTime (k0 + best);
            if (found != nullptr)
                (*found)[o] = true;
        }
    }
}

void findAttacks (std::vector<double>& times, std::span<const float> samples, double sampleRate,
                  std::vector<bool>* found, double window, double maxFrequency, double ratio)
{
    AttackSpectrum spectrum (samples, sampleRate, maxFrequency);
    findAttacks (times, spectrum, found, window, ratio);
}

// Returns t unchanged when no attack stands out near it; found tells that apart from an attack
// exactly at t.
double snapToAttack (std::span<const float> samples, double sampleRate, double t, bool* found)
{
    std::vector<double> times { t };
    std::vector<bool> flags;
    findAttacks (times, samples, sampleRate, &flags, snapWindow, 4000.0, strengthRatio);
    if (found != nullptr)
        *found = flags[0];
    return times[0];
}

//==============================================================================
OnTheMusic countOnTheMusic (const std::vector<double>& beats, const std::vector<bool>& considered, AttackSpectrum& spectrum)
{
    // Works on a copy: the caller's beats are being judged, not moved.
    auto snapped = beats;
    std::vector<bool> found;
    findAttacks (snapped, spectrum, &found, snapWindow, strengthRatio);

    OnTheMusic counts;
    int32_t run = 0;
    for (size_t i = 0; i < beats.size(); ++i)
    {
        const bool onMusic = found[i] && std::abs (snapped[i] - beats[i]) <= 0.006;
        const bool isConsidered = i < considered.size() && considered[i];
        counts.onMusic += onMusic ? 1 : 0;
        counts.considered += isConsidered ? 1 : 0;
        // A beat that is not considered also ends a run of misses, so longestMiss covers
        // consecutive considered beats.
        run = (isConsidered && ! onMusic) ? run + 1 : 0;
        counts.longestMiss = std::max (counts.longestMiss, run);
    }
    return counts;
}

// The common distance from the beats to their attacks, positive when the attacks come later. Zero
// also stands for no usable answer: too few beats, too few attacks or too wide a scatter.
double consistentOffset (const std::vector<double>& beats, AttackSpectrum& spectrum)
{
    if (beats.size() < 32)
        return 0.0;
    auto snapped = beats;
    std::vector<bool> found;
    findAttacks (snapped, spectrum, &found, wideWindow, strengthRatio);

    std::vector<double> offsets;
    for (size_t i = 0; i < beats.size(); ++i)
        if (found[i])
            offsets.push_back (snapped[i] - beats[i]);
    if ((double) offsets.size() < 0.3 * (double) beats.size())
        return 0.0;
    // The middle half of the offsets must lie within 20 ms; otherwise the median would describe no
    // real shift.
    if (percentile (offsets, 75.0) - percentile (offsets, 25.0) <= 0.02)
        return median (offsets);
    return 0.0;
}

// On success every beat is replaced by its place on the line, including those without an attack.
// On failure beats is untouched and, once there are enough beats to try, note says why.
bool fitOneLine (std::vector<double>& beats, const std::vector<bool>& found, AttackSpectrum& spectrum, std::string& note)
{
    const size_t n = beats.size();
    if (n < 8 || found.size() != n)
        return false;

    Points points, kept;
    for (size_t i = 0; i < n; ++i)
        if (found[i])
            points.add ((double) i, beats[i]);

    // The first pass takes all points to get a starting line. Later passes keep those near the
    // previous line and refit with a tighter limit, so stray attacks lose their pull step by step;
    // the repeated 15 ms pass selects again with the improved line.
    const double tolerances[] = { 0.0, 0.05, 0.03, 0.015, 0.015 };
    Line line;
    for (double tolerance : tolerances)
    {
        if (tolerance > 0.0)
        {
            kept.clear();
            for (size_t p = 0; p < points.size(); ++p)
                if (std::abs (points.y[p] - line.at (points.x[p])) < tolerance)
                    kept.add (points.x[p], points.y[p]);
        }
        else
        {
            kept = points;
        }
        if (kept.size() < 32)
        {
            note = formatNote ("%d attacks on one line", (int) kept.size());
            return false;
        }
        line = fitLine (kept.x, kept.y);
    }

    std::vector<double> residuals (kept.size());
    for (size_t p = 0; p < kept.size(); ++p)
        residuals[p] = kept.y[p] - line.at (kept.x[p]);
    const double spread = robustSpread (residuals);
    // The slope test is a negation so that a NaN slope is refused too.
    if (spread > 0.004 || ! (line.slope > 0.0))
    {
        note = formatNote ("one line: spread %.1f ms", spread * 1000.0);
        return false;
    }

    // Judges all found beats, also those dropped while fitting, because a line through only part
    // of the track could still have a small spread. Beats without an attack are skipped and do not
    // break a run.
    int within = 0, offInARow = 0, run = 0, considered = 0;
    for (size_t i = 0; i < n; ++i)
    {
        if (! found[i])
            continue;
        const double r = std::abs (beats[i] - line.at ((double) i));
        ++considered;
        within += r < 0.025 ? 1 : 0;
        run = r > 0.03 ? run + 1 : 0;
        offInARow = std::max (offInARow, run);
    }

    std::vector<double> lineBeats (n);
    for (size_t k = 0; k < n; ++k)
        lineBeats[k] = line.at ((double) k);

    // Snapped beats far from the line may themselves have caught the wrong attack. The line
    // therefore gets a second test: it passes if its own beats land on attacks often enough and
    // without a long miss.
    if (! (within >= 0.9 * considered && offInARow <= 16))
    {
        const auto music = countOnTheMusic (lineBeats, found, spectrum);
        if (! (music.onMusic >= 0.9 * music.considered && music.longestMiss <= 16))
        {
            note = formatNote ("one line: spread %.1f ms, %.0f%% within 25 ms, %d off in a row; on the music %d of %d, %d missed in a row",
                               spread * 1000.0, within * 100.0 / std::max (considered, 1), offInARow,
                               music.onMusic, music.considered, music.longestMiss);
            return false;
        }
    }

    beats = std::move (lineBeats);
    return true;
}

// Splits the attacks into runs that each lie on a line, choosing the boundaries with the lowest
// total cost. Returns the number of pieces and replaces beats, or returns 0 and leaves them alone.
int fitPieces (std::vector<double>& beats, const std::vector<bool>& found, AttackSpectrum& spectrum, std::string& note)
{
    const size_t n = beats.size();
    Points points;
    for (size_t i = 0; i < n && i < found.size(); ++i)
        if (found[i])
            points.add ((double) i, beats[i]);

    // Clean: drop points that sit off the line through their neighbours.
    Points clean, near, closer;
    // The neighbourhood of 12 beats either way slides forward with p. Both ends only move up,
    // which relies on ascending beat indices.
    size_t from = 0, to = 0;
    for (size_t p = 0; p < points.size(); ++p)
    {
        while (points.x[from] < points.x[p] - 12.0)
            ++from;
        while (to < points.size() && points.x[to] <= points.x[p] + 12.0)
            ++to;

        // With fewer than six points around, itself included, a point is kept untested, since a
        // line through so few proves little.
        if (to - from >= 6)
        {
            near.x.assign (points.x.begin() + (std::ptrdiff_t) from, points.x.begin() + (std::ptrdiff_t) to);
            near.y.assign (points.y.begin() + (std::ptrdiff_t) from, points.y.begin() + (std::ptrdiff_t) to);
            // Fitted twice: the second line leaves out neighbours 10 ms or more off the first, so
            // one stray attack does not condemn the good points beside it.
            auto line = fitLine (near.x, near.y);
            closer.clear();
            for (size_t q = 0; q < near.size(); ++q)
                if (std::abs (near.y[q] - line.at (near.x[q])) < 0.01)
                    closer.add (near.x[q], near.y[q]);
            if (closer.size() >= 4)
                line = fitLine (closer.x, closer.y);
            if (std::abs (points.y[p] - line.at (points.x[p])) >= 0.012)
                continue;
        }
        clean.add (points.x[p], points.y[p]);
    }

    const size_t count = clean.size();
    // 48 points are enough for two pieces of the minimum size.
    if (count < 48)
    {
        note += formatNote ("; pieces: %d clean attacks", (int) count);
        return 0;
    }

    // Residuals are the same about any line, so take out the overall one first: the running
    // sums then stay small and precise even for long files.
    const auto overall = fitLine (clean.x, clean.y);
    std::vector<double> flatX (count), flatY (count);
    for (size_t p = 0; p < count; ++p)
    {
        flatX[p] = clean.x[p] - clean.x[0];
        flatY[p] = clean.y[p] - overall.at (clean.x[p]);
    }
    const RunningSums sums (flatX, flatY);

    constexpr size_t minimumPoints = 24;
    constexpr double piecePenalty = 0.0003;
    const double infinity = std::numeric_limits<double>::infinity();
    // cost[k] is the lowest cost of covering the first k points and back[k] is where the last
    // piece of that cover starts. Infinity marks a count that cannot be covered, such as 1 to 23
    // points.
    std::vector<double> cost (count + 1, infinity);
    std::vector<size_t> back (count + 1, 0);
    cost[0] = 0.0;
    for (size_t k = minimumPoints; k <= count; ++k)
        for (size_t m = 0; m + minimumPoints <= k; ++m)
        {
            if (! std::isfinite (cost[m]))
                continue;
            // The penalty makes a split pay for itself: 24 points that are 4 ms off add 0.000384
            // and justify a new piece, while at 3 ms they add 0.000216 and do not.
            const double candidate = cost[m] + sums.rss (m, k) + piecePenalty;
            if (candidate < cost[k])
            {
                cost[k] = candidate;
                back[k] = m;
            }
        }
    if (! std::isfinite (cost[count]))
        return 0;

    std::vector<Piece> pieces;
    double largestSpread = 0.0;
    // Follows the boundaries from the last point back to the first, so the pieces come out last
    // first and are reversed afterwards.
    for (size_t k = count; k > 0; k = back[k])
    {
        const size_t m = back[k];
        const std::vector<double> x (clean.x.begin() + (std::ptrdiff_t) m, clean.x.begin() + (std::ptrdiff_t) k);
        const std::vector<double> y (clean.y.begin() + (std::ptrdiff_t) m, clean.y.begin() + (std::ptrdiff_t) k);
        // Refitted on the original times: the flattened values served only the cost and would give
        // the wrong slope.
        Piece piece { m, k - 1, fitLine (x, y) };
        std::vector<double> residuals (x.size());
        for (size_t q = 0; q < x.size(); ++q)
            residuals[q] = y[q] - piece.line.at (x[q]);
        largestSpread = std::max (largestSpread, robustSpread (residuals));
        pieces.push_back (piece);
    }
    std::reverse (pieces.begin(), pieces.end());

    // Each piece owns the beats up to half-way to its neighbours; the last one up to the last beat.
    std::vector<double> newBeats = beats;
    for (size_t j = 0; j < pieces.size(); ++j)
    {
        // If one piece ends at beat 40 and the next starts at 45, the border is 42.5: beat 42 goes
        // left and 43 right. On a whole-number border the beat goes left, so no beat is written
        // twice.
        const double lo = j == 0 ? -1.0 : 0.5 * (clean.x[pieces[j - 1].lastPoint] + clean.x[pieces[j].firstPoint]);
        const double hi = j + 1 == pieces.size() ? (double) n - 1.0
                                                 : 0.5 * (clean.x[pieces[j].lastPoint] + clean.x[pieces[j + 1].firstPoint]);
        for (size_t k = (size_t) std::max (0.0, std::floor (lo) + 1.0); k < n && (double) k <= hi; ++k)
            newBeats[k] = pieces[j].line.at ((double) k);
    }

    std::vector<double> intervals (n - 1);
    for (size_t k = 0; k + 1 < n; ++k)
        intervals[k] = newBeats[k + 1] - newBeats[k];
    const double typical = median (intervals);
    const auto [shortest, longest] = std::minmax_element (intervals.begin(), intervals.end());
    double tempoOff = 0.0;
    for (const auto& piece : pieces)
        tempoOff = std::max (tempoOff, typical > 0.0 ? std::abs (piece.line.slope / typical - 1.0) : infinity);
    const auto music = countOnTheMusic (newBeats, found, spectrum);

    // Any one failure refuses the whole result. The interval limits catch bad joins between
    // pieces, the tempo limit catches a piece at another speed, and the piece limit stops a grid
    // that merely follows the noise: 200 beats may have at most 4 pieces.
    const bool rejected = largestSpread > 0.005 || *shortest < 0.5 * typical || *longest > 1.5 * typical
                       || tempoOff > 0.03 || (int) pieces.size() > std::max (2, (int) (n / 48))
                       || music.onMusic < 0.9 * music.considered || music.longestMiss > 16;
    if (rejected)
    {
        const double w = typical > 0.0 ? typical : 1.0;
        note += formatNote ("; %d pieces: spread up to %.1f ms, beats %.2f-%.2f long, tempo up to %.1f%% off, on the music %d of %d, %d missed in a row",
                            (int) pieces.size(), largestSpread * 1000.0, *shortest / w, *longest / w, tempoOff * 100.0,
                            music.onMusic, music.considered, music.longestMiss);
        return 0;
    }

    beats = std::move (newBeats);
    return (int) pieces.size();
}

// Returns the number of pieces, with 0 meaning that beats was not straightened. One line is tried
// first as the simpler grid; if it fails, fitPieces adds its own reason to the note already there.
int fitLines (std::vector<double>& beats, const std::vector<bool>& found, AttackSpectrum& spectrum,
              std::string& note, bool& oneLine)
{
    oneLine = false;
    if (beats.size() < 8)
        return 0;
    if (fitOneLine (beats, found, spectrum, note))
    {
        oneLine = true;
        return 1;
    }
    return fitPieces (beats, found, spectrum, note);
}

bool lineDrifted (const std::vector<double>& beats, AttackSpectrum& spectrum)
{
    auto snapped = beats;
    std::vector<bool> found;
    findAttacks (snapped, spectrum, &found, wideWindow, strengthRatio);

    const size_t n = beats.size();
    std::vector<double> medians, offsets;
    size_t start = 0;
    for (size_t part = 0; part < 6; ++part)
    {
        // The remainder goes to the first parts: 100 beats split into four parts of 17 and two of
        // 16.
        const size_t length = n / 6 + (part < n % 6 ? 1 : 0);
        offsets.clear();
        for (size_t i = start; i < start + length; ++i)
            if (found[i])
                offsets.push_back (snapped[i] - beats[i]);
        // A part with fewer than eight attacks gives no median and is passed over.
        if (offsets.size() >= 8)
            medians.push_back (medianInPlace (offsets));
        start += length;
    }

    if (medians.size() < 4)
        return false;
    const double d = medians.back() - medians.front();
    // The change must already show between the second and the second-last part, so one odd part at
    // either end is not taken for drift. Medians of 0, 4, 8, 12, 16 and 20 ms pass: 20 ms overall
    // and 12 ms inside.
    if (std::abs (d) <= 0.01 || std::abs (medians[medians.size() - 2] - medians[1]) < 0.5 * std::abs (d))
        return false;
    const double sign = d > 0.0 ? 1.0 : -1.0;
    // Small steps back of up to 2 ms are allowed as measuring noise.
    for (size_t k = 1; k < medians.size(); ++k)
        if ((medians[k] - medians[k - 1]) * sign < -0.002)
            return false;
    return true;
}

// Repeats the snap and fit half a millisecond to either side of the offset and requires both to
// succeed. Where two attacks lie close together, a tiny shift can change which one is snapped to.
// The fitted beats are thrown away.
bool holdsAtNearbyLags (const std::vector<double>& modelBeats, double offset, AttackSpectrum& spectrum)
{
    for (double shift : { offset - 0.0005, offset + 0.0005 })
    {
        auto shifted = modelBeats;
        for (auto& b : shifted)
            b += shift;
        std::vector<bool> found;
        findAttacks (shifted, spectrum, &found, snapWindow, strengthRatio);
        if (shifted.size() < 8)
            return false;

        std::string ignored;
        auto trial = shifted;
        if (! fitOneLine (trial, found, spectrum, ignored))
        {
            trial = shifted;
            if (fitPieces (trial, found, spectrum, ignored) <= 0)
                return false;
        }
    }
    return true;
}

// Counts the quarter positions of each beat that have an attack within 6 ms, so the result is at
// most four times the number of beats. Beats 0.5 s apart are tested at 0, 0.125, 0.25 and 0.375 s.
int countSixteenthHits (const std::vector<double>& beats, AttackSpectrum& spectrum)
{
    const size_t n = beats.size();
    if (n < 2)
        return 0;
    std::vector<double> positions;
    positions.reserve (4 * n);
    for (size_t i = 0; i < n; ++i)
    {
        // The last beat has no next one, so it borrows the length of the interval before it.
        const double c = i + 1 < n ? beats[i + 1] - beats[i] : beats[n - 1] - beats[n - 2];
        for (int j = 0; j < 4; ++j)
            positions.push_back (beats[i] + j * c / 4.0);
    }
    auto snapped = positions;
    std::vector<bool> found;
    findAttacks (snapped, spectrum, &found, snapWindow, strengthRatio);
    int hits = 0;
    for (size_t i = 0; i < positions.size(); ++i)
        hits += (found[i] && std::abs (snapped[i] - positions[i]) <= 0.006) ? 1 : 0;
    return hits;
}

// Fits one line through the attacks and replaces the stretches that left it with beats on the
// line. Both lists are rewritten together and may change in length; an empty result means they
// were left as they were.
std::vector<CarriedStretch> carryLineThroughGaps (std::vector<double>& beats, std::vector<bool>& found, AttackSpectrum& spectrum)
{
    const size_t n = beats.size();
    if (found.size() != n || n < 64 || std::count (found.begin(), found.end(), true) < 32)
        return {};

    // Starts from medians rather than a least-squares line, since a lost stretch would pull such a
    // line off. Steps over 16 beats also average out the jitter of single beats.
    std::vector<double> steps;
    for (size_t i = 0; i + 16 < n; ++i)
        steps.push_back ((beats[i + 16] - beats[i]) / 16.0);
    double g = median (steps);
    std::vector<double> starts;
    for (size_t i = 0; i < n; ++i)
        if (found[i])
            starts.push_back (beats[i] - (double) i * g);
    double t = median (starts);

    Points kept;
    for (double tolerance : { 0.05, 0.03, 0.015, 0.015 })
    {
        kept.clear();
        for (size_t i = 0; i < n; ++i)
            if (found[i] && std::abs (beats[i] - (g * (double) i + t)) < tolerance)
                kept.add ((double) i, beats[i]);
        if (kept.size() < 32)
            return {};
        const auto line = fitLine (kept.x, kept.y);
        g = line.slope;
        t = line.intercept;
    }

    std::vector<double> residuals (kept.size());
    for (size_t p = 0; p < kept.size(); ++p)
        residuals[p] = kept.y[p] - (g * kept.x[p] + t);
    if (! (g > 0.0) || robustSpread (residuals) > 0.005)
        return {};

    // The nearest place on the line, which can differ from the beat's own index once a lost
    // stretch has added or dropped a beat. With g = 0.5 and t = 0 a beat at 10.02 gets place 20
    // and is 0.02 off: too far to be on the line, too near to be lost.
    std::vector<double> lineIndex (n), r (n);
    std::vector<bool> onLine (n);
    size_t onLineCount = 0, foundCount = 0;
    for (size_t k = 0; k < n; ++k)
    {
        lineIndex[k] = std::floor ((beats[k] - t) / g + 0.5);
        r[k] = beats[k] - (lineIndex[k] * g + t);
        onLine[k] = found[k] && std::abs (r[k]) <= 0.015;
        onLineCount += onLine[k] ? 1u : 0u;
        foundCount += found[k] ? 1u : 0u;
    }
    // If fewer than half of the attacks lie on the line, it does not describe the track well
    // enough to overwrite beats with it.
    if (2 * onLineCount < foundCount)
        return {};

    struct Gap
    {
        size_t start, end;  // end exclusive
    };
    std::vector<Gap> gaps;
    for (size_t k = 0; k < n;)
    {
        if (! (std::abs (r[k]) > 0.025))
        {
            ++k;
            continue;
        }
        size_t e = k;
        while (e < n && std::abs (r[e]) > 0.025)
            ++e;
        // Shorter runs are left alone, and runs with at most four beats between them are joined,
        // since so brief a return to the line may be chance.
        if (e - k >= 4)
        {
            if (! gaps.empty() && k <= gaps.back().end + 4)
                gaps.back().end = e;
            else
                gaps.push_back ({ k, e });
        }
        k = e;
    }

    struct Carry
    {
        size_t start, end;
        std::vector<double> fill;
    };
    std::vector<Carry> carries;
    std::vector<CarriedStretch> result;
    size_t widenedEnd = 0;

    for (auto gap : gaps)
    {
        if (gap.start < widenedEnd)
            continue;
        // Widens the gap until it meets beats on the line at both sides, so the fill joins
        // something reliable. It stops at the previous gap's end, which keeps the stretches in
        // order and apart.
        size_t l = gap.start, e = gap.end;
        while (l > widenedEnd && ! onLine[l - 1])
            --l;
        while (e < n && ! onLine[e])
            ++e;
        widenedEnd = e;

        // The beats nearby may sit slightly off the overall line. Their median distance, from up
        // to 32 beats on each side, is added to the fill so that it meets them without a step.
        std::vector<double> around;
        for (size_t k = l >= 32 ? l - 32 : 0; k < l; ++k)
            if (onLine[k])
                around.push_back (r[k]);
        for (size_t k = e; k < std::min (e + 32, n); ++k)
            if (onLine[k])
                around.push_back (r[k]);
        const double offset = median (around);

        // Between kept beats at places 40 and 49 the fill is places 41 to 48, however many beats
        // stood there before. At the start or end of the list it reaches half a beat past the
        // outermost beat.
        const double first = l == 0 ? std::ceil ((beats[0] - g / 2.0 - t) / g) : lineIndex[l - 1] + 1.0;
        const double last = e == n ? std::floor ((beats[n - 1] + g / 2.0 - t) / g) : lineIndex[e] - 1.0;
        std::vector<double> fill;
        for (double i = first; i <= last; i += 1.0)
        {
            const double time = i * g + t + offset;
            if (time >= 0.0)
                fill.push_back (time);
        }
        // A fill of fewer than two beats says nothing about the gap: it stays.
        if (fill.size() < 2)
            continue;

        const int fillHits = countSixteenthHits (fill, spectrum);
        const int ownHits = countSixteenthHits (std::vector<double> (beats.begin() + (std::ptrdiff_t) l,
                                                                     beats.begin() + (std::ptrdiff_t) e), spectrum);
        // The existing beats stay only if they hit clearly more attacks, by over twice the square
        // root of both counts together. With 40 against 20, 400 exceeds 240 and they stay; with 30
        // against 20, 100 does not exceed 200 and the line takes over.
        const double more = ownHits - fillHits;
        if (ownHits > fillHits && more * more > 4.0 * (ownHits + fillHits))
            continue;

        result.push_back ({ fill.front(), fill.back() });
        carries.push_back ({ l, e, std::move (fill) });
    }

    if (carries.empty())
        return result;

    // Copies the beats between the carries and puts each fill in place of its stretch. This relies
    // on the carries being ascending and not overlapping.
    std::vector<double> rebuilt;
    std::vector<bool> rebuiltFound;
    size_t k = 0;
    for (const auto& c : carries)
    {
        for (; k < c.start; ++k)
        {
            rebuilt.push_back (beats[k]);
            rebuiltFound.push_back (found[k]);
        }
        for (double time : c.fill)
        {
            rebuilt.push_back (time);
            // No attack confirmed these times, so later fits must not treat them as evidence.
            rebuiltFound.push_back (false);
        }
        k = c.end;
    }
    for (; k < n; ++k)
    {
        rebuilt.push_back (beats[k]);
        rebuiltFound.push_back (found[k]);
    }

    // The fills meet beats off the line at their edges: keep the list strictly ascending.
    beats.clear();
    found.clear();
    // The earlier entry wins, and a dropped beat takes its flag with it so both lists stay equal
    // in length.
    for (size_t i = 0; i < rebuilt.size(); ++i)
        if (beats.empty() || rebuilt[i] > beats.back() + 1e-6)
        {
            beats.push_back (rebuilt[i]);
            found.push_back (rebuiltFound[i]);
        }
    return result;
}

//==============================================================================
AttackFit fitToAttacks (const std::vector<double>& modelBeats, AttackSpectrum& spectrum, std::vector<std::string>& notes)
{
    AttackFit fit;
    fit.beats = modelBeats;
    // Measured on the model's beats as they came: after the snap, those that reached an attack
    // would hide the offset.
    const double offset = consistentOffset (modelBeats, spectrum);
    findAttacks (fit.beats, spectrum, &fit.found, snapWindow, strengthRatio);

    // beats keeps the snapped times and lineBeats the straightened ones, so a failed or drifting
    // fit can still be redone from unstraightened beats.
    fit.lineBeats = fit.beats;
    fit.pieces = fitLines (fit.lineBeats, fit.found, spectrum, fit.note, fit.oneLine);

    bool onlyAtThatLag = false;
    if (std::abs (offset) >= 0.005)
    {
        const bool drifted = fit.pieces > 0 && lineDrifted (fit.lineBeats, spectrum);
        // A fit that holds is kept even when there is an offset. Otherwise the model's beats are
        // shifted first and then snapped: attacks 30 ms away are out of reach of the 15 ms window
        // until the shift brings them in.
        if (fit.pieces == 0 || drifted)
        {
            auto shifted = modelBeats;
            for (auto& b : shifted)
                b += offset;
            std::vector<bool> shiftedFound;
            findAttacks (shifted, spectrum, &shiftedFound, snapWindow, strengthRatio);

            notes.push_back (formatNote ("the model's beats sat %.0f ms %s: moved onto the attacks%s", std::abs (offset) * 1000.0,
                                         offset < 0.0 ? "late" : "early",
                                         drifted ? " (the straight line through the few the snap reached drifted off them)" : ""));
            fit.note.clear();
            fit.beats = shifted;
            fit.found = shiftedFound;
            fit.lineBeats = shifted;
            fit.pieces = fitLines (fit.lineBeats, fit.found, spectrum, fit.note, fit.oneLine);

            // Tested after the shifted fit because a grid that depends on one exact lag is likely
            // an accident. It is then treated as no fit, which also opens the way to the gap
            // repair below.
            if (fit.pieces > 0 && ! holdsAtNearbyLags (modelBeats, offset, spectrum))
            {
                fit.note = "the straight grid holds only at that exact lag (two attacks close together)";
                fit.pieces = 0;
                fit.oneLine = false;
                onlyAtThatLag = true;
            }
        }
    }

    if (fit.pieces == 0)
    {
        const auto stretches = carryLineThroughGaps (fit.beats, fit.found, spectrum);
        if (! stretches.empty())
        {
            fit.carried = true;
            std::string list;
            for (size_t i = 0; i < stretches.size(); ++i)
                list += formatNote ("%s%.0f-%.0fs", i == 0 ? "" : ", ", stretches[i].first, stretches[i].last);
            notes.push_back (formatNote ("the line through the attacks carried through %d stretch(es) where the beat was lost (no kick): %s",
                                         (int) stretches.size(), list.c_str()));
            // The repair changed the list, so the fit is repeated on it. After the refusal above
            // no new fit is tried, and the carried beats are used as they stand.
            if (! onlyAtThatLag)
            {
                fit.note.clear();
                fit.lineBeats = fit.beats;
                fit.pieces = fitLines (fit.lineBeats, fit.found, spectrum, fit.note, fit.oneLine);
            }
            else
            {
                fit.lineBeats = fit.beats;
            }
        }
    }
    return fit;
}

} // namespace tk
