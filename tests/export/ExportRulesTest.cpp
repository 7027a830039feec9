/*
 * Checks the rules of an export that need no audio: tempo text, file names, tempo limits, meter,
 * intro bars and the list of irregular bars. Grids are built in memory with withGrid and
 * beatsEvery, and the paths serve only as names. The odd bar tests go in two steps, from
 * listOddBars, which finds the bars in a grid, to oddBarsText, which turns such entries into a
 * sentence. The language is state shared by the whole program, so a test changes it only through
 * LanguageScope.
 */
#include "core/Translation.h"
#include "export/ExportRules.h"

#include <gtest/gtest.h>

using namespace tk;

namespace
{
    // The tempo is stored as given and not derived from the beats, so a test can pair a grid with
    // a tempo of 0 or pass no beats at all.
    Analysis withGrid (std::vector<double> beats, double bpm, int beatsPerBar = 4, int firstOne = 0)
    {
        Analysis a;
        a.grid.beats = std::move (beats);
        a.grid.tempo = bpm;
        a.grid.beatsPerBar = beatsPerBar;
        a.grid.firstOne = firstOne;
        return a;
    }

    // Works each beat out from its index and doesn't add up steps, so rounding errors don't pile
    // up over a long grid.
    std::vector<double> beatsEvery (double step, double first, int count)
    {
        std::vector<double> beats;
        for (int i = 0; i < count; ++i)
            beats.push_back (first + i * step);
        return beats;
    }

    /** Restores English when a test that switched the language ends. */
    struct LanguageScope
    {
        explicit LanguageScope (int language) { setLanguage (language); }
        // Runs on an early return from a fatal assertion too, so the tests that follow still
        // compare English text.
        ~LanguageScope() { setLanguage (0); }
    };
}

TEST (ExportRules, FormatBpmRoundsToHundredthsAndDropsWholeDecimals)
{
    // 120.125 is exact in binary, a true tie, and goes up to 120.13. 60.004 rounds to 60.00 and
    // loses its decimals, while 95.5 keeps two digits as 95.50.
    struct Row { double bpm; const char* text; };
    for (const Row r : { Row { 119.999, "120" }, Row { 120.125, "120.13" }, Row { 95.5, "95.50" }, Row { 128.0, "128" },
                         Row { 127.5, "127.50" }, Row { 60.004, "60" }, Row { 0.0, "0" } })
        EXPECT_EQ (formatBpm (r.bpm), juce::String (r.text)) << r.bpm;
}

TEST (ExportRules, FileNamesCarryTheTempoAndTheFormat)
{
    const juce::File song ("/music/Song.mp3");
    EXPECT_EQ (audioexport::fileName (song, 128.0, false), "Song (Tiklo 128 BPM).wav");
    EXPECT_EQ (audioexport::fileName (song, 127.5, true), "Song (Tiklo 127.50 BPM).aif");
    // Only the last extension goes; earlier dots belong to the name.
    EXPECT_EQ (audioexport::fileName (juce::File ("/music/my.song.v2.flac"), 90.0, false), "my.song.v2 (Tiklo 90 BPM).wav");

    // A name that would run past what a file system takes is cut, on a character boundary and
    // without trailing spaces, leaving room for a bracketed number.
    struct Row { juce::String base; const char* what; };
    // The tail " (Tiklo 127.50 BPM).wav" takes 23 bytes, so a limit of 240 leaves 217 for the
    // base: 217 ASCII letters, 108 characters of two bytes or 72 of three. In the last row byte
    // 217 falls on the third space, and trimming leaves 214 + 23 = 237.
    const Row rows[] = {
        { juce::String::repeatedString ("a", 251), "ASCII" },
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 120), "two bytes a character" },
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xe6\x97\xa5"), 80) + " ", "three bytes, a space at the cut" },
        { juce::String::repeatedString ("b", 214) + "   end", "spaces where it is cut" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto name = audioexport::fileName (juce::File ("/music").getChildFile (r.base + ".mp3"), 127.5, false);
        EXPECT_LE (name.getNumBytesAsUTF8(), (size_t) 240);
        // The lower bound catches a cut that takes off more than it has to, such as one that
        // counts characters as if they were bytes.
        EXPECT_GE (name.getNumBytesAsUTF8(), (size_t) 235);
        EXPECT_TRUE (name.endsWith (" (Tiklo 127.50 BPM).wav")) << name;
        const auto kept = name.upToLastOccurrenceOf (" (Tiklo ", false, false);
        EXPECT_TRUE (r.base.startsWith (kept)) << name;
        EXPECT_FALSE (kept.endsWithChar (' '));
        EXPECT_EQ (juce::String::fromUTF8 (name.toRawUTF8()), name) << "whole characters";
    }
}

TEST (ExportRules, TempoRangeAndDistance)
{
    const auto a = withGrid ({ 0.0, 0.5 }, 120.0);
    EXPECT_DOUBLE_EQ (a.lowestExportTempo(), 60.0);
    EXPECT_DOUBLE_EQ (a.highestExportTempo(), 240.0);
    // The border is 20 percent of the grid's 120 BPM and still counts as near: 144 passes, 144.1
    // and 95.9 are too far.
    EXPECT_FALSE (a.isFarFromTempo (144.0));
    EXPECT_TRUE (a.isFarFromTempo (144.1));
    EXPECT_TRUE (a.isFarFromTempo (95.9));

    // With no tempo there is nothing to compare with, so no target counts as far.
    const auto noTempo = withGrid ({ 0.0, 0.5 }, 0.0);
    for (const double t : { 0.0, 1.0, 500.0 })
        EXPECT_FALSE (noTempo.isFarFromTempo (t));

    EXPECT_DOUBLE_EQ (withGrid ({}, 128.004).tempoToHundredths(), 128.0);
    // Tiny tempos stop at the smallest step, 0.01 here and 1 for whole numbers, and so don't round
    // down to 0.
    EXPECT_DOUBLE_EQ (withGrid ({}, 0.001).tempoToHundredths(), 0.01);
    EXPECT_DOUBLE_EQ (withGrid ({}, 127.5).tempoWhole(), 128.0);
    EXPECT_DOUBLE_EQ (withGrid ({}, 0.2).tempoWhole(), 1.0);
}

