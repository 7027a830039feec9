/*
 * Checks where the Live script is installed, which source it is copied from, how the copy behaves
 * when it fails, and how the send options are read. ScratchFolders builds a temporary tree and
 * points a tk::KnownFolders at it, so the tests using it never touch the real user folders. Its
 * aliases only give the test groups their own names. The usual path is to write a Library.cfg or a
 * script source into the tree, call the tk function with folders, and compare the resulting paths,
 * texts or files.
 */
#include "live/ScriptInstaller.h"

#include <gtest/gtest.h>

namespace
{
/** Writes text with plain line feeds (JUCE's replaceWithText writes CR LF by default). */
bool writeText (const juce::File& file, const juce::String& text)
{
    // The two false flags choose UTF-8 without a byte order mark instead of UTF-16.
    return file.replaceWithText (text, false, false, "\n");
}

/** A scratch "AppData", "Documents" and program folder, removed afterwards. */
class ScratchFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the folder has to be created explicitly. Of
        // the three folders below, only the program folder is created; AppData and Documents stay
        // absent until a test or the installer makes them.
        root = juce::File::createTempFile ("tiklo-installer");
        ASSERT_TRUE (root.createDirectory().wasOk());
        folders.applicationData = root.getChildFile ("AppData");
        folders.documents = root.getChildFile ("Documents");
        folders.programFolder = root.getChildFile ("Program/bin");
        ASSERT_TRUE (folders.programFolder.createDirectory().wasOk());
    }

    // GoogleTest also calls this after a failed assertion, so a failing test leaves no tree
    // behind.
    void TearDown() override { root.deleteRecursively(); }

    /** Writes Library.cfg for one Live version, modified at the given time. */
    juce::File writeLibraryCfg (const juce::String& version, const juce::String& body, juce::Time modified)
    {
        auto cfg = folders.applicationData.getChildFile ("Ableton/Live " + version + "/Preferences/Library.cfg");
        EXPECT_TRUE (cfg.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (writeText (cfg, body));
        // The time is set after the text, because writing the file would stamp it with the current
        // time.
        EXPECT_TRUE (cfg.setLastModificationTime (modified));
        return cfg;
    }

    // The library folder is ProjectPath joined with ProjectName, so "Music11" with "Lib" leads to
    // Music11/Lib/Remote Scripts. With withName false the name element is left out entirely and
    // projectName is ignored.
    static juce::String libraryCfg (const juce::String& projectPath, const juce::String& projectName, bool withName = true)
    {
        juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton MajorVersion=\"5\">\n <ContentLibrary>\n"
                   "  <UserLibrary>\n   <LibraryProject Id=\"0\">\n    <ProjectLocation />\n";

        if (withName)
            xml += "    <ProjectName Value=\"" + projectName + "\" />\n";

        return xml + "    <ProjectPath Value=\"" + projectPath + "\" />\n   </LibraryProject>\n  </UserLibrary>\n"
                     " </ContentLibrary>\n</Ableton>\n";
    }

    juce::File makeLibrary (const juce::String& relative)
    {
        auto folder = root.getChildFile (relative);
        EXPECT_TRUE (folder.createDirectory().wasOk());
        return folder;
    }

    // A repeated call overwrites __init__.py and leaves the other files in the source folder
    // alone, which the update tests rely on.
    juce::File makeSource (const juce::String& initText = "VERSION = \"1.4\"\n")
    {
        auto source = folders.programFolder.getChildFile ("Tiklo Remote Script");
        EXPECT_TRUE (source.createDirectory().wasOk());
        EXPECT_TRUE (writeText (source.getChildFile ("__init__.py"), initText));
        return source;
    }

    // The fallback when no Library.cfg can be used. This only builds the path and creates nothing.
    juce::File defaultRemoteScripts() const
    {
        return folders.documents.getChildFile ("Ableton/User Library/Remote Scripts");
    }

    juce::File root;
    tk::KnownFolders folders;
    // juce::Time counts months from 0, so both dates are the first of January.
    const juce::Time older { 2024, 0, 1, 12, 0 };
    const juce::Time newer { 2025, 0, 1, 12, 0 };
};

using RemoteScriptsFolder = ScratchFolders;
using ScriptSource = ScratchFolders;
using InstallScript = ScratchFolders;
} // namespace

