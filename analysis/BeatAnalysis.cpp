/*
 * Decides what kind of recording a file is and has the matching reader build its grid. Files below
 * the noise floor get an empty reading at once; the rest are split by the share of energy in the
 * low end. Those with almost none go to the vocal reading and, if that finds no firm beat, to the
 * no-drums follower; the others go to the full-track reading, with the vocal reading as a second
 * try. Which of these exist depends on the build switches. modelInputGain applies the same low-end
 * test beforehand, to choose the level for the model.
 */
#include "analysis/BeatAnalysis.h"

#include "analysis/FullTrack.h"
#include "analysis/NoDrums.h"
#include "analysis/Numeric.h"
#include "analysis/RealFft.h"
#include "analysis/SoundStart.h"
#include "analysis/VocalReading.h"


#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>

namespace tk
{
namespace
{
    // One percent of the energy. modelInputGain and analyseBeats share it, so that the files given
    // a louder hearing are the ones sent to the vocal reading.
    constexpr double lowEndThreshold = 0.01;

    // Parses the leading number of text with a point as the decimal mark, whatever the locale.
    double parseNumber (std::string text)
    {
        // Names may carry a decimal comma: "127,5" becomes 127.5. Text that doesn't parse gives 0,
        // which the caller's range test rejects.
        std::replace (text.begin(), text.end(), ',', '.');
        double value = 0.0;
        const auto result = std::from_chars (text.data(), text.data() + text.size(), value);
        return result.ec == std::errc() ? value : 0.0;
    }

