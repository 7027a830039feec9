#include "analysis/VocalReading.h"

#include "analysis/Meter.h"
#include "analysis/Numeric.h"
#include "analysis/Resampler.h"
#include "analysis/SoundStart.h"
#include "analysis/Tempo.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>

namespace tk
{

namespace
{
    constexpr double beatFps = 50.0;     // the model's frames per second
    constexpr double onsetFps = 100.0;   // the onset curve's values per second

    // Reads a series at a fractional index, clamped at both ends.
    double atLag (const std::vector<double>& a, double lag) noexcept
    {
        if (a.empty())
            return 0.0;
        if (lag <= 0.0)
            return a.front();
        const auto last = (double) (a.size() - 1);
        if (lag >= last)
            return a.back();
        // The tests above leave a lag strictly inside the series, so i + 1 exists. A lag of 2.25
        // reads a quarter of the way from entry 2 to entry 3.
        const auto i = (size_t) lag;
        const double f = lag - (double) i;
        return a[i] + f * (a[i + 1] - a[i]);
    }

    double roundTo (double x, double step) noexcept { return std::round (x / step) * step; }

    struct Reading
    {
        double contrast = 0.0;
        double bpm = 0.0;
        double onPeaks = 0.0;   // the share of the grid's beats at the folded tempo that meet a model's beat peak
    };

    // How near a model's peak must lie to a grid beat to count as on it (s): the grid fit's own.
    constexpr double onGridSeconds = 0.06;

    // A reading the bar-repeat vote may move to the front must have at least this share of its
    // beats on the model's beat peaks, against the reading with most. On a loop the downbeat curve
    // repeats at every multiple of the pulse, so the vote alone can't tell 120 from 160 BPM: at 160
    // only every fourth beat meets a click of 120. (The contrast can't tell this: a reading at half
    // the pulse has every beat on a peak, yet a contrast near 0, as its off-beats are beats too.)
    constexpr double votableShare = 2.0 / 3.0;
    // With fewer of the model's peaks than this, their shares say nothing and every reading votes.
    constexpr size_t minPeaksToCompare = 16;

    // A beat the model is sure of has a probability of at least this (the no-drums follower's
    // median sureness for a steady beat).
    constexpr double sureBeat = 0.9;
    // A straight grid holds a freely played song only when at least this share of the model's sure
    // beats, counted when there are enough of them, lie on its beats or half-way between. On sung
    // leads read at their tempo (or half or double) every sure beat does; on rubato songs without
    // drums 52 to 77 % of them (one of 15 in 88 %).
    constexpr double sureOnGridShare = 0.8;

    // Downbeat sums whose best bar position leads the next by less than this say nothing of the 1.
    constexpr double flatOneMargin = 1.15;
    constexpr int minSureBeats = 16;

    /** The time of the first onset frame that reaches half of the file's strong attacks (the
        99th percentile of the onset curve, 100 frames per second); 0 for a curve without any. */
    double firstStrongAttack (const std::vector<double>& onsets)
    {
        const double strong = percentile (onsets, 99.0);
        if (! (strong > 0.0))
            return 0.0;
        for (size_t i = 0; i < onsets.size(); ++i)
            if (onsets[i] >= 0.5 * strong)
                return (double) i / 100.0;
        return 0.0;
    }

    struct SureBeats
    {
        int count = 0;
        double share = 0.0;
    };

