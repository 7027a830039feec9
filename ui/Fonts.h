#pragma once

#include <juce_graphics/juce_graphics.h>

/** The program's typefaces and fonts.

    Three process-wide typefaces are made on first use and shared until the process ends: the
    display typeface compiled into the program, and a Japanese and a Simplified Chinese typeface
    taken from the system (by name on Windows and macOS, from installed font files on Linux, where
    JUCE cannot read .ttc collections and so cannot use fontconfig's usual CJK choices).

    All functions are safe from any thread; the one-time creation is guarded. */
namespace tk::space
{

//==============================================================================
/** The display typeface compiled into the program (a bold sans-serif covering Latin-1, "·" and "…"). */
[[nodiscard]] juce::Typeface::Ptr embeddedTypeface();

/** The typeface for the current interface language: the Japanese typeface for Japanese, the
    Chinese one for Chinese, the embedded typeface otherwise or when the system has no such font.
    The language is read afresh on every call, so a language change shows at the next repaint. */
[[nodiscard]] juce::Typeface::Ptr uiTypeface();

/** A font of this JUCE height (not points) in uiTypeface(). */
[[nodiscard]] juce::Font uiFont (float height);

/** A font of this JUCE height in the embedded display typeface, whatever the language. */
[[nodiscard]] juce::Font displayFont (float height);

/** A typeface that can draw every language name ("English", "Español", "中文（简体）", "日本語")
    whatever the current language: the Chinese typeface, else the Japanese one, else the embedded one. */
[[nodiscard]] juce::Typeface::Ptr languageNamesTypeface();

/** A font of this height in languageNamesTypeface(). */
[[nodiscard]] juce::Font languageNamesFont (float height);

/** The font to draw this text in: the font itself, unless it is in the embedded typeface and the
    text holds CJK characters (a Japanese or Chinese file name in an English window), which the
    embedded typeface cannot draw; then the same height in languageNamesTypeface(), whose Latin
    side is the embedded typeface. */
[[nodiscard]] juce::Font fontForText (const juce::Font& font, const juce::String& text);

/** Call on the message thread after the interface language changed: forgets the typefaces JUCE
    cached for fonts without a typeface of their own and repaints every window. */
void languageChanged();

//==============================================================================
/** True when the typeface exists and resolved to a real font. A system font that is missing comes
    back from JUCE as a typeface with an empty name. */
[[nodiscard]] bool isUsableTypeface (const juce::Typeface::Ptr& typeface) noexcept;

/** The rule behind uiTypeface(): language 3 (Japanese) takes the Japanese typeface, language 2
    (Chinese) the Chinese one, each only when usable; everything else takes the embedded typeface. */
[[nodiscard]] juce::Typeface::Ptr chooseUiTypeface (int language, juce::Typeface::Ptr japanese,
                                                    juce::Typeface::Ptr chinese,
                                                    juce::Typeface::Ptr embedded);

/** True for the characters a combined typeface draws from its CJK side: everything from U+2E80 on
    (CJK radicals and punctuation, kana, ideographs, full-width forms). Latin, punctuation such as
    "·" and "…", and symbols below come from the other side. */
[[nodiscard]] bool isCjkCharacter (juce::juce_wchar character) noexcept;

/** A typeface that draws CJK characters with `cjk` and every other character with `latin`, for CJK
    fonts without Latin letters (Droid Sans Fallback has none). Named after the CJK typeface.
    nullptr when cjk is not usable; cjk itself when latin is not. Both must be FreeType typefaces
    (Linux), whose glyph numbers are character codes. */
[[nodiscard]] juce::Typeface::Ptr combineTypefaces (juce::Typeface::Ptr cjk, juce::Typeface::Ptr latin);

/** Loads the first of these font files that exists and gives a usable typeface; nullptr when none does. */
[[nodiscard]] juce::Typeface::Ptr loadFirstTypeface (const juce::Array<juce::File>& fontFiles);

} // namespace tk::space
