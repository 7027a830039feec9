/*
 * Saves batches of tracks as one set file and reads it back to check which tracks went in, where
 * their clips lie and how their names are written. The analyses are made up by track() and
 * failedTrack() instead of coming from audio; saveBatchLiveSet looks at the files they point to,
 * fills results with a text per track handled, and reports to a progress callback that can stop
 * it. readLiveSet then gives the XML, from which the helpers pick tracks and clips. commonTempo is
 * tested apart from this, on analyses alone.
 */
#include "export/BatchLiveSet.h"

#include "support/DecodeWatch.h"
#include "support/LiveSetFixtures.h"

using namespace tk;
using namespace tk::testing;

namespace
{
    // At the default 120 BPM the 16 beats of 0.5 s fill the 8 s of audio exactly, and the clip
    // positions expected below count on that. The length stays 8 s at other tempos. Only the path
    // is stored, so the file needn't exist yet.
    Analysis track (const juce::File& audio, double tempo = 120.0, int beatsPerBar = 4)
    {
        Analysis analysis;
        analysis.path = audio.getFullPathName();
        analysis.sampleRate = 44100.0;
        analysis.lengthInSamples = 44100 * 8;
        analysis.grid = regularGrid (16, 0.0, 60.0 / tempo, beatsPerBar);
        return analysis;
    }

    Analysis failedTrack (const juce::String& error)
    {
        Analysis analysis;
        analysis.path = "/music/broken.wav";
        analysis.error = error;
        return analysis;
    }

    std::vector<juce::String> trackColours (juce::XmlElement& root)
    {
        std::vector<juce::String> colours;
        for (auto* t : audioTracks (root))
            colours.push_back (valueAt (*t, "Color"));
        return colours;
    }
}

TEST (BatchLiveSet, EveryTrackIsToldWhatBecameOfIt)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto deleted = writeSineWav (scratch.folder.getChildFile ("Deleted.wav"));
    const auto set = scratch.folder.getChildFile ("Batch.als");

    auto noBeat = track (audio);
    noBeat.grid.beats.resize (1);
    auto missing = track (deleted);
    // Deleted only after its path was taken, so the Analysis looks usable and the missing file
    // shows up when the set is saved.
    deleted.deleteFile();
    auto noPath = track (audio);
    noPath.path = {};
    auto folder = track (audio);
    folder.path = scratch.folder.getFullPathName();

    // The usable track stands at both ends: the last one proves that tracks left out don't end the
    // batch. The failed track points at no file written here, yet its own error is reported, so
    // the error counts before the file does.
    const std::vector<Analysis> tracks { track (audio), failedTrack ("Can't read broken.wav"), noBeat, missing, noPath, folder, track (audio) };
    juce::StringArray results { "left over from before" };
    int placed = -1;
    ASSERT_TRUE (saveBatchLiveSet (tracks, set, {}, results, nullptr, &placed).wasOk());

    const juce::StringArray expected { "in the Live Set", "left out: Can't read broken.wav", "left out: no beat found",
                                       "left out: the file isn't there any more", "left out: the file isn't there any more",
                                       "left out: the file isn't there any more", "in the Live Set" };
    EXPECT_EQ (results, expected);
    EXPECT_EQ (placed, 2);

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (audioTracks (*root).size(), 2u);
    EXPECT_EQ (trackColours (*root), (std::vector<juce::String> { "26", "14" })) << "a track left out takes no colour";
}

TEST (BatchLiveSet, ColoursCycleThroughEightAndStartAgain)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Batch.als");

    // Nine tracks for eight colours, so the ninth has to take 26, the first one's, again.
    std::vector<Analysis> tracks (9, track (audio));
    juce::StringArray results;
    ASSERT_TRUE (saveBatchLiveSet (tracks, set, {}, results, nullptr).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (trackColours (*root), (std::vector<juce::String> { "26", "14", "3", "17", "23", "9", "5", "20", "26" }));
}

