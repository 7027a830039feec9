/*
 * Builds the export texts, reads and judges the tempo the user typed, and works out how tall the
 * odd-bars note must be. A typed tempo goes through parseTempoText, whose 0 for unreadable input
 * is refused by isExportTempoInRange, so tempoHint then shows the allowed range. Odd bars are
 * first moved by shiftOddBars to make up for a kept intro, then turned into a sentence, and
 * oddBarsNoteHeight lays out those same sentences to measure them. Nothing is kept between calls.
 */
#include "ui/ExportTexts.h"

#include "core/Translation.h"
#include "ui/Fonts.h"

#include <charconv>
#include <cmath>

namespace tk
{

namespace
{
    // Spelled as UTF-8 bytes so the result doesn't depend on the encoding the compiler assumes for
    // this source.
    const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    const juce::String ideographicStop = juce::String::fromUTF8 ("\xe3\x80\x82");

    bool isThreeFour (int meter) noexcept { return meter == 3; }
}

//==============================================================================
juce::String introText (int introBars)
{
    // One bar needs its own sentence for the singular, and its landing bar is always 2.
    if (introBars == 1)
        return translate ("Everything before the 1 comes along, at the same tempo. The file then starts a bar earlier, "
                          "so the 1 lands on bar 2.");

    // With 4 intro bars the 1 lands on bar 5. The sum is done in 64 bits so the largest int can't
    // overflow.
    return translate ("Everything before the 1 comes along, at the same tempo. The file then starts %1 bars earlier, "
                      "so the 1 lands on bar %2.",
                      juce::String (introBars), juce::String ((juce::int64) introBars + 1));
}

juce::String dawText (int introBars, int meter)
{
    // Zero and negative counts both mean no intro, so the 1 is the first thing in the file.
    if (introBars <= 0)
        return isThreeFour (meter)
                   ? translate ("For Logic, Cubase and every other DAW: the file starts right on the 1, with every beat on "
                                "the grid at your tempo. Set your DAW to the same tempo in 3/4 and put the file on bar 1.")
                   : translate ("For Logic, Cubase and every other DAW: the file starts right on the 1, with every beat on "
                                "the grid at your tempo. Set your DAW to the same tempo and put the file on bar 1.");

    const juce::String landing ((juce::int64) introBars + 1);
    return isThreeFour (meter)
               ? translate ("For Logic, Cubase and every other DAW: every beat on the grid at your tempo, the intro too. "
                            "Set your DAW to the same tempo in 3/4 and put the file on bar 1: the 1 lands on bar %1.",
                            landing)
               : translate ("For Logic, Cubase and every other DAW: every beat on the grid at your tempo, the intro too. "
                            "Set your DAW to the same tempo and put the file on bar 1: the 1 lands on bar %1.",
                            landing);
}

juce::String dawHint (const juce::String& tempoText, int introBars, int meter)
{
    const juce::String landing ((juce::int64) introBars + 1);

    if (introBars <= 0)
        return isThreeFour (meter) ? translate ("Exported. Set your DAW to %1 BPM in 3/4 and put it on bar 1.", tempoText)
                                   : translate ("Exported. Set your DAW to %1 BPM and put it on bar 1.", tempoText);

    return isThreeFour (meter)
               ? translate ("Exported with its intro. Set your DAW to %1 BPM in 3/4 and put it on bar 1: the 1 lands on bar %2.",
                            tempoText, landing)
               : translate ("Exported with its intro. Set your DAW to %1 BPM and put it on bar 1: the 1 lands on bar %2.",
                            tempoText, landing);
}

juce::String oddBarsAdvice (const std::vector<OddBarEntry>& oddBars)
{
    if (oddBars.empty())
        return {};

    return translate ("Odd bars for your DAW: %1. Give them that meter there and every 1 lands on a bar line.",
                      oddBarsText (oddBars));
}

// With odd bars, introBars plays no part and the bar numbers are listed as given: run the list
// through shiftOddBars() first if they must count a kept intro.
juce::String exportDoneMessage (const juce::String& tempoText, int introBars, int meter,
                                const std::vector<OddBarEntry>& oddBars, size_t mostToList)
{
    if (oddBars.empty())
        return dawHint (tempoText, introBars, meter);

    const auto listed = oddBarsText (oddBars, mostToList);
    // A shortened list ends in an ellipsis and the sentence adds its own full stop, which is taken
    // off again here.
    return dropStopAfterEllipsis (isThreeFour (meter) ? translate ("Exported at %1 BPM in 3/4. Odd bars: %2.", tempoText, listed)
                                                      : translate ("Exported at %1 BPM. Odd bars: %2.", tempoText, listed));
}

juce::String dropStopAfterEllipsis (const juce::String& text)
{
    // Chinese and Japanese end their sentences with the ideographic full stop.
    for (const auto& stop : { juce::String ("."), ideographicStop })
        if (text.endsWith (ellipsis + stop))
            return text.dropLastCharacters (stop.length());

    return text;
}

// Takes the list by value, so the caller's bar numbers stay as they were.
std::vector<OddBarEntry> shiftOddBars (std::vector<OddBarEntry> oddBars, int bars)
{
    // With 4 intro bars, bar 7 becomes 11; a negative count moves nothing.
    for (auto& entry : oddBars)
        entry.bar += std::max (bars, 0);

    return oddBars;
}

//==============================================================================
double parseTempoText (const juce::String& text)
{
    // The comma is replaced before parsing because from_chars accepts only a point, whatever the
    // locale. Trimming strips the ends only, so a space between digits is still refused.
    const auto plain = text.replaceCharacter (',', '.').trim().toStdString();

    // Only digits and one point: from_chars alone would also take "inf", "nan" or exponents.
    if (plain.empty() || plain.find_first_not_of ("0123456789.") != std::string::npos)
        return 0.0;

    double value = 0.0;
    const auto* end = plain.data() + plain.size();
    const auto [rest, error] = std::from_chars (plain.data(), end, value, std::chars_format::fixed);

    // from_chars stops at the first character it can't use, so "1.2.3" leaves ".3" unread and
    // gives 0. A lone "." fails with an error, while "128," is read as 128.
    if (error != std::errc() || rest != end || ! std::isfinite (value))
        return 0.0;

    return value;
}

bool isExportTempoInRange (double targetBpm, double trackBpm)
{
    if (! std::isfinite (trackBpm) || trackBpm <= 0.0 || ! std::isfinite (targetBpm) || targetBpm <= 0.0)
        return false;

    // For a track at 120 BPM this allows 60 to 240. The small margin keeps a limit value from
    // being refused over floating-point rounding.
    return targetBpm >= 0.5 * trackBpm - 1.0e-6 && targetBpm <= 2.0 * trackBpm + 1.0e-6;
}

bool isBigTempoJump (double targetBpm, double trackBpm)
{
    // From 120 BPM, 145 is a jump (about 0.208) and 140 is not (about 0.167). The first test also
    // guards the division. A target of 0 counts as a jump, so this doesn't replace the range
    // check.
    return trackBpm > 0.0 && std::abs (targetBpm / trackBpm - 1.0) > 0.2;
}

//==============================================================================
int textLineCount (const juce::String& text, float maxWidth)
{
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (space::uiFont (13.0f), text, 0.0f, 0.0f, maxWidth, juce::Justification::left);

    int lines = 0;
    float lineBaseline = 0.0f;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto baseline = glyphs.getGlyph (i).getBaselineY();

        // Compares with the first glyph of the current line, not the previous glyph, so small
        // offsets can't add up. The lines == 0 test makes the first glyph count whatever its
        // baseline.
        if (lines == 0 || std::abs (baseline - lineBaseline) > 1.0f)
        {
            ++lines;
            lineBaseline = baseline;
        }
    }

