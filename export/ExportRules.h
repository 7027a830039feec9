#pragma once

#include "core/Analysis.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tk
{

/** A bar of odd length as the user sees it: its number counted from 1 at the first 1 (shifted by
    any intro bars an export keeps) and its number of beats. */
struct OddBarEntry
{
    int64_t bar = 0;
    int32_t beats = 0;

    bool operator== (const OddBarEntry&) const = default;
};

/** A tempo rounded to hundredths: "120" when that is whole, else with two decimals ("120.50").
    Locale-independent. */
[[nodiscard]] juce::String formatBpm (double bpm);

/** The odd bars of the grid in the given meter (0 = the grid's own), numbered from 1 at the first
    1 plus max (barOffset, 0). Empty without a grid or when the meter is not the grid's. */
[[nodiscard]] std::vector<OddBarEntry> listOddBars (const Analysis& analysis, int meter, int barOffset);

/** The first maximumCount entries as "bar 7 in 3/4" texts in the current language, joined by ", "
    (by "、" in Chinese and Japanese), followed by the separator and "…" when entries were left out. */
[[nodiscard]] juce::String oddBarsText (const std::vector<OddBarEntry>& bars,
                                        size_t maximumCount = std::numeric_limits<size_t>::max());

/** The same for a given language (0 English, 1 Spanish, 2 Chinese, 3 Japanese); only the
    separator depends on it, the pattern comes from the translation lookup. */
[[nodiscard]] juce::String oddBarsText (const std::vector<OddBarEntry>& bars, size_t maximumCount, int language);

namespace audioexport
{
    /** The exported file's name: the source's name without its extension, " (Tiklo 128 BPM)",
        then ".aif" or ".wav". The caller places it in the export folder. */
    [[nodiscard]] juce::String fileName (const juce::File& source, double bpm, bool isAiff);
}

} // namespace tk
