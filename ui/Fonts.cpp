/*
 * Builds the typefaces the interface draws with and picks one for each request. The first request
 * constructs a single static Typefaces object, which makes the embedded typeface and then the
 * Japanese and Chinese ones. Later requests only choose among these three, by the current
 * language, by the characters in a text, or for the list of language names. A system typeface that
 * cannot be had is held as nullptr, and the choosers then fall through to the next candidate,
 * ending at the embedded one.
 */
#include "ui/Fonts.h"

#include "TikloResources.h"
#include "core/Translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tk::space
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
// Single-face .ttf/.otf files only: JUCE 7 reads no .ttc collections. Debian's fonts-ipafont-gothic
// and fonts-droid-fallback provide these.
juce::Array<juce::File> japaneseFontFiles()
{
    // The order is the preference: loadFirstTypeface() stops at the first file that yields a
    // usable typeface.
    return { juce::File ("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"),
             juce::File ("/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"),
             juce::File ("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf") };
}

juce::Array<juce::File> chineseFontFiles()
{
    return { juce::File ("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"),
             juce::File ("/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf") };
}

// Droid Sans Fallback has no Latin letters or digits at all, so the Latin side of every CJK text
// (numbers, BPM, file names) comes from the embedded typeface.
juce::Typeface::Ptr makeJapaneseTypeface (const juce::Typeface::Ptr& embedded)
{
    // With no usable font file the first argument is nullptr, so the result is nullptr too and the
    // choosers move on to their fallback.
    return combineTypefaces (loadFirstTypeface (japaneseFontFiles()), embedded);
}

juce::Typeface::Ptr makeChineseTypeface (const juce::Typeface::Ptr& embedded)
{
    return combineTypefaces (loadFirstTypeface (chineseFontFiles()), embedded);
}
#else
juce::Typeface::Ptr makeSystemTypeface (const char* name, const char* style)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor (juce::Font (name, style, 15.0f));
    // Turns JUCE's empty-named typeface for a missing font into nullptr.
    return isUsableTypeface (typeface) ? typeface : nullptr;
}

 #if JUCE_MAC
juce::Typeface::Ptr makeJapaneseTypeface (const juce::Typeface::Ptr&)  { return makeSystemTypeface ("Hiragino Sans", "W6"); }
juce::Typeface::Ptr makeChineseTypeface (const juce::Typeface::Ptr&)   { return makeSystemTypeface ("PingFang SC", "Semibold"); }
 #else
juce::Typeface::Ptr makeJapaneseTypeface (const juce::Typeface::Ptr&)  { return makeSystemTypeface ("Yu Gothic UI", "Bold"); }
juce::Typeface::Ptr makeChineseTypeface (const juce::Typeface::Ptr&)   { return makeSystemTypeface ("Microsoft YaHei UI", "Bold"); }
 #endif
#endif

/** Draws CJK characters from one typeface and every other character from another. Both must be
    JUCE CustomTypefaces (as FreeType's are), whose glyph numbers are character codes. */
class CombinedTypeface final : public juce::CustomTypeface
{
public:
    // Both pointers are dereferenced in the body, so neither may be null; combineTypefaces()
    // checks them first. The body reads the members because the parameters have been moved from.
    CombinedTypeface (juce::Typeface::Ptr cjkTypeface, juce::Typeface::Ptr latinTypeface)
        : cjk (std::move (cjkTypeface)), latin (std::move (latinTypeface))
    {
        setCharacteristics (cjk->getName(), latin->getStyle(), cjk->getAscent(), L' ');
    }

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        // For example, "A" (U+0041) comes from latin and "日" (U+65E5) from cjk.
        auto& source = isCjkCharacter (character) ? *cjk : *latin;
        juce::Path outline;

        if (! source.getOutlineForGlyph ((int) character, outline))
            return false;

        // addGlyph() stores the outline and its advance width in this typeface, so a character is
        // fetched from its source once and found here afterwards.
        addGlyph (character, outline, source.getStringWidth (juce::String::charToString (character)));
        return true;
    }

private:
    const juce::Typeface::Ptr cjk, latin;
};

struct Typefaces
{
    // Must stay the first member: members are initialised in declaration order, and the two
    // initialisers below pass this typeface on.
    juce::Typeface::Ptr embedded = juce::Typeface::createSystemTypefaceFor (tk::resources::DisplayFont,
                                                                           tk::resources::DisplayFontSize);
    juce::Typeface::Ptr japanese = makeJapaneseTypeface (embedded);
    juce::Typeface::Ptr chinese = makeChineseTypeface (embedded);
};