    return lines;
}

int oddBarsNoteHeight (const std::vector<OddBarEntry>& oddBars, const std::vector<int>& introChoices, bool isWaltz)
{
    if (oddBars.empty())
        return 0;

    // Takes the longest text over all choices, so the height needn't change when the user switches
    // intro or meter.
    int lines = isWaltz ? textLineCount (waltzInFourFourText()) : 0;

    // Measured after shifting, since longer numbers can wrap differently: bar 98 becomes 102 with
    // 4 intro bars.
    for (const auto bars : introChoices)
        lines = std::max (lines, textLineCount (oddBarsAdvice (shiftOddBars (oddBars, bars))));

    // Five lines give 84 pixels; the limits keep the result between 52 and 196.
    return 16 * std::clamp (lines, 3, 12) + 4;
}

juce::String waltzInFourFourText()
{
    return translate ("In a 4/4 project the waltz's bars don't line up anyway: no odd bars to set.");
}

juce::String oddBarsNote (const std::vector<OddBarEntry>& oddBars, bool isWaltz, int meter, int introBars)
{
    // Tested before the list is looked at, so the remark is returned even without odd bars, where
    // oddBarsNoteHeight() gives 0.
    if (isWaltz && ! isThreeFour (meter))
        return waltzInFourFourText();

    return oddBarsAdvice (shiftOddBars (oddBars, introBars));
}

//==============================================================================
juce::String tempoHint (double targetBpm, double trackBpm)
{
    // Unreadable input arrives as 0 and so gets the range: 60 to 240 for a track at 120 BPM.
    if (isExportTempoInRange (targetBpm, trackBpm))
        return translate ("The track runs at %1 BPM: the closer you stay, the cleaner it sounds.", formatBpm (trackBpm));

    return translate ("Choose a tempo between %1 and %2 BPM.", formatBpm (0.5 * trackBpm), formatBpm (2.0 * trackBpm));
}

juce::String throttleHeadline (double trackBpm, double targetBpm)
{
    // Equal tempos get the brakes text.
    return targetBpm > trackBpm ? translate ("Easy on the throttle!") : translate ("Easy on the brakes!");
}

juce::String throttleMessage (double trackBpm, double targetBpm)
{
    return translate ("Heads up, pilot: going from %1 to %2 BPM is a big jump. Tiklo keeps the key, but stretched this far, "
                      "any track can start to sound smeared or watery. For the smoothest ride stay closer to %1 BPM, "
                      "or punch it and have a listen!",
                      formatBpm (trackBpm), formatBpm (targetBpm));
}

} // namespace tk
