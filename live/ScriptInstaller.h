#pragma once

#include <juce_core/juce_core.h>

namespace tk
{

/** The folders the script installer looks in. Tests hand in scratch folders; the program uses
    systemKnownFolders(). */
struct KnownFolders
{
    /** The user's roaming application-data folder; Ableton keeps its preferences in "Ableton" here. */
    juce::File applicationData;
    /** The user's Documents folder, home of Ableton's default User Library. */
    juce::File documents;
    /** The folder of the running program. */
    juce::File programFolder;
    /** The script's folder in a developer's source tree, tried last; empty when there is none. */
    juce::File developerScriptFolder;
};

/** The real folders of this user and program. */
[[nodiscard]] KnownFolders systemKnownFolders();

//==============================================================================
/** The folder holding the control-surface script that comes with the program ("Tiklo Remote Script"
    in the program's resources, then beside the program, then the developer's folder): the first of
    them holding "__init__.py" as a file, or an empty path. */
[[nodiscard]] juce::File findScriptSource (const KnownFolders& folders);
[[nodiscard]] juce::File findScriptSource();

/** The VERSION written in the script source's "__init__.py" (line "VERSION = ..." with the quotes
    around the value removed); empty when there is no source, file or such line. */
[[nodiscard]] juce::String scriptSourceVersion (const KnownFolders& folders);
[[nodiscard]] juce::String scriptSourceVersion();

/** The "Remote Scripts" folder of the user's User Library, as the Library.cfg of the most recently
    used Live version records it, else the default one in Documents. Always a path; it need not exist. */
[[nodiscard]] juce::File findRemoteScriptsFolder (const KnownFolders& folders);
[[nodiscard]] juce::File findRemoteScriptsFolder();

/** True when a was modified later than b (a time that can't be read counts as 0). */
[[nodiscard]] bool newerFile (const juce::File& a, const juce::File& b);

/** "Tiklo/__init__.py" exists in the Remote Scripts folder. */
[[nodiscard]] bool isScriptInstalled (const KnownFolders& folders);
[[nodiscard]] bool isScriptInstalled();

/** Copies the script source's ".py" files into "Tiklo" in the Remote Scripts folder, creating it.
    Every file is first copied under a temporary name and only then renamed over the old one, so a
    failed copy leaves the installed script as it was. Failure messages are translated. Live loads the
    new files when it starts again. */
[[nodiscard]] juce::Result installRemoteScript (const KnownFolders& folders);
[[nodiscard]] juce::Result installRemoteScript();

//==============================================================================
/** The two send options of the settings panel. */
struct SendOptions
{
    /** A sent clip starts right on the 1 (settings key clipStart "one"). */
    bool startOnTheOne = false;
    /** A sent clip goes onto the track selected in Live (settings key sendTo "selected"). */
    bool ontoSelectedTrack = false;

    bool operator== (const SendOptions&) const = default;
};

/** "one" when set, else "intro". */
[[nodiscard]] juce::String clipStartValue (bool startOnTheOne);

/** "selected" when set, else "new". */
[[nodiscard]] juce::String sendToValue (bool ontoSelectedTrack);

/** The flags from the stored texts: each is set only by exactly "one" / "selected" (after trimming). */
[[nodiscard]] SendOptions parseSendOptions (const juce::String& clipStart, const juce::String& sendTo);

} // namespace tk