    SureBeats sureBeatsOnGrid (const std::vector<double>& peaks, const std::vector<double>& beatProbabilities,
                               double period, double offset)
    {
        SureBeats sure;
        int on = 0;
        const double half = period / 2.0;
        for (auto h : peaks)
        {
            if (valueAtTime (beatProbabilities, h, beatFps) < sureBeat)
                continue;
            ++sure.count;
            const double m = std::round ((h - offset) / half);
            on += std::abs (h - (m * half + offset)) < onGridSeconds ? 1 : 0;
        }
        sure.share = sure.count > 0 ? (double) on / sure.count : 0.0;
        return sure;
    }
}

//==============================================================================
double BeatEvidence::at (double seconds) const noexcept
{
    // The two curves run at different rates, so both are read by time. Their plain sum lets a beat
    // be supported by a sound start, by the model, or by both.
    return valueAtTime (onsets, seconds, onsetFps) + valueAtTime (beatProbabilities, seconds, beatFps);
}

double foldTempo (double bpm) noexcept
{
    // Zero, negative and infinite values would never leave the loops below, so they go back
    // unchanged. Others land in 90 up to but not including 180: 85 becomes 170 and 200 becomes
    // 100.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return bpm;
    while (bpm < 90.0)
        bpm *= 2.0;
    while (bpm >= 180.0)
        bpm *= 0.5;
    return bpm;
}

std::vector<double> onsetEnvelope (const std::vector<float>& samples, double sampleRate)
{
    // At 16 kHz a hop of 160 samples is 10 ms, which gives the 100 values per second of onsetFps;
    // change one and the other must follow. A frame of 1024 real samples has 513 distinct bins.
    constexpr int frameSize = 1024, hop = 160, bins = 513;
    if (samples.empty() || ! (sampleRate > 0.0))
        return {};

    const auto x = resample (samples.data(), (int) samples.size(), sampleRate, 16000.0);
    if ((int64_t) x.size() < frameSize)
        return {};   // not one whole frame: nothing to measure

    // Only whole frames count: 16000 samples give 14976 / 160 + 1 = 94 frames in whole numbers.
    const auto frames = (size_t) (((int64_t) x.size() - frameSize) / hop + 1);
    std::vector<float> window (frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / (frameSize - 1)));

    // Two real frames go through one complex transform (the first as the real part, the second
    // as the imaginary part) and are told apart by the spectrum's symmetry: half the transforms.
    juce::dsp::FFT fft (10);
    using Complex = juce::dsp::Complex<float>;
    std::vector<Complex> packed ((size_t) frameSize), spectrum ((size_t) frameSize);
    std::vector<double> previous (bins), current (bins), second (bins);
    std::vector<double> flux (frames, 0.0);

    // Sums how much each bin's level rose since the frame before; falls count as 0, so only sounds
    // that begin or swell show up. Frame 0 has nothing before it and gets 0. It overwrites
    // previous, so frames must come in ascending order.
    const auto addFlux = [&] (size_t j, const std::vector<double>& levels)
    {
        double sum = 0.0;
        if (j > 0)
            for (size_t k = 0; k < (size_t) bins; ++k)
                sum += std::max (0.0, levels[k] - previous[k]);
        flux[j] = sum;
        previous = levels;
    };

    for (size_t j = 0; j < frames; j += 2)
    {
        // With an odd number of frames the last one goes alone, with zeros as its imaginary part.
        const bool pair = j + 1 < frames;
        const float* a = x.data() + j * hop;
        const float* b = pair ? a + hop : nullptr;
        for (size_t i = 0; i < (size_t) frameSize; ++i)
            packed[i] = { a[i] * window[i], pair ? b[i] * window[i] : 0.0f };
        fft.perform (packed.data(), spectrum.data(), false);

        for (size_t k = 0; k < (size_t) bins; ++k)
        {
            const auto z = spectrum[k];
            // The modulo maps bin 0 to itself; without it k = 0 would read one past the end.
            const auto w = std::conj (spectrum[((size_t) frameSize - k) % (size_t) frameSize]);
            const auto first = 0.5f * (z + w);
            const auto other = 0.5f * (z - w);   // i times the second frame's bin
            // The logarithm compresses loud bins, so that the flux follows relative changes in
            // level more than absolute ones.
            current[k] = std::log1p (100.0 * std::hypot ((double) first.real(), (double) first.imag()));
            second[k] = std::log1p (100.0 * std::hypot ((double) other.real(), (double) other.imag()));
        }
        addFlux (j, current);
        if (pair)
            addFlux (j + 1, second);
    }

    // A frame's flux belongs 3.2 hops later than the frame's start, at its centre.
    std::vector<double> o (frames);
    double largest = 0.0;
    for (size_t i = 0; i < frames; ++i)
    {
        // Half a frame is 512 samples, or 3.2 hops. Entry 10 reads the flux at 6.8, between frames
        // 6 and 7; entries 0 to 3 fall before the start and take frame 0's value, which is 0.
        o[i] = atLag (flux, (double) i - 3.2);
        largest = std::max (largest, o[i]);
    }
    // Scales the largest value to about 1, comparable with a probability. The small term keeps
    // silence from dividing by zero.
    for (auto& v : o)
        v /= largest + 1.0e-12;
    return o;
}