TEST (BatchLiveSet, ASpeechIsPlacedUnwarpedAndNeverOnTheOne)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Batch.als");

    auto intro = track (audio);
    for (auto& b : intro.grid.beats)
        b += 1.0;                                  // two beats before the first 1
    auto speech = intro;
    // The speech keeps the same beats as the song, so its type makes the difference: it is placed
    // by firstSound, and startOnTheOne has no effect on it.
    speech.grid.type = 2;
    speech.grid.firstSound = 1.0;

    BatchLiveSetOptions options;
    options.startOnTheOne = true;
    options.tempo = 120.0;
    options.gapBars = 0;
    juce::StringArray results;
    ASSERT_TRUE (saveBatchLiveSet ({ intro, speech }, set, options, results, nullptr).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    auto tracks = audioTracks (*root);
    ASSERT_EQ (tracks.size(), 2u);
    auto& song = *arrangementClip (*tracks[0]);
    auto& talk = *arrangementClip (*tracks[1]);
    EXPECT_EQ (valueAt (song, "IsWarped"), "true");
    EXPECT_EQ (song.getStringAttribute ("Time"), "4");      // on its 1, after one lead-in bar
    EXPECT_EQ (valueAt (talk, "IsWarped"), "false");

    // The song ends at beat 4 + 14 = 18, its bar at 20; the speech's first word is one bar in, its
    // file starts two beats (1 s at the set's tempo) before that.
    EXPECT_EQ (talk.getStringAttribute ("Time"), "22");
}

TEST (BatchLiveSet, ANegativeGapCountsAsNone)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Batch.als");

    BatchLiveSetOptions options;
    // Taken as it stands, a gap of -4 bars of four beats would pull the second clip back by 16
    // beats, on top of the first.
    options.gapBars = -4;
    juce::StringArray results;
    ASSERT_TRUE (saveBatchLiveSet ({ track (audio), track (audio) }, set, options, results, nullptr).wasOk());

    auto root = readLiveSet (set);
    auto tracks = audioTracks (*root);
    ASSERT_EQ (tracks.size(), 2u);
    EXPECT_EQ (arrangementClip (*tracks[1])->getStringAttribute ("Time"), "16");  // 16 beats of file, no gap
}

TEST (BatchLiveSet, MoreThanTwoHundredClipsAreRefusedAfterTheirTexts)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Batch.als");

    std::vector<Analysis> tracks (201, track (audio));
    juce::StringArray results;
    int placed = 0;
    // The limit is checked after the tracks were gone through, so results and placed are filled as
    // if the set had been written, although no file appears. One track fewer, 200, is still
    // accepted.
    const auto result = saveBatchLiveSet (tracks, set, {}, results, nullptr, &placed);
    EXPECT_EQ (result.getErrorMessage(), "A Live Set takes up to 200 tracks. Export audio files, or warp fewer at once.");
    EXPECT_EQ (results.size(), 201);
    for (const auto& text : results)
        EXPECT_EQ (text, "in the Live Set");
    EXPECT_EQ (placed, 201);
    EXPECT_FALSE (set.exists());

    tracks.pop_back();
    EXPECT_TRUE (saveBatchLiveSet (tracks, set, {}, results, nullptr, &placed).wasOk());
    EXPECT_EQ (placed, 200);
}

TEST (BatchLiveSet, NoUsableTrackOrAStopWritesNothing)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Batch.als");
    juce::StringArray results;

    // A save that fails still fills results with the reasons. With an empty list it leaves them
    // empty, clearing the entry from the call before.
    const auto none = saveBatchLiveSet ({ failedTrack ("Can't read broken.wav") }, set, {}, results, nullptr);
    EXPECT_EQ (none.getErrorMessage(), "None of these tracks can go into a Live Set.");
    EXPECT_EQ (results, juce::StringArray ("left out: Can't read broken.wav"));
    EXPECT_EQ (saveBatchLiveSet ({}, set, {}, results, nullptr).getErrorMessage(), "None of these tracks can go into a Live Set.");
    EXPECT_TRUE (results.isEmpty());

    std::vector<std::pair<int, int>> calls;
    // The first number counts from 1, so returning handled < 2 stops at the second track: two
    // results, no call for the third and no file, even though usable tracks were already handled.
    const auto stopped = saveBatchLiveSet ({ track (audio), track (audio), track (audio) }, set, {}, results,
                                           [&calls] (int handled, int total)
                                           {
                                               calls.emplace_back (handled, total);
                                               return handled < 2;
                                           });
    EXPECT_EQ (stopped.getErrorMessage(), "Stopped.");
    EXPECT_EQ (calls, (std::vector<std::pair<int, int>> { { 1, 3 }, { 2, 3 } }));
    EXPECT_EQ (results.size(), 2);
    EXPECT_FALSE (set.exists());

    // A stop while a track that needs a WAV copy decodes (a decode only the stop can end) ends it.
    const HeldDecodes held;
    auto needsCopy = track (audio);
    needsCopy.needsWavCopy = true;
    // The callback below counts its calls by the size of this list, so it must start empty.
    // handled stays at 1 while the second track decodes and the callback is asked repeatedly; a
    // call is recorded before the size is tested, so the fourth returns false.
    calls.clear();
    const auto stoppedInDecode = saveBatchLiveSet ({ track (audio), needsCopy }, set, {}, results,
                                                   [&calls] (int handled, int total)
                                                   {
                                                       calls.emplace_back (handled, total);
                                                       return calls.size() < 4;
                                                   });
    EXPECT_EQ (stoppedInDecode.getErrorMessage(), "Stopped.");
    EXPECT_EQ (calls, (std::vector<std::pair<int, int>> { { 1, 2 }, { 1, 2 }, { 1, 2 }, { 1, 2 } }));
    EXPECT_FALSE (set.exists());
}

