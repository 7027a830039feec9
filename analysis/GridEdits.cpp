/*
 * Changes a finished grid by hand: moves the 1, switches between three and four, sets extra 1s and
 * drags beat markers. The first marker move keeps a copy of the analysed beats, spots and tempo; a
 * filled analysedBeats therefore means that the grid is edited, and limits, resets and spots are
 * worked out from that copy. After marker moves settleEdits must run to bring tempo and spots up
 * to date, which resetMarker does itself. Two functions at the end find the attack nearest to a
 * time, reading only a short piece of audio.
 */
#include "analysis/GridEdits.h"

#include "analysis/AnalyseFile.h"
#include "analysis/Attacks.h"
#include "analysis/Numeric.h"
#include "analysis/Tempo.h"
#include "core/Analysis.h"

#include <algorithm>
#include <cmath>

namespace tk
{

//==============================================================================
void Grid::moveTheOne (int32_t n)
{
    // Grids of type 2 and grids with fewer than two beats are left alone, here as in switchMeter
    // and setOne.
    if (type == 2 || numBeats() < 2)
        return;
    oneVote = 1.0;
    // The shift wraps within one bar, and the second limit is for grids shorter than a bar: two
    // beats in four, moved by 3 from index 0, end on index 1.
    firstOne = std::min (wrapIndex (firstOne + n, meter()), numBeats() - 1);
    tidySetOnes();
}

// Swaps the present 1 and its vote with those remembered for the other meter, so a second call
// normally brings the first state back. Set 1s that tidySetOnes drops on the way do not return.
void Grid::switchMeter (const std::vector<float>& downbeatActivation)
{
    const int n = numBeats();
    if (type == 2 || n < 2)
        return;

    const int a = firstOne, b = otherFirstOne;
    const int c = beatsPerBar == 3 ? 4 : 3;
    // The remembered 1 is used only if it fits both the new bar and the grid; otherwise the
    // present 1 is wrapped, so index 3 becomes 0 in a bar of three.
    const int d = (b >= 0 && b < c && b < n) ? b : std::min (n - 1, wrapIndex (a, c));
    const double v = oneVote, g = oneMargin;

    // A negative otherOneVote means that no vote is stored, and a stored one counts only for the 1
    // it was made for.
    if (otherOneVote >= 0.0 && b == d)
    {
        oneVote = otherOneVote;
        oneMargin = otherOneMargin;
    }
    else if (! downbeatActivation.empty())
    {
        // The model votes on a copy, so its choice of 1 cannot replace d here. Its vote is taken
        // over only when it picks the same 1.
        auto trial = *this;
        trial.beatsPerBar = c;
        trial.chooseOne (downbeatActivation);
        const bool agrees = trial.firstOne == d;
        oneVote = agrees ? trial.oneVote : 1.0;
        oneMargin = agrees ? trial.oneMargin : 9.9;
    }

    beatsPerBar = c;
    firstOne = d;
    otherFirstOne = a;
    otherOneVote = v;
    otherOneMargin = g;
    tidySetOnes();
}

// Returns 0 when nothing changed, 1 when the first 1 moved forward to i, and 2 when i became an
// extra 1 after it. A 1 before firstOne cannot be an extra one, because tidySetOnes keeps only
// those that follow it.
int32_t Grid::setOne (int32_t i)
{
    if (type == 2 || numBeats() < 2 || i < 0 || i >= numBeats() || i == firstOne || isSetOne (i))
        return 0;

    if (i < firstOne)
    {
        firstOne = i;
        oneVote = 1.0;
        tidySetOnes();
        return 1;
    }
    // upper_bound needs setOnes in ascending order, which tidySetOnes maintains.
    setOnes.insert (std::upper_bound (setOnes.begin(), setOnes.end(), i), i);
    tidySetOnes();
    return 2;
}

bool Grid::removeSetOne (int32_t i)
{
    // A negative index clears all set 1s. The result tells whether anything was removed.
    if (i < 0)
    {
        const bool had = ! setOnes.empty();
        setOnes.clear();
        return had;
    }
    const auto it = std::find (setOnes.begin(), setOnes.end(), i);
    if (it == setOnes.end())
        return false;
    setOnes.erase (it);
    return true;
}

// Restores the rule for setOnes: ascending, no duplicates, each after firstOne and inside the
// grid. With firstOne 2 and 10 beats, 12, 5, 2, 5 becomes just 5. Sorting comes first because
// unique only joins equal neighbours.
void Grid::tidySetOnes()
{
    std::sort (setOnes.begin(), setOnes.end());
    setOnes.erase (std::unique (setOnes.begin(), setOnes.end()), setOnes.end());
    const int n = numBeats();
    std::erase_if (setOnes, [this, n] (int32_t e) { return ! (firstOne < e && e < n); });
}

std::pair<double, double> Grid::markerRange (int32_t i, double lengthSeconds) const
{
    const int n = numBeats();
    if (i < 0 || i >= n || n < 2)
        return { 0.0, 0.0 };

    const auto& b = beats;
    // Interval lengths come from the analysed beats, so repeated drags do not shrink the limits,
    // while the neighbours' positions are the current ones.
    const auto& r = (int) analysedBeats.size() == n ? analysedBeats : beats;
    const auto k = (size_t) i;
    const double before = i == 0 ? r[1] - r[0] : r[k] - r[k - 1];
    const double after = i == n - 1 ? before : r[k + 1] - r[k];

    // A marker stays a quarter interval clear of its neighbours: between beats at 1.0 and 2.0 s,
    // with analysed intervals of 0.5 s, it may go from 1.125 to 1.875 s.
    double lowest = i == 0 ? r[0] - after / 2.0 : b[k - 1] + before / 4.0;
    double highest = i == n - 1 ? r[k] + before / 2.0 : b[k + 1] - after / 4.0;

    // The first and last beats may reach half an interval outward, but never out of the file.
    lowest = std::max (lowest, 0.0);
    if (std::isfinite (lengthSeconds))
        highest = std::min (highest, std::max (lengthSeconds, 0.0));

    // When no room is left the range closes on the beat's present place. That also keeps the
    // bounds in order for the clamp in moveMarker.
    if (lowest > highest)
        return { b[k], b[k] };
    return { lowest, highest };
}

void Grid::moveMarker (int32_t i, double t, double lengthSeconds)
{
    if (i < 0 || i >= numBeats() || ! std::isfinite (t))
        return;
    // Copied before the first change only; later moves must not overwrite the analysed state.
    // Spots and tempo stay as they are until settleEdits runs.
    if (analysedBeats.empty())
    {
        analysedBeats = beats;
        analysedSpots = spots;
        analysedTempo = tempo;
    }
    const auto [lowest, highest] = markerRange (i, lengthSeconds);
    beats[(size_t) i] = std::clamp (t, lowest, highest);
}

void Grid::resetMarker (int32_t i)
{
    const int n = numBeats();
    if ((int) analysedBeats.size() != n)
        return;

    auto& b = beats;
    const auto& a = analysedBeats;
    if (i < 0)
    {
        // A negative index puts all markers back.
        b = a;
    }
    else if (i < n)
    {
        // A neighbour squeezed against the beat as it was goes back with it.
        const auto crowded = [&] (int k) { return (a[(size_t) k + 1] - a[(size_t) k]) / 4.0 - 1.0e-9 > b[(size_t) k + 1] - b[(size_t) k]; };
        b[(size_t) i] = a[(size_t) i];
        // Each step tests the gap left by the step before and stops at the first one wide enough.
        // With analysed beats at 1.0, 1.5, 2.0 and 2.5 s and the third dragged to 1.55, resetting
        // the second to 1.5 leaves 0.05 s, under the 0.125 s needed, so the third returns to 2.0
        // and the fourth is not touched.
        for (int j = i; j + 1 < n && crowded (j); ++j)
            b[(size_t) j + 1] = a[(size_t) j + 1];
        for (int k = i - 1; k >= 0 && crowded (k); --k)
            b[(size_t) k] = a[(size_t) k];
    }
    settleEdits();
}

void Grid::settleEdits()
{
    if (analysedBeats.empty())
        return;

    // With no marker moved any more, the analysed state returns whole and the copy is emptied,
    // which marks the grid as unedited again.
    if (countMoved() == 0)
    {
        beats = analysedBeats;
        spots = analysedSpots;
        tempo = analysedTempo;
        analysedBeats.clear();
        analysedSpots.clear();
        analysedTempo = 0.0;
        return;
    }

    tempo = bpmFromBeat (beats, tempoFromBeat);
    // Rebuilt from the analysed spots each time, so a spot comes back once its beat does. It is
    // left out when a moved beat's old or new place lies inside it: for 10.0 to 12.0 s, a beat
    // moved from 11.9 to 12.1 s is enough.
    spots.clear();
    for (const auto& spot : analysedSpots)
    {
        bool touched = false;
        for (int i = 0; i < numBeats() && ! touched; ++i)
        {
            if (! isMoved (i))
                continue;
            const auto inside = [&spot] (double t) { return spot.start <= t && t <= spot.end; };
            touched = inside (analysedBeats[(size_t) i]) || inside (beats[(size_t) i]);
        }
        if (! touched)
            spots.push_back (spot);
    }
}

//==============================================================================
double snapToNearestHit (const juce::String& path, double t, bool& found, bool* readable)
{
    return snapToNearestHit (openDecodedAudio (path).audio, t, found, readable);
}

double snapToNearestHit (const std::shared_ptr<const DecodedAudio>& decoded, double t, bool& found, bool* readable)
{
    // Both outputs are set before the first return, so callers may pass them uninitialised.
    found = false;
    if (readable != nullptr)
        *readable = false;

    const auto reader = decoded != nullptr ? decoded->createReader() : nullptr;
    const bool canRead = reader != nullptr && reader->sampleRate > 0.0 && reader->numChannels > 0;
    if (readable != nullptr)
        *readable = canRead;
    if (! canRead || ! std::isfinite (t))
        return t;

    const double sr = reader->sampleRate;
    const auto channels = (int) reader->numChannels;
    const auto start = std::max<int64_t> (0, (int64_t) std::floor ((t - 0.1) * sr));
    // The window runs 0.1 s to either side of t, cut at the file's ends; at 44100 Hz that is 8820
    // samples. Past the end the count turns negative, and the minimum length below (2347 samples
    // at that rate) rejects it before it sizes a buffer.
    const auto count = std::min<int64_t> (reader->lengthInSamples - start, (int64_t) std::ceil (0.2 * sr));
    // A header may claim any rate or channel count: stay within what the analysis accepts.
    if (sr > 768000.0 || channels > 64 || 2.0 * (0.015 * sr + 512.0) > (double) count)
        return t;

    juce::AudioBuffer<float> block (channels, (int) count);
    block.clear();
    if (! reader->read (&block, 0, (int) count, start, true, true))
        return t;

    // The same mono mix as the analysis: bad values silenced, wild ones clamped, channels averaged.
    std::vector<float> mono ((size_t) count, 0.0f);
    const float gain = 1.0f / (float) channels;
    for (int c = 0; c < channels; ++c)
    {
        const float* in = block.getReadPointer (c);
        for (size_t i = 0; i < mono.size(); ++i)
        {
            const float v = std::isfinite (in[i]) ? in[i] : 0.0f;
            mono[i] += std::clamp (v, -8.0f, 8.0f) * gain;
        }
    }

    // The search works in the block's own time. The offset is taken from start, not from t - 0.1,
    // because start stops at 0: for t = 0.05 s the offset is 0.
    const double offset = (double) start / sr;
    bool hit = false;
    const double s = snapToAttack (mono, sr, t - offset, &hit);
    found = hit;
    return hit ? s + offset : t;
}

} // namespace tk
