/*
 * Finds where sound begins, working on 10-ms blocks of audio converted to 8000 Hz. findSoundStarts
 * takes a plain level curve, derives the reference level and threshold from it, collects the rises
 * that follow enough quiet, and hands the first one to findFirstSound. That function asks a
 * SoundScanner for high-passed level, floor and voicing block by block until a candidate word
 * appears, and verifyCandidate then accepts it or falls back to the given block. The scanner's
 * filter only runs forward, so earlier windows are recomputed from its checkpoints. The loudness
 * functions at the end stand apart and work at the audio's own rate.
 */
#include "analysis/SoundStart.h"

#include "analysis/Numeric.h"
#include "analysis/Resampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tk
{

namespace
{
    constexpr int blockSamples = 80;       // 10 ms at 8000 Hz
    constexpr int halfWindow = 200;        // the 50-ms level window reaches 25 ms either side
    // Checkpoint i holds the filter just before sample filterStart + 40 i, so refiltering from the
    // nearest one wastes at most 39 samples. advanceTo, energyUpTo and filteredRange all rely on
    // this same spacing.
    constexpr int checkpointEvery = 40;
    // The filter begins with an empty state, and its response to the first sample needs time to
    // die away. 2200 samples are 275 ms; the level window of the start block uses the last 200 of
    // them. Near the beginning of the audio the run-in is cut short at sample 0.
    constexpr int filterLeadIn = 2200;     // samples the filter runs before the start block

    // The threshold of a start, 0.08 of the reference level.
    const double startThresholdDb = 20.0 * std::log10 (0.08);

    // NaN marks a cache entry not yet worked out, since 0 and negative values are valid results.
    bool isUnset (double v) noexcept { return std::isnan (v); }
}

//==============================================================================
SoundScanner::SoundScanner (const std::vector<float>& samples8k, double reference, int startBlock)
    : x (samples8k),
      n ((int64_t) samples8k.size()),
      blocks ((int) ((n + blockSamples - 1) / blockSamples)),
      start (std::max (0, startBlock)),
      ref (std::max (reference, 1.0e-12)),
      filterStart (std::max<int64_t> (0, (int64_t) blockSamples * start - filterLeadIn)),
      position (filterStart)
{
    // Two fourth-order Butterworth high-passes at 80 Hz, each as two biquads.
    const double w0 = 2.0 * std::numbers::pi * 0.01;
    // The two Q values, about 0.54 and 1.31, make one fourth-order Butterworth together. The loop
    // below alternates them with s % 2, which gives the filter twice in a row.
    const double qs[] = { 1.0 / (2.0 * std::cos (std::numbers::pi / 8.0)),
                          1.0 / (2.0 * std::cos (3.0 * std::numbers::pi / 8.0)) };
    for (size_t s = 0; s < 4; ++s)
    {
        const double alpha = std::sin (w0) / (2.0 * qs[s % 2]);
        const double a0 = 1.0 + alpha;
        const double c = std::cos (w0);
        coefficients[s] = { (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0,
                            -2.0 * c / a0, (1.0 - alpha) / a0 };
    }

    // The entry for filterStart itself, with no energy and an empty state, must be there first:
    // the lookups turn a distance from filterStart straight into an index.
    checkpoints.push_back ({ 0.0, state });
    // A start block at or past the end leaves the caches empty, and cacheFor then answers null for
    // every block.
    const auto cached = (size_t) std::max (0, blocks - start);
    const double unset = std::numeric_limits<double>::quiet_NaN();
    levelCache.assign (cached, unset);
    floorCache.assign (cached, unset);
    voicingCache.assign (cached, unset);
}

// Runs one sample through the four biquads in series (transposed direct form II), each with two
// state values. The state is an argument so that the same code serves the running filter and a
// copied checkpoint without one disturbing the other.
double SoundScanner::filterSample (std::array<double, 8>& s, double in) const noexcept
{
    double v = in;
    for (size_t k = 0; k < 4; ++k)
    {
        const auto& c = coefficients[k];
        auto& s1 = s[2 * k];
        auto& s2 = s[2 * k + 1];
        const double y = c[0] * v + s1;
        s1 = c[1] * v - c[3] * y + s2;
        s2 = c[2] * v - c[4] * y;
        v = y;
    }
    return v;
}

// Moves forward only: a p at or before the current position does nothing. Energy and state are
// stored after the position is raised, so a checkpoint covers exactly the samples before it.
void SoundScanner::advanceTo (int64_t p)
{
    const auto target = std::min (p, n);
    while (position < target)
    {
        const double y = filterSample (state, (double) x[(size_t) position]);
        energy += y * y;
        ++position;
        if ((position - filterStart) % checkpointEvery == 0)
            checkpoints.push_back ({ energy, state });
    }
}

double SoundScanner::energyUpTo (int64_t p)
{
    if (p <= filterStart)
        return 0.0;
    p = std::min (p, n);
    advanceTo (p);
    if (p == position)
        return energy;

    // The position is already past p here, so the checkpoint at or before p exists. With
    // filterStart 0 and p = 100 the index is 2, and samples 80 to 99 are filtered again on a copy.
    const auto index = (size_t) ((p - filterStart) / checkpointEvery);
    auto copy = checkpoints[index];
    for (auto i = filterStart + (int64_t) index * checkpointEvery; i < p; ++i)
    {
        const double y = filterSample (copy.state, (double) x[(size_t) i]);
        copy.energy += y * y;
    }
    return copy.energy;
}

double SoundScanner::energyBetween (int64_t a, int64_t b)
{
    a = std::max<int64_t> (a, 0);
    b = std::min (b, n);
    if (a >= b)
        return 0.0;
    // Running to the later end first lets energyUpTo (b) often return the running total directly,
    // and makes the order of the two calls below irrelevant. The clamp removes a tiny negative
    // difference left by rounding.
    advanceTo (b);
    return std::max (0.0, energyUpTo (b) - energyUpTo (a));
}

void SoundScanner::filteredRange (int64_t from, int64_t to, std::vector<double>& out)
{
    // The result has to - from values whatever the audio covers: places before filterStart or past
    // the end stay 0, so callers can index it by window position.
    out.assign ((size_t) std::max<int64_t> (0, to - from), 0.0);
    const auto first = std::max (from, filterStart);
    const auto last = std::min (to, n);
    if (first >= last)
        return;

    advanceTo (last);
    const auto index = (size_t) ((first - filterStart) / checkpointEvery);
    auto s = checkpoints[index].state;
    for (auto i = filterStart + (int64_t) index * checkpointEvery; i < last; ++i)
    {
        const double y = filterSample (s, (double) x[(size_t) i]);
        if (i >= first)
            out[(size_t) (i - from)] = y;
    }
}

double SoundScanner::dbOf (double rms) const noexcept
{
    // Raising the level to 1e-12 keeps the logarithm finite for digital silence.
    return 20.0 * std::log10 (std::max (rms, 1.0e-12) / ref);
}

double* SoundScanner::cacheFor (std::vector<double>& cache, int k)
{
    // Blocks before the start block are outside the contract; they are answered uncached.
    if (k < start || k - start >= (int) cache.size())
        return nullptr;
    // The caches get their size in the constructor and keep it, so this pointer stays valid while
    // voicing calls levelDb before it writes its own result.
    return &cache[(size_t) (k - start)];
}

double SoundScanner::levelDb (int k)
{
    auto* cached = cacheFor (levelCache, k);
    if (cached != nullptr && ! isUnset (*cached))
        return *cached;

    const int64_t centre = (int64_t) blockSamples * k;
    // The divisor stays 400 even where the window is cut off by an end of the audio. A steady
    // sound therefore reads about 3 dB low at block 0, where only half the window holds samples.
    const double value = dbOf (std::sqrt (energyBetween (centre - halfWindow, centre + halfWindow) / (2.0 * halfWindow)));
    if (cached != nullptr)
        *cached = value;
    return value;
}

double SoundScanner::floorLevelDb (int k)
{
    auto* cached = cacheFor (floorCache, k);
    if (cached != nullptr && ! isUnset (*cached))
        return *cached;

    const int64_t centre = (int64_t) blockSamples * k;
    std::array<double, 5> energies {};
    // The five windows lie side by side and cover the same 400 samples as levelDb. A short click
    // raises one or two of them, and these drop out when only the three lowest energies are kept
    // (3 x 80 = 240 samples).
    const int64_t starts[] = { -200, -120, -40, 40, 120 };
    for (size_t w = 0; w < energies.size(); ++w)
        energies[w] = energyBetween (centre + starts[w], centre + starts[w] + blockSamples);
    std::sort (energies.begin(), energies.end());

    const double value = dbOf (std::sqrt ((energies[0] + energies[1] + energies[2]) / 240.0));
    if (cached != nullptr)
        *cached = value;
    return value;
}

double SoundScanner::voicing (int k)
{
    auto* cached = cacheFor (voicingCache, k);
    if (cached != nullptr && ! isUnset (*cached))
        return *cached;

    double value = 0.0;
    // Blocks at -40 dB or below count as unvoiced without the costly correlation, so faint hum
    // can't pass for a voice.
    if (levelDb (k) > -40.0)
    {
        constexpr int len = 2 * halfWindow;
        constexpr int minLag = 15, maxLag = 101;
        const int64_t centre = (int64_t) blockSamples * k;
        std::vector<double> w;
        filteredRange (centre - halfWindow, centre + halfWindow, w);

        double mean = 0.0;
        for (auto v : w)
            mean += v;
        mean /= (double) len;
        for (auto& v : w)
            v -= mean;

        // Running energies of the two overlapping parts, x[0 .. len-1-L] and x[L .. len-1].
        std::vector<double> prefix ((size_t) len + 1, 0.0);
        for (int i = 0; i < len; ++i)
            prefix[(size_t) i + 1] = prefix[(size_t) i] + w[(size_t) i] * w[(size_t) i];

        std::array<double, maxLag + 1> r {};
        for (int lag = minLag; lag <= maxLag; ++lag)
        {
            double sum = 0.0;
            for (int i = 0; i < len - lag; ++i)
                sum += w[(size_t) i] * w[(size_t) (i + lag)];
            const double head = prefix[(size_t) (len - lag)];
            const double tail = prefix[(size_t) len] - prefix[(size_t) lag];
            // Dividing by the energies of both overlapping parts makes the value independent of
            // loudness and of the shorter overlap at long lags. The small constant avoids 0 / 0 on
            // a window of zeros.
            r[(size_t) lag] = sum / std::sqrt (head * tail + 1.0e-24);
        }

        bool found = false;
        double best = 0.0;
        for (int lag = minLag + 1; lag < maxLag; ++lag)
        {
            const auto v = r[(size_t) lag];
            // Only a local peak counts, so a correlation that merely falls with the lag gives 0.
            // The end lags 15 and 101 serve as neighbours only, and on equal peaks the shorter lag
            // stays.
            if (v >= r[(size_t) lag - 1] && v >= r[(size_t) lag + 1] && (! found || v > best))
            {
                best = v;
                found = true;
            }
        }
        value = found ? std::clamp (best, 0.0, 1.0) : 0.0;
    }

    if (cached != nullptr)
        *cached = value;
    return value;
}

//==============================================================================
namespace
{
    // Checks that the stretch a0 .. f-1 before a candidate first word is only a quiet lead-in;
    // returns the block where the word begins, or a0 when the lead-in is part of the sound.
    int verifyCandidate (SoundScanner& scan, int a0, int candidate, int gap)
    {
        const double b = startThresholdDb;
        const int blocks = scan.numBlocks();
        int f = candidate;

        // Walk back over the word's own soft beginning. The rule reads as: a block joins the word
        // when it is louder than both the lead-in's median and the start threshold, or louder than
        // the median and voiced. Taking the "or" over the two whole tests (and the median once,
        // over the lead-in before the candidate) finds the word's start earliest while a block at
        // or below the lead-in's median (its silence) never joins.
        std::vector<double> levels;
        for (int k = a0; k < f; ++k)
            levels.push_back (scan.levelDb (k));
        const double med = median (levels);

        // The second condition keeps f at a0 + 1 or later, so at least one lead-in block remains.
        while (f - 1 >= a0 && f - 2 >= a0)
        {
            const double level = scan.levelDb (f - 1);
            const bool joins = level > std::max (med, b) || (level > med && scan.voicing (f - 1) >= 0.6);
            if (! joins)
                break;
            // A soft beginning may reach back 15 blocks (150 ms). With the candidate at 100, block
            // 85 may still join, but if block 84 would too, the rise is too long for a word's
            // onset and the lead-in counts as sound.
            if (candidate - (f - 1) > 15)
                return a0;
            --f;
        }

        // The walk back has shortened the lead-in, so the gap the caller tested has to be tested
        // again.
        if (f - a0 < gap)
            return a0;

        double highestFloor = -std::numeric_limits<double>::infinity();
        int floorRun = 0;
        for (int k = a0; k < f; ++k)
        {
            const double fl = scan.floorLevelDb (k);
            // Three blocks in a row with a floor of -20 dB or more are a sustained sound, not a
            // click or a pause.
            floorRun = fl >= -20.0 ? floorRun + 1 : 0;
            if (floorRun >= 3)
                return a0;
            highestFloor = std::max (highestFloor, fl);
        }

        int voiced = 0, quietVoiced = 0, run = 0, longestRun = 0;
        for (int k = a0; k < f; ++k)
        {
            if (scan.voicing (k) >= 0.6)
            {
                const double level = scan.levelDb (k);
                if (level >= -24.0)
                    return a0;
                ++voiced;
                if (level >= -28.0)
                    ++quietVoiced;
                longestRun = std::max (longestRun, ++run);
            }
            else
            {
                run = 0;
            }
        }
        // Soft voicing is tolerated only in small amounts. In a lead-in of 40 blocks, 12 voiced
        // ones are already too many, as are 8 in a row or 3 at -28 dB or louder.
        if (quietVoiced > 2 || voiced >= 0.3 * (f - a0) || longestRun > 7)
            return a0;

        std::vector<double> before;
        for (int k = std::max (a0, f - 20); k < f; ++k)
            before.push_back (scan.levelDb (k));
        const double med2 = median (before);
        double top = -std::numeric_limits<double>::infinity();
        for (int k = f; k < std::min (f + 20, blocks); ++k)
            top = std::max (top, scan.levelDb (k));
        // The word must stand out by 6 dB, about twice the amplitude, from both the typical level
        // just before it and the highest floor of the whole lead-in.
        if (top - med2 < 6.0 || top - highestFloor < 6.0)
            return a0;

        return f;
    }
}

int findFirstSound (const std::vector<float>& samples8k, double reference, int a0)
{
    SoundScanner scan (samples8k, reference, a0);
    const double b = startThresholdDb;
    const int blocks = scan.numBlocks();

    // A truly quiet stretch at the start is enough of a gap before the first word.
    int gap = 10;
    for (int k = a0; k < std::min (a0 + 5, blocks); ++k)
    {
        // The threshold is about -21.9 dB, so all five blocks must lie below about -27.9 dB to
        // keep the 10-block gap; otherwise 30 blocks (300 ms) are required.
        if (! (scan.levelDb (k) < b - 6.0))
        {
            gap = 30;
            break;
        }
    }

    const auto voiced = [&] (int k) { return scan.levelDb (k) > b && scan.voicing (k) >= 0.6; };

    int floorMark = -1, floorRun = 0, floorTested = a0;
    for (int e = a0; e < blocks; ++e)
    {
        // After steady noise is marked, a word still has 15 blocks to show up. If the third noisy
        // block is 12, the mark is 13 and the search gives up at block 28.
        if (floorMark >= 0 && e >= floorMark + 15)
            return a0;

        int candidate = -1;
        // Loudness alone makes a candidate only when 12 whole blocks (120 ms) remain; closer to
        // the end the voiced test below has to decide.
        if (blocks - e >= 12)
        {
            bool loud = true;
            for (int k = e; k < e + 12 && loud; ++k)
                loud = scan.levelDb (k) >= -14.0;
            if (loud)
                candidate = e;
        }
        if (candidate < 0 && voiced (e))
        {
            int count = 0;
            for (int k = e; k < std::min (e + 6, blocks); ++k)
                count += voiced (k) ? 1 : 0;
            // Four voiced blocks of six allow for short dropouts inside a word. The count stays
            // four when fewer than six blocks are left.
            if (count >= 4)
                candidate = e;
        }

        // Steady noise (a floor that stays up) means the sound has begun: mark where.
        for (; floorMark < 0 && floorTested <= e; ++floorTested)
        {
            floorRun = scan.floorLevelDb (floorTested) >= -20.0 ? floorRun + 1 : 0;
            if (floorRun == 3)
                floorMark = floorTested + 1;
        }

        // The first candidate settles the answer: if it comes too early or fails the check, no
        // later one is tried.
        if (candidate >= 0)
            return candidate - a0 < gap ? a0 : verifyCandidate (scan, a0, candidate, gap);
    }
    return a0;
}

std::vector<double> findSoundStarts (const std::vector<float>& samples, double sampleRate,
                                     double periodSeconds, double factor, double* firstSound)
{
    // Set before any early return, so the caller reads 0 whenever no start is found.
    if (firstSound != nullptr)
        *firstSound = 0.0;
    if (samples.empty() || ! (sampleRate > 0.0))
        return {};

    const auto x = resample (samples.data(), (int) samples.size(), sampleRate, 8000.0);
    const auto n = (int64_t) x.size();
    // c[i] is the energy of the samples before i, so each window below costs one subtraction. This
    // level is unfiltered, unlike the scanner's.
    std::vector<double> c ((size_t) n + 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        c[i + 1] = c[i] + (double) x[i] * (double) x[i];

    std::vector<double> rms;
    for (int64_t k = 0; blockSamples * k < n; ++k)
    {
        const auto hi = std::min<int64_t> (blockSamples * k + halfWindow, n);
        const auto lo = std::max<int64_t> (blockSamples * k - halfWindow, 0);
        rms.push_back (std::sqrt (std::max (0.0, c[(size_t) hi] - c[(size_t) lo]) / (2.0 * halfWindow)));
    }

    const double ref = percentile (rms, 95.0);
    const double threshold = 0.08 * ref;
    // With a period of 0.5 s and a factor of 1 this is 50 blocks: after a last loud block 100, the
    // earliest possible start is block 151.
    const double gapBlocks = std::trunc (periodSeconds * factor * 100.0);

    std::vector<double> starts;
    int firstBlock = -1;
    // Far enough back that the first rise passes the gap test without any sound before it.
    int64_t last = -1000000000;
    for (int64_t k = 1; k < (int64_t) rms.size(); ++k)
    {
        const bool above = rms[(size_t) k] > threshold;
        if (above && rms[(size_t) k - 1] <= threshold && (double) (k - last) > gapBlocks)
        {
            starts.push_back ((double) k / 100.0);
            if (firstBlock < 0)
                firstBlock = (int) k;
        }
        // Must follow the test above; set earlier, the distance to the last loud block would be 0
        // at every rise.
        if (above)
            last = k;
    }

    // A file that sounds from its first block starts there: its first sound is looked for from 0,
    // not from the first phrase that follows a quiet beat (that start is no phrase start of its own).
    if (! rms.empty() && rms.front() > threshold)
        firstBlock = 0;
    if (firstSound != nullptr && firstBlock >= 0)
        *firstSound = findFirstSound (x, ref, firstBlock) / 100.0;
    return starts;
}

double loudestLevelDb (const std::vector<float>& samples, double sampleRate)
{
    const auto n = samples.size();
    if (n == 0 || ! (sampleRate > 0.0))
        return -std::numeric_limits<double>::infinity();

    // Sums over 10-ms blocks; a window is five blocks in a row (or the whole file when shorter).
    const auto block = std::max<size_t> (1, (size_t) std::llround (sampleRate * 0.01));
    const auto blocks = (n + block - 1) / block;
    std::vector<double> sums (blocks, 0.0), squares (blocks, 0.0), counts (blocks, 0.0);
    for (size_t i = 0; i < n; ++i)
    {
        // NaN and infinite samples count as silence, as a single one would spoil the sums of its
        // block.
        const double v = std::isfinite (samples[i]) ? (double) samples[i] : 0.0;
        sums[i / block] += v;
        squares[i / block] += v * v;
        counts[i / block] += 1.0;
    }

    constexpr size_t perWindow = 5;
    double loudest = 0.0;
    // The first window is taken even when there are fewer than five blocks, so short audio still
    // gets a level.
    for (size_t first = 0; first == 0 || first + perWindow <= blocks; ++first)
    {
        double sum = 0.0, square = 0.0, count = 0.0;
        for (size_t k = first; k < std::min (first + perWindow, blocks); ++k)
        {
            sum += sums[k];
            square += squares[k];
            count += counts[k];
        }
        const double mean = sum / count;
        // Mean square minus squared mean is the power around the window's own mean: a constant 0.5
        // gives 0.25 - 0.25 = 0.
        loudest = std::max (loudest, square / count - mean * mean);
    }
    return loudest > 0.0 ? 10.0 * std::log10 (loudest) : -std::numeric_limits<double>::infinity();
}

bool isBelowSoundFloor (const std::vector<float>& samples, double sampleRate)
{
    // Empty or silent audio has a level of -infinity and so counts as below the floor.
    return loudestLevelDb (samples, sampleRate) < soundFloorDb;
}

} // namespace tk