TEST (ExportRules, MeterForTakesThreeOrFourElseTheGrids)
{
    const auto waltz = withGrid ({ 0.0, 0.5 }, 120.0, 3);
    EXPECT_EQ (waltz.meterFor (4), 4);
    EXPECT_EQ (waltz.meterFor (3), 3);
    // 0 asks for the grid's own meter, and an unsupported 7 is treated alike.
    EXPECT_EQ (waltz.meterFor (0), 3);
    EXPECT_EQ (waltz.meterFor (7), 3);
}

TEST (ExportRules, IntroBarsCoverTheTimeBeforeTheFirstOne)
{
    // Beats before the 1 are firstBeat / 0.5 + firstOne, rounded up to whole bars. Four beats fill
    // one bar of 4 exactly but need two bars of 3, and 0.04 beat is small enough to count as none.
    struct Row { double firstBeat; int firstOne; int meter; int bars; const char* what; };
    const Row rows[] = {
        { 1.6, 0, 4, 1, "3.2 beats before the 1: one bar" },
        { 2.0, 0, 4, 1, "exactly 4 beats: one bar in 4/4" },
        { 2.0, 0, 3, 2, "exactly 4 beats: two bars in 3/4" },
        { 0.02, 0, 4, 0, "0.04 beat: no intro" },
        { 0.0, 2, 4, 1, "two beats before a late 1" },
        { 0.0, 0, 4, 0, "the 1 at the start" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (withGrid (beatsEvery (0.5, r.firstBeat, 20), 120.0, 4, r.firstOne).introBars (r.meter), r.bars);
    }
    EXPECT_EQ (withGrid ({ 3.0 }, 120.0).introBars (4), 0);     // no grid
}

TEST (ExportRules, OddBarsAreListedOnlyInTheGridsMeterAndShiftedByTheIntro)
{
    auto a = withGrid (beatsEvery (0.5, 0.0, 64), 120.0);
    // From 0, four full bars end at beat 16, so bar 5 holds beats 16 and 17. From 18, bars 6 to 9
    // reach beat 33, and the lone beat 34 joins bar 9 to make 5. From 35, bars 10 and 11 leave
    // beats 43 and 44 for bar 12. The 3 beats left over at the end of the grid are not listed.
    a.grid.setOnes = { 18, 35, 45 };    // bars of 2, 1 (joined to the bar before: 5) and 2 beats

    const auto plain = listOddBars (a, 0, 0);
    const std::vector<OddBarEntry> expected { { 5, 2 }, { 9, 5 }, { 12, 2 } };
    EXPECT_EQ (plain, expected);

    // Asking for 4 outright equals the grid's own meter, so the list stays. The two intro bars
    // move bar 5 to 7.
    const auto shifted = listOddBars (a, 4, 2);
    ASSERT_EQ (shifted.size(), 3u);
    EXPECT_EQ (shifted[0].bar, 7);
    EXPECT_EQ (listOddBars (a, 0, -3), plain);      // a negative offset counts as none

    EXPECT_TRUE (listOddBars (a, 3, 0).empty());    // a 4/4 grid exported in 3/4
    auto waltz = a;
    waltz.grid.beatsPerBar = 3;
    EXPECT_TRUE (listOddBars (waltz, 4, 0).empty());
    // Comes last because it spoils the grid used above; waltz was copied before.
    a.error = "broken";
    EXPECT_TRUE (listOddBars (a, 0, 0).empty());
}

TEST (ExportRules, OddBarsTextJoinsAndCutsPerLanguage)
{
    const std::vector<OddBarEntry> bars { { 5, 2 }, { 9, 5 }, { 12, 3 } };
    EXPECT_EQ (oddBarsText (bars), "bar 5 in 2/4, bar 9 in 5/4, bar 12 in 3/4");
    EXPECT_EQ (oddBarsText (bars, 2), juce::String (juce::CharPointer_UTF8 ("bar 5 in 2/4, bar 9 in 5/4, \xe2\x80\xa6")));
    // A limit equal to the number of bars cuts nothing, so no ellipsis is added.
    EXPECT_EQ (oddBarsText (bars, 3), oddBarsText (bars));
    EXPECT_EQ (oddBarsText ({}), "");

    for (const int language : { 2, 3 })
    {
        SCOPED_TRACE (language);
        const LanguageScope scope (language);
        const auto text = oddBarsText (bars, 2);
        const juce::String comma (juce::CharPointer_UTF8 ("\xe3\x80\x81"));
        // The expected text is put together with translate, so rewording a translation doesn't
        // break the test; the separator and the ellipsis are what is fixed here.
        EXPECT_EQ (text, translate ("bar %1 in %2", "5", "2/4") + comma + translate ("bar %1 in %2", "9", "5/4")
                             + comma + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")));
        EXPECT_FALSE (text.contains (", "));
        // Without this, a missing translation would fall back to English on both sides and the
        // comparison above would still pass.
        EXPECT_NE (translate ("bar %1 in %2", "5", "2/4"), "bar 5 in 2/4");
    }

    // A translated language that keeps the comma and space of English.
    const LanguageScope spanish (1);
    EXPECT_TRUE (oddBarsText (bars).contains (", "));
}
