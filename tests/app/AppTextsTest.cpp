// Every text the main window looks up must be a key of the translation table: a key with a typo would
// silently stay English in every language.

#include "core/Translation.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
/** The string literals in the first argument of every translate (...) call of a source file, adjacent
    literals joined as the compiler joins them; both sides of a "?:" count. */
juce::StringArray lookedUpTexts (const juce::String& source)
{
    juce::StringArray texts;
    const juce::String call ("translate (");

    for (int at = source.indexOf (call); at >= 0; at = source.indexOf (at + 1, call))
    {
        int depth = 1;
        juce::String current;
        bool inLiteral = false, joining = false;

        for (int p = at + call.length(); p < source.length() && depth > 0; ++p)
        {
            const auto c = source[p];
            if (inLiteral)
            {
                if (c == '\\' && p + 1 < source.length())
                {
                    // The escapes the texts use: a line break, a quote, a backslash.
                    const auto next = source[++p];
                    current << (next == 'n' ? juce::String ("\n") : juce::String::charToString (next));
                }
                else if (c == '"')
                    inLiteral = false;
                else
                    current << juce::String::charToString (c);
                continue;
            }
            if (c == '"')
            {
                if (! joining && current.isNotEmpty())
                    texts.add (std::exchange (current, {}));
                inLiteral = joining = true;
                continue;
            }
            if (juce::CharacterFunctions::isWhitespace (c))
                continue;
            joining = false;
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            if ((c == ',' && depth == 1) || depth == 0)
                break;
        }
        if (current.isNotEmpty())
            texts.add (current);
    }
    return texts;
}
} // namespace

TEST (AppTexts, EveryLookedUpTextHasARow)
{
    const auto& table = tk::translationTable();
    int checked = 0;

    for (const auto& file : juce::File (TIKLO_SOURCE_DIR).getChildFile ("app").findChildFiles (juce::File::findFiles, false, "*.cpp"))
    {
        SCOPED_TRACE (file.getFileName());
        for (const auto& text : lookedUpTexts (file.loadFileAsString()))
        {
            EXPECT_EQ (table.count (text), 1u) << "no row for \"" << text << "\"";
            ++checked;
        }
    }
    EXPECT_GT (checked, 60);  // the scan found the calls at all

    EXPECT_EQ (table.count ("No audio output: Tiklo found no sound device to play on."), 1u);
}
