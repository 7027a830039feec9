/*
 * Pins down the texts and numbers that go with an export: how a tempo is printed, read back and
 * judged against the track's own, what the user is told about the intro and the odd bars, and how
 * tall the note with that advice gets. The table tests run each row through the function and put
 * the row into SCOPED_TRACE, so a failure names its input. Expected strings are exact English
 * wording, and the interface language is shared state, so a test that changes it has to leave
 * English behind; LanguageScope does that.
 */
#include "core/Translation.h"
#include "ui/ExportTexts.h"

#include <gtest/gtest.h>

namespace
{
const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

/** Switches the interface language for one test and back to English after it. */
struct LanguageScope
{
    explicit LanguageScope (int language) { tk::setLanguage (language); }
    // Sets English rather than the language found at the start, so scopes must not be nested: the
    // end of the inner one would switch the outer one to English too.
    ~LanguageScope() { tk::setLanguage (tk::languages::english); }
};

// Gives each bar a length of 2, which the texts print as "in 2/4", and keeps the order of the
// list.
std::vector<tk::OddBarEntry> oddBarsAt (std::initializer_list<int> bars)
{
    std::vector<tk::OddBarEntry> list;
    for (auto bar : bars)
        list.push_back ({ bar, 2 });
    return list;
}
} // namespace

// The value is rounded to hundredths before the decimals are dropped: 119.996 becomes 120.00 and
// prints as "120", while 119.994 prints as "119.99". A fraction that remains gets two digits, as
// in "95.50".
TEST (ExportTexts, TempoFormatFollowsHundredths)
{
    struct Row { double bpm; const char* text; };
    const Row rows[] = { { 120.0, "120" }, { 119.996, "120" }, { 119.994, "119.99" }, { 119.5, "119.50" }, { 95.5, "95.50" } };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.bpm);
        EXPECT_EQ (tk::formatBpm (r.bpm), r.text);
    }
}

// Zero stands for text that is no tempo. Blanks around the number and a missing digit on one side
// of the separator are accepted; a second separator, a sign, an exponent or a word like "inf" is
// not.
TEST (ExportTexts, TypedTempoReadsCommaAsPointAndAnythingElseAsZero)
{
    struct Row { const char* text; double bpm; };
    const Row rows[] = {
        { "120", 120.0 }, { "95,5", 95.5 }, { "95.5", 95.5 }, { " 128 ", 128.0 }, { "60.", 60.0 }, { ",5", 0.5 },
        { "", 0.0 }, { ".", 0.0 }, { ",", 0.0 }, { "1.2.3", 0.0 }, { "12,5.1", 0.0 }, { "abc", 0.0 },
        { "1e3", 0.0 }, { "inf", 0.0 }, { "nan", 0.0 }, { "-120", 0.0 }, { "+120", 0.0 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String ("'") + r.text + "'");
        EXPECT_DOUBLE_EQ (tk::parseTempoText (r.text), r.bpm);
    }
}

TEST (ExportTexts, TempoRangeIsHalfToDoubleWithATolerance)
{
    struct Row { double target, track; bool inRange; };
    const Row rows[] = {
        { 60.0, 120.0, true }, { 240.0, 120.0, true }, { 60.0 - 0.5e-6, 120.0, true }, { 240.0 + 0.5e-6, 120.0, true },
        { 59.99, 120.0, false }, { 240.01, 120.0, false }, { 0.0, 120.0, false },
        // A track without a tempo has no range at all: 0 must not pass as "between 0 and 0".
        { 0.0, 0.0, false }, { 1.0, 0.0, false }, { 120.0, std::nan (""), false }, { std::nan (""), 120.0, false },
    };

    for (const auto& r : rows)
    {
        // Eight decimals keep the tolerance rows apart from the exact ones: 59.9999995 would
        // otherwise be shown as 60.
        SCOPED_TRACE (juce::String (r.target, 8) + " for a track at " + juce::String (r.track));
        EXPECT_EQ (tk::isExportTempoInRange (r.target, r.track), r.inRange);
    }
}

