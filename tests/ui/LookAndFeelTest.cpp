/*
 * Tests the button styles and captions, the font fitting and the typeface selection in tk::space,
 * partly through free functions and partly through a LookAndFeel object. Glyph checks rest on
 * outlineOf and hasOwnGlyphs, which judge a character by the shape drawn for it. The current
 * language, the text observer and the default look and feel are shared by the whole process, so
 * tests that change them set them again at their end. Typefaces depend on the language, so
 * setLanguage has to come before the call that fetches one. Tests that need CJK shapes skip
 * themselves when languageNamesTypeface() is just the embedded typeface.
 */
#include "core/Translation.h"
#include "ui/DrawingKit.h"
#include "ui/Fonts.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
using tk::space::ButtonStyle;

// Serves the tests that must drive shrinking down to the floor: the caption has to stay wider than
// 80 pixels at height 9 and wider than 20 pixels at height 10.
juce::String wideCaption()
{
    return "THIS CAPTION IS FAR TOO WIDE FOR ANY SMALL BUTTON";
}

/** The outline JUCE draws for a character in the typeface (glyph numbers are character codes
    in FreeType's typefaces, font glyph indices in Windows'). */
juce::Path outlineOf (juce::Typeface& typeface, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    // The call fills the offsets along with the glyph numbers; only the first glyph number is
    // used.
    juce::Array<float> offsets;
    typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    juce::Path outline;

    // With no glyph, a negative number or 0xffff the path stays empty, which hasOwnGlyphs reads as
    // a missing character.
    if (! glyphs.isEmpty() && glyphs.getFirst() >= 0 && glyphs.getFirst() != 0xffff)
        typeface.getOutlineForGlyph (glyphs.getFirst(), outline);

    return outline;
}

/** True when the typeface has its own glyph for every character of the text (no blanks in it).
    JUCE's FreeType typefaces draw a missing character with the font's "not defined" box, so a
    character counts as present when its outline differs from that of a surely missing one. */
bool hasOwnGlyphs (juce::Typeface& typeface, const juce::String& text)
{
    // Paths are compared in their text form. If the typeface draws nothing at all for a missing
    // character, this string comes from an empty path and the isEmpty() test below catches the
    // case.
    const auto missing = outlineOf (typeface, 0x10fffd).toString();  // a private-use code point no font here defines

    // The loop header has no step of its own, because getAndAdvance() moves the pointer; taking it
    // out would make the loop endless.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto outline = outlineOf (typeface, c);

        // Whitespace is exempt because its outline is rightly empty, so whole file names with
        // spaces can be passed in.
        if (! juce::CharacterFunctions::isWhitespace (c) && (outline.isEmpty() || outline.toString() == missing))
            return false;
    }

    return true;
}

// Indexed by language number, so the order has to follow the values in tk::languages. The bytes
// are UTF-8 and must go through String::fromUTF8, since a plain juce::String constructor does not
// decode them.
const char* const languageNames[] = { "English", "Espa\xc3\xb1ol",
                                      "\xe4\xb8\xad\xe6\x96\x87\xef\xbc\x88\xe7\xae\x80\xe4\xbd\x93\xef\xbc\x89",
                                      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" };
} // namespace

TEST (ButtonKind, StyleComesFromTheExactKindProperty)
{
    struct Row { const char* kind; bool isSet; ButtonStyle style; };
    // "Engage" differs from a known kind only by its capital and "launch " only by a trailing
    // space, yet both must give the plain style: the match is neither case-blind nor trimmed.
    const Row rows[] = {
        { "engage", true, ButtonStyle::engage },
        { "launch", true, ButtonStyle::launch },
        { "Engage", true, ButtonStyle::plain },
        { "launch ", true, ButtonStyle::plain },
        { "", true, ButtonStyle::plain },
        { "", false, ButtonStyle::plain },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String ("kind '") + r.kind + "' set " + (r.isSet ? "yes" : "no"));
        juce::TextButton button ("B");

        // The last row leaves the property unset, so a button that was never given a kind is
        // covered as well as one with an unknown kind.
        if (r.isSet)
            button.getProperties().set ("kind", r.kind);

        EXPECT_EQ (tk::space::kindOf (button), juce::String (r.kind));
        EXPECT_EQ (tk::space::styleOf (button), r.style);
    }
}

