/*
 * Checks how saveLiveSet turns one Analysis into a .als file, with a WAV copy in a folder beside
 * the set where the source needs one. The saving tests work in a ScratchFolder of their own, build
 * an Analysis by hand, save it and then read the set back with readLiveSet, looking up single
 * values by their path in the XML. The failing cases check the result and also what is left on
 * disk, since neither a set nor a newly made audio folder may stay behind.
 */
#include "export/LiveSet.h"

#include "support/LiveSetFixtures.h"

using namespace tk;
using namespace tk::testing;

namespace
{
    /** An analysed WAV file: beats every half second from firstBeatSeconds. */
    Analysis analysedWav (const juce::File& audio, double lengthSeconds, double firstBeatSeconds, int beats, int beatsPerBar = 4)
    {
        Analysis analysis;
        analysis.path = audio.getFullPathName();
        analysis.sampleRate = 44100.0;
        // The product is cut, not rounded, to whole samples: 10.0 s gives 441000 and 2.0 s gives
        // 88200.
        analysis.lengthInSamples = (int64_t) (lengthSeconds * 44100.0);
        analysis.numChannels = 1;
        // The beats lie 0.5 s apart, which is 120 BPM, so 16 beats from 0.0 end at 7.5 s.
        analysis.grid = regularGrid (beats, firstBeatSeconds, 0.5, beatsPerBar);
        return analysis;
    }
}

TEST (SaveLiveSet, AudioFolderIsNamedAfterTheSet)
{
    EXPECT_EQ (audioFolderForSet (juce::File ("/sets/Song.als")), juce::File ("/sets/Song Audio"));
    // Only the last extension goes. Cutting at the first dot would give "My Audio" and make
    // My.Song.als and My.Other.als share a folder.
    EXPECT_EQ (audioFolderForSet (juce::File ("/sets/My.Song.als")), juce::File ("/sets/My.Song Audio"));
}

TEST (SaveLiveSet, NothingIsWrittenWithoutAUsableGrid)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Song.als");

    // This one has a full grid of 16 beats, so only the error text can stop the export; the next
    // has no error, and only its single beat can.
    auto failed = analysedWav (audio, 10.0, 0.0, 16);
    failed.error = "Can't read Song.wav";
    auto oneBeat = analysedWav (audio, 10.0, 0.0, 1);

    for (const auto* analysis : { &failed, &oneBeat })
    {
        const auto result = saveLiveSet (*analysis, set, {});
        EXPECT_EQ (result.getErrorMessage(), "Nothing to export.");
        EXPECT_FALSE (set.exists());
        EXPECT_FALSE (audioFolderForSet (set).exists());
    }
}

TEST (SaveLiveSet, ASourceDeletedSinceTheAnalysisIsReportedAsGone)
{
    ScratchFolder scratch;
    const auto set = scratch.folder.getChildFile ("deleteme [Tiklo].als");
    for (const char* name : { "deleteme.wav", "deleteme.mp3" })
    {
        SCOPED_TRACE (name);
        const auto audio = scratch.folder.getChildFile (name);
        ASSERT_TRUE (audio.replaceWithText ("audio"));
        auto analysis = analysedWav (audio, 10.0, 0.0, 16);
        // The two names take the two ways through the save: the WAV would be used in place, the
        // MP3 would be copied first. Both must end in the same message.
        analysis.needsWavCopy = audio.hasFileExtension ("mp3");
        ASSERT_TRUE (audio.deleteFile());

        const auto result = saveLiveSet (analysis, set, {});
        EXPECT_EQ (result.getErrorMessage(), juce::String ("Can't save the Live Set: ") + name
                                                 + " is no longer there (moved or deleted since Tiklo read it).");
        EXPECT_FALSE (set.exists());
        EXPECT_FALSE (audioFolderForSet (set).exists());
    }
}

