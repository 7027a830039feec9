/*
 * Checks how settings are opened, defaulted, saved and recovered, and how the export folder is
 * worked out from them. The fixture gives each test a path inside its own scratch folder, and the
 * tests open settings objects on that path. To tell what reached the disk from what is only in
 * memory, several tests open the same file again in a second object. Tests of the standard
 * location redirect environment variables through a scope guard before they ask for it. Saves come
 * in three ways that are tested apart: at once through writeSetting, after a delay driven by the
 * message loop, and when the object is destroyed.
 */
#include "core/Settings.h"
#include "core/Translation.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
    /** A fresh folder for one test, removed afterwards. */
    class SettingsTest : public testing::Test
    {
    protected:
        // Only the scratch folder exists at this point. The settings file and its parent folder
        // are just a path, so a test can tell whether opening or saving created them.
        void SetUp() override
        {
            ASSERT_TRUE (folder.isDirectory());
            file = folder.getChildFile ("Dravik").getChildFile ("Tiklo.settings");
        }

        /** Runs the message loop until the condition holds or the time is up. */
        static bool waitFor (const std::function<bool()>& condition, int timeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            // JUCE timers fire only while messages are dispatched, so a plain sleep here would
            // keep a delayed save from happening. The loop runs in slices of 20 ms and looks at
            // the condition between them.
            while (! condition() && juce::Time::getMillisecondCounter() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

            // Asked once more so that a condition met during the last slice still counts as
            // success.
            return condition();
        }

        // Must stay above folder, which is initialised from it: members are constructed in the
        // order of their declaration.
        tk::testing::ScratchFolder scratch { "tiklo-settings-test" };
        juce::File folder { scratch.folder }, file;
    };

    // Sets an environment variable for one scope and puts the old state back. Only the pointer to
    // the name is kept, so the name has to outlive the guard, as a string literal does.
    struct ScopedEnv
    {
        ScopedEnv (const char* n, const juce::String& value) : name (n)
        {
            // The old value is copied because the pointer from getenv may no longer be valid once
            // setenv has run.
            if (const auto* old = std::getenv (name))
                previous = old, hadValue = true;

            setenv (name, value.toRawUTF8(), 1);
        }

        ~ScopedEnv()
        {
            // The flag tells a variable that was unset from one that was set to an empty text, so
            // an unset one is removed again instead of being left behind empty.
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
TEST_F (SettingsTest, FirstStartReadsEveryDefaultAndWritesNothing)
{
    {
        auto settings = tk::openSettingsFile (file);

        struct Row { const char* key; juce::var expected; };
        // The expected language is asked from the system, since that default depends on the
        // machine the test runs on.
        const Row rows[] = {
            { tk::settingKeys::language, tk::systemLanguageCode() },
            { tk::settingKeys::waveform, "3band" },
            { tk::settingKeys::markers, "beat" },
            { tk::settingKeys::audioOutput, juce::String() },
            { tk::settingKeys::exportFormat, "wav" },
            { tk::settingKeys::batchTempo, "own" },
            { tk::settingKeys::sendTo, "new" },
            { tk::settingKeys::clipStart, "intro" },
            { tk::settingKeys::lastUpdateCheck, juce::String() },
            { tk::settingKeys::skippedVersion, juce::String() },
        };

        for (const auto& r : rows)
        {
            SCOPED_TRACE (r.key);
            // The key is absent and yet has a value: defaults are answered at reading time and are
            // not copied into the user's settings.
            EXPECT_FALSE (settings->containsKey (r.key));
            EXPECT_EQ (settings->getValue (r.key), r.expected.toString());
        }

        EXPECT_DOUBLE_EQ (settings->getDoubleValue (tk::settingKeys::metronomeLevel), 0.7);
        EXPECT_DOUBLE_EQ (settings->getDoubleValue (tk::settingKeys::musicLevel), 1.0);
        EXPECT_FALSE (settings->getBoolValue (tk::settingKeys::exportIntro));
        EXPECT_TRUE (settings->getBoolValue (tk::settingKeys::autoUpdateCheck));
        EXPECT_EQ (settings->getIntValue (tk::settingKeys::exportWaltzMeter), 4);
        EXPECT_EQ (settings->getIntValue (tk::settingKeys::batchGap), 8);
        EXPECT_EQ (settings->getIntValue (tk::settingKeys::batchWaltzes), 4);

        // The export folder has no entry among the defaults. getExportFolder works out the
        // fallback itself when the key is missing.
        EXPECT_FALSE (settings->containsKey (tk::settingKeys::exportFolder));
        EXPECT_FALSE (tk::settingDefaults().containsKey (tk::settingKeys::exportFolder));
        EXPECT_EQ (tk::getExportFolder (*settings), tk::defaultExportFolder());

        EXPECT_FALSE (settings->needsToBeSaved());
    }

    // Checked after the inner block, because destroying the settings object saves pending changes.
    // Not even the parent folder may appear.
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (file.getParentDirectory().exists());
}

TEST_F (SettingsTest, TheFileLivesInTheConfigFolder)
{
   #if JUCE_WINDOWS
    // %APPDATA% decides, so a test run points it at a scratch folder and never meets the user's.
    const ScopedEnv appData ("APPDATA", folder.getChildFile ("Roaming").getFullPathName());
    EXPECT_EQ (tk::settingsFileLocation(), folder.getChildFile ("Roaming/Dravik/Tiklo.settings"));
   #else
    {
        // The guard lives only to the closing brace, so the next block starts from the restored
        // environment.
        const ScopedEnv configHome ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName());
        EXPECT_EQ (tk::settingsFileLocation(), folder.getChildFile ("config/Dravik/Tiklo.settings"));
    }
    {
        const ScopedEnv home ("HOME", folder.getFullPathName());
        const ScopedEnv configHome ("XDG_CONFIG_HOME", "");
        EXPECT_EQ (tk::settingsFileLocation(), folder.getChildFile (".config/Dravik/Tiklo.settings"));
    }
   #endif
}

TEST_F (SettingsTest, TheProcessWideFileIsTheOneInTheConfigFolder)
{
    // The first use in this process decides the place: point it at the scratch folder first.
    const ScopedEnv configHome ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName());

    auto& settings = tk::getSettings();
    EXPECT_EQ (&settings, &tk::getSettings());
    // settingsFileLocation follows the environment at each call, while getSettings keeps the file
    // it was first opened with. The two agree here only because configHome is still in force.
    EXPECT_EQ (settings.getFile(), tk::settingsFileLocation());
    EXPECT_EQ (settings.getValue (tk::settingKeys::waveform), "3band");
    EXPECT_EQ (tk::getExportFolder(), tk::getExportFolder (settings));
    EXPECT_FALSE (settings.needsToBeSaved());
}

TEST_F (SettingsTest, AWriterSavesAtOnceAsXml)
{
    auto settings = tk::openSettingsFile (file);

    // The result reports whether the save worked, so after true the file exists and nothing is
    // left pending.
    EXPECT_TRUE (tk::writeSetting (*settings, tk::settingKeys::language, "es"));
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (settings->needsToBeSaved());

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");

    // A second object reads the file from disk while the first is still open, so the values below
    // can't come from the first one's memory.
    const auto reopened = tk::openSettingsFile (file);
    EXPECT_EQ (reopened->getValue (tk::settingKeys::language), "es");
    EXPECT_EQ (tk::languageFromCode (reopened->getValue (tk::settingKeys::language)), tk::languages::spanish);
    EXPECT_EQ (reopened->getValue (tk::settingKeys::waveform), "3band");
}

TEST_F (SettingsTest, ALevelSliderReachesTheDiskAboutThreeSecondsLater)
{
    auto settings = tk::openSettingsFile (file);
    // Taken before the change, so the measured time can't come out shorter than the delay itself.
    const auto start = juce::Time::getMillisecondCounter();

    // Setting a value directly only marks the file as changed and leaves the write to the timer,
    // unlike writeSetting.
    settings->setValue (tk::settingKeys::metronomeLevel, 0.25);
    EXPECT_TRUE (settings->needsToBeSaved());

    // The first wait has to fail: after 2 s the file must still be missing. The second allows up
    // to 10 s more for a slow machine.
    EXPECT_FALSE (waitFor ([this] { return file.exists(); }, 2000));
    ASSERT_TRUE (waitFor ([this] { return file.exists(); }, 10000));
    // The limit leaves 100 ms of tolerance below three seconds. The subtraction is unsigned, so it
    // stays right even if the millisecond counter wraps in between.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 2900u);

    EXPECT_DOUBLE_EQ (tk::openSettingsFile (file)->getDoubleValue (tk::settingKeys::metronomeLevel), 0.25);
}

TEST_F (SettingsTest, ClosingSavesAPendingChange)
{
    // The returned object is a temporary that is destroyed at the end of this statement, and that
    // is what triggers the save.
    tk::openSettingsFile (file)->setValue (tk::settingKeys::musicLevel, 0.5);

    EXPECT_DOUBLE_EQ (tk::openSettingsFile (file)->getDoubleValue (tk::settingKeys::musicLevel), 0.5);
}

TEST_F (SettingsTest, ADamagedFileReadsAsDefaultsAndIsKeptUntilAChange)
{
    // Plain text, XML cut off inside an attribute, well-formed XML with the wrong root tag, and
    // stray bytes. The second and third carry a language and a waveform that must not leak into
    // the values read below.
    const char* damaged[] = {
        "not a settings file at all",
        "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"language\" val=\"ja",
        "<OTHER><VALUE name=\"waveform\" val=\"rgb\"/></OTHER>",
        "\x01\x02\xff\xfe garbage",
    };

    for (const auto* content : damaged)
    {
        SCOPED_TRACE (content);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (content));
        // The bytes are read back from disk rather than taken from the literal, so the comparison
        // holds whatever the text writer did to them.
        juce::MemoryBlock before;
        ASSERT_TRUE (file.loadFileAsData (before));

        {
            auto settings = tk::openSettingsFile (file);
            EXPECT_EQ (settings->getValue (tk::settingKeys::waveform), "3band");
            EXPECT_EQ (settings->getValue (tk::settingKeys::language), tk::systemLanguageCode());
            // Having nothing to save counts as success, and the file must not be rewritten for it.
            EXPECT_TRUE (tk::saveSettingsIfNeeded (*settings));
        }

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_EQ (after, before) << "a damaged file is kept while nothing changes";

        {
            auto settings = tk::openSettingsFile (file);
            // The first real change replaces the damaged content with a valid file, which the next
            // open can read.
            EXPECT_TRUE (tk::writeSetting (*settings, tk::settingKeys::markers, "bar"));
        }

        const auto repaired = tk::openSettingsFile (file);
        EXPECT_EQ (repaired->getValue (tk::settingKeys::markers), "bar");
        EXPECT_EQ (repaired->getValue (tk::settingKeys::waveform), "3band");
        file.deleteFile();
    }
}