std::vector<double> autocorrelation (const std::vector<double>& series)
{
    const auto n = series.size();
    if (n == 0)
        return {};

    double mean = 0.0;
    for (auto v : series)
        mean += v;
    mean /= (double) n;

    int order = 0;
    // Padding to at least twice the length keeps the transform's circular wrap from mixing the end
    // of the series with its start: 1000 values use a transform of 2048.
    while (((size_t) 1 << order) < 2 * n)
        ++order;
    const auto size = (size_t) 1 << order;

    juce::dsp::FFT fft (order);
    // JUCE's real-only transforms work in place and need room for twice the transform size, as the
    // result is stored in pairs of real and imaginary parts.
    std::vector<float> data (2 * size, 0.0f);
    for (size_t i = 0; i < n; ++i)
        data[i] = (float) (series[i] - mean);
    fft.performRealOnlyForwardTransform (data.data(), true);
    // The inverse transform of the squared magnitudes is the autocorrelation, which avoids summing
    // every lag directly.
    for (size_t b = 0; b <= size / 2; ++b)
    {
        const float re = data[2 * b], im = data[2 * b + 1];
        data[2 * b] = re * re + im * im;
        data[2 * b + 1] = 0.0f;
    }
    fft.performRealOnlyInverseTransform (data.data());

    std::vector<double> r (n);
    // Dividing by lag 0 makes the result independent of the series' loudness. The sums are not
    // corrected for the shorter overlap at long lags, so these weigh less.
    const double zero = (double) data[0] + 1.0e-12;
    for (size_t k = 0; k < n; ++k)
        r[k] = (double) data[k] / zero;
    return r;
}

std::vector<double> tempogram (const std::vector<double>& series, double framesPerSecond,
                               const std::vector<double>& tempos)
{
    const auto a = autocorrelation (series);
    std::vector<double> scores;
    scores.reserve (tempos.size());
    for (auto t : tempos)
    {
        // The beat length in frames: 120 BPM at 50 frames per second is 25, so lags 25, 50, 100
        // and 12.5 are read. Multiples of the beat support a tempo, and half the beat adds a
        // little. Tempos must be positive.
        const double beat = 60.0 * framesPerSecond / t;
        scores.push_back (atLag (a, beat) + 0.5 * atLag (a, 2.0 * beat) + 0.5 * atLag (a, 4.0 * beat)
                          + 0.25 * atLag (a, 0.5 * beat));
    }
    return scores;
}

std::vector<TempoCandidate> tempoCandidates (const std::vector<double>& beatProbabilities,
                                             const std::vector<double>& onsets)
{
    std::vector<double> tempos;
    // Computes each tempo from its index, so rounding does not build up. The limit just under 200
    // makes 199.95 the last one whatever the rounding.
    for (int i = 0; 50.0 + 0.05 * i < 199.999999999; ++i)
        tempos.push_back (50.0 + 0.05 * i);

    const auto s1 = tempogram (beatProbabilities, beatFps, tempos);
    const auto s2 = tempogram (onsets, onsetFps, tempos);
    const double max1 = *std::max_element (s1.begin(), s1.end());
    const double max2 = *std::max_element (s2.begin(), s2.end());

    std::vector<double> combined (tempos.size());
    // Each curve is divided by its own maximum, so that onsets and beat probabilities weigh the
    // same however strong their periodicity is.
    for (size_t i = 0; i < tempos.size(); ++i)
        combined[i] = s2[i] / (max2 + 1.0e-12) + s1[i] / (max1 + 1.0e-12);

    std::vector<TempoCandidate> maxima;
    for (size_t i = 1; i + 1 < combined.size(); ++i)
        if (combined[i] >= combined[i - 1] && combined[i] >= combined[i + 1])
            maxima.push_back ({ tempos[i], combined[i] });

    std::stable_sort (maxima.begin(), maxima.end(),
                      [] (const auto& a, const auto& b) { return a.strength > b.strength; });
    if (maxima.size() > 6)
        maxima.resize (6);
    return maxima;
}

