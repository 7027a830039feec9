/*
 * Keeps the program's settings in one XML file layered over a set of built-in defaults, and works
 * out where that file and the export folder are. Reads fall through to the defaults when a key is
 * absent. Writes change the value in memory first and then save through saveSettingsIfNeeded. The
 * overloads without a settings argument forward to the process-wide file from getSettings, so both
 * forms follow the same rules.
 */
#include "core/Settings.h"

#include "core/Translation.h"

#include <cstdlib>

namespace tk
{

namespace
{
    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tiklo";
        options.filenameSuffix = ".settings";
        options.folderName = "Dravik";
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        // Key names are case-sensitive here and in the defaults set, so a key must be spelled the
        // same in both to find its fallback.
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        options.millisecondsBeforeSaving = 3000;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.processLock = nullptr;
        return options;
    }

    // Returned non-const because setFallbackPropertySet takes a non-const pointer; settingDefaults
    // exposes the same set read-only. The lambda fills the set once, during the thread-safe
    // initialisation of the static.
    juce::PropertySet& defaults()
    {
        static juce::PropertySet set = []
        {
            juce::PropertySet s (false);
            s.setValue (settingKeys::language, systemLanguageCode());
            s.setValue (settingKeys::waveform, "3band");
            s.setValue (settingKeys::markers, "beat");
            s.setValue (settingKeys::metronomeLevel, 0.7);
            s.setValue (settingKeys::musicLevel, 1.0);
            s.setValue (settingKeys::audioOutput, juce::String());
            s.setValue (settingKeys::exportFormat, "wav");
            s.setValue (settingKeys::exportIntro, false);
            s.setValue (settingKeys::exportWaltzMeter, 4);
            s.setValue (settingKeys::batchGap, 8);
            s.setValue (settingKeys::batchTempo, "own");
            s.setValue (settingKeys::batchWaltzes, 4);
            s.setValue (settingKeys::sendTo, "new");
            s.setValue (settingKeys::clipStart, "intro");
            s.setValue (settingKeys::autoUpdateCheck, true);
            s.setValue (settingKeys::lastUpdateCheck, juce::String());
            s.setValue (settingKeys::skippedVersion, juce::String());
            return s;
        }();

        return set;
    }
}

//==============================================================================
const juce::PropertySet& settingDefaults()
{
    return defaults();
}

juce::File settingsFileLocation()
{
   #if JUCE_MAC
    return settingsOptions().getDefaultFile();
   #else
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

   #if JUCE_LINUX || JUCE_BSD
    // JUCE 7 ignores the XDG_CONFIG_HOME variable (it only reads user-dirs.dirs), and its own
    // PropertiesFile default on Linux is ~/Dravik: the settings belong in the XDG config folder.
    if (const auto* configHome = std::getenv ("XDG_CONFIG_HOME"))
        if (const auto path = juce::String::fromUTF8 (configHome); juce::File::isAbsolutePath (path))
            folder = juce::File (path);
   #elif JUCE_WINDOWS
    // %APPDATA% is the roaming application-data folder; reading the variable lets a test run point
    // it at a scratch folder instead of the real user's settings.
    if (const auto appData = juce::SystemStats::getEnvironmentVariable ("APPDATA", {}); juce::File::isAbsolutePath (appData))
        folder = juce::File (appData);
   #endif

    // These names repeat folderName, applicationName and filenameSuffix from settingsOptions,
    // which macOS uses through getDefaultFile. Change them together, or the platforms will
    // disagree on the file's name.
    return folder.getChildFile ("Dravik").getChildFile ("Tiklo.settings");
   #endif
}

std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file)
{
    auto settings = std::make_unique<juce::PropertiesFile> (file, settingsOptions());
    // The file keeps a plain pointer to the defaults and doesn't own them, so they must outlive
    // it.
    settings->setFallbackPropertySet (&defaults());
    return settings;
}

juce::PropertiesFile& getSettings()
{
    // Opening the file builds the defaults before this static is complete. Statics are destroyed
    // in reverse order, so the defaults are still there when the file makes its last save at exit.
    static const std::unique_ptr<juce::PropertiesFile> settings = openSettingsFile (settingsFileLocation());
    return *settings;
}

bool saveSettingsIfNeeded (juce::PropertiesFile& settings)
{
    // JUCE's lock can be taken again by the thread that holds it, so saveIfNeeded may lock it too.
    // With nothing to write, the result is true.
    const juce::ScopedLock sl (settings.getLock());
    return settings.saveIfNeeded();
}

bool saveSettingsIfNeeded()
{
    return saveSettingsIfNeeded (getSettings());
}

bool writeSetting (juce::PropertiesFile& settings, const juce::String& key, const juce::var& value)
{
    // Setting an equal value marks nothing as changed, so no write follows. A save writes the
    // whole file, so a slider level still waiting for its delayed save goes out with it.
    settings.setValue (key, value);
    return saveSettingsIfNeeded (settings);
}

bool writeSetting (const juce::String& key, const juce::var& value)
{
    return writeSetting (getSettings(), key, value);
}

//==============================================================================
juce::File defaultExportFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tiklo");
}

juce::File getExportFolder (const juce::PropertySet& settings)
{
    // exportFolder has no entry in the defaults, so an absent key reads as an empty string and
    // ends at the default folder.
    const auto path = settings.getValue (settingKeys::exportFolder).trim();

    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && ! path.containsAnyOf ("\r\n"))
        return juce::File (path);

    return defaultExportFolder();
}

juce::File getExportFolder()
{
    return getExportFolder (getSettings());
}

bool setExportFolder (juce::PropertiesFile& settings, const juce::String& path)
{
    // The match is on the exact text: the default path with a separator added at the end is stored
    // as a fixed folder. The path isn't checked here; getExportFolder does that on reading.
    if (path.isEmpty() || path == defaultExportFolder().getFullPathName())
        settings.removeValue (settingKeys::exportFolder);
    else
        settings.setValue (settingKeys::exportFolder, path);

    return saveSettingsIfNeeded (settings);
}

bool setExportFolder (const juce::String& path)
{
    return setExportFolder (getSettings(), path);
}

} // namespace tk