TEST_F (RemoteScriptsFolder, TheMostRecentlyModifiedLibraryCfgDecidesWhateverItsVersion)
{
    const auto library11 = makeLibrary ("Music11");
    const auto library12 = makeLibrary ("Music12");
    // Music11 exists, but "." is refused as a project name, so the Documents default is used.
    writeLibraryCfg ("11.3.20", libraryCfg (library11.getFullPathName(), "."), newer);  // name unusable
    EXPECT_EQ (tk::findRemoteScriptsFolder (folders), defaultRemoteScripts());

    // The named library folder has to exist before a Library.cfg that points to it is accepted.
    makeLibrary ("Music11/Lib");
    writeLibraryCfg ("11.3.20", libraryCfg (library11.getFullPathName(), "Lib"), newer);
    writeLibraryCfg ("12.1", libraryCfg (library12.getFullPathName(), "."), older);
    makeLibrary ("Music12/Lib12");
    writeLibraryCfg ("12.1", libraryCfg (library12.getFullPathName(), "Lib12"), older);
    // 11.3.20 wins over 12.1 because its file is a year newer; the version number plays no part.
    EXPECT_EQ (tk::findRemoteScriptsFolder (folders), library11.getChildFile ("Lib/Remote Scripts"));

    // Rewriting the 12.1 file with a date one day later than the other turns the choice round.
    writeLibraryCfg ("12.1", libraryCfg (library12.getFullPathName(), "Lib12"), newer + juce::RelativeTime::days (1));
    EXPECT_EQ (tk::findRemoteScriptsFolder (folders), library12.getChildFile ("Lib12/Remote Scripts"));
}

TEST_F (RemoteScriptsFolder, UnusableFilesAreSkippedUntilTheDocumentsDefault)
{
    const auto good = makeLibrary ("Good");
    // This folder really exists, so the rows that climb out or contain separators lead to a real
    // place and can fail only because of the form of the name.
    makeLibrary ("Good/User Library");
    struct Row { juce::String body; const char* what; };
    const Row rows[] = {
        { libraryCfg (root.getChildFile ("Missing").getFullPathName(), "User Library"), "a folder that doesn't exist" },
        { "<Ableton><ContentLibrary><UserLibrary/></ContentLibrary></Ableton>", "no LibraryProject" },
        { "this is not XML <<<", "not XML" },
        { libraryCfg ("relative/path", "User Library"), "a relative ProjectPath" },
        { libraryCfg (good.getFullPathName(), "../Good/User Library"), "a name that climbs out" },
        { libraryCfg (good.getFullPathName(), "User Library/../User Library"), "a name with separators" },
        { libraryCfg (good.getFullPathName(), ".."), "a name of .." },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        // Each row overwrites the same file, so exactly one unusable Library.cfg is present at a
        // time.
        writeLibraryCfg ("12.0", r.body, newer);
        EXPECT_EQ (tk::findRemoteScriptsFolder (folders), defaultRemoteScripts());
    }

    // An older, usable one is taken when the newest can't be used.
    writeLibraryCfg ("11.0", libraryCfg (good.getFullPathName(), "User Library"), older);
    // The 12.0 file from the last row is still there and newer, so the search has to pass over it
    // to reach 11.0.
    EXPECT_EQ (tk::findRemoteScriptsFolder (folders), good.getChildFile ("User Library/Remote Scripts"));
}

TEST_F (RemoteScriptsFolder, WithoutProjectNameTheUserLibraryNameIsUsed)
{
    const auto parent = makeLibrary ("D/Documents/Ableton");
    makeLibrary ("D/Documents/Ableton/User Library");
    writeLibraryCfg ("12.2.1", libraryCfg (parent.getFullPathName(), {}, false), newer);
    EXPECT_EQ (tk::findRemoteScriptsFolder (folders), parent.getChildFile ("User Library/Remote Scripts"));
}