// A fifth of 120 is 24, so 96 and 144 lie exactly on the edge and do not count as big yet. 60 is
// within the export range and still a big jump.
TEST (ExportTexts, BigJumpIsMoreThanAFifthAway)
{
    struct Row { double target; bool isBig; };
    const Row rows[] = { { 96.0, false }, { 144.0, false }, { 120.0, false }, { 95.9, true }, { 144.1, true }, { 60.0, true } };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.target);
        EXPECT_EQ (tk::isBigTempoJump (r.target, 120.0), r.isBig);
    }
}

// The 1 lands on the bar after the intro: 1 bar gives bar 2, 3 bars give bar 4. One bar also has
// its own singular wording.
TEST (ExportTexts, IntroTooltipCountsBars)
{
    EXPECT_EQ (tk::introText (1), "Everything before the 1 comes along, at the same tempo. The file then starts a bar earlier, "
                                  "so the 1 lands on bar 2.");
    EXPECT_EQ (tk::introText (3), "Everything before the 1 comes along, at the same tempo. The file then starts 3 bars earlier, "
                                  "so the 1 lands on bar 4.");
}

TEST (ExportTexts, DawTextsNameTheMeterAndTheLandingBar)
{
    // A null landing marks the rows without an intro, and a negative bar count belongs to them.
    // Meter 0 is expected to leave the meter unnamed, just as 4 does.
    struct Row { int introBars, meter; bool mentionsThreeFour; const char* landing; };
    const Row rows[] = {
        { 0, 3, true, nullptr }, { 0, 4, false, nullptr }, { -2, 4, false, nullptr },
        { 2, 3, true, "bar 3" }, { 1, 4, false, "bar 2" }, { 1, 0, false, "bar 2" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.introBars) + " intro bars, meter " + juce::String (r.meter));
        const auto text = tk::dawText (r.introBars, r.meter);
        const auto hint = tk::dawHint ("128.50", r.introBars, r.meter);

        EXPECT_EQ (text.contains (" in 3/4"), r.mentionsThreeFour);
        EXPECT_EQ (hint.contains (" in 3/4"), r.mentionsThreeFour);
        EXPECT_TRUE (hint.contains ("128.50 BPM"));
        // The full stop and blank in "Exported. " matter: they tell the hint without an intro from
        // "Exported with its intro.".
        EXPECT_TRUE (hint.startsWith (r.landing != nullptr ? "Exported with its intro." : "Exported. "));

        if (r.landing != nullptr)
        {
            EXPECT_TRUE (text.endsWith (juce::String ("the 1 lands on ") + r.landing + "."));
            EXPECT_TRUE (hint.endsWith (juce::String ("the 1 lands on ") + r.landing + "."));
        }
        else
        {
            EXPECT_TRUE (text.contains ("starts right on the 1"));
            EXPECT_FALSE (hint.contains ("lands on"));
        }
    }
}

TEST (ExportTexts, OddBarsAdviceListsEveryBar)
{
    EXPECT_TRUE (tk::oddBarsAdvice ({}).isEmpty());

    const auto advice = tk::oddBarsAdvice (oddBarsAt ({ 3, 9, 17, 33 }));
    EXPECT_TRUE (advice.startsWith ("Odd bars for your DAW: bar 3 in 2/4, bar 9 in 2/4, bar 17 in 2/4, bar 33 in 2/4. "));
    EXPECT_FALSE (advice.contains (ellipsis));
}

// Bars 3 and 9 move by 2 to 5 and 11. A shift of -4 would take bar 3 to -1, so a negative shift
// leaves the list as it is.
TEST (ExportTexts, ShiftingRaisesEveryBarButNeverLowers)
{
    const auto shifted = tk::shiftOddBars (oddBarsAt ({ 3, 9 }), 2);
    EXPECT_EQ (shifted, oddBarsAt ({ 5, 11 }));
    EXPECT_EQ (tk::shiftOddBars (oddBarsAt ({ 3 }), -4), oddBarsAt ({ 3 }));
}

