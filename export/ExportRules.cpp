/*
 * Derives the meter, tempo and bar numbers an export needs from an analysed track's beat grid, and
 * turns them into texts and a file name. The Analysis methods read the grid without changing it.
 * The bar functions rely on meterFor() to settle which meter counts, and fileName() builds on
 * formatBpm(). A missing grid gives no intro bars and an empty list of odd bars.
 */
#include "export/ExportRules.h"

#include "core/Replacing.h"
#include "core/Translation.h"

#include <charconv>
#include <cmath>

namespace tk
{

int Analysis::meterFor (int meter) const noexcept
{
    // Anything but 3 or 4, 0 included, falls back to the grid's own meter.
    return (meter == 3 || meter == 4) ? meter : grid.beatsPerBar;
}

int Analysis::introBars (int meter) const noexcept
{
    if (! hasGrid())
        return 0;

    // The file's start lies at a negative beat when an intro precedes the first 1; up to 0.05 beat
    // of intro is ignored.
    const double x = grid.timeToBeat (0.0);
    if (-x <= 0.05)
        return 0;

    // The fallback to 4 prevents a division by zero. In 4/4 an intro of 8.5 beats gives 3 bars;
    // the 1.0e-9 keeps rounding noise on exactly 8 beats from giving 3 instead of 2.
    const int m = meterFor (meter) > 0 ? meterFor (meter) : 4;
    return (int) std::ceil (-x / m - 1.0e-9);
}

double Analysis::lowestExportTempo() const noexcept   { return grid.tempo / 2.0; }
double Analysis::highestExportTempo() const noexcept  { return grid.tempo * 2.0; }

double Analysis::tempoToHundredths() const noexcept
{
    return std::max (0.01, std::round (grid.tempo * 100.0) / 100.0);
}

double Analysis::tempoWhole() const noexcept
{
    return std::max (1.0, std::round (grid.tempo));
}

bool Analysis::isFarFromTempo (double bpm) const noexcept
{
    // At a grid tempo of 120, 150 is far (0.25 off) and 130 is not (about 0.08).
    return grid.tempo > 0.0 && std::abs (bpm / grid.tempo - 1.0) > 0.2;
}

//==============================================================================
juce::String formatBpm (double bpm)
{
    // Rounding comes before the whole-number test, so 119.999 gives "120" and not "120.00".
    const double hundredths = std::round (bpm * 100.0) / 100.0;
    const bool isWhole = std::abs (hundredths - std::round (hundredths)) <= 1.0e-9;

    char text[64];
    const auto written = isWhole ? std::to_chars (std::begin (text), std::end (text), std::round (hundredths),
                                                  std::chars_format::fixed, 0)
                                 : std::to_chars (std::begin (text), std::end (text), hundredths,
                                                  std::chars_format::fixed, 2);
    if (written.ec != std::errc())
        return {};
    return juce::String (text, (size_t) (written.ptr - text));
}

std::vector<OddBarEntry> listOddBars (const Analysis& analysis, int meter, int barOffset)
{
    std::vector<OddBarEntry> list;
    if (! analysis.hasGrid())
        return list;

    const auto& grid = analysis.grid;
    if (analysis.meterFor (meter) != grid.beatsPerBar)
        return list;

    // startBeat counts from the grid's first beat, so firstOne is taken off before the bar is
    // looked up; the + 1 makes the bar at the first 1 number 1.
    for (const auto& odd : grid.oddBars())
        list.push_back ({ grid.barAndBeat ((int64_t) odd.startBeat - grid.firstOne).bar + 1 + std::max (barOffset, 0),
                          odd.beats });
    return list;
}

juce::String oddBarsText (const std::vector<OddBarEntry>& bars, size_t maximumCount, int language)
{
    const juce::String separator = (language == 2 || language == 3) ? juce::String (juce::CharPointer_UTF8 ("\xe3\x80\x81"))
                                                                     : juce::String (", ");
    juce::StringArray parts;
    for (size_t i = 0; i < bars.size() && i < maximumCount; ++i)
        parts.add (translate ("bar %1 in %2", juce::String (bars[i].bar), juce::String (bars[i].beats) + "/4"));

    auto text = parts.joinIntoString (separator);
    if (bars.size() > maximumCount)
        text << separator << juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    return text;
}

juce::String oddBarsText (const std::vector<OddBarEntry>& bars, size_t maximumCount)
{
    return oddBarsText (bars, maximumCount, getLanguage());
}

namespace audioexport
{
    juce::String fileName (const juce::File& source, double bpm, bool isAiff)
    {
        // A long source name is cut so that the whole name, a bracketed number added, still fits.
        const auto after = " (Tiklo " + formatBpm (bpm) + " BPM)" + (isAiff ? ".aif" : ".wav");
        return fitName (source.getFileNameWithoutExtension(), after, longestMadeName) + after;
    }
}

} // namespace tk
