/*
 * Finds the control-surface script that comes with the program, works out which Remote Scripts
 * folder belongs to the user's Live, and copies the script there. A KnownFolders value feeds these
 * steps: findScriptSource gives the source, findRemoteScriptsFolder the target, and
 * installRemoteScript joins the two, while the overloads without arguments pass in
 * systemKnownFolders(). Nothing is cached, so a call looks at the disk again and notices a Live
 * version or User Library added since the last one. The functions at the end turn the two send
 * options into settings texts and back.
 */
#include "live/ScriptInstaller.h"

#include "core/Translation.h"

#include <algorithm>
#include <vector>

namespace tk
{

namespace
{
const char* const sourceFolderName = "Tiklo Remote Script";
const char* const installedFolderName = "Tiklo";
// Matched at the very start of a line with exactly this spacing, so an indented line or "VERSION="
// is passed over.
const char* const versionPrefix = "VERSION = ";

/** Library.cfg's ProjectName comes from a file anyone can edit: only a plain folder name is taken. */
bool isPlainFolderName (const juce::String& name)
{
    // Separators, a drive colon and ".." could lead out of the folder the name is joined to, and
    // "." would name that folder itself. The ".." test covers the whole name, so "a..b" is refused
    // as well.
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\:") && ! name.contains ("..") && name != "."
        && name.trim() == name;
}

/** The User Library folder a Library.cfg names, or an empty path when the file doesn't name a usable one. */
juce::File userLibraryFrom (const juce::File& libraryCfg)
{
    const auto xml = juce::parseXML (libraryCfg);

    if (xml == nullptr)
        return {};

    // A missing element leaves null in all the pointers after it, so the one test of pathElement
    // covers the whole chain, and project can be used freely below that test.
    const auto* content = xml->getChildByName ("ContentLibrary");
    const auto* user = content != nullptr ? content->getChildByName ("UserLibrary") : nullptr;
    const auto* project = user != nullptr ? user->getChildByName ("LibraryProject") : nullptr;
    const auto* pathElement = project != nullptr ? project->getChildByName ("ProjectPath") : nullptr;

    if (pathElement == nullptr)
        return {};

    const auto path = pathElement->getStringAttribute ("Value");
    const auto* nameElement = project->getChildByName ("ProjectName");
    auto name = nameElement != nullptr ? nameElement->getStringAttribute ("Value") : juce::String();

    // The default name stands in when the element or its Value attribute is absent. A Value that
    // is present but empty stays empty and is refused below.
    if (nameElement == nullptr || ! nameElement->hasAttribute ("Value"))
        name = "User Library";

    // Tested before a juce::File is made from the text, because that constructor expects an
    // absolute path.
    if (! juce::File::isAbsolutePath (path) || ! isPlainFolderName (name))
        return {};

    // A library folder that no longer exists counts as not named, which lets the caller go on to
    // an older configuration.
    const auto folder = juce::File (path).getChildFile (name);
    return folder.isDirectory() ? folder : juce::File();
}

// The temporary file stays in the target's own folder, so the later move is a rename within one
// volume. Its name doesn't end in ".py": "__init__.py" becomes ".__init__.py.tiklo-new".
juce::File temporaryNameFor (const juce::File& target)
{
    return target.getSiblingFile ("." + target.getFileName() + ".tiklo-new");
}
} // namespace

//==============================================================================
KnownFolders systemKnownFolders()
{
    KnownFolders folders;
    folders.applicationData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    folders.documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    folders.programFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
   #ifdef TIKLO_DEVELOPER_MODEL_FOLDER
    // A developer build knows its source tree: <source>/resources/model, the script in <source>/live/script.
    folders.developerScriptFolder = juce::File (TIKLO_DEVELOPER_MODEL_FOLDER).getParentDirectory()
                                        .getParentDirectory().getChildFile ("live/script");
   #endif
    return folders;
}

juce::File findScriptSource (const KnownFolders& folders)
{
    std::vector<juce::File> candidates;

    if (folders.programFolder != juce::File())
    {
        // In a macOS bundle the program sits in Contents/MacOS, so this gives Contents/Resources.
        candidates.push_back (folders.programFolder.getParentDirectory().getChildFile ("Resources").getChildFile (sourceFolderName));
        candidates.push_back (folders.programFolder.getChildFile (sourceFolderName));
    }

    if (folders.developerScriptFolder != juce::File())
        candidates.push_back (folders.developerScriptFolder);

    for (const auto& folder : candidates)
        if (folder.getChildFile ("__init__.py").existsAsFile())
            return folder;

    return {};
}

juce::File findScriptSource() { return findScriptSource (systemKnownFolders()); }

juce::String scriptSourceVersion (const KnownFolders& folders)
{
    const auto source = findScriptSource (folders);

    if (source == juce::File())
        return {};

    const auto init = source.getChildFile ("__init__.py");

    if (! init.existsAsFile())
        return {};

    for (const auto& line : juce::StringArray::fromLines (init.loadFileAsString()))
    {
        if (! line.startsWith (versionPrefix))
            continue;

        // The line VERSION = "1.2" gives 1.2: the text after the first "=" is trimmed, then one
        // quote is dropped at each end. Nothing may follow the value, since a closing quote is
        // removed only at the very end of the line.
        auto version = line.fromFirstOccurrenceOf ("=", false, false).trim();

        if (version.startsWithChar ('"') || version.startsWithChar ('\''))
            version = version.substring (1);

        if (version.endsWithChar ('"') || version.endsWithChar ('\''))
            version = version.dropLastCharacters (1);

        return version;
    }

    return {};
}

juce::String scriptSourceVersion() { return scriptSourceVersion (systemKnownFolders()); }

bool newerFile (const juce::File& a, const juce::File& b)
{
    // Two missing files both give 0 and compare as equal, so this stays a valid ordering for the
    // sort in findRemoteScriptsFolder.
    const auto timeOf = [] (const juce::File& f) { return f.exists() ? f.getLastModificationTime().toMilliseconds() : 0; };
    return timeOf (a) > timeOf (b);
}

juce::File findRemoteScriptsFolder (const KnownFolders& folders)
{
    const auto base = folders.applicationData.getChildFile ("Ableton");
    std::vector<juce::File> configs;

    if (folders.applicationData != juce::File() && base.isDirectory())
        for (const auto& version : base.findChildFiles (juce::File::findDirectories, false, "Live *"))
            if (const auto cfg = version.getChildFile ("Preferences").getChildFile ("Library.cfg"); cfg.existsAsFile())
                configs.push_back (cfg);

    // Newest first; configurations with equal times keep the order in which the search found them.
    std::stable_sort (configs.begin(), configs.end(), newerFile);

    // When the newest configuration names no usable library, the next older one is tried before
    // the default in Documents.
    for (const auto& cfg : configs)
        if (const auto library = userLibraryFrom (cfg); library != juce::File())
            return library.getChildFile ("Remote Scripts");

    return folders.documents.getChildFile ("Ableton").getChildFile ("User Library").getChildFile ("Remote Scripts");
}

juce::File findRemoteScriptsFolder() { return findRemoteScriptsFolder (systemKnownFolders()); }

bool isScriptInstalled (const KnownFolders& folders)
{
    return findRemoteScriptsFolder (folders).getChildFile (installedFolderName).getChildFile ("__init__.py").existsAsFile();
}

bool isScriptInstalled() { return isScriptInstalled (systemKnownFolders()); }

juce::Result installRemoteScript (const KnownFolders& folders)
{
    const auto source = findScriptSource (folders);

    if (source == juce::File())
        return juce::Result::fail (translate ("The Live script is missing from Tiklo."));

    const auto target = findRemoteScriptsFolder (folders).getChildFile (installedFolderName);

    if (! target.createDirectory().wasOk() || ! target.isDirectory())
        return juce::Result::fail (translate ("Can't create %1", target.getFullPathName()));

    // Subfolders and other file types aren't copied, and files in the target that the source lacks
    // are left alone.
    auto files = source.findChildFiles (juce::File::findFiles, false, "*.py");

    // __init__.py goes in last: should a rename fail half-way, the old version stays visible, so the
    // program offers the update again.
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                      { return a.getFileName() != "__init__.py" && b.getFileName() == "__init__.py"; });