TEST (ButtonAccent, ChosenColourWinsAndTheDefaultMeansAmber)
{
    // Declared before the components so that it is destroyed after them; they refer to it without
    // owning it.
    tk::space::LookAndFeel look;

    juce::TextButton plain ("PLAIN");
    plain.setLookAndFeel (&look);
    EXPECT_EQ (tk::space::accentOf (plain), tk::space::palette::amber);

    juce::TextButton red ("EXPORT");
    red.setLookAndFeel (&look);
    red.setColour (juce::TextButton::buttonColourId, tk::space::palette::red);
    EXPECT_EQ (tk::space::accentOf (red), tk::space::palette::red);

    juce::TextButton setToDefault ("SAME");
    setToDefault.setLookAndFeel (&look);
    // This is expected to equal the look's own default button colour. Setting it explicitly still
    // gives amber, so the colour's value decides and not the fact that it was set. If the default
    // in the look changes, this literal has to change with it.
    setToDefault.setColour (juce::TextButton::buttonColourId, juce::Colour (0xcc1d2024));
    EXPECT_EQ (tk::space::accentOf (setToDefault), tk::space::palette::amber);

    // A colour set on the parent is not the button's own choice.
    juce::Component parent;
    parent.setLookAndFeel (&look);
    parent.setColour (juce::TextButton::buttonColourId, tk::space::palette::green);
    juce::TextButton child ("CHILD");
    // The child gets its look from the parent, so the colour set on the parent is the one thing
    // that could lead accentOf away from amber.
    parent.addAndMakeVisible (child);
    EXPECT_EQ (tk::space::accentOf (child), tk::space::palette::amber);

    // The components let go of the look while it still exists; JUCE asserts when a LookAndFeel is
    // destroyed while something still uses it.
    for (auto* b : { &plain, &red, &setToDefault })
        b->setLookAndFeel (nullptr);
    parent.removeChildComponent (&child);
    parent.setLookAndFeel (nullptr);
}

TEST (ButtonCaption, StartHeightFollowsStyleAndHeight)
{
    struct Row { ButtonStyle style; int height; float expected; };
    // Engage stays at 17 whatever the height. The other styles take 0.42 of the height, capped at
    // 17: 30 gives 12.6, while 50 would give 21 and is cut to 17. Launch at 20 gives 8.4, so the
    // start height itself has no floor at the 9 that captionFont shrinks to.
    const Row rows[] = {
        { ButtonStyle::engage, 10, 17.0f },
        { ButtonStyle::engage, 80, 17.0f },
        { ButtonStyle::plain, 30, 0.42f * 30.0f },
        { ButtonStyle::plain, 50, 17.0f },
        { ButtonStyle::launch, 20, 0.42f * 20.0f },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.height);
        EXPECT_FLOAT_EQ (tk::space::captionStartHeight (r.style, r.height), r.expected);
    }

    tk::space::LookAndFeel look;
    juce::TextButton button ("B");
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 30).getHeight(), 0.42f * 30.0f);
    // 0.42 of 60 is 25.2, so the cap of 17 applies here too.
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 60).getHeight(), 17.0f);
}