TEST (BatchLiveSet, CommonTempoIsTheRoundedMedianOfTracksWithABeat)
{
    ScratchFolder scratch;
    const auto audio = scratch.folder.getChildFile ("Song.wav");
    // Sets only the stored tempo; the beats keep the spacing of 120 BPM, so the rows show that
    // commonTempo goes by grid.tempo. Song.wav is never written in this test, so the file isn't
    // needed either.
    const auto at = [&audio] (double bpm) { auto t = track (audio); t.grid.tempo = bpm; return t; };
    auto speech = at (80.0);
    speech.grid.type = 2;
    auto failed = at (200.0);
    failed.error = "Can't read it";
    auto noBeat = at (200.0);
    noBeat.grid.beats.resize (1);

    struct Row { std::vector<Analysis> tracks; double tempo; const char* what; };
    // The median of 90, 100 and 128 is 100, where a mean would give 106. Two tracks give (90 +
    // 101) / 2 = 95.5, rounded to 96. If speech, failed and noBeat counted, the fifth row would
    // hold 80, 100, 200, 200 and give 150. A tempo of 0.2 rounds to 0 and is raised to 1.
    const Row rows[] = {
        { { at (90.0), at (100.0), at (128.0) }, 100.0, "odd count" },
        { { at (90.0), at (101.0) }, 96.0, "even count, 95.5 rounded" },
        { { speech, speech }, 120.0, "only speeches" },
        { {}, 120.0, "no tracks" },
        { { at (100.0), speech, failed, noBeat }, 100.0, "others left out" },
        { { at (0.2) }, 1.0, "at least 1" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_DOUBLE_EQ (commonTempo (r.tracks), r.tempo);
    }
}

TEST (BatchLiveSet, CopiesGoIntoTheSetsAudioFolderAndFailedCopiesAreLeftOut)
{
    ScratchFolder scratch;
    const auto source = scratch.folder.getChildFile ("Music/Loop.ogg");
    source.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeMono (source, sine (220.0, 8.0, 44100.0, 0.3f), 44100.0));
    const auto set = scratch.folder.getChildFile ("Night.als");

    auto ogg = track (source);
    ogg.needsWavCopy = true;
    auto unreadable = track (scratch.folder.getChildFile ("Music/Broken.ogg"));
    unreadable.needsWavCopy = true;
    unreadable.path = scratch.folder.getChildFile ("Music/Broken.ogg").getFullPathName();
    // The file is there, so it passes the check for missing files and fails only when its text is
    // to be decoded for the copy. That leaves out one track but doesn't fail the set.
    scratch.folder.getChildFile ("Music/Broken.ogg").replaceWithText ("not audio");

    juce::StringArray results;
    ASSERT_TRUE (saveBatchLiveSet ({ ogg, unreadable }, set, {}, results, nullptr).wasOk());
    EXPECT_EQ (results, (juce::StringArray { "in the Live Set", "left out: Can't read Broken.ogg" }));

    // The folder takes the set's name, Night, plus " Audio" and sits beside the set; the copy
    // keeps the source's name with .wav in place of .ogg. The clip must point at the copy, not at
    // the source.
    const auto copy = scratch.folder.getChildFile ("Night Audio/Loop.wav");
    EXPECT_TRUE (copy.existsAsFile());
    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    auto tracks = audioTracks (*root);
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_EQ (valueAt (*arrangementClip (*tracks[0]), "SampleRef/FileRef/RelativePath"), "Night Audio/Loop.wav");
    EXPECT_EQ (valueAt (*tracks[0], "Name/EffectiveName"), "Loop");
}