TEST_F (SettingsTest, AFileThatCantBeReadOrWrittenSaysSo)
{
    ASSERT_TRUE (file.createDirectory());   // a folder where the file should be

    auto settings = tk::openSettingsFile (file);
    EXPECT_EQ (settings->getValue (tk::settingKeys::markers), "beat");
    // The save fails and is reported, but the new value stays in memory, so the running program
    // goes on with the user's choice.
    EXPECT_FALSE (tk::writeSetting (*settings, tk::settingKeys::markers, "8bars"));
    EXPECT_EQ (settings->getValue (tk::settingKeys::markers), "8bars");
    EXPECT_TRUE (file.isDirectory());
}

//==============================================================================
TEST_F (SettingsTest, OnlyAnAbsoluteSingleLinePathIsAnExportFolder)
{
    const auto elsewhere = folder.getChildFile ("nowhere/Exports");

    struct Row { juce::String stored; juce::File expected; const char* what; };
    // A refused path falls back to the default folder. The two rows with a line break begin with a
    // valid absolute path, so the break alone is what rules them out.
    const Row rows[] = {
        { elsewhere.getFullPathName(), elsewhere, "absolute, even when missing" },
        { "  " + elsewhere.getFullPathName() + " ", elsewhere, "blanks around it are trimmed" },
        { "Exports/Mine", tk::defaultExportFolder(), "relative" },
        { elsewhere.getFullPathName() + "\nmore", tk::defaultExportFolder(), "line feed" },
        { elsewhere.getFullPathName() + "\rmore", tk::defaultExportFolder(), "carriage return" },
        { "   ", tk::defaultExportFolder(), "only blanks" },
        { "", tk::defaultExportFolder(), "empty" },
    };

    auto settings = tk::openSettingsFile (file);

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        // Stored directly and not through setExportFolder, so the raw text reaches getExportFolder
        // and only the reading side is tested.
        settings->setValue (tk::settingKeys::exportFolder, r.stored);
        EXPECT_EQ (tk::getExportFolder (*settings), r.expected);
    }

    EXPECT_EQ (tk::defaultExportFolder(),
               juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tiklo"));
}

TEST_F (SettingsTest, ChoosingTheDefaultFolderRemovesTheKey)
{
    auto settings = tk::openSettingsFile (file);
    const auto chosen = folder.getChildFile ("Exports").getFullPathName();

    EXPECT_TRUE (tk::setExportFolder (*settings, chosen));
    EXPECT_EQ (tk::openSettingsFile (file)->getValue (tk::settingKeys::exportFolder), chosen);

    // Choosing the default path stores nothing and takes the earlier choice out, both in memory
    // and on disk.
    EXPECT_TRUE (tk::setExportFolder (*settings, tk::defaultExportFolder().getFullPathName()));
    EXPECT_FALSE (settings->containsKey (tk::settingKeys::exportFolder));
    EXPECT_FALSE (tk::openSettingsFile (file)->containsKey (tk::settingKeys::exportFolder));

    // Stored once more so that the following call has a key to remove.
    EXPECT_TRUE (tk::setExportFolder (*settings, chosen));
    EXPECT_TRUE (tk::setExportFolder (*settings, ""));
    EXPECT_FALSE (tk::openSettingsFile (file)->containsKey (tk::settingKeys::exportFolder));
}
