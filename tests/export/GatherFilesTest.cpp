/*
 * Checks how gatherAudioFiles turns a mixed list of files and folders into a flat list of audio
 * paths, and that isAudioFile agrees on single files. The tests build small trees of empty files
 * with touch, so a file counts as audio by its name and not by its content. Two further results
 * come back through parameters: the number of files beyond the limit and, if a list is passed, the
 * paths that lead to nothing. The link tests create real symbolic links and are skipped on
 * Windows.
 */
#include "export/GatherFiles.h"
#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

using namespace tk;
using namespace tk::testing;

namespace
{
    // Makes the parent folders first, since a nested path such as "b/c/1.wav" could not be created
    // without them. A file that is already there keeps its content.
    juce::File touch (const juce::File& folder, const juce::String& relativePath)
    {
        const auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.create();
        return file;
    }

    juce::StringArray namesBelow (const juce::File& folder, const juce::StringArray& paths)
    {
        juce::StringArray names;
        // Windows separators become slashes, so the expected names can be written one way for each
        // platform.
        for (const auto& p : paths)
            names.add (juce::File (p).getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
        return names;
    }
}

TEST (GatherFiles, FoldersAreSearchedInNaturalOrder)
{
    ScratchFolder scratch ("gather-order");
    const auto drop = scratch.folder.getChildFile ("drop");
    for (const auto* name : { "b/10.wav", "b/2.wav", "a.wav", "B/1.wav", "Track 10.flac", "Track 2.aiff", "b/c/1.wav" })
        touch (drop, name);

    // Starts at a value no count can have, so the 0 below proves that the call has set it.
    int leftOut = -1;
    const auto found = gatherAudioFiles ({ drop.getFullPathName() }, leftOut);
    EXPECT_EQ (leftOut, 0);
    const auto names = namesBelow (drop, found);
    // Case-insensitive: "b" and "B" compare equal, so they keep the order they were found in; check the rest.
    ASSERT_EQ (names.size(), 7);
    EXPECT_EQ (names[0], "a.wav");
    // Numbers compare by value, so 2 comes before 10; plain text order would turn them round.
    EXPECT_LT (names.indexOf ("b/2.wav"), names.indexOf ("b/10.wav"));
    EXPECT_LT (names.indexOf ("b/10.wav"), names.indexOf ("b/c/1.wav"));
    EXPECT_LT (names.indexOf ("Track 2.aiff"), names.indexOf ("Track 10.flac"));
}

TEST (GatherFiles, HiddenEntriesAndOtherFilesAreSkipped)
{
    ScratchFolder scratch ("gather-skip");
    const auto drop = scratch.folder.getChildFile ("drop");
    touch (drop, "song.wav");
    const auto hidden = touch (drop, ".hidden.wav");
    // The file inside has an ordinary name; it is left out because its folder is hidden and not
    // entered.
    touch (drop, ".secret/inside.wav");
    const auto notes = touch (drop, "notes.txt");
    // The folder is named like audio. It must not be listed as a file, yet it is searched like any
    // other folder.
    touch (drop, "x.wav/in folder named like audio.mp3");
    touch (drop, "noextension");

    int leftOut = -1;
    // The hidden file and the notes are also passed directly, and naming them outright doesn't let
    // them in. The relative path and the empty string are dropped without stopping the rest.
    const auto found = gatherAudioFiles ({ drop.getFullPathName(), hidden.getFullPathName(), notes.getFullPathName(),
                                           "relative/path.wav", "" }, leftOut);
    EXPECT_EQ (namesBelow (drop, found), juce::StringArray ({ "song.wav", "x.wav/in folder named like audio.mp3" }));
    EXPECT_FALSE (isAudioFile (hidden));
    EXPECT_FALSE (isAudioFile (notes));
    EXPECT_FALSE (isAudioFile (drop.getChildFile ("x.wav")));
    // A fitting name isn't enough: the file has to exist.
    EXPECT_FALSE (isAudioFile (drop.getChildFile ("missing.wav")));
    EXPECT_TRUE (isAudioFile (drop.getChildFile ("song.wav")));
}

TEST (GatherFiles, DuplicatesKeepTheirFirstPlace)
{
    ScratchFolder scratch ("gather-dupes");
    const auto drop = scratch.folder.getChildFile ("drop");
    const auto one = touch (drop, "one.wav");
    touch (drop, "two.wav");

    int leftOut = -1;
    // The same file arrives three times: by itself, through its folder, and by itself again. The
    // first time settles its place ahead of two.wav, and the later ones add nothing.
    const auto found = gatherAudioFiles ({ one.getFullPathName(), drop.getFullPathName(), one.getFullPathName() }, leftOut);
    EXPECT_EQ (namesBelow (drop, found), juce::StringArray ({ "one.wav", "two.wav" }));
}

TEST (GatherFiles, SymbolicLinksAreFollowedWithoutCycles)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "symbolic links on Windows need a privilege a test can't count on";
   #else
    ScratchFolder scratch ("gather-links");
    const auto drop = scratch.folder.getChildFile ("drop");
    const auto outside = scratch.folder.getChildFile ("elsewhere");
    touch (drop, "a/song.wav");
    touch (outside, "linked.wav");
    // Points back at the folder being searched, so a search that follows links blindly would go
    // round through a/loop/a/loop without end.
    ASSERT_EQ (symlink (drop.getFullPathName().toRawUTF8(), drop.getChildFile ("a/loop").getFullPathName().toRawUTF8()), 0);
    // This link leads out of the dropped folder; its files are reported under the path of the
    // link, b/linked.wav, not under the place they really are.
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), drop.getChildFile ("b").getFullPathName().toRawUTF8()), 0);

    int leftOut = -1;
    const auto found = gatherAudioFiles ({ drop.getFullPathName() }, leftOut);
    EXPECT_TRUE (namesBelow (drop, found).contains ("a/song.wav"));
    EXPECT_TRUE (namesBelow (drop, found).contains ("b/linked.wav"));
    // There are two real files. The bound leaves room for one of them to turn up by a second path,
    // but not for repeated trips round the loop.
    EXPECT_LE (found.size(), 3);
   #endif
}