TEST_F (RemoteScriptsFolder, OnlyLiveVersionFoldersCount)
{
    const auto library = makeLibrary ("Lib");
    makeLibrary ("Lib/User Library");
    // The content would be usable; only the folder name, which lacks the "Live" version form,
    // rules it out.
    auto crash = folders.applicationData.getChildFile ("Ableton/Crash/Preferences/Library.cfg");
    ASSERT_TRUE (crash.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (writeText (crash, libraryCfg (library.getFullPathName(), "User Library")));
    EXPECT_EQ (tk::findRemoteScriptsFolder (folders), defaultRemoteScripts());
}

TEST (NewerFile, ComparesModificationTimesWithMissingFilesAsOldest)
{
    const auto a = juce::File::createTempFile ("a");
    const auto b = juce::File::createTempFile ("b");
    ASSERT_TRUE (writeText (a, "a") && writeText (b, "b"));
    ASSERT_TRUE (a.setLastModificationTime (juce::Time (2020, 0, 1, 0, 0)));
    ASSERT_TRUE (b.setLastModificationTime (juce::Time (2021, 0, 1, 0, 0)));
    EXPECT_TRUE (tk::newerFile (b, a));
    EXPECT_FALSE (tk::newerFile (a, b));
    // The comparison is strict: a file is not newer than itself, so equal times give false.
    EXPECT_FALSE (tk::newerFile (a, a));
    // createTempFile creates nothing, so this file is missing and counts as older than one from
    // 2020.
    EXPECT_TRUE (tk::newerFile (a, juce::File::createTempFile ("never-written")));
    a.deleteFile();
    b.deleteFile();
}

TEST_F (ScriptSource, VersionLineIsReadExactly)
{
    struct Row { const char* init; const char* version; };
    // The line has to start with VERSION in capitals, with spaces around the equals sign. Quotes
    // may be single, double or absent, and trailing spaces are tolerated. The first line that fits
    // wins, so the fourth row gives 7.1 and not 8.
    const Row rows[] = {
        { "# Tiklo\nVERSION = \"1.4\"\n", "1.4" },
        { "VERSION='2.0'\n", "" },
        { "VERSION = 1.5\r\n", "1.5" },
        { "version = \"3\"\nVERSION = '7.1'  \nVERSION = \"8\"\n", "7.1" },
        { "  VERSION = \"9\"\n", "" },
        { "nothing here\n", "" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.init);
        makeSource (r.init);
        EXPECT_EQ (tk::scriptSourceVersion (folders), juce::String (r.version));
    }
}

TEST_F (ScriptSource, CandidatesAreTriedInOrder)
{
    // With no candidate present, an empty File stands for "not found" and the version is empty.
    EXPECT_EQ (tk::findScriptSource (folders), juce::File());
    EXPECT_EQ (tk::scriptSourceVersion (folders), "");

    // Candidates are added from the lowest priority to the highest while the earlier ones stay in
    // place, so each check shows the new one winning. The order of preference is Resources next to
    // the program folder, then the program folder itself, then the developer folder.
    auto developer = makeLibrary ("src/live/script");
    ASSERT_TRUE (writeText (developer.getChildFile ("__init__.py"), "VERSION = \"0.9\"\n"));
    folders.developerScriptFolder = developer;
    EXPECT_EQ (tk::findScriptSource (folders), developer);

    // A folder named __init__.py is no script.
    ASSERT_TRUE (folders.programFolder.getChildFile ("Tiklo Remote Script/__init__.py").createDirectory().wasOk());
    EXPECT_EQ (tk::findScriptSource (folders), developer);
    // The folder has to go first, because makeSource writes a file under the same name.
    folders.programFolder.getChildFile ("Tiklo Remote Script").deleteRecursively();

    const auto beside = makeSource();
    EXPECT_EQ (tk::findScriptSource (folders), beside);

    auto resources = folders.programFolder.getParentDirectory().getChildFile ("Resources/Tiklo Remote Script");
    ASSERT_TRUE (resources.createDirectory().wasOk());
    ASSERT_TRUE (writeText (resources.getChildFile ("__init__.py"), "VERSION = \"2\"\n"));
    EXPECT_EQ (tk::findScriptSource (folders), resources);
    EXPECT_EQ (tk::scriptSourceVersion (folders), "2");
}

TEST_F (ScriptSource, TheShippedScriptHasAVersion)
{
    folders.developerScriptFolder = juce::File (TIKLO_SOURCE_DIR).getChildFile ("live/script");
    EXPECT_TRUE (tk::scriptSourceVersion (folders).containsOnly ("0123456789."));
    // containsOnly is also true for an empty string, so a missing version would slip through
    // without this check.
    EXPECT_TRUE (tk::scriptSourceVersion (folders).isNotEmpty());
}

TEST_F (InstallScript, CopiesExactlyThePythonFilesOfTheSource)
{
    const auto source = makeSource();
    ASSERT_TRUE (writeText (source.getChildFile ("bridge_server.py"), "# server\n"));
    ASSERT_TRUE (writeText (source.getChildFile ("placing.py"), "# placing\n"));
    ASSERT_TRUE (writeText (source.getChildFile ("notes.txt"), "not shipped"));
    // Only files directly in the source folder are copied, so this Python file in a subfolder must
    // not arrive, just like the text file above.
    ASSERT_TRUE (source.getChildFile ("sub/inner.py").create().wasOk());

    EXPECT_FALSE (tk::isScriptInstalled (folders));
    const auto result = tk::installRemoteScript (folders);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (tk::isScriptInstalled (folders));

    const auto target = defaultRemoteScripts().getChildFile ("Tiklo");
    juce::StringArray names;

    // Folders are listed too, so a copied "sub" would show up in the names.
    for (const auto& f : target.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());

    // The order of a folder listing isn't fixed, so the names are sorted before they are compared
    // as one string.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "__init__.py,bridge_server.py,placing.py");
    EXPECT_EQ (target.getChildFile ("placing.py").loadFileAsString(), "# placing\n");
}

TEST_F (InstallScript, AnUpdateReplacesTheOldFilesAndLeavesNoTemporaries)
{
    makeSource ("VERSION = \"1.0\"\n");
    ASSERT_TRUE (tk::installRemoteScript (folders).wasOk());
    makeSource ("VERSION = \"1.1\"\n");
    ASSERT_TRUE (tk::installRemoteScript (folders).wasOk());

    const auto target = defaultRemoteScripts().getChildFile ("Tiklo");
    EXPECT_EQ (target.getChildFile ("__init__.py").loadFileAsString(), "VERSION = \"1.1\"\n");
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // The temporary names start with a dot, which hides them on Unix systems. Counting again with
    // hidden files included catches one left behind.
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (InstallScript, AFailedCopyLeavesTheInstalledScriptWhole)
{
    const auto source = makeSource ("VERSION = \"1.0\"\n");
    ASSERT_TRUE (writeText (source.getChildFile ("placing.py"), "# old placing\n"));
    ASSERT_TRUE (tk::installRemoteScript (folders).wasOk());

    makeSource ("VERSION = \"2.0\"\n");
    ASSERT_TRUE (writeText (source.getChildFile ("placing.py"), "# new placing\n"));
    ASSERT_TRUE (writeText (source.getChildFile ("zzz.py"), "# last\n"));

    // A folder (that can't be removed) where zzz.py's temporary copy would go makes that copy fail,
    // after placing.py's copy worked.
    const auto target = defaultRemoteScripts().getChildFile ("Tiklo");
    // create() also makes the parent folders, and the file inside keeps the obstacle from being an
    // empty folder.
    ASSERT_TRUE (target.getChildFile (".zzz.py.tiklo-new/keep").create().wasOk());

    const auto result = tk::installRemoteScript (folders);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Can't copy the script to " + target.getFullPathName());
    // Both old files survive although new copies of them could be made, so no installed file may
    // be replaced until every copy has succeeded.
    EXPECT_EQ (target.getChildFile ("__init__.py").loadFileAsString(), "VERSION = \"1.0\"\n");
    EXPECT_EQ (target.getChildFile ("placing.py").loadFileAsString(), "# old placing\n");
    EXPECT_FALSE (target.getChildFile ("zzz.py").exists());
    // Only files are searched for, because the obstacle folder carries the same ending and is
    // expected to remain.
    EXPECT_EQ (target.findChildFiles (juce::File::findFiles, false, "*.tiklo-new").size(), 0) << "no temporaries left";
}

TEST_F (InstallScript, FailuresSayWhy)
{
    EXPECT_EQ (tk::installRemoteScript (folders).getErrorMessage(), "The Live script is missing from Tiklo.");

    makeSource();
    const auto blocker = defaultRemoteScripts();
    ASSERT_TRUE (blocker.getParentDirectory().createDirectory().wasOk());
    // A plain file now occupies the Remote Scripts path, so the Tiklo folder can't be created
    // below it. There is no Library.cfg, so the installer does choose this default path.
    ASSERT_TRUE (writeText (blocker, "a file where the folder should be"));
    EXPECT_EQ (tk::installRemoteScript (folders).getErrorMessage(),
               "Can't create " + blocker.getChildFile ("Tiklo").getFullPathName());
}

TEST (KnownFolders, ADeveloperBuildFindsTheScriptInItsSourceTree)
{
   #ifdef TIKLO_DEVELOPER_MODEL_FOLDER
    // systemKnownFolders fills in the real folders, so this compares against the source tree the
    // tests were built from.
    EXPECT_EQ (tk::systemKnownFolders().developerScriptFolder, juce::File (TIKLO_SOURCE_DIR).getChildFile ("live/script"));
   #else
    GTEST_SKIP() << "not a developer build";
   #endif
}

TEST (SendOptions, OnlyTheExactTextsSetTheFlags)
{
    // Outer spaces are trimmed but case matters, so " one " sets the flag and "One" doesn't.
    // Unknown or empty text means false rather than an error.
    EXPECT_EQ (tk::parseSendOptions (" one ", "selected"), (tk::SendOptions { true, true }));
    EXPECT_EQ (tk::parseSendOptions ("One", "Selected"), (tk::SendOptions { false, false }));
    EXPECT_EQ (tk::parseSendOptions ("", ""), (tk::SendOptions { false, false }));
    EXPECT_EQ (tk::parseSendOptions ("intro", "new"), (tk::SendOptions { false, false }));

    for (const bool flag : { false, true })
    {
        // Whatever text is written for a flag has to be read back as the same flag.
        const auto parsed = tk::parseSendOptions (tk::clipStartValue (flag), tk::sendToValue (flag));
        EXPECT_EQ (parsed, (tk::SendOptions { flag, flag }));
    }

    // The round trip alone can't pin these texts, since any unknown text is also read as false;
    // they are therefore compared directly.
    EXPECT_EQ (tk::clipStartValue (false), "intro");
    EXPECT_EQ (tk::sendToValue (false), "new");
}
