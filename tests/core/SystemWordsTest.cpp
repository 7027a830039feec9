/*
 * Checks that the wording built for Windows, the Mac and Linux desktops fits each system and can
 * be translated. The three English texts are made first, searched for the system's own words and
 * for those of the others, then looked up in three more languages. The current language outlives a
 * test, so both the loop and the fixture set it back to English.
 */
#include "core/SystemWords.h"
#include "core/Translation.h"

#include <gtest/gtest.h>

namespace
{
    class SystemWordsTest : public testing::Test
    {
    protected:
        void TearDown() override { tk::setLanguage (tk::languages::english); }
    };
}

// Each system's texts name that system and its own file browser, never another's, and every one has
// a row in each language.
TEST_F (SystemWordsTest, EachSystemsTextsNameItAndItsFileBrowserInEveryLanguage)
{
    using tk::HostSystem;
    struct Row { HostSystem system; const char* name; const char* browser; };
    const Row rows[] = {
        { HostSystem::windows, "Windows", "File Explorer" },
        { HostSystem::mac, "the Mac", "Finder" },
        { HostSystem::linuxDesktop, "the system", "the file manager" },
    };
    // A word is skipped when the row's own name or browser contains it. For the Mac that leaves
    // "Windows", "File Explorer" and "file manager" to search for.
    const char* otherWords[] = { "Windows", "Mac", "Finder", "File Explorer", "file manager" };

    for (const auto& r : rows)
    {
        const juce::String output = tk::systemWords::followSystemOutput (r.system);
        const juce::String switching = tk::systemWords::outputSwitchesWithSystem (r.system);
        const juce::String empty = tk::systemWords::emptyFile (r.system);
        SCOPED_TRACE (r.name);
        EXPECT_TRUE (output.startsWith (juce::String ("Same as ") + r.name + " (")) << output;
        EXPECT_TRUE (switching.contains (r.name)) << switching;
        EXPECT_TRUE (empty.contains (juce::String ("right-click it in ") + r.browser + " > ")) << empty;
        for (const auto* word : otherWords)
            if (! juce::String (r.name).contains (word) && ! juce::String (r.browser).contains (word))
                for (const auto& text : { output, switching, empty })
                    EXPECT_FALSE (text.contains (word)) << text;

        for (const int language : { tk::languages::spanish, tk::languages::chinese, tk::languages::japanese })
        {
            // Text without a row comes back unchanged from translate, so equality here means a
            // missing row.
            tk::setLanguage (language);
            for (const auto& text : { output, switching, empty })
                EXPECT_NE (tk::translate (text), text) << "no row in language " << language << ": " << text;
            tk::setLanguage (tk::languages::english);
        }
    }
}