// Both system typefaces are resolved on the first call, whatever the language, so a later language
// change never loads a font in the middle of a paint.
const Typefaces& typefaces()
{
    static const Typefaces instance;
    return instance;
}
} // namespace

//==============================================================================
bool isUsableTypeface (const juce::Typeface::Ptr& typeface) noexcept
{
    // The null test comes first, so getName() is never called through a null pointer.
    return typeface != nullptr && typeface->getName().isNotEmpty();
}

bool isCjkCharacter (juce::juce_wchar character) noexcept
{
    // There is no upper limit, so an emoji such as U+1F600 counts as CJK as well, while "é"
    // (U+00E9) does not.
    return character >= 0x2e80;
}

juce::Typeface::Ptr combineTypefaces (juce::Typeface::Ptr cjk, juce::Typeface::Ptr latin)
{
    if (! isUsableTypeface (cjk))
        return nullptr;

    // By now cjk is known to be usable, so it can stand alone without a Latin partner.
    if (! isUsableTypeface (latin))
        return cjk;

    return new CombinedTypeface (std::move (cjk), std::move (latin));
}

juce::Typeface::Ptr chooseUiTypeface (int language, juce::Typeface::Ptr japanese, juce::Typeface::Ptr chinese,
                                      juce::Typeface::Ptr embedded)
{
    // Language and usability are tested together, so Japanese without a Japanese typeface falls
    // through to the embedded one, not to the Chinese one.
    if (language == tk::languages::japanese && isUsableTypeface (japanese))
        return japanese;

    if (language == tk::languages::chinese && isUsableTypeface (chinese))
        return chinese;

    return embedded;
}

juce::Typeface::Ptr loadFirstTypeface (const juce::Array<juce::File>& fontFiles)
{
    for (const auto& file : fontFiles)
    {
        juce::MemoryBlock data;

        // A file that is missing, unreadable or empty is passed over and the next one is tried.
        if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.isEmpty())
            continue;

        if (auto typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
            isUsableTypeface (typeface))
            return typeface;
    }

    return nullptr;
}

//==============================================================================
juce::Typeface::Ptr embeddedTypeface()
{
    return typefaces().embedded;
}

juce::Typeface::Ptr uiTypeface()
{
    const auto& all = typefaces();
    return chooseUiTypeface (tk::getLanguage(), all.japanese, all.chinese, all.embedded);
}

juce::Font uiFont (float height)
{
    return juce::Font (uiTypeface()).withHeight (height);
}

juce::Font displayFont (float height)
{
    return juce::Font (embeddedTypeface()).withHeight (height);
}

juce::Typeface::Ptr languageNamesTypeface()
{
    const auto& all = typefaces();

    if (isUsableTypeface (all.chinese))
        return all.chinese;

    if (isUsableTypeface (all.japanese))
        return all.japanese;

    return all.embedded;
}

juce::Font fontForText (const juce::Font& font, const juce::String& text)
{
    const auto embedded = embeddedTypeface();

    // Compares typeface pointers, not names. This works because the embedded typeface is one
    // shared object for the whole process.
    if (font.getTypefacePtr() != embedded)
        return font;

    bool needsCjk = false;
    // getAndAdvance() moves the pointer on, and the loop ends at the first CJK character or at the
    // end of the text. An empty text leaves needsCjk false.
    for (auto p = text.getCharPointer(); ! p.isEmpty() && ! needsCjk;)
        needsCjk = isCjkCharacter (p.getAndAdvance());

    if (! needsCjk)
        return font;

    const auto cjk = languageNamesTypeface();
    // Without any CJK typeface on the system the fallback is the embedded one again, so the font
    // is returned untouched. Otherwise only the height is carried over, not other settings such as
    // underline or kerning.
    return cjk == embedded ? font : juce::Font (cjk).withHeight (font.getHeight());
}

juce::Font languageNamesFont (float height)
{
    return juce::Font (languageNamesTypeface()).withHeight (height);
}

void languageChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::Typeface::clearTypefaceCache();

    auto& desktop = juce::Desktop::getInstance();

    // Visits the top-level windows; repainting one repaints the child components inside it.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            window->repaint();
}

} // namespace tk::space
