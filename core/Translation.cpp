/*
 * Turns English texts into the current interface language. The compiled-in rows become a map on
 * first use; Translator's call without arguments searches it through lookUp, and the calls with
 * arguments build on that one, filling one more placeholder at each step. The current language is
 * a single atomic number shared by all threads, so a change counts from the next lookup while
 * strings already returned stay as they are. The other helpers convert between language numbers,
 * codes and the system's locale.
 */
#include "core/Translation.h"

#include <atomic>
#include <cstdlib>

namespace tk
{

namespace
{
    const char* const tableRows[] = {
#include "core/TranslationTable.inc"
    };

    // A forgotten comma joins two literals and shifts all later texts by one; the total is then no
    // multiple of four and the build stops here.
    static_assert (std::size (tableRows) % 4 == 0, "every row of the table has four texts");

    std::atomic<int> currentLanguage { languages::english };

    juce::String lookUp (const juce::String& text)
    {
        // Read once, so the range check and the index below use the same number even if another
        // thread changes the language in between.
        const auto language = currentLanguage.load();

        if (language <= languages::english || language >= languages::count)
            return text;

        const auto& table = translationTable();
        const auto row = table.find (text);
        // The map has no English column: Spanish (1) is at index 0, Japanese (3) at index 2.
        return row != table.end() ? row->second[(size_t) (language - 1)] : text;
    }
}

//==============================================================================
void setLanguage (int language) noexcept   { currentLanguage.exchange (language); }
// Gives back the number as it was set, even one out of range; lookUp and languageCode treat such a
// number as English.
int getLanguage() noexcept                 { return currentLanguage.load(); }

int languageFromCode (const juce::String& code)
{
    const auto c = code.trim().toLowerCase();

    // Prefixes are enough, so "es-MX" and "ja_JP" are recognised as well as the bare codes.
    if (c.startsWith ("es"))  return languages::spanish;
    if (c.startsWith ("zh"))  return languages::chinese;
    if (c.startsWith ("ja"))  return languages::japanese;
    return languages::english;
}

juce::String languageCode (int language)
{
    switch (language)
    {
        case languages::spanish:   return "es";
        case languages::chinese:   return "zh";
        case languages::japanese:  return "ja";
        default:                   return "en";
    }
}

juce::StringArray languageNames()
{
    // The order must follow the numbers in languages. Names outside ASCII go through fromUTF8
    // because juce::String's plain char constructor expects ASCII.
    return { "English",
             juce::String::fromUTF8 ("Español"),
             juce::String::fromUTF8 ("中文（简体）"),
             juce::String::fromUTF8 ("日本語") };
}

juce::String languageCodeFromLocale (const juce::String& localeName)
{
    const auto name = localeName.trim().upToFirstOccurrenceOf (".", false, false)
                                       .upToFirstOccurrenceOf ("@", false, false);

    // Without this test "POSIX" would pass the letter check below as "po". "C.UTF-8" is caught
    // too, since its ending is already cut off.
    if (name == "C" || name == "POSIX")
        return "en";

    const auto code = name.substring (0, 2).toLowerCase();

    // The length test is needed because containsOnly is also true of an empty string.
    if (code.length() == 2 && code.containsOnly ("abcdefghijklmnopqrstuvwxyz"))
        return code;

    return "en";
}

juce::String systemLanguageCode()
{
   #if JUCE_LINUX || JUCE_BSD
    // The C library's order: LC_ALL overrides LC_MESSAGES, which overrides LANG; empty means unset.
    for (const auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const auto* value = std::getenv (name); value != nullptr && *value != 0)
            return languageCodeFromLocale (juce::String::fromUTF8 (value));

    return "en";
   #else
    const auto code = juce::SystemStats::getUserLanguage().trim().toLowerCase();
    return code.isNotEmpty() ? code : juce::String ("en");
   #endif
}

//==============================================================================
std::span<const char* const> translationTableRows() noexcept
{
    return { tableRows, std::size (tableRows) };
}

const std::map<juce::String, std::array<juce::String, 3>>& translationTable()
{
    // Nothing changes the map once it is built, so lookups from several threads need no lock.
    static const auto table = []
    {
        std::map<juce::String, std::array<juce::String, 3>> map;

        for (size_t i = 0; i + 3 < std::size (tableRows); i += 4)
            map[juce::String::fromUTF8 (tableRows[i])] = { juce::String::fromUTF8 (tableRows[i + 1]),
                                                           juce::String::fromUTF8 (tableRows[i + 2]),
                                                           juce::String::fromUTF8 (tableRows[i + 3]) };
        return map;
    }();

    return table;
}

//==============================================================================
juce::String Translator::operator() (const TranslationKey& text) const
{
    return lookUp (text.text);
}

juce::String Translator::operator() (const TranslationKey& text, const juce::String& arg1) const
{
    return (*this) (text).replace ("%1", arg1);
}

juce::String Translator::operator() (const TranslationKey& text, const juce::String& arg1,
                                     const juce::String& arg2) const
{
    // With arg1 "50%2" and arg2 "x", the first step puts "50%2" into the text and this one turns
    // it into "50x".
    return (*this) (text, arg1).replace ("%2", arg2);
}

juce::String Translator::operator() (const TranslationKey& text, const juce::String& arg1,
                                     const juce::String& arg2, const juce::String& arg3) const
{
    return (*this) (text, arg1, arg2).replace ("%3", arg3);
}

juce::String Translator::operator() (const TranslationKey& text, const juce::String& arg1,
                                     const juce::String& arg2, const juce::String& arg3,
                                     const juce::String& arg4) const
{
    return (*this) (text, arg1, arg2, arg3).replace ("%4", arg4);
}

juce::String UserText::translated() const
{
    // Both arguments are passed even when unset, so an unused "%2" in the text disappears instead
    // of being shown.
    return translate (key, arg1, arg2);
}

} // namespace tk