TEST (ButtonCaption, ShrinksInHalfPixelStepsUntilItFitsTheMargin)
{
    const juce::String caption ("SEND TO ABLETON");

    // The margin is the total width kept free of text: of 140 pixels, plain leaves 126 for the
    // caption and launch leaves 114.
    for (auto [style, margin] : { std::pair { ButtonStyle::plain, 14 }, std::pair { ButtonStyle::launch, 26 } })
    {
        SCOPED_TRACE (margin);
        const auto font = tk::space::captionFont (caption, style, 140, 40);
        // At height 40 the start is 0.42 * 40 = 16.8, so the heights tried are 16.8, 16.3, 15.8
        // and so on.
        const auto start = tk::space::captionStartHeight (style, 40);

        EXPECT_LT (font.getHeight(), start) << "the caption does not fit at its start height";
        EXPECT_LE (font.getStringWidthFloat (caption), (float) (140 - margin));
        EXPECT_GE (font.getHeight(), 9.0f);
        // The distance from the start must be a whole number of half pixels. A font stopped by the
        // floor would be 16.8 - 9 = 7.8 away and leave a remainder of 0.3, so this also shows that
        // the caption fitted before the floor was reached.
        EXPECT_NEAR (std::fmod (start - font.getHeight(), 0.5f), 0.0f, 1.0e-4f);
        // The largest step that fits: half a pixel more would not.
        EXPECT_GT (font.withHeight (font.getHeight() + 0.5f).getStringWidthFloat (caption), (float) (140 - margin));
    }

    // The launch margin is wider, so the same caption ends smaller.
    EXPECT_LT (tk::space::captionFont (caption, ButtonStyle::launch, 140, 40).getHeight(),
               tk::space::captionFont (caption, ButtonStyle::plain, 140, 40).getHeight());

    // A caption that fits at once keeps its start height of 12.6; nothing is shrunk without need.
    EXPECT_FLOAT_EQ (tk::space::captionFont ("OK", ButtonStyle::plain, 80, 30).getHeight(), 0.42f * 30.0f);
    EXPECT_FLOAT_EQ (tk::space::captionFont (wideCaption(), ButtonStyle::plain, 80, 30).getHeight(), 9.0f);
    // With a width of 0 the space left after the margin is negative and no font can fit, so only
    // the floor ends the shrinking.
    EXPECT_FLOAT_EQ (tk::space::captionFont (wideCaption(), ButtonStyle::plain, 0, 30).getHeight(), 9.0f);
}