TEST (SaveLiveSet, AFileLiveReadsIsUsedWhereItIs)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Music/Song.wav"));
    const auto set = scratch.folder.getChildFile ("Sets/Song.als");
    set.getParentDirectory().createDirectory();

    auto analysis = analysedWav (audio, 10.0, 1.0, 18);      // two beats before the first bar line
    // Beat 2 lies at 1.0 + 2 * 0.5 = 2.0 s and is the first 1; the last beat, 17, lies at 9.5 s.
    analysis.grid.firstOne = 2;
    analysis.grid.tempo = 120.0;

    LiveSetOptions options;
    options.spacing = (int32_t) MarkerSpacing::everyBar;
    options.startOnTheOne = true;
    ASSERT_TRUE (saveLiveSet (analysis, set, options).wasOk());
    EXPECT_FALSE (audioFolderForSet (set).exists());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    auto tracks = audioTracks (*root);
    ASSERT_EQ (tracks.size(), 1u);
    auto& clip = *arrangementClip (*tracks[0]);
    EXPECT_EQ (juce::File (valueAt (clip, "SampleRef/FileRef/Path")), audio);
    EXPECT_EQ (valueAt (clip, "Name"), "Song");
    EXPECT_EQ (valueAt (*tracks[0], "Color"), "26");
    EXPECT_EQ (valueAt (*root, "LiveSet/MainTrack/DeviceChain/Mixer/Tempo/Manual"), "120");

    // Bar lines 0, 2, 6, 10, 14 and the last beat, plus the 1/32-beat end marker.
    const auto markers = chooseWarpMarkers (analysis.grid, MarkerSpacing::everyBar, 10.0);
    // The number of markers comes from the same grid, spacing and length as the save used, so six
    // markers mean seven elements here.
    EXPECT_EQ (liveset::childAtPath (clip, "WarpMarkers")->getNumChildElements(), (int) markers.size() + 1);

    // One lead-in bar for the two beats of intro; the clip starts on its 1 there.
    EXPECT_EQ (valueAt (*root, "LiveSet/Transport/CurrentTime"), "4");
    EXPECT_EQ (clip.getStringAttribute ("Time"), "4");
    EXPECT_EQ (valueAt (clip, "Loop/LoopStart"), "0");
}

TEST (SaveLiveSet, TheMeterChoiceSetsTheSetsTimeSignature)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Waltz.wav"));
    const auto set = scratch.folder.getChildFile ("Waltz.als");
    const auto waltz = analysedWav (audio, 12.0, 0.0, 24, 3);

    struct Row { int meter; const char* signature; };
    // The signature codes seen here are 200 for three beats and 201 for four. Meter 0 takes the
    // song's own 3, the choices 3 and 4 are taken as asked, and 7 ends up as 4.
    for (const auto& r : { Row { 0, "200" }, Row { 3, "200" }, Row { 4, "201" }, Row { 7, "201" } })
    {
        SCOPED_TRACE (r.meter);
        LiveSetOptions options;
        options.meter = r.meter;
        ASSERT_TRUE (saveLiveSet (waltz, set, options).wasOk());
        auto root = readLiveSet (set);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (valueAt (*root, "LiveSet/MainTrack/DeviceChain/Mixer/TimeSignature/Manual"), r.signature);
        // The clip keeps the song's three beats even in a set of four; only the set's signature
        // follows the option.
        EXPECT_EQ (valueAt (*arrangementClip (*audioTracks (*root)[0]), "TimeSignature/TimeSignatures/RemoteableTimeSignature/Numerator"), "3");
    }
}

TEST (SaveLiveSet, ASpeechGoesInUnwarpedAt124WithItsStartShown)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Talk.wav"));
    const auto set = scratch.folder.getChildFile ("Talk.als");

    auto speech = analysedWav (audio, 10.0, 0.0, 8);
    speech.grid.type = 2;
    speech.grid.firstSound = 2.0;
    // A tempo of 0 gives nothing to place beats by, and the set comes out at 124 instead.
    speech.grid.tempo = 0.0;

    LiveSetOptions options;
    options.startOnTheOne = true;
    ASSERT_TRUE (saveLiveSet (speech, set, options).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    auto& clip = *arrangementClip (*audioTracks (*root)[0]);
    EXPECT_EQ (valueAt (clip, "IsWarped"), "false");
    EXPECT_EQ (valueAt (*root, "LiveSet/MainTrack/DeviceChain/Mixer/Tempo/Manual"), "124");

    // The first word (beat 0) sits on the first bar line after the lead-in; the file starts earlier.
    const auto firstWordBeat = 2.0 * 124.0 / 60.0;
    EXPECT_EQ (valueAt (*root, "LiveSet/Transport/CurrentTime"), "8");
    EXPECT_NEAR (clip.getStringAttribute ("Time").getDoubleValue(), 8.0 - firstWordBeat, 1.0e-12);
    // An unwarped clip's loop is in seconds, so 10 is the file's length and not a beat.
    EXPECT_EQ (valueAt (clip, "Loop/LoopEnd"), "10");
}