GridFit refineGrid (const BeatEvidence& evidence, double durationSeconds, double bpm,
                    double tolerance, int tempoSteps, int phaseSteps)
{
    // Tries every pair of tempo and phase and keeps the one with the largest summed evidence. The
    // evidence is not negative, so the starting score of -1 loses to the first pair tried. bpm
    // must be positive.
    GridFit best { 60.0 / bpm, 0.0 };
    double bestScore = -1.0;
    for (int i = 0; i < tempoSteps; ++i)
    {
        // Steps evenly over both sides of bpm: 100 BPM with a tolerance of 0.015 and 21 steps runs
        // from 98.5 to 101.5 in steps of 0.15. A single step tries bpm itself.
        const double tempo = bpm * (1.0 - tolerance)
                           + (tempoSteps > 1 ? i * 2.0 * tolerance * bpm / (tempoSteps - 1) : tolerance * bpm);
        if (! (tempo > 0.0))
            continue;
        const double w = 60.0 / tempo;
        for (int j = 0; j < phaseSteps; ++j)
        {
            const double a = j * w / phaseSteps;
            double score = 0.0;
            // The beat count depends on k * w alone, not on the phase, so all phases of one tempo
            // add up the same number of readings.
            for (int k = 0; k * w < durationSeconds; ++k)
                score += evidence.at (a + k * w);
            if (score > bestScore)
            {
                bestScore = score;
                best = { w, a };
            }
        }
    }
    return best;
}