TEST (BatchLiveSet, NamesAreWrittenAsRawUtf8AndOnlyXmlsOwnCharactersEscaped)
{
    // Live writes text as UTF-8 bytes; a name turned into numeric references is not the file's name.
    struct Row { const char* fileName; const char* nameValue; const char* pathTail; };
    // nameValue holds the attribute with its quotes, pathTail the end of the path with the closing
    // quote. A name with double quotes is put in single ones and keeps its own, but one that also
    // has an apostrophe is put in double quotes and its own are escaped.
    const Row rows[] = {
        { "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\x9c.wav", "Value=\"\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\x9c\"",
          "/M\xc3\xbasica/\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\x9c.wav\"" },
        { "Canci\xc3\xb3n d\xc3\xa9j\xc3\xa0 vu.wav", "Value=\"Canci\xc3\xb3n d\xc3\xa9j\xc3\xa0 vu\"",
          "/M\xc3\xbasica/Canci\xc3\xb3n d\xc3\xa9j\xc3\xa0 vu.wav\"" },
        { "Beat \xf0\x9f\x8e\xa7\xf0\x9f\x94\xa5.wav", "Value=\"Beat \xf0\x9f\x8e\xa7\xf0\x9f\x94\xa5\"",
          "/M\xc3\xbasica/Beat \xf0\x9f\x8e\xa7\xf0\x9f\x94\xa5.wav\"" },
        { "Rock & Roll <live> \"take 2\".wav", "Value='Rock &amp; Roll &lt;live&gt; \"take 2\"'",
          "/M\xc3\xbasica/Rock &amp; Roll &lt;live&gt; \"take 2\".wav'" },
        { "Don't \"stop\".wav", "Value=\"Don't &quot;stop&quot;\"", "/M\xc3\xbasica/Don't &quot;stop&quot;.wav\"" },
    };

    ScratchFolder scratch;
    const auto music = scratch.folder.getChildFile (juce::String::fromUTF8 ("M\xc3\xbasica"));
    const auto set = scratch.folder.getChildFile ("Batch.als");
    std::vector<Analysis> tracks;
    for (const auto& row : rows)
        tracks.push_back (track (writeSineWav (music.getChildFile (juce::String::fromUTF8 (row.fileName)))));

    juce::StringArray results;
    ASSERT_TRUE (saveBatchLiveSet (tracks, set, { .tempo = 120.0, .gapBars = 4 }, results, nullptr).wasOk());

    // The raw text is searched because an XML parser would turn numeric references back into
    // characters and hide them.
    const auto bytes = inflateLiveSet (set);
    const auto count = [&bytes] (const std::string& text)
    {
        int n = 0;
        for (auto at = bytes.find (text); at != std::string::npos; at = bytes.find (text, at + 1))
            ++n;
        return n;
    };

    for (const auto& row : rows)
    {
        const std::string name (row.nameValue);
        for (const char* tag : { "EffectiveName", "UserName", "MemorizedFirstClipName" })
            EXPECT_EQ (count (std::string ("<") + tag + " " + name + " />"), 1) << tag << " of " << row.fileName;
        // The track's Name is an element with children, such as EffectiveName, while the clip's
        // Name carries the value itself.
        EXPECT_EQ (count ("\t<Name " + name + " />"), 1) << "clip name of " << row.fileName;

        // "Value=" has six characters, so name[6] is the mark that opens the attribute, a single
        // quote for the Rock row and a double one for the others. The paths are expected in the
        // same kind, since they end in the same file name.
        const std::string quote (1, name[6]);
        const std::string tail (row.pathTail);
        EXPECT_EQ (count ("<RelativePath Value=" + quote + tail.substr (1) + " />"), 1) << row.fileName;
        // The scratch folder's path goes in unescaped, so the match needs it to be free of
        // characters that XML escapes.
        EXPECT_EQ (count ("<Path Value=" + quote + scratch.folder.getFullPathName().toStdString() + tail + " />"), 1)
            << row.fileName;
    }
    EXPECT_EQ (bytes.find ("&#"), std::string::npos);

    // And Live's reading of it gives back every name and path as it was.
    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    const auto written = audioTracks (*root);
    ASSERT_EQ (written.size(), tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const juce::File audio (tracks[i].path);
        auto& clip = *arrangementClip (*written[i]);
        EXPECT_EQ (valueAt (*written[i], "Name/EffectiveName"), audio.getFileNameWithoutExtension());
        EXPECT_EQ (valueAt (clip, "Name"), audio.getFileNameWithoutExtension());
        EXPECT_EQ (juce::File (valueAt (clip, "SampleRef/FileRef/Path")), audio);
        // Resolved from the set's folder, the relative path must lead to the same file as the
        // absolute one.
        EXPECT_EQ (set.getParentDirectory().getChildFile (valueAt (clip, "SampleRef/FileRef/RelativePath")), audio);
    }
}