// The last argument limits how many odd bars are listed. Without odd bars the message is just the
// hint; with one of three listed it ends in the ellipsis, and with all three it ends in a full
// stop.
TEST (ExportTexts, DoneMessageEndsWithTheEllipsisAndNoStopAfterIt)
{
    const auto bars = oddBarsAt ({ 3, 9, 17 });

    EXPECT_EQ (tk::exportDoneMessage ("128", 0, 4, {}, 1), tk::dawHint ("128", 0, 4));
    EXPECT_EQ (tk::exportDoneMessage ("128", 1, 3, {}, 1), tk::dawHint ("128", 1, 3));

    const auto cut = tk::exportDoneMessage ("128", 0, 4, bars, 1);
    EXPECT_EQ (cut, "Exported at 128 BPM. Odd bars: bar 3 in 2/4, " + ellipsis);

    const auto whole = tk::exportDoneMessage ("128", 0, 3, bars, 3);
    EXPECT_EQ (whole, "Exported at 128 BPM in 3/4. Odd bars: bar 3 in 2/4, bar 9 in 2/4, bar 17 in 2/4.");

    for (const auto language : { tk::languages::chinese, tk::languages::japanese, tk::languages::spanish })
    {
        SCOPED_TRACE (language);
        // The scope needs a name: an unnamed temporary would be destroyed at once and the message
        // would be built in English.
        const LanguageScope scope (language);
        const auto text = tk::exportDoneMessage ("128", 0, 4, bars, 2);
        EXPECT_TRUE (text.endsWith (ellipsis)) << text;
    }
}

// The second row ends in the ideographic full stop U+3002, which has to go just like the Latin
// one. A stop with other text between it and the ellipsis stays.
TEST (ExportTexts, StopIsDroppedOnlyDirectlyAfterAnEllipsis)
{
    struct Row { juce::String text, expected; };
    const Row rows[] = {
        { "a, " + ellipsis + ".", "a, " + ellipsis },
        { "a" + ellipsis + juce::String::fromUTF8 ("\xe3\x80\x82"), "a" + ellipsis },
        { "a.", "a." },
        { ellipsis + " a.", ellipsis + " a." },
        { "", "" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        EXPECT_EQ (tk::dropStopAfterEllipsis (r.text), r.expected);
    }
}

TEST (ExportTexts, LinesAreCountedByBaseline)
{
    EXPECT_EQ (tk::textLineCount (""), 0);
    EXPECT_EQ (tk::textLineCount ("Odd bars"), 1);

    const auto longText = tk::oddBarsAdvice (oddBarsAt ({ 3, 9, 17, 33, 41, 57, 65, 81, 97, 113, 129, 145 }));
    const auto wide = tk::textLineCount (longText, 452.0f);
    // The same text in less width has to wrap into more lines, which shows that the width is
    // really used.
    const auto narrow = tk::textLineCount (longText, 200.0f);
    EXPECT_GE (wide, 2);
    EXPECT_GT (narrow, wide);
}

// The height is 16 per line plus 4, with the line count held between 3 and 12: 52 at the least and
// 196 at the most. An empty list gives 0, whatever intro choices are passed.
TEST (ExportTexts, NoteHeightIsZeroWithoutOddBarsAndGrowsWithTheLongestText)
{
    EXPECT_EQ (tk::oddBarsNoteHeight ({}, { 0, 3, 4 }, true), 0);

    const auto few = tk::oddBarsNoteHeight (oddBarsAt ({ 3 }), { 0, 0, 0 }, false);
    EXPECT_EQ (few, 16 * 3 + 4);  // short texts still get three lines

    std::vector<tk::OddBarEntry> many;
    for (int bar = 1; bar < 400; bar += 2)
        many.push_back ({ bar, 2 });

    EXPECT_EQ (tk::oddBarsNoteHeight (many, { 0, 0, 0 }, false), 16 * 12 + 4);  // capped at twelve lines

    // Bigger bar numbers after an intro make longer texts: the note is sized for the longest choice.
    std::vector<tk::OddBarEntry> some;
    for (int bar = 1; bar < 40; bar += 4)
        some.push_back ({ bar, 2 });

    const auto withoutIntro = tk::oddBarsNoteHeight (some, { 0, 0, 0 }, false);
    const auto withLongIntro = tk::oddBarsNoteHeight (some, { 0, 9000, 0 }, false);
    EXPECT_GE (withLongIntro, withoutIntro);
    // Taking off the 4 must leave whole lines of 16.
    EXPECT_EQ ((withLongIntro - 4) % 16, 0);
}