double pulseContrast (const std::vector<double>& beatProbabilities, double durationSeconds,
                      double period, double start)
{
    if (durationSeconds <= start || ! (period > 0.0))
        return 0.0;
    double sum = 0.0;
    int count = 0;
    for (int k = 0; start + k * period < durationSeconds; ++k)
    {
        const double t = start + k * period;
        // Each beat is set against the point half a period later. Probabilities of 0.8 on the
        // beats and 0.1 between them give 0.7; a negative mean says the grid sits on the
        // off-beats.
        sum += valueAtTime (beatProbabilities, t, beatFps) - valueAtTime (beatProbabilities, t + period / 2.0, beatFps);
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

double barRepeatScore (const std::vector<double>& q, double bpm)
{
    const auto n = q.size();
    // 200 values are 4 seconds of the downbeat curve; anything shorter scores 0.
    if (n < 200 || ! (bpm > 0.0))
        return 0.0;

    // A constant curve repeats nothing. Tested on the values themselves: its energy about the
    // mean is rounding noise, which would make any lag look like a perfect repeat.
    if (std::all_of (q.begin(), q.end(), [first = q.front()] (double v) { return v == first; }))
        return 0.0;

    double mean = 0.0;
    for (auto v : q)
        mean += v;
    mean /= (double) n;
    double energy = 0.0;
    for (auto v : q)
        energy += (v - mean) * (v - mean);
    if (! (energy > 0.0))
        return 0.0;

    double total = 0.0;
    for (int bars = 1; bars <= 2; ++bars)
    {
        // The lag of one or two bars of four beats: 120 BPM gives 100 and 200 frames. The tempo
        // decides what a bar is, so callers pass it folded; 60 BPM would look for bars twice as
        // long.
        const double lag = bars * 4.0 * 60.0 / bpm * beatFps;
        const auto f = (size_t) std::floor (lag);
        const double a = lag - (double) f;
        // When two bars do not fit into the curve the score is 0, even if one bar did.
        if (f + 1 >= n)
            return 0.0;
        double r = 0.0;
        // Lags are rarely whole frames, so the later value is interpolated: 110 BPM gives 109.09,
        // which is frame 109 with a weight of 0.09 on frame 110.
        for (size_t i = 0; i + f + 1 < n; ++i)
            r += ((1.0 - a) * q[i + f] + a * q[i + f + 1] - mean) * (q[i] - mean) / energy;
        total += r;
    }
    return total / 2.0;
}

double phaseStability (const BeatEvidence& evidence, const std::vector<double>& beats, double period)
{
    const int n = (int) beats.size();
    if (n == 0)
        return 0.0;

    // A grid fitted to the same evidence stays on it over a stretch shorter than a window (a 7 s
    // clip of speech) wherever it lies: only whole windows of 32 beats say anything.
    if (n < 32)
        return 0.0;

    int windows = 0, stable = 0;
    for (int start = 0; start < n - 31; start += 16)
    {
        const int end = std::min (start + 32, n);
        double bestOffset = 0.0, bestMean = -std::numeric_limits<double>::infinity();
        for (int j = 0; j <= 40; ++j)
        {
            const double offset = -period / 4.0 + j * period / 80.0;
            double sum = 0.0;
            for (int i = start; i < end; ++i)
                sum += evidence.at (beats[(size_t) i] + offset);
            const double mean = sum / (end - start);
            if (mean > bestMean)
            {
                bestMean = mean;
                bestOffset = offset;
            }
        }
        ++windows;
        if (std::abs (bestOffset) <= std::max (0.08 * period, 0.03))
            ++stable;
    }
    return (double) stable / windows;
}

double beatsOnPeaks (const std::vector<double>& peaks, double period, double offset)
{
    if (peaks.empty() || ! (period > 0.0) || ! std::isfinite (period) || ! std::isfinite (offset))
        return 0.0;
    int beats = 0, on = 0;
    auto next = peaks.begin();
    for (double k = std::ceil ((peaks.front() - onGridSeconds - offset) / period);; ++k)
    {
        const double t = offset + k * period;
        if (t > peaks.back() + onGridSeconds)
            break;
        while (next != peaks.end() && *next < t - onGridSeconds)
            ++next;
        ++beats;
        on += next != peaks.end() && *next < t + onGridSeconds ? 1 : 0;
    }
    return beats > 0 ? (double) on / (double) beats : 0.0;
}

//==============================================================================
PulseVerdict judgePulse (double contrast, double stability) noexcept
{
    // A grid stays on a flat curve wherever it is laid: staying counts only for a pulse that is
    // there at all, stronger on the beats than between them. A contrast the note writes as +0.00
    // is none: on a voice without a beat the model's beat probability lies flat near 0, and the
    // contrast comes out as a few millionths.
    constexpr double noContrast = 0.005;
    // A contrast of 0.05 with a stability of 0.5 is steady but loose, 0.02 with 0.7 is steady, and
    // 0.02 with 0.5 is neither.
    const bool steady = contrast >= 0.04 || (stability >= 0.6 && contrast >= noContrast);
    return { steady, steady && contrast < 0.08 && stability < 0.6 };
}

Grid readVocal (const std::vector<float>& samples, double sampleRate,
                const std::vector<float>& beatActivation,
                const std::vector<float>& downbeatActivation,
                double fileTempo)
{
    Grid grid;
    grid.type = 1;
    const double d = sampleRate > 0.0 ? (double) samples.size() / sampleRate : 0.0;
    const auto p = sigmoid (beatActivation);
    const auto q = sigmoid (downbeatActivation);
    // One conversion to 16 kHz serves the onsets and, further down to 8 kHz, the sound starts:
    // converting from the file's rate twice cost more than the rest of the reading together.
    const auto samples16k = sampleRate > 0.0 && ! samples.empty()
                              ? resample (samples.data(), (int) samples.size(), sampleRate, 16000.0)
                              : std::vector<float>();
    const BeatEvidence e { onsetEnvelope (samples16k, 16000.0), p };

    double tempoInUse = 0.0, tolerance = 0.01, best = -1.0;
    const auto peaks = pickPeaks (beatActivation);
    const auto candidates = tempoCandidates (p, e.onsets);
    if (! candidates.empty())
    {
        std::vector<double> listed;
        const auto list = [&listed] (double t)
        {
            t = roundTo (t, 0.01);
            if (t >= 55.0 && t <= 190.0 && std::find (listed.begin(), listed.end(), t) == listed.end())
                listed.push_back (t);
        };
        for (size_t i = 0; i < std::min<size_t> (4, candidates.size()); ++i)
            list (candidates[i].bpm);
        for (auto factor : { 0.5, 2.0 / 3.0, 0.75, 4.0 / 3.0, 1.5, 2.0 })
            list (candidates.front().bpm * factor);

        // One reading per folded tempo: the one whose beats stand out most from the off-beats.
        std::map<long, Reading> byFolded;
        for (auto tempo : listed)
        {
            const auto fit = refineGrid (e, d, tempo, 0.015, 21, 32);
            const double bpm = 60.0 / fit.period;
            const Reading r { pulseContrast (p, d, fit.period, fit.offset), bpm,
                              beatsOnPeaks (peaks, 60.0 / foldTempo (bpm), fit.offset) };
            const auto key = std::lround (foldTempo (r.bpm));
            const auto [it, isNew] = byFolded.try_emplace (key, r);
            if (! isNew && r.contrast > it->second.contrast)
                it->second = r;
        }
        std::vector<Reading> kept;
        for (const auto& [key, r] : byFolded)
            kept.push_back (r);
        std::stable_sort (kept.begin(), kept.end(), [] (const auto& a, const auto& b) { return a.contrast > b.contrast; });

        // Of the readings whose beats land on the model's peaks about as often as the best's, the
        // one at which the model's downbeats repeat every bar goes first.
        double mostOnPeaks = 0.0;
        for (const auto& r : kept)
            mostOnPeaks = std::max (mostOnPeaks, r.onPeaks);
        const auto mayWinTheVote = [&] (const Reading& r)
        {
            return peaks.size() < minPeaksToCompare || r.onPeaks >= votableShare * mostOnPeaks;
        };

        std::string repeats, offPulse;
        size_t bestIndex = 0;
        for (size_t i = 0; i < kept.size(); ++i)
        {
            if (i > 0 && kept[i].contrast <= 0.0)
                continue;
            const double folded = foldTempo (kept[i].bpm);
            const double r = barRepeatScore (q, folded);
            repeats += formatNote ("%s%.1f %.2f", repeats.empty() ? "" : ", ", folded, r);
            if (i > 0 && ! mayWinTheVote (kept[i]))
            {
                offPulse += formatNote ("%s%.1f (%.0f%%)", offPulse.empty() ? "" : ", ", folded, kept[i].onPeaks * 100.0);
                continue;
            }
            if (i == 0 || r > best + 1.0e-9)
            {
                best = r;
                bestIndex = i;
            }
        }
        if (! kept.empty())
            std::swap (kept[0], kept[bestIndex]);

        std::string others;
        for (size_t i = 1; i < std::min<size_t> (3, kept.size()); ++i)
            others += formatNote ("%s%.1f (%+.2f)", others.empty() ? "" : ", ", foldTempo (kept[i].bpm), kept[i].contrast);

        if (! kept.empty())
        {
            grid.notes.push_back ("bar repeat: " + repeats);
            if (! offPulse.empty())
                grid.notes.push_back (formatNote ("beats on the model's peaks too seldom for the vote: %s (the most: %.0f%%)",
                                                  offPulse.c_str(), mostOnPeaks * 100.0));
            grid.notes.push_back (formatNote ("tempo %.1f (beat contrast %+.2f; other readings %s)",
                                              foldTempo (kept[0].bpm), kept[0].contrast, others.c_str()));
            tempoInUse = foldTempo (kept[0].bpm);
        }
    }

    if (fileTempo > 0.0)
    {
        const double f = foldTempo (fileTempo);
        const double rf = barRepeatScore (q, f);
        if (tempoInUse <= 0.0 || std::abs (foldTempo (tempoInUse) / f - 1.0) < 0.03 || best <= rf)
        {
            grid.notes.push_back (formatNote ("tempo from the file name: %g (fine-tuned within 3 %%)", fileTempo));
            tempoInUse = fileTempo;
            tolerance = 0.03;
        }
        else
        {
            grid.notes.push_back (formatNote ("the file name says %g, but the vocal repeats its bar at %.1f (%.2f vs %.2f)",
                                              fileTempo, tempoInUse, best, rf));
        }
    }

    if (! (tempoInUse > 0.0))
    {
        grid.steady = false;
        grid.notes.push_back ("no tempo found");
        return grid;
    }

    auto fit = refineGrid (e, d, tempoInUse, tolerance, 61, 48);
    for (int pass = 0; pass < 3; ++pass)
    {
        std::vector<double> xs, ys;
        for (auto h : peaks)
        {
            const double m = std::round ((h - fit.offset) / fit.period);
            if (std::abs (h - (m * fit.period + fit.offset)) < 0.06)
            {
                xs.push_back (m);
                ys.push_back (h);
            }
        }
        if (xs.size() < 16)
            break;
        const auto [slope, intercept] = fitLine (xs, ys);
        // Beats can only be laid at a positive period: a degenerate fit keeps the last grid.
        if (! (slope > 0.0) || ! std::isfinite (slope) || ! std::isfinite (intercept))
            break;
        fit = { slope, intercept };
    }

    const double w = fit.period;
    const double first = wrapPhase (fit.offset, w);
    grid.beats = straightBeatsFromStart (first, w, d);

    if (grid.beats.size() < 8)
    {
        grid.steady = false;
        grid.notes.push_back ("too short");
        return grid;
    }

    grid.tempo = 60.0 / w;
    const double contrast = pulseContrast (p, d, w, first);
    const double stability = phaseStability (e, grid.beats, w);
    // Where the model marks not one beat, a contrast the grid finds on its flat curve is noise: a
    // short clip of speech can reach +0.04 that way.
    const auto pulse = peaks.empty() ? PulseVerdict {} : judgePulse (contrast, stability);
    grid.steady = pulse.steady;
    grid.looseTiming = pulse.looseTiming;
    grid.notes.push_back (formatNote ("constant grid %.2f BPM; pulse contrast %+.2f, %.0f%% of 32-beat stretches stay on it%s",
                                      grid.tempo, contrast, stability * 100.0,
                                      ! grid.steady ? " -> no steady beat (speech or free time)"
                                                    : grid.looseTiming ? " -> loose timing: parts will drift" : ""));

    // A song played freely (a piano, a guitar and a voice without a click) can keep a contrast on
    // a straight grid that its beats only cross now and then; the model's sure beats then lie off
    // it, where a sung lead's lie on its beats or half-way between them.
    if (grid.steady && ! grid.looseTiming)
    {
        const auto sure = sureBeatsOnGrid (peaks, p, w, first);
        if (sure.count >= minSureBeats && sure.share < sureOnGridShare)
        {
            grid.looseTiming = true;
            grid.notes.push_back (formatNote ("%.0f%% of the model's %d sure beats on the grid or half-way -> loose timing: parts will drift",
                                              sure.share * 100.0, sure.count));
        }
    }

    // The 1: half from the model's downbeats, half from where the phrases start.
    const auto sums = phaseSums (grid.beats, downbeatActivation, 4);
    const auto starts = findSoundStarts (samples16k, 16000.0, w, 1.0, &grid.firstSound);
    const auto votes = voteBarPhases (grid.beats, starts);

    double total = 0.0, voteCount = 0.0;
    for (size_t i = 0; i < 4; ++i)
    {
        total += sums[i];
        voteCount += votes[i];
    }
    total = std::max (total, 1.0e-9);

    std::array<double, 4> score {};
    for (size_t i = 0; i < 4; ++i)
        score[i] = 0.5 * sums[i] / total + 0.5 * (voteCount > 0.0 ? votes[i] / voteCount : sums[i] / total);

    size_t one = 0;
    for (size_t i = 1; i < 4; ++i)
        if (score[i] > score[one])
            one = i;
    double scoreSum = 0.0;
    for (auto s : score)
        scoreSum += s;
    auto sorted = score;
    std::sort (sorted.begin(), sorted.end());

    // Bars that sound alike (a loop) leave the model's downbeats flat and no phrase start after
    // the first sound: the 1 is then where the file's sound starts, if that is on a beat.
    if (voteCount == 0.0 && sorted[2] > 0.0 && sorted[3] / sorted[2] < flatOneMargin)
    {
        // Under a hiss the level never falls quiet, and the first sound found is none or the
        // hiss itself: the first strong attack then tells where the sound starts.
        const auto beatAt = [&grid] (double t)
        {
            const auto near = std::lower_bound (grid.beats.begin(), grid.beats.end(), t - onGridSeconds);
            return near != grid.beats.end() && std::abs (*near - t) < onGridSeconds ? near : grid.beats.end();
        };
        auto near = beatAt (grid.firstSound);
        if (near == grid.beats.end())
            near = beatAt (firstStrongAttack (e.onsets));
        if (near != grid.beats.end())
        {
            one = (size_t) (near - grid.beats.begin()) % 4;
            score[one] += 1.0;
            scoreSum += 1.0;
            sorted = score;
            std::sort (sorted.begin(), sorted.end());
            grid.notes.push_back ("the 1 is not heard: the bars start with the sound");
        }
    }

    grid.firstOne = (int32_t) one;
    grid.oneVote = score[one] / std::max (scoreSum, 1.0e-9);
    grid.oneMargin = sorted[2] > 0.0 ? sorted[3] / sorted[2] : 9.9;

    const auto sums3 = phaseSums (grid.beats, downbeatActivation, 3);
    grid.otherFirstOne = (int32_t) (std::max_element (sums3.begin(), sums3.end()) - sums3.begin());
    grid.notes.push_back (formatNote ("the 1: vote %.0f%%, %.1fx the next bar position", grid.oneVote * 100.0, grid.oneMargin));

    if (! grid.steady)
        grid.type = 2;
    return grid;
}

} // namespace tk