TEST (GatherFiles, LinksToNothingAndVanishedFilesAreNamedAsMissing)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "symbolic links on Windows need a privilege a test can't count on";
   #else
    ScratchFolder scratch ("gather-missing");
    const auto picked = scratch.folder.getChildFile ("picked");
    const auto song = touch (picked, "song.wav");
    const auto gone = picked.getChildFile ("gone.wav");
    const auto dangling = picked.getChildFile ("dangling.wav");
    // The file gone.wav is never created, so the link exists while its target doesn't.
    ASSERT_EQ (symlink (gone.getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);
    const auto folder = scratch.folder.getChildFile ("folder");
    touch (folder, "kept.wav");
    ASSERT_EQ (symlink (gone.getFullPathName().toRawUTF8(), folder.getChildFile ("inner.wav").getFullPathName().toRawUTF8()), 0);
    // Dangling too, but not named like audio, so it must stay out of the missing list.
    ASSERT_EQ (symlink (gone.getFullPathName().toRawUTF8(), folder.getChildFile ("notes.txt").getFullPathName().toRawUTF8()), 0);
    const auto deleted = picked.getChildFile ("deleted.mp3");

    const auto list = [] (std::initializer_list<juce::File> files)
    {
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add (f.getFullPathName());
        return paths;
    };
    int leftOut = -1;
    juce::StringArray missing;
    // The dangling link is passed twice and may be reported once only. deleted.mp3 was never made
    // and stands for a file that vanished after it was picked.
    const auto found = gatherAudioFiles ({ song.getFullPathName(), dangling.getFullPathName(), deleted.getFullPathName(),
                                           folder.getFullPathName(), dangling.getFullPathName() }, leftOut, &missing);
    EXPECT_EQ (found, list ({ song, folder.getChildFile ("kept.wav") }));
    // Missing files are not counted as left out; that number is kept for the limit.
    EXPECT_EQ (leftOut, 0);
    EXPECT_EQ (missing, list ({ dangling, deleted, folder.getChildFile ("inner.wav") }))
        << "each once, and never a link that isn't named like audio";

    int again = -1;
    // The third argument is optional. Without it the dead link is dropped silently and the found
    // list stays the same.
    EXPECT_EQ (gatherAudioFiles ({ song.getFullPathName(), dangling.getFullPathName() }, again), list ({ song }))
        << "without the list, the gatherer is as before";
   #endif
}

TEST (GatherFiles, TheListStopsAtAThousand)
{
    ScratchFolder scratch ("gather-cap");
    const auto drop = scratch.folder.getChildFile ("drop");
    // Five more than the limit of 1000, with numbers that plain text order would mix up.
    for (int i = 1; i <= 1005; ++i)
        touch (drop, "take " + juce::String (i) + ".wav");

    int leftOut = -1;
    auto found = gatherAudioFiles ({ drop.getFullPathName() }, leftOut);
    EXPECT_EQ (found.size(), 1000);
    EXPECT_EQ (leftOut, 5);
    // Shows that the cut comes after natural sorting: takes 1 to 1000 are kept and 1001 to 1005
    // are the five left out.
    EXPECT_EQ (juce::File (found[999]).getFileName(), "take 1000.wav");

    // Leaves exactly 1000 files, which is still within the limit. leftOut holds 5 from the first
    // call, so the second has to set it back to 0.
    for (int i = 1001; i <= 1005; ++i)
        drop.getChildFile ("take " + juce::String (i) + ".wav").deleteFile();
    found = gatherAudioFiles ({ drop.getFullPathName() }, leftOut);
    EXPECT_EQ (found.size(), 1000);
    EXPECT_EQ (leftOut, 0);
}