    // Later calls end up above earlier ones, so the line that must lead the notes has to be added
    // last.
    void putFirst (std::vector<std::string>& notes, std::string note)
    {
        notes.insert (notes.begin(), std::move (note));
    }
} // namespace

// Takes each frame's share by itself and returns the median over the louder frames, so a few
// booming moments or quiet gaps don't decide it. The 1 for short input sends such a file to the
// full-track reading.
double lowEndShare (const std::vector<float>& samples, double sampleRate)
{
    constexpr int order = 13;
    constexpr int size = 1 << order;
    constexpr int hop = size / 2;

    const auto n = (int64_t) samples.size();
    if (n < size || ! (sampleRate > 0.0))
        return 1.0;

    const int64_t count = (n - size) / hop + 1;
    // Long files are thinned to about 4000 frames: 10000 frames give a step of 3 and 3334
    // transforms.
    const int64_t step = count <= 4000 ? 1 : count / 4000 + 1;

    // Bin b lies at b * sampleRate / 8192, and the constants are 20, 120 and 16000 Hz times 8192,
    // so they depend on order. At 44.1 kHz the low band is bins 4 to 22 and the whole range ends
    // before bin 2973.
    const int lo = (int) std::ceil (163840.0 / sampleRate);
    const int mid = (int) std::ceil (983040.0 / sampleRate);
    const int hi = (int) std::min (std::ceil (131072000.0 / sampleRate), (double) (size / 2));

    std::vector<float> window (size);
    {
        const auto w = hannWindow (size);
        std::copy (w.begin(), w.end(), window.begin());
    }

    RealFft fft (order);
    std::vector<float> buffer (size), magnitude ((size_t) hi);
    std::vector<double> shares, totals;
    shares.reserve ((size_t) (count / step + 1));
    totals.reserve ((size_t) (count / step + 1));

    for (int64_t frame = 0; frame < count; frame += step)
    {
        const float* in = samples.data() + frame * hop;
        for (int i = 0; i < size; ++i)
            buffer[(size_t) i] = in[i] * window[(size_t) i];
        fft.magnitudes (buffer.data(), magnitude.data(), hi);

        // The tiny start value keeps the division below defined for a frame of zeros, whose share
        // is then 0.
        double total = 1e-12, low = 0.0;
        for (int b = std::max (lo, 0); b < hi; ++b)
        {
            const double power = (double) magnitude[(size_t) b] * (double) magnitude[(size_t) b];
            total += power;
            if (b < std::min (mid, hi))
                low += power;
        }
        shares.push_back (low / total);
        totals.push_back (total);
    }

    // Frames at or under the 30th percentile of energy have no vote. When the frames are all
    // equally loud none is above it, and the median falls back to every share.
    const double threshold = percentile (totals, 30.0);
    std::vector<double> loud;
    for (size_t i = 0; i < shares.size(); ++i)
        if (totals[i] > threshold)
            loud.push_back (shares[i]);
    return median (loud.empty() ? shares : loud);
}

float modelInputGain (const std::vector<float>& samples, double sampleRate)
{
    float peak = 0.0f;
    for (auto v : samples)
        peak = std::max (peak, std::abs (v));
    // The cheap peak test comes before the spectral one.
    if (! (peak > 0.0f) || peak >= 1.0f)
        return 1.0f;
    if (isBelowSoundFloor (samples, sampleRate) || ! (lowEndShare (samples, sampleRate) < lowEndThreshold))
        return 1.0f;
    // A peak of 0.25 gives 4; a peak of 0.005 would give 200 and is held at 100.
    return std::min (1.0f / peak, modelGainLimit);
}

double fileNameTempo (const std::string& name)
{
    using R = std::regex;
    // Tried in order, from a number marked bpm to one beside a key: "128bpm", "bpm 128", "8A -
    // 124", "Am - 124", "124 - 8A", "_F#m_128_". The two with note names stay case-sensitive, so
    // that small letters in a title don't pass for keys. Static, since compiling a regex is slow.
    static const R patterns[] = {
        R (R"((?:^|[^\d.])(\d{2,3}(?:[.,]\d{1,2})?)\s*_?bpm)", R::ECMAScript | R::icase),
        R (R"(bpm\s*_?(\d{2,3}(?:[.,]\d{1,2})?)(?![\d]))", R::ECMAScript | R::icase),
        R (R"((?:^|[^\d])\d{1,2}[AB]\s*-\s*(\d{2,3}(?:[.,]\d{1,2})?)(?![\d]))", R::ECMAScript | R::icase),
        R (R"((?:^|[\s(_-])[A-G][#b]?m?\s*-\s*(\d{2,3}(?:[.,]\d{1,2})?)(?![\d]))", R::ECMAScript),
        R (R"((?:^|[^\d.])(\d{2,3}(?:[.,]\d{1,2})?)\s*-\s*\d{1,2}[AB](?![\w]))", R::ECMAScript | R::icase),
        R (R"(_[A-G][#b]?m?_(\d{2,3})_)", R::ECMAScript),
    };

    for (const auto& pattern : patterns)
    {
        std::smatch match;
        if (! std::regex_search (name, match, pattern))
            continue;
        const double value = parseNumber (match[1].str());
        // Only the first match of a pattern is looked at; out of range, it passes the search on to
        // the next pattern. "Song 220bpm" ends at 0.
        if (value >= 60.0 && value <= 200.0)
            return value;
    }
    return 0.0;
}

Grid analyseBeats (const std::vector<float>& samples, double sampleRate,
                   const std::vector<float>& beatActivation,
                   const std::vector<float>& downbeatActivation,
                   const std::string& name)
{
    return analyseBeats (samples, sampleRate, beatActivation, downbeatActivation, beatActivation, downbeatActivation, name);
}

Grid analyseBeats (const std::vector<float>& samples, double sampleRate,
                   const std::vector<float>& beatActivation,
                   const std::vector<float>& downbeatActivation,
                   const std::vector<float>& vocalBeatActivation,
                   const std::vector<float>& vocalDownbeatActivation,
                   const std::string& name)
{
    // Dither, digital silence or an empty channel's hiss: nothing to read a beat or a word from.
    if (const double loudest = loudestLevelDb (samples, sampleRate); loudest < soundFloorDb)
    {
        Grid silent;
        silent.steady = false;
        silent.notes.push_back (std::isfinite (loudest)
                                    ? formatNote ("no sound: the loudest 50 ms stay at %.1f dBFS, below the noise floor (%.0f dBFS)",
                                                  loudest, soundFloorDb)
                                    : std::string ("no sound: digital silence"));
        return silent;
    }

    const double share = lowEndShare (samples, sampleRate);
    const char* label = "a full track";
    Grid grid;
    // Stays false in a build without the vocal reading, so a file without low end still gets a
    // grid below.
    bool routed = false;

    if (share < lowEndThreshold)
    {
#if TIKLO_HAS_VOCAL_READING
        label = "no low end: a vocal";
        routed = true;
        grid = readVocal (samples, sampleRate, vocalBeatActivation, vocalDownbeatActivation, fileNameTempo (name));
        const bool keep = grid.steady && ! grid.looseTiming && grid.beats.size() >= 2;
 #if TIKLO_HAS_NO_DRUMS_FOLLOWER
        if (! keep)
        {
            auto follower = followNoDrums (beatActivation, downbeatActivation);
            // The follower replaces the vocal grid only when it is steady; otherwise the vocal
            // grid stands, even a loose one.
            if (follower.steady)
            {
                // keep was false, so a grid with two beats or more that is steady must have loose
                // timing.
                const char* what = grid.beats.size() < 2 ? "nothing" : grid.steady ? "loose timing" : "a speech";
                // Written before the move, while grid still holds the vocal reading's tempo.
                putFirst (follower.notes, formatNote ("the vocal reading: %s (%.2f BPM)", what, grid.tempo));
                grid = std::move (follower);
                label = "no low end and no drums: a song played without a click";
            }
        }
 #else
        juce::ignoreUnused (keep);
 #endif
#endif
    }

    if (! routed)
    {
        grid = analyseFullTrack (samples, sampleRate, beatActivation, downbeatActivation);
        if (share < lowEndThreshold)
            putFirst (grid.notes, "no low end, but the vocal reading is not in this build: read as a full track");
#if TIKLO_HAS_VOCAL_READING
        // A voice with some low end (a man speaking, a room under it) has no beat for the
        // full-track reading to find: it is read as a vocal or a speech before it is refused.
        else if (grid.beats.size() < 2)
        {
            auto vocal = readVocal (samples, sampleRate, vocalBeatActivation, vocalDownbeatActivation, fileNameTempo (name));
            // Two beats are enough here, steady or not, because the full-track reading has found
            // fewer.
            if (vocal.beats.size() >= 2)
            {
                putFirst (vocal.notes, formatNote ("the full-track reading: %d beats", (int) grid.beats.size()));
                grid = std::move (vocal);
                label = "a full track without a beat: read as a vocal";
            }
        }
#endif
    }

    // Added last so that the classification leads the notes. A share of 0.0042 reads as 0.42%.
    putFirst (grid.notes, formatNote ("%s (%.2f%% of the energy below 120 Hz)", label, share * 100.0));
    juce::ignoreUnused (name, vocalBeatActivation, vocalDownbeatActivation);
    return grid;
}

} // namespace tk
