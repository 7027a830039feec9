// Every text the panels look up must be a key of the translation table: a key with a typo would
// silently stay English in every language.

#include "core/Translation.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
/** The string literals passed first to one of the lookup calls in a source file, adjacent literals
    joined as the compiler joins them. Escapes are not expected in these texts and are kept as written. */
juce::StringArray lookedUpTexts (const juce::String& source)
{
    const char* const calls[] = { "translate (", "caption (", "drawCaption (g, ", "drawNote (g, " };
    juce::StringArray texts;

    for (const auto* call : calls)
    {
        for (int at = source.indexOf (call); at >= 0; at = source.indexOf (at + 1, call))
        {
            auto p = at + (int) strlen (call);
            juce::String text;
            bool found = false;

            for (;;)
            {
                while (p < source.length() && juce::CharacterFunctions::isWhitespace (source[p]))
                    ++p;

                if (p >= source.length() || source[p] != '"')
                    break;

                const auto end = source.indexOfChar (p + 1, '"');
                if (end < 0)
                    break;

                text << source.substring (p + 1, end);
                found = true;
                p = end + 1;
            }

            if (found)
                texts.add (text);
        }
    }

    return texts;
}
} // namespace

TEST (PanelTexts, EveryLookedUpTextHasARow)
{
    const auto& table = tk::translationTable();
    int checked = 0;

    for (const auto* file : { "ui/SettingsPanel.cpp", "ui/ExportPanel.cpp", "ui/ExportTexts.cpp" })
    {
        SCOPED_TRACE (file);
        const auto source = juce::File (TIKLO_SOURCE_DIR).getChildFile (file).loadFileAsString();
        ASSERT_TRUE (source.isNotEmpty());

        for (const auto& text : lookedUpTexts (source))
        {
            EXPECT_EQ (table.count (text), 1u) << "no row for \"" << text << "\"";
            ++checked;
        }
    }

    EXPECT_GT (checked, 40);  // the scan found the calls at all
}
