/*
 * Finds the places where the sound of a track changes most and counts which of four beat positions
 * they fall on. The audio is first reduced to three log band energies for each interval between
 * beats, kept in one flat list with three entries per interval. The vote then compares the eight
 * intervals before a beat with the eight from it onwards, and takes the strongest changes that lie
 * far enough apart. Too few beats or too little audio gives an empty list, and from that four zero
 * counts.
 */
#include "analysis/RealFft.h"
#include "analysis/Repairs.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tk
{

std::vector<double> bandEnergiesPerBeat (const std::vector<double>& beats, const std::vector<float>& samples,
                                         double sampleRate)
{
    if (beats.size() < 2 || ! (sampleRate > 0.0))
        return {};

    // Doubling the frame above 50 kHz keeps its duration similar: 2048 samples at 44100 Hz last 46
    // ms, 4096 at 96000 Hz last 43 ms.
    const int order = sampleRate <= 50000.0 ? 11 : 12;
    const int64_t size = (int64_t) 1 << order;
    const int64_t hop = size / 2;
    const auto count = (int64_t) samples.size();
    // Signed: a file shorter than a frame has no frames rather than a wrapped-around count.
    if ((count - size) / hop <= 0)
        return {};
    const int64_t frames = (count - size) / hop + 1;

    const auto window = hannWindow ((int) size);
    double windowPower = 0.0;
    for (double w : window)
        windowPower += w * w;
    const double scale = 2.0 / ((double) size * windowPower);
    // Band edges as bin numbers. At 44100 Hz they are 6 and 92, so the low band is bins 1 to 5,
    // the middle 6 to 91 and the high one the rest.
    const auto low = (int64_t) std::trunc ((double) size * 150.0 / sampleRate);
    const auto middle = (int64_t) std::trunc ((double) size * 2000.0 / sampleRate);

    RealFft fft (order);
    std::vector<float> buffer ((size_t) size), magnitude ((size_t) (size / 2));
    std::vector<std::array<double, 3>> bands ((size_t) frames);
    std::vector<double> times ((size_t) frames);
    for (int64_t f = 0; f < frames; ++f)
    {
        const float* in = samples.data() + f * hop;
        for (int64_t i = 0; i < size; ++i)
            buffer[(size_t) i] = in[i] * (float) window[(size_t) i];
        fft.magnitudes (buffer.data(), magnitude.data(), (int) (size / 2));

        auto& b = bands[(size_t) f];
        b = {};
        // Bin 0 is left out, so a constant offset in the audio adds nothing to the low band.
        for (int64_t k = 1; k < size / 2; ++k)
        {
            const double power = (double) magnitude[(size_t) k] * (double) magnitude[(size_t) k];
            b[k < low ? 0 : k < middle ? 1 : 2] += power;
        }
        times[(size_t) f] = (double) (f * hop + size / 2) / sampleRate;
    }

    std::vector<double> energies;
    energies.reserve (3 * (beats.size() - 1));
    for (size_t k = 0; k + 1 < beats.size(); ++k)
    {
        // Takes the frames whose centre lies from this beat up to but not including the next, so
        // with ascending beats no frame is shared by two intervals.
        const auto from = (size_t) (std::lower_bound (times.begin(), times.end(), beats[k]) - times.begin());
        const auto to = (size_t) (std::lower_bound (times.begin(), times.end(), beats[k + 1]) - times.begin());
        std::array<double, 3> sum {};
        double used = 0.0;
        if (to > from)
        {
            for (size_t f = from; f < to; ++f)
                for (size_t b = 0; b < 3; ++b)
                    sum[b] += bands[f][b];
            used = (double) (to - from);
        }
        else
        {
            // No frame centre falls inside a very short interval or one beyond the audio. The
            // first frame at or after its middle, or the last frame, stands in, so the three
            // entries per interval hold.
            const double middleTime = 0.5 * (beats[k] + beats[k + 1]);
            auto f = (size_t) (std::lower_bound (times.begin(), times.end(), middleTime) - times.begin());
            f = std::min (f, times.size() - 1);
            sum = bands[f];
            used = 1.0;
        }
        for (size_t b = 0; b < 3; ++b)
            energies.push_back (std::log1p (scale * 1000.0 * sum[b] / used));
    }
    return energies;
}

std::array<int, 4> voteArrangementChanges (const std::vector<double>& beats, const std::vector<float>& samples,
                                           double sampleRate)
{
    std::array<int, 4> counts {};
    const auto energies = bandEnergiesPerBeat (beats, samples, sampleRate);
    const int intervals = (int) energies.size() / 3;
    // The loop below needs eight intervals on each side of a beat: 17 intervals leave just beat 8
    // to test.
    if (intervals <= 16)
        return counts;

    auto value = [&] (int interval, int band) { return energies[(size_t) (3 * interval + band)]; };
    std::vector<std::pair<double, int>> changes;
    for (int i = 8; i <= intervals - 9; ++i)
    {
        double strength = 0.0;
        for (int band = 0; band < 3; ++band)
        {
            double after = 0.0, before = 0.0;
            for (int k = 0; k < 8; ++k)
            {
                after += value (i + k, band);
                before += value (i - 8 + k, band);
            }
            // Absolute differences are added per band, so a bass that enters while the treble
            // drops does not cancel out.
            strength += std::abs (after / 8.0 - before / 8.0);
        }
        changes.push_back ({ strength, i });
    }
    // Stable, so of equally strong changes the earlier beat is taken first.
    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<int> taken;
    for (const auto& [strength, index] : changes)
    {
        if (! (strength > 0.0) || taken.size() >= 12)
            break;
        // Beats next to a strong change score high too, because their windows overlap. Keeping
        // taken beats at least nine apart stops one change from voting several times.
        const bool tooClose = std::any_of (taken.begin(), taken.end(), [index = index] (int t) { return std::abs (t - index) <= 8; });
        if (tooClose)
            continue;
        taken.push_back (index);
        ++counts[(size_t) wrapIndex (index, 4)];
    }
    return counts;
}

} // namespace tk
