/*
 * Builds the description of a Live clip from an analysed track and answers questions about its
 * beats and bars. buildClip has chooseWarpMarkers pick the grid beats to keep and stores them as
 * pairs of seconds and beats, counted from the grid's firstOne, so earlier beats are negative. The
 * ClipSpec methods work on those pairs and on the odd bars, which share the same beat 0.
 * markerDeviation measures how far the beats without a marker stray from the lines between the
 * markers.
 */
#include "export/ClipSpec.h"

#include <algorithm>
#include <cmath>

namespace tk
{

namespace
{
    // Taken off before rounding up, so that noise doesn't cost a whole bar: 8.0000000001 beats in
    // 4/4 stay 2 bars instead of becoming 3.
    constexpr double beatTolerance = 1.0e-9;

    int32_t meterOrFour (int32_t m) noexcept { return m > 0 ? m : 4; }

    /** The source's name without its extension. Paths are full paths; anything else is read as a
        plain name, so a stray relative text never turns into a path under the working folder. */
    juce::String nameWithoutExtension (const juce::String& path)
    {
        if (juce::File::isAbsolutePath (path))
            return juce::File (path).getFileNameWithoutExtension();

        // A text without a slash is kept whole, and only the last extension goes: "a/b.c.wav"
        // gives "b.c".
        const auto fileName = path.fromLastOccurrenceOf ("/", false, false);
        return fileName.contains (".") ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
    }
}

//==============================================================================
MarkerSpacing markerSpacingFromText (const juce::String& text)
{
    if (text == "bar")
        return MarkerSpacing::everyBar;
    if (text == "8bars")
        return MarkerSpacing::every8Bars;
    return MarkerSpacing::everyBeat;
}

juce::String markerSpacingToText (MarkerSpacing spacing)
{
    switch (spacing)
    {
        case MarkerSpacing::everyBar:   return "bar";
        case MarkerSpacing::every8Bars: return "8bars";
        case MarkerSpacing::everyBeat:  break;
    }
    return "beat";
}

MarkerSpacing markerSpacingFromInt (int32_t value) noexcept
{
    if (value == (int32_t) MarkerSpacing::everyBar)
        return MarkerSpacing::everyBar;
    if (value == (int32_t) MarkerSpacing::every8Bars)
        return MarkerSpacing::every8Bars;
    return MarkerSpacing::everyBeat;
}

//==============================================================================
int32_t ClipSpec::meter() const noexcept { return beatsPerBar == 3 ? 3 : 4; }

double ClipSpec::lengthSeconds() const noexcept
{
    return sampleRate > 0.0 ? (double) lengthInSamples / sampleRate : 0.0;
}

// Straight lines between neighbouring markers, carried on at the tempo of the first or last pair
// outside them. The marker times must ascend for the search below.
double ClipSpec::beatAtTime (double t) const noexcept
{
    const auto n = std::min (markerTimes.size(), markerBeats.size());
    if (n == 0)
        return 0.0;
    if (n == 1)
        return markerBeats[0];

    const auto& tm = markerTimes;
    const auto& b = markerBeats;

    // Two markers at the same time have no tempo between them: hold the beat instead of dividing by 0.
    const auto along = [] (double b0, double b1, double t0, double t1, double dt)
    {
        return t1 != t0 ? (b1 - b0) * dt / (t1 - t0) : 0.0;
    };

    // With beat 0 at 1.0 s and beat 1 at 1.5 s, a time of 0.5 s gives beat -1.
    if (t <= tm[0])
        return b[0] - along (b[0], b[1], tm[0], tm[1], tm[0] - t);
    if (t >= tm[n - 1])
        return b[n - 1] + along (b[n - 2], b[n - 1], tm[n - 2], tm[n - 1], t - tm[n - 1]);

    // k is the first marker later than t. The two returns above keep it between 1 and n - 1, so
    // both k - 1 and k exist.
    const auto k = (size_t) (std::upper_bound (tm.begin(), tm.begin() + (std::ptrdiff_t) n, t) - tm.begin());
    return b[k - 1] + along (b[k - 1], b[k], tm[k - 1], tm[k], t - tm[k - 1]);
}

int32_t ClipSpec::leadInBars (int32_t m) const noexcept
{
    m = meterOrFour (m);
    double s = 0.0;

    if (markerTimes.size() >= 2 && markerBeats.size() >= 2)
    {
        // s is the beat at time 0, drawn back from the first two markers. Beats -4 at 0.6 s and -3
        // at 1.1 s give -5.2, so 5.2 beats lie before the 1, which takes 2 bars of 4.
        const auto dt = markerTimes[1] - markerTimes[0];
        s = markerBeats[0] - (dt != 0.0 ? (markerBeats[1] - markerBeats[0]) * markerTimes[0] / dt : 0.0);
    }
    else if (! markerBeats.empty())
    {
        s = markerBeats[0];
    }

    auto lead = std::max (-s, 0.0);
    // A sliver under a twentieth of a beat would otherwise add a whole bar of lead-in.
    if (startOnTheOne && warped && lead < 0.05)
        lead = 0.0;

    return (int32_t) std::ceil (lead / m - beatTolerance);
}

bool ClipSpec::oddBarsGetOwnMeter (int32_t m) const noexcept
{
    // m is compared as it is, so a meter of 0 has to go through meterOrFour first, as the callers
    // below do.
    return warped && loopBeats <= 0.0 && ! oddBars.empty() && m == meter();
}

double ClipSpec::roundUpToBar (double x, int32_t m) const noexcept
{
    m = meterOrFour (m);

    if (oddBarsGetOwnMeter (m))
    {
        double end = 0.0;
        // Needs the odd bars in ascending order. With m 4 and an odd bar of 2 beats at beat 8, x =
        // 7 gives 8, x = 9 gives the odd bar's end 10, and x = 11 counts on from there to 14.
        for (const auto& bar : oddBars)
        {
            if (! (x > bar.startBeat + beatTolerance))
                break;

            end = bar.startBeat + bar.beats;
            if (x <= end + beatTolerance)
                return end;
        }
        return end + m * std::ceil (std::max (x - end, 0.0) / m - beatTolerance);
    }

    return m * std::ceil (std::max (x, 0.0) / m - beatTolerance);
}

double ClipSpec::eightBarBeats (int32_t m) const noexcept
{
    m = meterOrFour (m);

    if (! oddBarsGetOwnMeter (m))
        return 8.0 * m;

    // bars is the number of bars passed up to beat pos. With m 4 and an odd bar of 2 beats at beat
    // 8, two bars come before it, so bars becomes 3 and pos 10; five more bars end at 30 instead
    // of 32.
    double bars = 0.0, pos = 0.0;
    for (const auto& bar : oddBars)
    {
        const auto d = bars + std::round ((bar.startBeat - pos) / m);
        if (d >= 8.0)
            return pos + (8.0 - bars) * m;

        bars = d + 1.0;
        pos = bar.startBeat + bar.beats;
        if (bars >= 8.0)
            return pos;
    }
    return pos + (8.0 - bars) * m;
}

bool ClipSpec::isUsable() const
{
    if (markerTimes.size() < 2 || markerTimes.size() != markerBeats.size() || lengthInSamples <= 0)
        return false;

    return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

//==============================================================================
double fileLengthSeconds (const Analysis& analysis) noexcept
{
    return analysis.sampleRate > 0.0 ? (double) analysis.lengthInSamples / analysis.sampleRate : 0.0;
}

std::vector<int32_t> chooseWarpMarkers (const Grid& grid, MarkerSpacing spacing, double lengthSeconds)
{
    const auto& t = grid.beats;
    const auto n = (int32_t) t.size();
    std::vector<int32_t> result;

    if (spacing == MarkerSpacing::everyBeat || n <= 2)
    {
        result.resize ((size_t) std::max (n, 0));
        for (int32_t i = 0; i < n; ++i)
            result[(size_t) i] = i;
        return result;
    }

    const auto m = grid.beatsPerBar >= 1 ? grid.beatsPerBar : 4;
    const auto step = spacing == MarkerSpacing::everyBar ? m : 8 * m;
    const auto f = grid.firstOne;
    // Flags instead of a list: a beat chosen by several rules appears once, and the result comes
    // out in ascending order.
    std::vector<bool> marked ((size_t) n, false);

    marked[0] = true;
    marked[(size_t) n - 1] = true;

    for (int32_t j = 0; j < n; ++j)
        if (((j - f) % step + step) % step == 0)
            marked[(size_t) j] = true;

    // The grid can reach past both ends of the audio, so the first and last beats inside it also
    // get a marker.
    for (int32_t j = 0; j < n; ++j)
        if (t[(size_t) j] >= 0.0)
        {
            marked[(size_t) j] = true;
            break;
        }

    for (int32_t j = n - 1; j >= 0; --j)
        if (t[(size_t) j] <= lengthSeconds)
        {
            marked[(size_t) j] = true;
            break;
        }

    // Keeps the beats where the interval changes by more than a microsecond. With beats at 0, 0.5,
    // 1.0 and 1.6 s, the one at 1.0 s is marked.
    if (grid.machineTimed || grid.type == 1)
        for (int32_t i = 1; i <= n - 2; ++i)
        {
            const auto before = t[(size_t) i] - t[(size_t) i - 1];
            const auto after = t[(size_t) i + 1] - t[(size_t) i];
            if (std::abs (after - before) > 1.0e-6)
                marked[(size_t) i] = true;
        }

    for (int32_t i = 0; i < n; ++i)
        if (grid.isMoved (i) || grid.isSetOne (i))
            marked[(size_t) i] = true;

    for (int32_t i = 0; i < n; ++i)
        if (marked[(size_t) i])
            result.push_back (i);

    return result;
}

double markerDeviation (const Grid& grid, const std::vector<int32_t>& markers, double lengthSeconds)
{
    const auto& t = grid.beats;
    const auto n = (int32_t) t.size();
    std::vector<double> distances;

    for (size_t k = 1; k < markers.size(); ++k)
    {
        const auto a = markers[k - 1], b = markers[k];
        if (a < 0 || b >= n || b <= a)
            continue;

        const auto ta = t[(size_t) a], tb = t[(size_t) b];
        for (auto j = a + 1; j < b; ++j)
        {
            const auto tj = t[(size_t) j];
            if (tj < 0.0 || tj > lengthSeconds)
                continue;

            // Where the beat would fall on the line between its markers. With markers at 0 s and 2
            // s four beats apart, beat 1 belongs at 0.5 s; found at 0.52 s it is 0.02 s off.
            const auto onLine = ta + (tb - ta) * (double) (j - a) / (double) (b - a);
            distances.push_back (std::abs (onLine - tj));
        }
    }

    if (distances.empty())
        return 0.0;

    const auto count = distances.size();
    // Takes the value about 95 % of the way up, so a few stray beats among many don't decide: of
    // 100 distances the 96th smallest. nth_element puts it in place without a full sort.
    const auto index = std::min ((size_t) std::floor (0.95 * (double) count), count - 1);
    std::nth_element (distances.begin(), distances.begin() + (std::ptrdiff_t) index, distances.end());
    return distances[index];
}

ClipSpec buildClip (const Analysis& analysis, const juce::String& audioPath, int32_t warpMode,
                    MarkerSpacing spacing, double speechTempo)
{
    ClipSpec clip;
    clip.path = audioPath;
    clip.name = nameWithoutExtension (analysis.path);
    clip.lengthInSamples = analysis.lengthInSamples;
    clip.sampleRate = analysis.sampleRate;
    clip.warpMode = warpMode;
    clip.colour = 26;

    const auto& grid = analysis.grid;
    const auto length = fileLengthSeconds (analysis);

    if (grid.type == 2)
    {
        // A speech gets just two markers, the file's start and end, with beat 0 on its first
        // sound. At 120 BPM, a first sound at 2 s and a length of 10 s give beats -4 and 16.
        const auto s = grid.firstSound;
        clip.warped = false;
        clip.markerTimes = { 0.0, length };
        clip.markerBeats = { -s * speechTempo / 60.0, (length - s) * speechTempo / 60.0 };
        return clip;
    }

    clip.beatsPerBar = grid.beatsPerBar == 3 ? 3 : 4;
    const auto f = grid.firstOne;

    for (const auto i : chooseWarpMarkers (grid, spacing, length))
    {
        clip.markerTimes.push_back (grid.beats[(size_t) i]);
        clip.markerBeats.push_back ((double) (i - f));
    }

    // Shifted by firstOne like the markers; otherwise roundUpToBar and eightBarBeats would look
    // for the odd bars at the wrong beats.
    for (const auto& bar : grid.oddBars())
        clip.oddBars.push_back ({ (double) (bar.startBeat - f), bar.beats });

    return clip;
}

} // namespace tk
