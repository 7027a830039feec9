#include "core/Translation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
    /** Every "%1" to "%9" in a text, with repeats, in order of appearance. */
    std::multiset<juce::String> placeholdersIn (const juce::String& text)
    {
        std::multiset<juce::String> found;

        for (int i = text.indexOfChar ('%'); i >= 0 && i + 1 < text.length(); i = text.indexOfChar (i + 1, '%'))
            if (juce::CharacterFunctions::isDigit (text[i + 1]))
                found.insert (text.substring (i, i + 2));

        return found;
    }

    /** Restores the current language after a test that switches it. */
    class LanguageTest : public testing::Test
    {
    protected:
        void TearDown() override { tk::setLanguage (tk::languages::english); }
    };

    /** Sets an environment variable for one scope and puts the old value back. */
    struct ScopedEnv
    {
        ScopedEnv (const char* n, const char* value) : name (n)
        {
            if (const auto* old = std::getenv (name))
                previous = old, hadValue = true;

            if (value != nullptr)
                setenv (name, value, 1);
            else
                unsetenv (name);
        }

        ~ScopedEnv()
        {
            if (hadValue)
                setenv (name, previous.c_str(), 1);
            else
                unsetenv (name);
        }

        const char* name;
        std::string previous;
        bool hadValue = false;
    };
}

//==============================================================================
TEST (TranslationTable, EveryRowIsCompleteWithTheKeysPlaceholders)
{
    const auto rows = tk::translationTableRows();
    ASSERT_GT (rows.size(), 0u);
    ASSERT_EQ (rows.size() % 4, 0u);

    std::set<juce::String> keys;

    for (size_t i = 0; i < rows.size(); i += 4)
    {
        const auto key = juce::String::fromUTF8 (rows[i]);
        SCOPED_TRACE (rows[i]);
        EXPECT_TRUE (keys.insert (key).second) << "the key occurs twice";

        for (size_t column = 0; column < 4; ++column)
        {
            ASSERT_NE (rows[i + column], nullptr);
            const auto text = juce::String::fromUTF8 (rows[i + column]);
            EXPECT_TRUE (text.trim().isNotEmpty()) << "column " << column;
            EXPECT_EQ (placeholdersIn (text), placeholdersIn (key)) << "column " << column << ": " << rows[i + column];
            EXPECT_EQ (text.containsChar ('\n'), key.containsChar ('\n')) << "column " << column;
        }
    }

    EXPECT_EQ (tk::translationTable().size(), keys.size());
}

TEST_F (LanguageTest, ArgumentsFillEveryPlaceholderOfEveryRowInEveryLanguage)
{
    const juce::String args[] = { "<first>", "<second>", "<third>", "<fourth>" };

    for (int language = tk::languages::spanish; language < tk::languages::count; ++language)
    {
        tk::setLanguage (language);

        for (const auto& [key, texts] : tk::translationTable())
        {
            SCOPED_TRACE (key.toStdString() + " / " + tk::languageCode (language).toStdString());
            const auto filled = tk::translate (key, args[0], args[1], args[2], args[3]);

            EXPECT_TRUE (placeholdersIn (filled).empty()) << filled;

            for (int n = 0; n < 4; ++n)
                EXPECT_EQ (filled.contains (args[n]), key.contains ("%" + juce::String (n + 1))) << filled;

            EXPECT_EQ (tk::translate (key), texts[(size_t) (language - 1)]);
        }
    }
}

TEST_F (LanguageTest, EnglishGivesEveryTextBackUnchanged)
{
    tk::setLanguage (tk::languages::english);

    for (const auto& [key, texts] : tk::translationTable())
        EXPECT_EQ (tk::translate (key), key);

    EXPECT_EQ (tk::translate ("song.mp3"), "song.mp3");
}

TEST_F (LanguageTest, OnlyTheExactKeyIsLookedUp)
{
    tk::setLanguage (tk::languages::spanish);

    EXPECT_EQ (tk::translate ("OPEN"), "ABRIR");
    EXPECT_EQ (tk::translate (juce::String ("OPEN")), "ABRIR");
    EXPECT_EQ (tk::translate ("open"), "open");
    EXPECT_EQ (tk::translate ("OPEN "), "OPEN ");
    EXPECT_EQ (tk::translate ("my song.wav"), "my song.wav");
}

