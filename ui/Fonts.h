#pragma once

#include <juce_graphics/juce_graphics.h>

/** The program's typefaces and fonts.

    Every typeface handed out here draws every character some font on the system has: it takes
    each character from the first of its faces that has a glyph for it (the display face compiled
    into the program, the system's Japanese and Simplified Chinese faces, and on Windows a few
    more for other scripts), since JUCE draws through one font by name with no fallback of its
    own. Each face's glyphs are scaled so its capitals stand as tall as the display face's and its
    ideographs a quarter taller, so CJK text is as legible as Latin text of the same height.

    The system faces are taken by name on Windows and macOS, from installed font files on Linux,
    where JUCE cannot read .ttc collections and so cannot use fontconfig's usual CJK choices.
    They are made on first use and shared until the process ends. All functions are safe from any
    thread; the one-time creation is guarded. Drawing with them belongs to the message thread. */
namespace tk::space
{

//==============================================================================
/** The display typeface: the bold sans-serif compiled into the program (Latin, Greek, Cyrillic,
    "·", "…"), with the system's faces behind it for everything else. Its CJK characters take the
    Japanese face first while the interface is Japanese, the Chinese face first otherwise. */
[[nodiscard]] juce::Typeface::Ptr embeddedTypeface();

/** True for the typefaces embeddedTypeface() gives (one per CJK preference). */
[[nodiscard]] bool isEmbeddedTypeface (const juce::Typeface::Ptr& typeface) noexcept;

/** The font file compiled into the program, alone, with no fallback. */
[[nodiscard]] juce::Typeface::Ptr compiledInTypeface();

/** The typeface for the current interface language: the Japanese typeface for Japanese, the
    Chinese one for Chinese, the embedded typeface otherwise or when the system has no such font
    (none that draws the language's characters). Latin letters and digits come from the embedded
    face on Linux, from the system's CJK face on Windows and macOS, and from the next face that has
    them where that one has none. The language is read afresh on every call, so a language change
    shows at the next repaint. */
[[nodiscard]] juce::Typeface::Ptr uiTypeface();

/** A font of this JUCE height (not points) in uiTypeface(). */
[[nodiscard]] juce::Font uiFont (float height);

/** A font of this JUCE height in embeddedTypeface(). */
[[nodiscard]] juce::Font displayFont (float height);

/** A typeface that can draw every language name ("English", "Español", "中文（简体）", "日本語")
    whatever the current language: the Chinese typeface, else the Japanese one, else the embedded one. */
[[nodiscard]] juce::Typeface::Ptr languageNamesTypeface();

/** A font of this height in languageNamesTypeface(). */
[[nodiscard]] juce::Font languageNamesFont (float height);

/** The font to draw this text in: the font itself, unless it is in the embedded typeface and the
    text holds kana (a Japanese file name in an English window); then the same height in the
    embedded typeface that takes CJK characters from the Japanese face first. */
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

/** True for the characters that count as CJK: everything from U+2E80 on (CJK radicals and
    punctuation, kana, ideographs, full-width forms). These are scaled as ideographs; Latin,
    punctuation such as "·" and "…", and symbols below are scaled as Latin letters. */
[[nodiscard]] bool isCjkCharacter (juce::juce_wchar character) noexcept;

/** The characters of the text the typeface can't draw (each once, in order): for the typefaces
    made here, those no face of theirs has; for any other, those it has no glyph of its own for. */
[[nodiscard]] juce::String missingCharacters (juce::Typeface& typeface, const juce::String& text);

/** Loads the first of these font files that exists and gives a usable typeface; nullptr when none does. */
[[nodiscard]] juce::Typeface::Ptr loadFirstTypeface (const juce::Array<juce::File>& fontFiles);

} // namespace tk::space