    std::vector<std::pair<juce::File, juce::File>> staged;
    // Captures the list by reference, so it also deletes files staged after this point.
    const auto discardStaged = [&staged]
    {
        for (const auto& [temporary, final] : staged)
            temporary.deleteFile();
    };

    // First pass: only temporary names are written, so giving up here leaves the installed files
    // untouched.
    for (const auto& file : files)
    {
        const auto final = target.getChildFile (file.getFileName());
        const auto temporary = temporaryNameFor (final);

        if (! file.copyFileTo (temporary))
        {
            // The failed copy may have left part of a file, and it isn't in staged yet, so
            // discardStaged would miss it.
            temporary.deleteFile();
            discardStaged();
            return juce::Result::fail (translate ("Can't copy the script to %1", target.getFullPathName()));
        }

        staged.emplace_back (temporary, final);
    }

    // Second pass: starts only once every file has been copied in full.
    for (size_t i = 0; i < staged.size(); ++i)
    {
        if (! staged[i].first.moveFileTo (staged[i].second))
        {
            // Entries before i are already in place and must leave the list. With five files and a
            // failure at i = 2, entries 0 and 1 keep their new contents and the temporary files of
            // 2, 3 and 4 are deleted.
            staged.erase (staged.begin(), staged.begin() + (std::ptrdiff_t) i);
            discardStaged();
            return juce::Result::fail (translate ("Can't copy the script to %1", target.getFullPathName()));
        }
    }

    return juce::Result::ok();
}

juce::Result installRemoteScript() { return installRemoteScript (systemKnownFolders()); }

//==============================================================================
juce::String clipStartValue (bool startOnTheOne) { return startOnTheOne ? "one" : "intro"; }

juce::String sendToValue (bool ontoSelectedTrack) { return ontoSelectedTrack ? "selected" : "new"; }

SendOptions parseSendOptions (const juce::String& clipStart, const juce::String& sendTo)
{
    // The order must match the fields of SendOptions. The comparison is case-sensitive, and an
    // empty or unknown text leaves its flag off.
    return { clipStart.trim() == "one", sendTo.trim() == "selected" };
}

} // namespace tk