TEST (SaveLiveSet, ASourceLiveCantReadGoesInAsAWavCopyBesideTheSet)
{
    ScratchFolder scratch;
    const auto source = scratch.folder.getChildFile ("Music/My.Song.ogg");
    source.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeMono (source, sine (440.0, 2.0, 44100.0, 0.3f), 44100.0));
    const auto set = scratch.folder.getChildFile ("Sets/Song.als");
    set.getParentDirectory().createDirectory();

    auto analysis = analysedWav (source, 2.0, 0.0, 4);
    analysis.needsWavCopy = true;
    analysis.lengthInSamples = 88200;
    ASSERT_TRUE (saveLiveSet (analysis, set, {}).wasOk());

    // The folder takes the set's name and the copy the source's, with only .ogg replaced, so
    // My.Song keeps its inner dot.
    const auto copy = scratch.folder.getChildFile ("Sets/Song Audio/My.Song.wav");
    EXPECT_TRUE (copy.existsAsFile());
    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    auto& clip = *arrangementClip (*audioTracks (*root)[0]);
    EXPECT_EQ (valueAt (clip, "SampleRef/FileRef/RelativePath"), "Song Audio/My.Song.wav");
    EXPECT_EQ (juce::File (valueAt (clip, "SampleRef/FileRef/Path")), copy);
    EXPECT_EQ (valueAt (clip, "Name"), "My.Song") << "the clip keeps the source's name";
}

TEST (SaveLiveSet, AFailedWavCopyStopsTheSave)
{
    ScratchFolder scratch;
    const auto set = scratch.folder.getChildFile ("Song.als");

    Analysis analysis;
    const auto unreadable = scratch.folder.getChildFile ("gone.mp3");
    // The file must exist, or the save would end with the message for a source that is gone; its
    // text content makes the reading fail instead.
    ASSERT_TRUE (unreadable.replaceWithText ("not audio"));
    analysis.path = unreadable.getFullPathName();
    analysis.needsWavCopy = true;
    analysis.sampleRate = 44100.0;
    analysis.lengthInSamples = 441000;
    analysis.grid = regularGrid (16, 0.0, 0.5);

    const auto result = saveLiveSet (analysis, set, {});
    EXPECT_EQ (result.getErrorMessage(), "Can't read gone.mp3");
    EXPECT_FALSE (set.exists());
    EXPECT_FALSE (audioFolderForSet (set).exists()) << "no empty audio folder is left";
}

TEST (SaveLiveSet, ASetThatCantBeWrittenTakesItsNewAudioFolderAlong)
{
    ScratchFolder scratch;
    const auto source = scratch.folder.getChildFile ("Song.ogg");
    ASSERT_TRUE (writeMono (source, sine (440.0, 2.0, 44100.0, 0.3f), 44100.0));
    auto analysis = analysedWav (source, 2.0, 0.0, 4);
    analysis.needsWavCopy = true;
    analysis.lengthInSamples = 88200;

    const auto blocked = scratch.folder.getChildFile ("Blocked.als");   // a folder in the set's place
    ASSERT_TRUE (blocked.createDirectory().wasOk());
    // The WAV copy can be made and it is the set that fails, so the folder made for the copy has
    // to go again.
    EXPECT_TRUE (saveLiveSet (analysis, blocked, {}).failed());
    EXPECT_FALSE (audioFolderForSet (blocked).exists());

    // An audio folder that was there before stays, with what it held.
    const auto keep = audioFolderForSet (blocked).getChildFile ("older.wav");
    // create also makes the missing parent folder, so the audio folder now exists before the save
    // starts.
    ASSERT_TRUE (keep.create().wasOk());
    EXPECT_TRUE (saveLiveSet (analysis, blocked, {}).failed());
    EXPECT_TRUE (keep.existsAsFile());
}

TEST (SaveLiveSet, NamesAsLongAsTheFileSystemTakesAreWritten)
{
    ScratchFolder scratch;
    // With .ogg the name has 254 characters, one below the 255 that common file systems allow. A
    // temporary name made by adding a longer suffix to it, or to the copy's equally long .wav
    // name, would not fit.
    const auto source = scratch.folder.getChildFile (juce::String::repeatedString ("s", 250) + ".ogg");
    ASSERT_TRUE (writeMono (source, sine (440.0, 2.0, 44100.0, 0.3f), 44100.0));
    auto analysis = analysedWav (source, 2.0, 0.0, 4);
    analysis.needsWavCopy = true;
    analysis.lengthInSamples = 88200;

    const auto set = scratch.folder.getChildFile (juce::String::repeatedString ("t", 240) + ".als");
    const auto result = saveLiveSet (analysis, set, {});
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_NE (readLiveSet (set), nullptr);
    EXPECT_TRUE (audioFolderForSet (set).getChildFile (source.getFileNameWithoutExtension() + ".wav").existsAsFile());
}
