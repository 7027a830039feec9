#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <span>

namespace tk
{

//==============================================================================
/** The interface languages. A language is a plain int in menu order; anything else reads as English. */
namespace languages
{
    inline constexpr int english = 0;
    inline constexpr int spanish = 1;
    inline constexpr int chinese = 2;   // Simplified Chinese
    inline constexpr int japanese = 3;
    inline constexpr int count = 4;
}

/** Sets the process-wide current language (an atomic exchange). Safe from any thread; the next
    lookup on any thread uses it. */
void setLanguage (int language) noexcept;

/** The process-wide current language, 0 (English) until set. Safe from any thread. */
[[nodiscard]] int getLanguage() noexcept;

/** The language a code names: the text trimmed and lower-cased, starting with "es" gives Spanish,
    "zh" Chinese, "ja" Japanese; anything else, the empty text included, English. */
[[nodiscard]] int languageFromCode (const juce::String& code);

/** "es", "zh" or "ja" for those languages, "en" for every other number. */
[[nodiscard]] juce::String languageCode (int language);

/** "English", "Español", "中文（简体）", "日本語": each name in its own script, index = language. */
[[nodiscard]] juce::StringArray languageNames();

/** The user's system language as a two-letter ISO 639 code, "en" when the system gives none.
    On Linux the first of LC_ALL, LC_MESSAGES and LANG that is set decides (as the C library does);
    elsewhere JUCE's user language. */
[[nodiscard]] juce::String systemLanguageCode();

/** The two-letter code in a POSIX locale name such as "ja_JP.UTF-8": its first two letters,
    lower-cased; "en" when it doesn't start with two letters ("C", "POSIX", empty). */
[[nodiscard]] juce::String languageCodeFromLocale (const juce::String& localeName);

//==============================================================================
/** A text to look up: a juce::String, or a UTF-8 C string (a null pointer counts as empty). */
struct TranslationKey
{
    TranslationKey (const juce::String& s) : text (s) {}
    TranslationKey (const char* utf8) : text (juce::String::fromUTF8 (utf8 != nullptr ? utf8 : "")) {}

    juce::String text;
};

/** Looks up an English key for the current language, then fills in "%1" to "%4".

    The lookup is exact and case-sensitive; a text without a row (a file name, say) comes back as
    it is, and in English every text does. The placeholders are replaced after the lookup, in the
    order "%1", "%2", "%3", "%4", each step acting on all occurrences in the result so far: an
    argument that itself holds "%2" is therefore replaced again by the second step. Arguments are
    never translated here. Safe from any thread.

    A function object rather than a function, so that calls with juce::String arguments never
    meet JUCE's own translate() through argument-dependent lookup. */
struct Translator
{
    juce::String operator() (const TranslationKey& text) const;
    juce::String operator() (const TranslationKey& text, const juce::String& arg1) const;
    juce::String operator() (const TranslationKey& text, const juce::String& arg1, const juce::String& arg2) const;
    juce::String operator() (const TranslationKey& text, const juce::String& arg1, const juce::String& arg2,
                             const juce::String& arg3) const;
    juce::String operator() (const TranslationKey& text, const juce::String& arg1, const juce::String& arg2,
                             const juce::String& arg3, const juce::String& arg4) const;
};

inline constexpr Translator translate {};

//==============================================================================
/** A user text kept as its English key and the arguments for "%1" and "%2", so that it can be
    shown again in whatever language is current when it is drawn. Arguments are not translated.
    An empty key means no text. A plain value, safe to copy to and from any thread. */
struct UserText
{
    juce::String key;
    juce::String arg1, arg2;

    /** The text in the current language with the arguments filled in; empty for an empty key. */
    [[nodiscard]] juce::String translated() const;
    [[nodiscard]] bool isEmpty() const noexcept { return key.isEmpty(); }
};

//==============================================================================
/** The compiled-in table as it is stored: rows of four UTF-8 texts (English key, Spanish,
    Chinese, Japanese), one after another. */
[[nodiscard]] std::span<const char* const> translationTableRows() noexcept;

/** The table as a map from the English key to its Spanish, Chinese and Japanese texts, built on
    first use (thread-safe) and kept until the program ends. A key that appeared twice would keep
    its later row. */
[[nodiscard]] const std::map<juce::String, std::array<juce::String, 3>>& translationTable();

} // namespace tk
