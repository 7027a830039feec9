#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace tk
{

//==============================================================================
/** Every key of the settings file. A key that is missing reads as its default (settingDefaults). */
namespace settingKeys
{
    inline constexpr const char* language = "language";                // "en", "es", "zh", "ja"
    inline constexpr const char* waveform = "waveform";                // "3band" or "rgb"
    inline constexpr const char* markers = "markers";                  // "beat", "bar", "8bars"
    inline constexpr const char* metronomeLevel = "metronomeLevel";    // 0 to 1, saved late
    inline constexpr const char* musicLevel = "musicLevel";            // 0 to 1, saved late
    inline constexpr const char* audioOutput = "audioOutput";          // device name; empty follows the system
    inline constexpr const char* exportFolder = "exportFolder";        // absolute path; absent: the default folder
    inline constexpr const char* exportFormat = "exportFormat";        // "wav" or "aiff"
    inline constexpr const char* exportIntro = "exportIntro";          // bool
    inline constexpr const char* exportWaltzMeter = "exportWaltzMeter"; // 3 or 4
    inline constexpr const char* batchGap = "batchGap";                // 0, 4, 8 or 16 bars
    inline constexpr const char* batchTempo = "batchTempo";            // "own" or "one"
    inline constexpr const char* batchWaltzes = "batchWaltzes";        // 3 or 4
    inline constexpr const char* sendTo = "sendTo";                    // "new" or "selected"
    inline constexpr const char* clipStart = "clipStart";              // "intro" or "one"
    inline constexpr const char* autoUpdateCheck = "autoUpdateCheck";  // bool
    inline constexpr const char* lastUpdateCheck = "lastUpdateCheck";  // decimal ms since 1970
    inline constexpr const char* skippedVersion = "skippedVersion";    // a release version
    inline constexpr const char* lastOpenFolder = "lastOpenFolder";    // absolute path the open dialog starts in
}

//==============================================================================
/** The process-wide settings file, <user application data>/Dravik/Tiklo.settings (XML), made on
    first use (thread-safe) and destroyed at program exit, when JUCE saves pending changes.

    Missing keys read as their defaults through a fallback set, so getValue (key) and friends give
    the default without naming it. The file is written only when a value changes: 3000 ms after the
    change, or at once through writeSetting / saveSettingsIfNeeded. A damaged or unreadable file
    reads as all defaults and stays as it is until a value changes. Values are guarded by the
    file's own lock; the program uses them on the message thread only. */
[[nodiscard]] juce::PropertiesFile& getSettings();

/** Where getSettings keeps its file. */
[[nodiscard]] juce::File settingsFileLocation();

/** Opens a settings file at a given place with the options and defaults of getSettings; for the
    process-wide file and for tests. */
[[nodiscard]] std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file);

/** The default of every key except exportFolder (absent by default). The language default is the
    user's system language, taken when the set is first made. */
[[nodiscard]] const juce::PropertySet& settingDefaults();

/** Saves the file now if it has unsaved changes, holding its lock. False when it needed writing
    and could not be written. */
bool saveSettingsIfNeeded (juce::PropertiesFile& settings);
bool saveSettingsIfNeeded();

/** Sets a value and saves at once if needed: the rule for every writer except the two level
    sliders, which set their values directly and leave them to the delayed save. False when the
    file could not be written (the value is kept in memory all the same). */
bool writeSetting (juce::PropertiesFile& settings, const juce::String& key, const juce::var& value);
bool writeSetting (const juce::String& key, const juce::var& value);

//==============================================================================
/** The user's Music folder with the child folder "Tiklo". */
[[nodiscard]] juce::File defaultExportFolder();

/** The folder exports go to: the stored exportFolder when it is an absolute path without line
    breaks (it need not exist: callers check and report), otherwise defaultExportFolder(). */
[[nodiscard]] juce::File getExportFolder (const juce::PropertySet& settings);
[[nodiscard]] juce::File getExportFolder();

/** Stores the export folder and saves if needed. An empty path, or exactly the default folder's
    full path, removes the key, so the default keeps following the user's Music folder. False when
    the file could not be written. */
bool setExportFolder (juce::PropertiesFile& settings, const juce::String& path);
bool setExportFolder (const juce::String& path);

} // namespace tk