TEST_F (LanguageTest, NullAndEmptyTextsComeBackEmpty)
{
    tk::setLanguage (tk::languages::japanese);

    EXPECT_EQ (tk::translate (static_cast<const char*> (nullptr)), juce::String());
    EXPECT_EQ (tk::translate (""), juce::String());
}

TEST_F (LanguageTest, ATranslationMayPutThePlaceholdersInAnotherOrder)
{
    tk::setLanguage (tk::languages::japanese);

    const auto text = tk::translate ("bar %1 in %2", "3", "5/4");

    EXPECT_EQ (text, juce::String::fromUTF8 ("3 小節目は 5/4"));
    EXPECT_LT (text.indexOf ("3"), text.indexOf (juce::String::fromUTF8 ("小節目")));
}

TEST_F (LanguageTest, LaterStepsReplacePlaceholdersThatEarlierArgumentsBroughtIn)
{
    tk::setLanguage (tk::languages::english);

    const auto text = tk::translate ("Spot %1 of %2 at %3: press PLAY and listen with the METRONOME on.",
                                     "%2", "x", "y");

    EXPECT_TRUE (text.startsWith ("Spot x of x at y")) << text;
}

TEST_F (LanguageTest, UnknownLanguageNumbersReadAsEnglish)
{
    for (const int language : { -1, 4, 99 })
    {
        tk::setLanguage (language);
        EXPECT_EQ (tk::translate ("OPEN"), "OPEN");
    }
}

//==============================================================================
TEST (Languages, CodesMapToLanguages)
{
    struct Row { const char* code; int language; };
    const Row rows[] = {
        { "  ES-mx ", tk::languages::spanish },
        { "es", tk::languages::spanish },
        { "zh_CN", tk::languages::chinese },
        { "japanese", tk::languages::japanese },
        { "ja", tk::languages::japanese },
        { "en", tk::languages::english },
        { "fr", tk::languages::english },
        { "", tk::languages::english },
        { "e", tk::languages::english },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.code);
        EXPECT_EQ (tk::languageFromCode (r.code), r.language);
    }
}

TEST (Languages, CodesAndNamesRoundTrip)
{
    const auto names = tk::languageNames();
    ASSERT_EQ (names.size(), tk::languages::count);
    EXPECT_EQ (names[tk::languages::english], "English");
    EXPECT_EQ (names[tk::languages::japanese], juce::String::fromUTF8 ("日本語"));

    for (int language = 0; language < tk::languages::count; ++language)
        EXPECT_EQ (tk::languageFromCode (tk::languageCode (language)), language);

    EXPECT_EQ (tk::languageCode (7), "en");
    EXPECT_EQ (tk::languageCode (-1), "en");
}

TEST (Languages, LocaleNamesGiveTheirLanguage)
{
    struct Row { const char* locale; const char* code; int language; };
    const Row rows[] = {
        { "es_ES.UTF-8", "es", tk::languages::spanish },
        { "zh_CN.UTF-8", "zh", tk::languages::chinese },
        { "ja_JP.UTF-8", "ja", tk::languages::japanese },
        { "de_DE@euro", "de", tk::languages::english },
        { "C.UTF-8", "en", tk::languages::english },
        { "POSIX", "en", tk::languages::english },
        { "C", "en", tk::languages::english },
        { "", "en", tk::languages::english },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.locale);
        EXPECT_EQ (tk::languageCodeFromLocale (r.locale), r.code);
        EXPECT_EQ (tk::languageFromCode (tk::languageCodeFromLocale (r.locale)), r.language);
    }
}

TEST (Languages, SystemLanguageFollowsTheLocaleVariablesInOrder)
{
    {
        ScopedEnv all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr), lang ("LANG", "ja_JP.UTF-8");
        EXPECT_EQ (tk::systemLanguageCode(), "ja");
    }
    {
        ScopedEnv all ("LC_ALL", ""), messages ("LC_MESSAGES", "zh_CN.UTF-8"), lang ("LANG", "ja_JP.UTF-8");
        EXPECT_EQ (tk::systemLanguageCode(), "zh");
    }
    {
        ScopedEnv all ("LC_ALL", "es_ES.UTF-8"), messages ("LC_MESSAGES", "zh_CN.UTF-8"), lang ("LANG", "ja_JP.UTF-8");
        EXPECT_EQ (tk::systemLanguageCode(), "es");
    }
    {
        ScopedEnv all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr), lang ("LANG", nullptr);
        EXPECT_EQ (tk::systemLanguageCode(), "en");
    }
}
