#pragma once

// Beat-tracking scores for the accuracy benchmark: F-measure, the continuity measures CMLt and
// AMLt, tempo and meter checks, the metrical level and where the 1 lands. Times are seconds, ascending.

#include <algorithm>
#include <cmath>
#include <vector>

namespace tk::bench
{

/** F-measure with a symmetric tolerance; each estimate matches at most one annotation.
    Both lists empty scores 1, one of them empty scores 0. */
inline double fMeasure (const std::vector<double>& reference, const std::vector<double>& estimated,
                        double toleranceSeconds = 0.07)
{
    if (reference.empty() && estimated.empty())
        return 1.0;
    if (reference.empty() || estimated.empty())
        return 0.0;
    std::vector<bool> used (estimated.size(), false);
    int hits = 0;
    for (double r : reference)
    {
        int best = -1;
        double bestDistance = toleranceSeconds;
        const auto from = std::lower_bound (estimated.begin(), estimated.end(), r - toleranceSeconds) - estimated.begin();
        for (auto j = from; j < (long) estimated.size() && estimated[(size_t) j] <= r + toleranceSeconds; ++j)
        {
            const double d = std::abs (estimated[(size_t) j] - r);
            if (! used[(size_t) j] && d <= bestDistance)
            {
                best = (int) j;
                bestDistance = d;
            }
        }
        if (best >= 0)
        {
            used[(size_t) best] = true;
            ++hits;
        }
    }
    if (hits == 0)
        return 0.0;
    const double precision = hits / (double) estimated.size(), recall = hits / (double) reference.size();
    return 2.0 * precision * recall / (precision + recall);
}

/** Continuity at the annotated level (CMLt): the fraction of annotations matched by an estimate
    within 17.5 % of the local beat period whose previous estimate also matched the previous
    annotation and whose spacing agrees with the annotated spacing within the same window. */
inline double continuity (const std::vector<double>& reference, const std::vector<double>& estimated,
                          double window = 0.175)
{
    if (reference.size() < 2 || estimated.size() < 2)
        return 0.0;
    auto nearest = [&] (double t)
    {
        const auto it = std::lower_bound (estimated.begin(), estimated.end(), t);
        auto j = it - estimated.begin();
        if (j == (long) estimated.size() || (j > 0 && t - estimated[(size_t) j - 1] < estimated[(size_t) j] - t))
            --j;
        return (size_t) j;
    };
    int correct = std::abs (estimated[nearest (reference[0])] - reference[0]) <= window * (reference[1] - reference[0]) ? 1 : 0;
    for (size_t i = 1; i < reference.size(); ++i)
    {
        const double period = reference[i] - reference[i - 1];
        const double tolerance = window * period;
        const auto j = nearest (reference[i]);
        if (j == 0 || std::abs (estimated[j] - reference[i]) > tolerance)
            continue;
        const bool previousMatches = std::abs (estimated[j - 1] - reference[i - 1]) <= tolerance;
        const bool spacingMatches = std::abs ((estimated[j] - estimated[j - 1]) - period) <= tolerance;
        if (previousMatches && spacingMatches)
            ++correct;
    }
    return correct / (double) reference.size();
}

/** The annotation at other metrical levels: double tempo, half tempo (both phases) and off-beat. */
inline std::vector<std::vector<double>> metricalVariations (const std::vector<double>& reference)
{
    std::vector<std::vector<double>> out { reference };
    if (reference.size() < 2)
        return out;
    std::vector<double> doubled, offBeat, halfOdd, halfEven;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        doubled.push_back (reference[i]);
        if (i + 1 < reference.size())
        {
            const double mid = 0.5 * (reference[i] + reference[i + 1]);
            doubled.push_back (mid);
            offBeat.push_back (mid);
        }
        (i % 2 == 0 ? halfEven : halfOdd).push_back (reference[i]);
    }
    out.push_back (doubled);
    out.push_back (halfEven);
    out.push_back (halfOdd);
    out.push_back (offBeat);
    return out;
}

/** Continuity allowing the other metrical levels (AMLt): the best CMLt over the variations. */
inline double continuityAnyLevel (const std::vector<double>& reference, const std::vector<double>& estimated)
{
    double best = 0.0;
    for (const auto& variation : metricalVariations (reference))
        best = std::max (best, continuity (variation, estimated));
    return best;
}

/** Tempo of an annotation: 60 over the median spacing of its beats, 0 for fewer than two. */
inline double tempoOf (std::vector<double> beats)
{
    if (beats.size() < 2)
        return 0.0;
    std::vector<double> gaps;
    for (size_t i = 1; i < beats.size(); ++i)
        gaps.push_back (beats[i] - beats[i - 1]);
    std::sort (gaps.begin(), gaps.end());
    const double median = gaps.size() % 2 ? gaps[gaps.size() / 2] : 0.5 * (gaps[gaps.size() / 2 - 1] + gaps[gaps.size() / 2]);
    return median > 0.0 ? 60.0 / median : 0.0;
}