TEST (FitFont, FitsFrom15DownTo10)
{
    EXPECT_FLOAT_EQ (tk::space::fitFont ("ON", 200.0f).getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (tk::space::fitFont (wideCaption(), 20.0f).getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (tk::space::fitFont ("", 0.0f).getHeight(), 15.0f);

    const juce::String label ("Keep the intro before the 1");
    // Measuring the label at height 12 gives a width that a 12 pixel font just fits. Going down
    // from 15 in half-pixel steps reaches 12 after six steps at the latest, hence the lower bound
    // of 12 below.
    const auto width = tk::space::uiFont (12.0f).getStringWidthFloat (label);
    const auto font = tk::space::fitFont (label, width);
    EXPECT_LE (font.getStringWidthFloat (label), width);
    EXPECT_GE (font.getHeight(), 12.0f);
    // Half a pixel more must overflow, otherwise fitFont stopped later than it had to.
    EXPECT_GT (font.withHeight (font.getHeight() + 0.5f).getStringWidthFloat (label), width);
}

TEST (FitFont, ShrinkStopsAtTheFloorAndKeepsTheTypeface)
{
    const auto start = tk::space::displayFont (20.0f);
    // No height fits into 1 pixel, so the floor alone decides. It lies between two steps on
    // purpose of the check: stopping a step early would give 12.5 and stepping past it would give
    // 12.0.
    const auto font = tk::space::shrinkToWidth (wideCaption(), start, 1.0f, 12.25f);

    EXPECT_FLOAT_EQ (font.getHeight(), 12.25f);  // 20 - 15 steps of 0.5 is 12.5; the next step stops at the floor
    // Starting from the display font shows that shrinking changes the height of the given font and
    // does not swap in another one.
    EXPECT_EQ (font.getTypefaceName(), start.getTypefaceName());
}

TEST (Typefaces, EmbeddedFontIsABoldSansWithTheNeededGlyphs)
{
    const auto compiledIn = tk::space::compiledInTypeface();
    // An assertion that ends the test, because the next lines dereference the pointer.
    ASSERT_TRUE (tk::space::isUsableTypeface (compiledIn));
    EXPECT_EQ (compiledIn->getName(), "DejaVu Sans");
    EXPECT_EQ (compiledIn->getStyle(), "Bold");

    EXPECT_TRUE (hasOwnGlyphs (*compiledIn, juce::String::fromUTF8 ("AZaz09\xc2\xb7\xe2\x80\xa6\xc3\xb1\xc3\xa9\xc3\x9f\xc2\xbf")));
    // Also a control for hasOwnGlyphs: it has to be able to answer no, or the positive checks in
    // the other tests would prove nothing.
    EXPECT_FALSE (hasOwnGlyphs (*compiledIn, juce::String::fromUTF8 (languageNames[3]))) << "no CJK in the embedded font";

    // Not the same thing as the compiled-in typeface: this one follows the language and can draw
    // further characters, yet it has to report the same name and style.
    const auto embedded = tk::space::embeddedTypeface();
    EXPECT_EQ (embedded->getName(), "DejaVu Sans");
    EXPECT_EQ (embedded->getStyle(), "Bold");
    EXPECT_EQ (tk::space::displayFont (20.0f).getTypefaceName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ (tk::space::displayFont (20.0f).getHeight(), 20.0f);
}

TEST (Typefaces, MissingSystemFontFallsBackToTheEmbeddedOne)
{
    const auto embedded = tk::space::embeddedTypeface();
    const auto missing = juce::Typeface::createSystemTypefaceFor (juce::Font ("No Such Font Anywhere", "Bold", 15.0f));
    // Asking the system for an unknown family may still hand back some object, so a null check is
    // not enough; isUsableTypeface has to turn down both that result and null.
    EXPECT_FALSE (tk::space::isUsableTypeface (missing));
    EXPECT_FALSE (tk::space::isUsableTypeface (nullptr));

    const auto nowhere = juce::File (TIKLO_BINARY_DIR).getChildFile ("no-such-font.ttf");
    EXPECT_EQ (tk::space::loadFirstTypeface ({ nowhere }), nullptr);

    // The languages are numbered 0 to 3, as in languageNames, so 4 checks that a number past the
    // end also ends at the embedded typeface.
    for (int language = 0; language <= 4; ++language)
    {
        SCOPED_TRACE (language);
        // The arguments are the language, the Japanese candidate, the Chinese candidate and the
        // fallback. Both candidates are unusable here, one of each sort.
        EXPECT_EQ (tk::space::chooseUiTypeface (language, missing, nullptr, embedded), embedded);
    }
}

TEST (Typefaces, JapaneseAndChineseTakeTheirOwnTypeface)
{
    const auto embedded = tk::space::embeddedTypeface();
    const auto nowhere = juce::File (TIKLO_BINARY_DIR).getChildFile ("no-such-font.ttf");
    // The list is tried in order and a file that cannot be loaded is passed over. This Latin font
    // can play the Japanese one because the choice below goes by language number and usability,
    // not by the glyphs inside.
    const auto japanese = tk::space::loadFirstTypeface ({ nowhere, juce::File ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") });
    ASSERT_TRUE (tk::space::isUsableTypeface (japanese)) << "the second file of the list is loaded";
    // The style tells this file apart from the embedded face, which is Bold, so the result cannot
    // be the fallback.
    EXPECT_EQ (japanese->getStyle(), "Book");
    const auto chinese = tk::space::languageNamesTypeface();

    EXPECT_EQ (tk::space::chooseUiTypeface (0, japanese, chinese, embedded), embedded);
    EXPECT_EQ (tk::space::chooseUiTypeface (1, japanese, chinese, embedded), embedded);
    // Typefaces are compared by pointer, so the very object passed in must come back. Language 2
    // takes the third argument and language 3 the second, which is easy to swap by mistake.
    EXPECT_EQ (tk::space::chooseUiTypeface (2, japanese, chinese, embedded), chinese);
    EXPECT_EQ (tk::space::chooseUiTypeface (3, japanese, chinese, embedded), japanese);
}

TEST (Typefaces, LanguageNamesHaveGlyphsWhenACjkFontIsInstalled)
{
    const auto typeface = tk::space::languageNamesTypeface();
    ASSERT_TRUE (tk::space::isUsableTypeface (typeface));

    if (typeface == tk::space::embeddedTypeface())
        GTEST_SKIP() << "no CJK font installed";

    for (const char* name : languageNames)
    {
        SCOPED_TRACE (juce::String::fromUTF8 (name));
        EXPECT_TRUE (hasOwnGlyphs (*typeface, juce::String::fromUTF8 (name)));
    }
}

TEST (Typefaces, AJapaneseFileNameInAnEnglishWindowIsDrawnWithRealGlyphs)
{
    if (tk::space::languageNamesTypeface() == tk::space::embeddedTypeface())
        GTEST_SKIP() << "no CJK font installed";

    const auto before = tk::getLanguage();
    tk::setLanguage (tk::languages::english);
    // The embedded typeface is fetched once under each language because the call returns a
    // different object for each of the two. A pointer kept from before a language change therefore
    // still stands for the old language.
    const auto english = tk::space::embeddedTypeface();
    tk::setLanguage (tk::languages::japanese);
    const auto japanese = tk::space::embeddedTypeface();
    tk::setLanguage (tk::languages::english);
    // The pointer check at the end of the loop means something only if the two differ.
    ASSERT_NE (english, japanese);

    struct Case { const char* text; bool kana; };
    // The flag says which typeface must draw the text while the window is English: a text with
    // kana goes to the Japanese one, while a text with ideographs but no kana stays with the
    // English one.
    const Case cases[] = {
        { "canci\xc3\xb3n \xe6\x97\xa5\xe6\x9c\xac.mp3", false },
        { "\xe3\x81\x82\xe3\x82\xa2 [Tiklo].als", true },
        { "Canci\xc3\xb3n \xc3\xa9 \xe6\x9b\xb2 \xe3\x83\x88\xe3\x83\xa9\xe3\x83\x83\xe3\x82\xaf.wav", true },
        { "cancion.mp3", false },
    };

    std::vector<tk::space::PlacedText> placed;
    // The observer holds a reference to the local vector, so it has to be removed before the
    // vector goes out of scope.
    tk::space::setTextObserver ([&placed] (const tk::space::PlacedText& p) { placed.push_back (p); });

    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        SCOPED_TRACE (text);
        // Each case starts from an empty list, so that exactly one recorded text can be demanded
        // below.
        placed.clear();
        // The image only gives the Graphics object something to draw on; its pixels are not
        // examined. It is wide enough for the texts to keep their height of 15.
        juce::Image image (juce::Image::ARGB, 400, 40, true);
        juce::Graphics g (image);
        g.setFont (tk::space::uiFont (15.0f));
        tk::space::drawFittingText (g, text, { 0.0f, 0.0f, 400.0f, 40.0f }, juce::Justification::centredLeft);

        // Ends the test if nothing was recorded, since the lines below read the first element.
        ASSERT_EQ (placed.size(), 1u);
        EXPECT_FLOAT_EQ (placed[0].font.getHeight(), 15.0f);
        EXPECT_TRUE (hasOwnGlyphs (*placed[0].font.getTypefacePtr(), text));
        // A second opinion on the line above: one check compares outlines, the other asks the
        // program's own function.
        EXPECT_EQ (tk::space::missingCharacters (*placed[0].font.getTypefacePtr(), text), "");
        EXPECT_EQ (placed[0].font.getTypefacePtr(), c.kana ? japanese : english) << "kana take the Japanese face first";
    }

    tk::space::setTextObserver (nullptr);
    tk::setLanguage (before);
}

TEST (Typefaces, CjkCharactersAreTheOnesFromU2E80On)
{
    struct Row { juce::juce_wchar c; bool isCjk; };
    // 0x2e7f and 0x2e80 pin the boundary from both sides. CJK punctuation and full-width forms
    // such as 0x3001 and 0xff08 count as well, not only ideographs and kana.
    const Row rows[] = {
        { 'A', false }, { '7', false }, { 0xb7, false }, { 0x2026, false }, { 0xf1, false }, { 0x2e7f, false },
        { 0x2e80, true }, { 0x3001, true }, { 0x30a2, true }, { 0x65e5, true }, { 0xff08, true }, { 0x301c, true },
    };

    for (const auto& r : rows)
    {
        // The cast makes the trace show the code point as a number.
        SCOPED_TRACE ((int) r.c);
        EXPECT_EQ (tk::space::isCjkCharacter (r.c), r.isCjk);
    }
}

TEST (Typefaces, EveryCharacterComesFromTheFirstFaceThatHasIt)
{
    const auto compiledIn = tk::space::compiledInTypeface();
    const auto embedded = tk::space::embeddedTypeface();

    const auto outline = [] (juce::Typeface& typeface, juce::juce_wchar c) { return outlineOf (typeface, c).toString(); };

    // The display face's own letters are its own, kerning included.
    EXPECT_EQ (outline (*embedded, 'E'), outline (*compiledIn, 'E'));
    EXPECT_FLOAT_EQ (embedded->getStringWidth ("E"), compiledIn->getStringWidth ("E"));
    // Pairs such as "AV" and "To" are commonly kerned, so equal widths show that the spacing
    // between letters survives and not just the width of single letters.
    EXPECT_FLOAT_EQ (embedded->getStringWidth ("AV"), compiledIn->getStringWidth ("AV"));
    EXPECT_FLOAT_EQ (embedded->getStringWidth ("To"), compiledIn->getStringWidth ("To"));
    // Text is placed by the ascent, so a different value would shift Latin text up or down.
    EXPECT_FLOAT_EQ (embedded->getAscent(), compiledIn->getAscent());
    EXPECT_EQ (tk::space::missingCharacters (*embedded, "BPM 128 WAV/AIFF"), "");

    if (tk::space::languageNamesTypeface() == embedded)
        GTEST_SKIP() << "no CJK font installed";

    const auto mixed = juce::String::fromUTF8 ("Canci\xc3\xb3n \xc3\xa9 \xe6\x9b\xb2 \xe3\x83\x88\xe3\x83\xa9\xe3\x83\x83\xe3\x82\xaf.wav");
    // The result lists the characters the typeface lacks, in the order of the text, and leaves out
    // the Latin ones it has.
    EXPECT_EQ (tk::space::missingCharacters (*compiledIn, mixed), juce::String::fromUTF8 ("\xe6\x9b\xb2\xe3\x83\x88\xe3\x83\xa9\xe3\x83\x83\xe3\x82\xaf"));

    for (auto language : { tk::languages::english, tk::languages::spanish, tk::languages::chinese, tk::languages::japanese })
    {
        SCOPED_TRACE (language);
        const auto before = tk::getLanguage();
        tk::setLanguage (language);

        // The list is built after setLanguage, so it holds the typefaces of this round's language.
        for (const auto& typeface : { tk::space::uiTypeface(), tk::space::embeddedTypeface(), tk::space::languageNamesTypeface() })
        {
            EXPECT_EQ (tk::space::missingCharacters (*typeface, mixed), "");
            EXPECT_EQ (tk::space::missingCharacters (*typeface, juce::String::fromUTF8 ("Beat \xe4\xb8\x80 Beat \xe4\xba\x8c")), "");
            EXPECT_EQ (tk::space::missingCharacters (*typeface, juce::String::fromUTF8 (
                "English Espa\xc3\xb1ol \xe4\xb8\xad\xe6\x96\x87\xef\xbc\x88\xe7\xae\x80\xe4\xbd\x93\xef\xbc\x89 "
                "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e 128 BPM \xc2\xb7 4/4\xe2\x80\xa6")), "");
            // Checked by outline, independently of missingCharacters, so a mistake in that
            // function cannot hide lost Latin glyphs.
            EXPECT_TRUE (hasOwnGlyphs (*typeface, "BPM128WAVAIFF")) << "Latin and digits stay readable";
        }

        tk::setLanguage (before);
    }

    // The counterpart to the empty results above: missingCharacters must be able to report
    // something.
    EXPECT_EQ (tk::space::missingCharacters (*embedded, juce::String::charToString (0x10fffd)), juce::String::charToString (0x10fffd))
        << "a character no font has is named";
}

TEST (Typefaces, IdeographsStandTallerThanTheCapitalsBesideThem)
{
    if (tk::space::languageNamesTypeface() == tk::space::embeddedTypeface())
        GTEST_SKIP() << "no CJK font installed";

    // Measures the bounds of the drawn outline, not the font's nominal height, so it compares what
    // a reader sees.
    const auto inkHeight = [] (juce::Typeface& typeface, juce::juce_wchar c) { return outlineOf (typeface, c).getBounds().getHeight(); };

    // One capital H from the compiled-in face is the yardstick for all ratios, whatever the
    // language.
    const auto capital = inkHeight (*tk::space::compiledInTypeface(), 'H');
    // Guards the divisions below against a zero height.
    ASSERT_GT (capital, 0.0f);
    const auto before = tk::getLanguage();

    for (auto language : { tk::languages::english, tk::languages::chinese, tk::languages::japanese })
    {
        SCOPED_TRACE (language);
        tk::setLanguage (language);

        for (const auto& typeface : { tk::space::uiTypeface(), tk::space::embeddedTypeface() })
        {
            // 飞 and 数 of "飞行数据", 国 and 日: at the height of a capital they are hard to read.
            EXPECT_NEAR (inkHeight (*typeface, 'H') / capital, 1.0f, 0.02f) << "capitals as tall in every face";
            // If the H is 10 units tall, this ideograph has to be between 12.2 and 12.8. The next
            // one has a wider tolerance, 11.3 to 13.7, and the last two only have to exceed 11.
            EXPECT_NEAR (inkHeight (*typeface, 0x56fd) / capital, 1.25f, 0.03f);
            EXPECT_NEAR (inkHeight (*typeface, 0x65e5) / capital, 1.25f, 0.12f);
            EXPECT_GT (inkHeight (*typeface, 0x98de) / capital, 1.1f);
            EXPECT_GT (inkHeight (*typeface, 0x6570) / capital, 1.1f);
        }
    }

    tk::setLanguage (before);
}

TEST (Typefaces, UiTypefaceFollowsTheLanguageAtEveryCall)
{
    // Fetched under the language the test starts in. The comparisons by pointer, up to the last
    // line of the test, expect that language to be one that uses the embedded typeface for its
    // interface, as Spanish does.
    const auto embedded = tk::space::embeddedTypeface();
    const auto before = tk::getLanguage();

    tk::setLanguage (tk::languages::spanish);
    EXPECT_EQ (tk::space::uiTypeface(), embedded);
    EXPECT_EQ (tk::space::uiFont (13.0f).getTypefaceName(), embedded->getName());

    for (auto language : { tk::languages::chinese, tk::languages::japanese })
    {
        SCOPED_TRACE (language);
        tk::setLanguage (language);
        const auto typeface = tk::space::uiTypeface();
        ASSERT_TRUE (tk::space::isUsableTypeface (typeface));

        // Without an installed font for the language, uiTypeface() falls back to the embedded one,
        // which need not have these glyphs.
        if (typeface != embedded)
        {
            EXPECT_TRUE (hasOwnGlyphs (*typeface, juce::String::fromUTF8 (languageNames[(size_t) language])));
            EXPECT_TRUE (hasOwnGlyphs (*typeface, "BPM128")) << "Latin and digits stay readable";
        }

        // The display font stays the embedded one whatever the language.
        EXPECT_EQ (tk::space::displayFont (20.0f).getTypefaceName(), embedded->getName());
    }

    tk::setLanguage (before);
    EXPECT_EQ (tk::space::uiTypeface(), embedded);
}

TEST (LookAndFeelFonts, EveryTextUsesTheProgramsTypeface)
{
    tk::space::LookAndFeel look;
    const auto name = tk::space::uiTypeface()->getName();

    // The requested family is ignored: even a font that names Arial gets the program's typeface.
    EXPECT_EQ (look.getTypefaceForFont (juce::Font ("Arial", 12.0f, juce::Font::plain))->getName(), name);
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 15.0f);

    juce::ComboBox box;
    EXPECT_EQ (look.getComboBoxFont (box).getTypefaceName(), name);
    // The same "kind" property that styles buttons marks this drop-down as the language list. It
    // has to show the names of all languages at once, so it cannot use the typeface of the current
    // one.
    box.getProperties().set ("kind", "languages");
    EXPECT_EQ (look.getComboBoxFont (box).getTypefaceName(), tk::space::languageNamesTypeface()->getName());

    juce::Slider slider;
    EXPECT_EQ (look.getSliderThumbRadius (slider), 14);
}

TEST (LookAndFeelFonts, LanguageMenuItemsAreDrawnInACjkCapableTypeface)
{
    if (tk::space::languageNamesTypeface() == tk::space::embeddedTypeface())
        GTEST_SKIP() << "no CJK font installed";

    tk::space::LookAndFeel look;
    juce::ComboBox languages;
    languages.getProperties().set ("kind", "languages");

    juce::PopupMenu::Item item (juce::String::fromUTF8 (languageNames[3]));
    // JUCE reserves the item ID 0 for "nothing chosen", so the item needs another number.
    item.itemID = 4;

    const auto draw = [&] (const juce::String& text)
    {
        // Works on a copy, so that the item keeps its text for the second drawing and for the
        // check after it.
        auto drawn = item;
        drawn.text = text;
        juce::Image image (juce::Image::ARGB, 200, 24, true);
        juce::Graphics g (image);
        // The target component is what links the item to the language drop-down; the item itself
        // says nothing about its menu.
        look.drawPopupMenuItemWithOptions (g, { 0, 0, 200, 24 }, false, drawn,
                                           juce::PopupMenu::Options().withTargetComponent (&languages));
        return image;
    };

    // Characters no font has come out as "not defined" boxes.
    const auto asLanguage = draw (item.text), asBoxes = draw (juce::String::repeatedString (juce::String::charToString (0x10fffd), 3));
    // Both images come from the same drawing code and differ only in the text, so a single
    // differing pixel shows that the name was not drawn as boxes. The loops stop at the first one.
    auto differs = false;

    for (int y = 0; y < 24 && ! differs; ++y)
        for (int x = 0; x < 200 && ! differs; ++x)
            differs = asLanguage.getPixelAt (x, y) != asBoxes.getPixelAt (x, y);

    EXPECT_TRUE (differs) << "the language menu's item was drawn in boxes";
    EXPECT_EQ (tk::space::missingCharacters (*tk::space::languageNamesTypeface(), item.text), "");
    // The typeface for the language menu must apply to that one menu and not stay behind in the
    // look.
    EXPECT_EQ (look.getPopupMenuFont().getTypefaceName(), tk::space::uiTypeface()->getName())
        << "other menus keep the program's typeface afterwards";
}

TEST (LookAndFeelFonts, MenusTooltipsAndDropDownsSpeakTheLanguageChosenLast)
{
    // The lambda leaves the language set to Japanese, so the next line has to switch it back
    // before the drop-down is built.
    const auto japanese = [] { tk::setLanguage (tk::languages::japanese); return tk::space::uiTypeface(); }();
    tk::setLanguage (tk::languages::english);

    if (japanese == tk::space::embeddedTypeface())
        GTEST_SKIP() << "no CJK font installed";

    tk::space::LookAndFeel look;
    // A plain juce::Font finds its typeface through the default look and feel, so the tooltip
    // check below needs this look installed.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    box.setSize (200, 30);   // the box's text gets its font now, in English

    tk::setLanguage (tk::languages::japanese);
    // Has to follow setLanguage. The drop-down already holds a font from the English window, and
    // this call is what the test relies on to bring existing text up to date.
    tk::space::languageChanged();

    // Popup menus and tooltips take their font when they are drawn; a drop-down's own text too.
    EXPECT_EQ (look.getPopupMenuFont().getTypefacePtr(), japanese);
    EXPECT_EQ (juce::Font (13.0f, juce::Font::bold).getTypefacePtr(), japanese) << "the tooltip's font";

    std::vector<tk::space::PlacedText> drawn;
    // Installed only now, so that text drawn during the set-up is not recorded.
    tk::space::setTextObserver ([&] (const tk::space::PlacedText& placed) { drawn.push_back (placed); });
    box.addItem (juce::String::fromUTF8 ("3バンド"), 1);
    box.setSelectedId (1, juce::dontSendNotification);
    (void) box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
    // The snapshot paints before it returns, so everything has been recorded by now, and the
    // observer must go before the vector it refers to.
    tk::space::setTextObserver ({});

    // Guards back() below, which must not be called on an empty vector.
    ASSERT_FALSE (drawn.empty());
    EXPECT_EQ (drawn.back().font.getTypefacePtr(), japanese);

    // The drop-down lets go of the look first. The language is then reset and announced while the
    // look is still the default, and the default is cleared last, before the look is destroyed at
    // the end of the test.
    box.setLookAndFeel (nullptr);
    tk::setLanguage (tk::languages::english);
    tk::space::languageChanged();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