/** True when estimated lies within the tolerance (a fraction) of reference times one of the factors. */
inline bool tempoMatches (double reference, double estimated, std::initializer_list<double> factors = { 1.0 },
                          double tolerance = 0.04)
{
    if (reference <= 0.0 || estimated <= 0.0)
        return false;
    for (double f : factors)
        if (std::abs (estimated - reference * f) <= tolerance * reference * f)
            return true;
    return false;
}

/** The annotation's beats per bar: the most frequent count reached before a 1, 0 without bars. */
inline int meterOf (const std::vector<int>& beatInBar)
{
    std::vector<int> counts (64, 0);
    for (size_t i = 1; i < beatInBar.size(); ++i)
        if (beatInBar[i] == 1 && beatInBar[i - 1] > 0 && beatInBar[i - 1] < 64)
            ++counts[(size_t) beatInBar[i - 1]];
    const auto best = std::max_element (counts.begin(), counts.end());
    return *best > 0 ? (int) (best - counts.begin()) : 0;
}

/** The metrical level an estimated tempo sits at against the written one (within 4 %). */
enum class TempoLevel
{
    written,
    doubled,
    halved,
    other
};

inline TempoLevel tempoLevel (double reference, double estimated)
{
    if (tempoMatches (reference, estimated))
        return TempoLevel::written;
    if (tempoMatches (reference, estimated, { 2.0 }))
        return TempoLevel::doubled;
    if (tempoMatches (reference, estimated, { 0.5 }))
        return TempoLevel::halved;
    return TempoLevel::other;
}

/** Where an estimate's beats lie against the annotated beats: on them, on the off-beats halfway
    between them, at double or at half the tempo (either phase), or at none of these. */
enum class BeatPlace
{
    onTheBeat,
    offBeat,
    doubled,
    halved,
    elsewhere
};

/** The place whose beats the estimate matches best by F-measure, when that F is 0.5 or more. */
inline BeatPlace beatPlace (const std::vector<double>& reference, const std::vector<double>& estimated)
{
    const auto variations = metricalVariations (reference);      // written, doubled, half (two phases), off-beat
    if (variations.size() < 5 || estimated.empty())
        return BeatPlace::elsewhere;
    const double scores[] = { fMeasure (variations[0], estimated), fMeasure (variations[4], estimated),
                              fMeasure (variations[1], estimated),
                              std::max (fMeasure (variations[2], estimated), fMeasure (variations[3], estimated)) };
    const auto best = std::max_element (std::begin (scores), std::end (scores));
    return *best >= 0.5 ? (BeatPlace) (best - std::begin (scores)) : BeatPlace::elsewhere;
}

/** How many beats the estimate's 1 lies after the annotation's, counted in the annotated meter:
    the most common difference of the beat-in-bar numbers (1 = downbeat) over the estimated beats
    within the tolerance of an annotated beat. 0 means the 1 is right. -1 when fewer than a
    quarter of the annotated beats (or fewer than four) are matched, as at another tempo level. */
inline int downbeatOffset (const std::vector<double>& reference, const std::vector<int>& referenceInBar,
                           const std::vector<double>& estimated, const std::vector<int>& estimatedInBar, int meter,
                           double toleranceSeconds = 0.07)
{
    if (meter < 2 || reference.empty() || reference.size() != referenceInBar.size() || estimated.size() != estimatedInBar.size())
        return -1;
    std::vector<int> counts ((size_t) meter, 0);
    int matched = 0;
    for (size_t i = 0; i < estimated.size(); ++i)
    {
        const auto after = std::lower_bound (reference.begin(), reference.end(), estimated[i]);
        size_t j = (size_t) (after - reference.begin());
        if (j > 0 && (j == reference.size() || estimated[i] - reference[j - 1] < reference[j] - estimated[i]))
            --j;
        if (std::abs (reference[j] - estimated[i]) > toleranceSeconds || referenceInBar[j] < 1 || estimatedInBar[i] < 1)
            continue;
        const int difference = ((estimatedInBar[i] - referenceInBar[j]) % meter + meter) % meter;
        ++counts[(size_t) ((meter - difference) % meter)];
        ++matched;
    }
    if (matched < 4 || matched * 4 < (int) reference.size())
        return -1;
    return (int) (std::max_element (counts.begin(), counts.end()) - counts.begin());
}

} // namespace tk::bench
