/*
 * Checks the writer that fills an embedded, gzipped template with one track per clip and saves it
 * as a Live Set, along with its helpers. Some tests fix what the template must hold, since the
 * writer patches it by path. Others call writeLiveSet with clips of known tempo and length, read
 * the file back and compare positions, meters, warp markers, Ids and sample paths. Beat 0 of a
 * clip is its first 1, and the expected positions follow from the whole lead-in bars before it.
 * The failure tests expect an exact message and a target left as it was.
 */
#include "export/LiveSetWriter.h"

#include "TikloResources.h"
#include "support/LiveSetFixtures.h"

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

using namespace tk;
using namespace tk::testing;

namespace
{
    /** The embedded template as text, for tests that damage a copy of it. */
    juce::String templateText()
    {
        // The false makes the stream read the resource in place, without a copy; the data is
        // compiled in and outlives the stream.
        juce::MemoryInputStream compressed (resources::live12Template, resources::live12TemplateSize, false);
        // The false keeps the decompressor from deleting its source, which lives on the stack.
        juce::GZIPDecompressorInputStream inflated (&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);
        return inflated.readEntireStreamAsString();
    }

    juce::MemoryBlock gzip (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        {
            // The inner block ends the compressor before the buffer is read. Its destructor writes
            // out the rest of the data and the gzip trailer; without that the result would be a
            // cut-off stream.
            juce::GZIPCompressorOutputStream compressor (out, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
            compressor.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        return out.getMemoryBlock();
    }

    /** A clip whose file starts six beats (three seconds at 120 BPM) before its first 1. */
    ClipSpec clipWithSixBeatIntro (const juce::File& audio)
    {
        // Beat 0 lies at 3.0 s, so the file starts at beat -6, and its end at 14.0 s is beat (14 -
        // 3) * 2 = 22, two beats past the last marker on 20.
        return straightClip (audio, 120.0, 3.0, 0, 20, 14.0);
    }

    int countPointeeKind (juce::XmlElement& element)
    {
        int count = 0;
        // The elements isPointeeKind picks are those that draw an Id from the NextPointeeId
        // counter, so the result is how many numbers one copy of the element uses up.
        liveset::visitDescendants (element, [&count] (juce::XmlElement& e) { count += isPointeeKind (e) ? 1 : 0; });
        return count;
    }
}

//==============================================================================
TEST (LiveSetTemplate, HoldsEveryElementTheWriterTouches)
{
    auto root = liveset::loadEmbeddedTemplate();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "Ableton");

    // The label of the release whose structure the template holds, in the order Live writes it:
    // a set labelled newer than a user's Live is refused by it.
    const std::vector<std::pair<juce::String, juce::String>> label {
        { "MajorVersion", "5" }, { "MinorVersion", "12.0_12300" }, { "SchemaChangeCount", "1" },
        { "Creator", "Ableton Live 12.3.2" }, { "Revision", "bba1e05a8769233839bfbad067d72440d966db31" } };
    // The count is checked first, so an extra attribute fails too; the loop then compares by
    // position, because the order is part of what must hold.
    ASSERT_EQ (root->getNumAttributes(), (int) label.size());
    for (int i = 0; i < (int) label.size(); ++i)
    {
        EXPECT_EQ (root->getAttributeName (i), label[(size_t) i].first);
        EXPECT_EQ (root->getAttributeValue (i), label[(size_t) i].second);
    }

    auto* liveSet = liveset::childAtPath (*root, "LiveSet");
    ASSERT_NE (liveSet, nullptr);
    // The writer reaches its elements by path, and setValueAtPath does nothing when a step is
    // missing. A renamed element could therefore go unnoticed and leave the template's value in
    // the set.
    for (const char* path : { "NextPointeeId", "Tracks", "MainTrack", "Transport", "Transport/LoopOn", "Transport/LoopStart",
                              "Transport/LoopLength", "Transport/CurrentTime",
                              "MainTrack/DeviceChain/Mixer/Tempo/Manual", "MainTrack/DeviceChain/Mixer/Tempo/AutomationTarget",
                              "MainTrack/DeviceChain/Mixer/TimeSignature/Manual",
                              "MainTrack/DeviceChain/Mixer/TimeSignature/AutomationTarget",
                              "MainTrack/AutomationEnvelopes/Envelopes" })
        EXPECT_NE (liveset::childAtPath (*liveSet, path), nullptr) << path;

    auto tracks = audioTracks (*root);
    ASSERT_EQ (tracks.size(), 1u);
    auto& track = *tracks.front();
    // Track Ids are numbered apart from automation targets: this track and the tempo target below
    // both have Id 8.
    EXPECT_EQ (track.getStringAttribute ("Id"), "8");
    EXPECT_EQ (valueAt (track, "Color"), "20");
    for (const char* path : { "Name/EffectiveName", "Name/UserName", "Name/MemorizedFirstClipName", "Color",
                              "DeviceChain/Mixer/Speaker/Manual", "DeviceChain/Mixer/Volume/Manual" })
        EXPECT_NE (liveset::childAtPath (track, path), nullptr) << path;

    // The audio track comes first, the two return tracks after it.
    auto* trackList = liveset::childAtPath (*liveSet, "Tracks");
    ASSERT_EQ (trackList->getNumChildElements(), 3);
    // The new tracks go where this one stood, so its place ahead of the return tracks decides the
    // order in the written set.
    EXPECT_EQ (trackList->getChildElement (0), &track);
    EXPECT_EQ (trackList->getChildElement (1)->getTagName(), "ReturnTrack");
    EXPECT_EQ (trackList->getChildElement (2)->getTagName(), "ReturnTrack");

    auto* clip = arrangementClip (track);
    ASSERT_NE (clip, nullptr);
    EXPECT_TRUE (clip->hasAttribute ("Id"));
    EXPECT_TRUE (clip->hasAttribute ("Time"));
    for (const char* path : { "CurrentStart", "CurrentEnd", "Loop/LoopStart", "Loop/LoopEnd", "Loop/StartRelative",
                              "Loop/LoopOn", "Loop/OutMarker", "Loop/HiddenLoopStart", "Loop/HiddenLoopEnd", "Name", "Color",
                              "TimeSignature/TimeSignatures/RemoteableTimeSignature/Numerator",
                              "TimeSignature/TimeSignatures/RemoteableTimeSignature/Denominator",
                              "ScrollerTimePreserver/LeftTime", "ScrollerTimePreserver/RightTime",
                              "TimeSelection/AnchorTime", "TimeSelection/OtherTime", "IsWarped",
                              "SampleRef/FileRef/RelativePathType", "SampleRef/FileRef/RelativePath", "SampleRef/FileRef/Path",
                              "SampleRef/FileRef/Type", "SampleRef/FileRef/OriginalFileSize", "SampleRef/FileRef/OriginalCrc",
                              "SampleRef/LastModDate", "SampleRef/DefaultDuration", "SampleRef/DefaultSampleRate",
                              "SampleRef/SamplesToAutoWarp", "WarpMode", "SampleVolume", "WarpMarkers", "MarkersGenerated",
                              "IsSongTempoLeader" })
        EXPECT_NE (liveset::childAtPath (*clip, path), nullptr) << path;
    // An empty list here means that the markers found in a written set come from its clip and not
    // from the template.
    EXPECT_EQ (liveset::childAtPath (*clip, "WarpMarkers")->getNumChildElements(), 0);

    // The automation the writer patches: tempo target 8 with one FloatEvent at 120, signature
    // target 10 with one EnumEvent for 4/4.
    auto* mixer = liveset::childAtPath (*liveSet, "MainTrack/DeviceChain/Mixer");
    EXPECT_EQ (liveset::childAtPath (*mixer, "Tempo/AutomationTarget")->getStringAttribute ("Id"), "8");
    EXPECT_EQ (liveset::childAtPath (*mixer, "TimeSignature/AutomationTarget")->getStringAttribute ("Id"), "10");
    const auto events = signatureEvents (*root);
    ASSERT_EQ (events.size(), 1u);
    // The starting event lies far before beat 0, so its meter holds from the start of the
    // arrangement until the next event.
    EXPECT_EQ (events[0].first, "-63072000");
    EXPECT_EQ (events[0].second, "201");

    bool foundTempoEvent = false;
    liveset::visitDescendants (*liveset::childAtPath (*liveSet, "MainTrack"), [&] (juce::XmlElement& e)
    {
        // An envelope names what it drives by the target's Id, not by its place in the list, so
        // the tempo envelope is the one whose PointeeId is 8.
        if (e.getTagName() == "AutomationEnvelope" && valueAt (e, "EnvelopeTarget/PointeeId") == "8")
            foundTempoEvent = valueAt (e, "Automation/Events/FloatEvent") == "120";
    });
    EXPECT_TRUE (foundTempoEvent);
}

TEST (LiveSetTemplate, NextPointeeIdExceedsEveryId)
{
    auto root = liveset::loadEmbeddedTemplate();
    ASSERT_NE (root, nullptr);
    expectConsistentIds (*root);

    // The readable copy in the repository is the one compiled in.
    const auto source = juce::File (TIKLO_SOURCE_DIR).getChildFile ("resources/Live12Template.xml");
    auto fromSource = juce::parseXML (source);
    ASSERT_NE (fromSource, nullptr);
    // The false keeps the order of attributes in the comparison, so a readable copy with reordered
    // attributes counts as different from the compiled one.
    EXPECT_TRUE (fromSource->isEquivalentTo (root.get(), false));
}

TEST (LiveSetWriter, EveryTrackAndTheMainTrackHoldOneClipSlotPerScene)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Song.als");
    const auto clip = straightClip (audio, 120.0, 0.0, 0, 8, 4.0);
    // After the tempo come the gap between clips in bars and the set's meter, here four bars of
    // four beats. Two clips make two tracks, so more than one copy of the template's track is
    // checked.
    ASSERT_TRUE (writeLiveSet (set, { clip, clip }, 120.0, 4, 4).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    const auto scenes = liveset::childAtPath (*root, "LiveSet/Scenes")->getNumChildElements();
    EXPECT_GT (scenes, 0);

    // Each list is kept with a label, since they are all checked in one loop and a bare failure
    // would not tell which track or sequencer it came from.
    std::vector<std::pair<juce::String, juce::XmlElement*>> lists;
    for (auto* track : audioTracks (*root))
        for (const char* path : { "DeviceChain/MainSequencer/ClipSlotList", "DeviceChain/FreezeSequencer/ClipSlotList" })
            lists.emplace_back (track->getStringAttribute ("Id") + " " + path, liveset::childAtPath (*track, path));
    lists.emplace_back ("main track", liveset::childAtPath (*root, "LiveSet/MainTrack/DeviceChain/FreezeSequencer/AudioSequencer/ClipSlotList"));

    for (const auto& [where, list] : lists)
    {
        ASSERT_NE (list, nullptr) << where;
        ASSERT_EQ (list->getNumChildElements(), scenes) << where;
        // The slots must be numbered from 0 in their order, which the count alone would not show.
        for (int i = 0; i < scenes; ++i)
            EXPECT_EQ (list->getChildElement (i)->getStringAttribute ("Id"), juce::String (i)) << where;
    }
}

//==============================================================================
TEST (LiveSetNumbers, FormatDoubleIsShortestRoundTripAtSeventeenDigits)
{
    // Values get up to 17 significant digits and no trailing zeros. 123.46 has no exact double, so
    // it comes out as 123.45999999999999, while 0.03125 is a power of two and stays short. 1.875 /
    // 124 is the length in seconds of 1/32 beat at 124 BPM, as 60 / 32 = 1.875.
    struct Row { double value; const char* text; };
    const Row rows[] = {
        { 123.46, "123.45999999999999" },
        { 2.0, "2" },
        { -6.0, "-6" },
        { 0.03125, "0.03125" },
        { 1.875 / 124.0, "0.015120967741935484" },
        { 10.515625, "10.515625" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        EXPECT_EQ (liveset::formatDouble (r.value), r.text);
    }
}

TEST (LiveSetMeterChanges, MergeAtTheSameTimeAndDropRepeats)
{
    using liveset::MeterChange;
    // In the second row the change at 8 turns the 3 there into a 4, which is already in force
    // since 0, so the entry disappears. In the last row 8.0 + 1e-10 falls on the entry at 8.0,
    // which keeps its time and takes the new count.
    struct Row { std::vector<MeterChange> before; double time; int n; std::vector<MeterChange> after; const char* what; };
    const Row rows[] = {
        { {}, 0.0, 4, { { 0.0, 4 } }, "an empty list takes the change" },
        { { { 0.0, 4 }, { 8.0, 3 } }, 8.0, 4, { { 0.0, 4 } }, "a change back at the same time removes the change" },
        { { { 0.0, 4 } }, 0.0, 3, { { 0.0, 3 } }, "the same time overwrites" },
        { { { 0.0, 4 } }, 4.0, 4, { { 0.0, 4 } }, "no change, nothing added" },
        { { { 0.0, 4 } }, 4.0, 3, { { 0.0, 4 }, { 4.0, 3 } }, "a new meter is added" },
        { { { 0.0, 4 }, { 8.0, 2 } }, 8.0 + 1.0e-10, 5, { { 0.0, 4 }, { 8.0, 5 } }, "within 1e-9 beat counts as the same time" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        // addMeterChange edits the list in place, so each row works on a copy.
        auto list = r.before;
        liveset::addMeterChange (list, r.time, r.n);
        EXPECT_EQ (list, r.after);
    }
}

TEST (LiveSetXml, PathsFollowFirstChildrenIgnoringCase)
{
    // The two B elements differ only in case, and the first holds two C children. A search that
    // ignores case stops at the first match of each step, so both spellings of the path lead to
    // "first", and the C with "other" can't be reached by path.
    auto root = juce::parseXML ("<A><B Value='1'><C Value='first'/><C Value='second'/></B><b><C Value='other'/></b></A>");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (valueAt (*root, "B/C"), "first");
    EXPECT_EQ (valueAt (*root, "b/c"), "first");
    EXPECT_EQ (liveset::childAtPath (*root, "B/D"), nullptr);

    liveset::setValueAtPath (*root, "B/D/E", "x");   // a missing step changes nothing
    liveset::setValueAtPath (*root, "B/C", "changed");
    EXPECT_EQ (valueAt (*root, "B/C"), "changed");
    // Still two children: setting B/D/E did not create a D on the way.
    EXPECT_EQ (root->getChildElement (0)->getNumChildElements(), 2);
}

TEST (LiveSetXml, RenumberingTouchesTargetsAndPointeesAndTheirReferencesOnly)
{
    // Three kinds of element take a new number here: AutomationTarget, VolumeModulationTarget and
    // Pointee. The Ids of the track, the clip slot and the automation lane belong to other
    // numberings and must stay.
    auto track = juce::parseXML ("<AudioTrack Id='8'><ClipSlot Id='0'/><On><AutomationTarget Id='5'/></On>"
                                 "<VolumeModulationTarget Id='6'/><Pointee Id='7'/><EnvelopeTarget><PointeeId Value='5'/></EnvelopeTarget>"
                                 "<Other><PointeeId Value='99'/></Other><AutomationLane Id='0'/></AudioTrack>");
    ASSERT_NE (track, nullptr);
    int64_t counter = 200;
    liveset::renumberIds (*track, counter);

    // The numbers 200 to 202 were handed out in document order, and the counter is left on the
    // next free one, so that another track can go on from it.
    EXPECT_EQ (counter, 203);
    EXPECT_EQ (track->getStringAttribute ("Id"), "8");
    EXPECT_EQ (liveset::childAtPath (*track, "ClipSlot")->getStringAttribute ("Id"), "0");
    EXPECT_EQ (liveset::childAtPath (*track, "AutomationLane")->getStringAttribute ("Id"), "0");
    EXPECT_EQ (liveset::childAtPath (*track, "On/AutomationTarget")->getStringAttribute ("Id"), "200");
    EXPECT_EQ (liveset::childAtPath (*track, "VolumeModulationTarget")->getStringAttribute ("Id"), "201");
    EXPECT_EQ (liveset::childAtPath (*track, "Pointee")->getStringAttribute ("Id"), "202");
    // The reference to 5 follows its target to 200. No target in this track has the Id 99, so that
    // reference is left alone.
    EXPECT_EQ (valueAt (*track, "EnvelopeTarget/PointeeId"), "200");
    EXPECT_EQ (valueAt (*track, "Other/PointeeId"), "99");
}

//==============================================================================
TEST (LiveSetWriter, OneTrackSetLaysTheIntroOutInWholeLeadInBars)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Song.als");

    struct Row { bool startOnTheOne; const char* time; const char* loopStart; const char* what; };
    // Six beats of intro need two lead-in bars of 4, which puts the first 1 on beat 8. With the
    // intro shown the clip begins at 8 - 6 = 2 and reads from beat -6; starting on the 1 it begins
    // at 8 and reads from 0.
    const Row rows[] = {
        { false, "2", "-6", "intro shown" },
        { true, "8", "0", "starting on the 1" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto clip = clipWithSixBeatIntro (audio);
        // Guards the fixture: the positions expected below hold only for an intro of exactly six
        // beats.
        ASSERT_DOUBLE_EQ (clip.beatAtTime (0.0), -6.0);
        clip.startOnTheOne = r.startOnTheOne;

        ASSERT_TRUE (writeLiveSet (set, { clip }, 120.0, -1, 4).wasOk());
        auto root = readLiveSet (set);
        ASSERT_NE (root, nullptr);
        auto tracks = audioTracks (*root);
        ASSERT_EQ (tracks.size(), 1u);
        auto& c = *arrangementClip (*tracks[0]);

        EXPECT_EQ (c.getStringAttribute ("Time"), r.time);
        EXPECT_EQ (valueAt (c, "CurrentStart"), r.time);
        EXPECT_EQ (valueAt (c, "CurrentEnd"), "30");     // 8 + the 22 beats from the first 1 to the end
        EXPECT_EQ (valueAt (c, "Loop/LoopStart"), r.loopStart);
        EXPECT_EQ (valueAt (c, "Loop/HiddenLoopStart"), r.loopStart);
        EXPECT_EQ (valueAt (c, "Loop/LoopEnd"), "22");
        EXPECT_EQ (valueAt (c, "Loop/OutMarker"), "22");
        EXPECT_EQ (valueAt (c, "Loop/LoopOn"), "false");
        // The scroller's range covers the whole file in both rows, even where the clip leaves out
        // the intro.
        EXPECT_EQ (valueAt (c, "ScrollerTimePreserver/LeftTime"), "-6");
        EXPECT_EQ (valueAt (c, "ScrollerTimePreserver/RightTime"), "22");
        EXPECT_EQ (valueAt (c, "IsWarped"), "true");

        EXPECT_EQ (valueAt (*root, "LiveSet/Transport/LoopStart"), "8");
        EXPECT_EQ (valueAt (*root, "LiveSet/Transport/CurrentTime"), "8");
        // The transport loop is eight bars from the first 1, 8 * 4 = 32 beats, and so runs past
        // the clip's end on beat 30.
        EXPECT_EQ (valueAt (*root, "LiveSet/Transport/LoopLength"), "32");
        EXPECT_EQ (valueAt (*root, "LiveSet/Transport/LoopOn"), "false");
    }
}

TEST (LiveSetWriter, AFirstOneJustInsideTheFileNeedsALeadInBarOnlyWhenTheIntroShows)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Song.als");

    for (const bool onTheOne : { true, false })
    {
        SCOPED_TRACE (onTheOne ? "on the 1" : "intro shown");
        auto clip = straightClip (audio, 120.0, 0.015, 0, 16, 9.0);    // the first 1 lies 0.03 beat in
        clip.startOnTheOne = onTheOne;
        // At 120 BPM 0.015 s is 0.03 beat. With the intro shown and no lead-in, the clip would
        // have to start at -0.03, so a whole bar goes in front. Starting on the 1 leaves nothing
        // before beat 0 and needs none.
        EXPECT_EQ (clip.leadInBars (4), onTheOne ? 0 : 1);

        ASSERT_TRUE (writeLiveSet (set, { clip }, 120.0, -1, 4).wasOk());
        auto root = readLiveSet (set);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (valueAt (*root, "LiveSet/Transport/CurrentTime"), onTheOne ? "0" : "4");
    }
}

TEST (LiveSetWriter, BatchClipsFollowOneAnotherWithTheGap)
{
    ScratchFolder scratch;
    const auto a = writeSineWav (scratch.folder.getChildFile ("A.wav"));
    const auto b = writeSineWav (scratch.folder.getChildFile ("B.wav"));
    const auto set = scratch.folder.getChildFile ("Batch.als");

    const auto first = straightClip (a, 120.0, 0.0, 0, 30, 15.0);     // ends on beat 30
    const auto second = straightClip (b, 120.0, 0.0, 0, 16, 8.0);
    // The gap of four bars is 4 * 4 = 16 beats. It is counted from the bar line after beat 30, not
    // from the clip's end, so the second clip begins on a bar line as well.
    ASSERT_TRUE (writeLiveSet (set, { first, second }, 120.0, 4, 4).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    auto tracks = audioTracks (*root);
    ASSERT_EQ (tracks.size(), 2u);
    EXPECT_EQ (arrangementClip (*tracks[0])->getStringAttribute ("Time"), "0");
    EXPECT_EQ (arrangementClip (*tracks[1])->getStringAttribute ("Time"), "48");   // bar end 32 plus 16 beats
    EXPECT_EQ (valueAt (*tracks[0], "Name/EffectiveName"), "A");
    EXPECT_EQ (valueAt (*tracks[1], "Name/EffectiveName"), "B");
}

TEST (LiveSetWriter, AnOddBarGetsItsOwnMeterAndTheLoopCountsIt)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Song.als");

    auto clip = straightClip (audio, 120.0, 0.0, 0, 40, 20.0);
    // One bar of two beats at beat 8 takes two events: 199, the code for two beats, at 8, and 201
    // at 10 to go back to four.
    clip.oddBars = { { 8.0, 2 } };
    ASSERT_TRUE (writeLiveSet (set, { clip }, 120.0, -1, 4).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    const std::vector<std::pair<juce::String, juce::String>> expected { { "-63072000", "201" }, { "8", "199" }, { "10", "201" } };
    EXPECT_EQ (signatureEvents (*root), expected);
    EXPECT_EQ (valueAt (*root, "LiveSet/MainTrack/DeviceChain/Mixer/TimeSignature/Manual"), "201");
    // Eight bars, one of them short: 7 * 4 + 2 = 30.
    EXPECT_EQ (valueAt (*root, "LiveSet/Transport/LoopLength"), "30");

    // The new events carry their attributes in Live's order: Id, Time, Value.
    auto* events = liveset::childAtPath (*root, "LiveSet/MainTrack/AutomationEnvelopes/Envelopes");
    juce::XmlElement* added = nullptr;
    liveset::visitDescendants (*events, [&] (juce::XmlElement& e)
    {
        if (e.getTagName() == "EnumEvent" && e.getStringAttribute ("Time") == "8")
            added = &e;
    });
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->getAttributeName (0), "Id");
    // The template brings one signature event of its own, and the first one added after it is
    // numbered 1.
    EXPECT_EQ (added->getAttributeValue (0), "1");
    EXPECT_EQ (added->getAttributeName (1), "Time");
    EXPECT_EQ (added->getAttributeName (2), "Value");
}

TEST (LiveSetWriter, AWaltzInAFourFourSetKeepsItsBarsToItself)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Waltz.wav"));
    const auto set = scratch.folder.getChildFile ("Waltz.als");

    // The first marker, beat -3, lies at 0 s, and the first 1 follows at 1.5 s.
    auto clip = straightClip (audio, 120.0, 1.5, -3, 30, 17.0, 3);     // three beats of intro
    // The odd bar is counted in the waltz's own bars of three. These don't line up with the set's
    // bars of four, so no event may be written for it.
    clip.oddBars = { { 6.0, 2 } };
    ASSERT_TRUE (writeLiveSet (set, { clip }, 120.0, -1, 4).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    const std::vector<std::pair<juce::String, juce::String>> expected { { "-63072000", "201" } };
    EXPECT_EQ (signatureEvents (*root), expected);
    auto& c = *arrangementClip (*audioTracks (*root)[0]);
    EXPECT_EQ (valueAt (c, "TimeSignature/TimeSignatures/RemoteableTimeSignature/Numerator"), "3");
    EXPECT_EQ (valueAt (c, "TimeSignature/TimeSignatures/RemoteableTimeSignature/Denominator"), "4");
    EXPECT_EQ (valueAt (*root, "LiveSet/Transport/CurrentTime"), "4");    // one lead-in bar of 4, not of 3
}

TEST (LiveSetWriter, BatchInOwnMetersChangesMeterOnlyWhereItDiffers)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Batch.als");

    const std::vector<ClipSpec> clips { straightClip (audio, 120.0, 0.0, 0, 16, 8.0, 4),
                                        straightClip (audio, 120.0, 0.0, 0, 12, 6.0, 3),
                                        straightClip (audio, 120.0, 0.0, 0, 12, 6.0, 3) };
    // With the last argument 0 the set follows each clip's own meter. The clips take beats 0 to
    // 16, 16 to 28 and 28 to 40. The meter goes from 4 to 3 at 16 and is still 3 at 28, so no
    // third event is written.
    ASSERT_TRUE (writeLiveSet (set, clips, 120.0, 0, 0).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    const std::vector<std::pair<juce::String, juce::String>> expected { { "-63072000", "201" }, { "16", "200" } };
    EXPECT_EQ (signatureEvents (*root), expected);
}

TEST (LiveSetWriter, TempoIsRoundedToHundredthsInTheMixerAndItsAutomation)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Song.als");
    // The clip and the set both get 123.456, which is rounded to 123.46 and then appears in its
    // 17-digit form.
    ASSERT_TRUE (writeLiveSet (set, { straightClip (audio, 123.456, 0.0, 0, 16, 8.0) }, 123.456, -1, 4).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    auto* mainTrack = liveset::childAtPath (*root, "LiveSet/MainTrack");
    EXPECT_EQ (valueAt (*mainTrack, "DeviceChain/Mixer/Tempo/Manual"), "123.45999999999999");

    int floatEvents = 0;
    liveset::visitDescendants (*mainTrack, [&] (juce::XmlElement& e)
    {
        // The tempo stands in two places, the mixer's Manual value and this automation event. Both
        // must hold the same rounded number, or the set would carry two tempos.
        if (e.getTagName() == "FloatEvent")
        {
            ++floatEvents;
            EXPECT_EQ (e.getStringAttribute ("Value"), "123.45999999999999");
        }
    });
    EXPECT_EQ (floatEvents, 1);
}

TEST (LiveSetWriter, WarpMarkersEndOneThirtySecondBeatAfterTheLast)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Song.als");

    auto warped = straightClip (audio, 120.0, 0.0, 0, 0, 12.0);
    // Replacing the lists from straightClip gives the clip two speeds: 10 s for 16 beats, or 0.625
    // s a beat, and then 0.5 s a beat up to the last marker.
    warped.markerTimes = { 0.0, 10.0, 10.5 };
    warped.markerBeats = { 0.0, 16.0, 17.0 };

    auto speech = warped;
    speech.warped = false;
    // These markers run from beat -4 to 20, yet neither number may show up in the file, because an
    // unwarped clip gets a fixed pair of markers instead.
    speech.markerTimes = { 0.0, 12.0 };
    speech.markerBeats = { -4.0, 20.0 };

    // The end marker of the warped clip lies 0.5 / 32 = 0.015625 s after 10.5. The speech gets a
    // marker at 0 and one 1/32 beat later at 124 BPM, 60 / 124 / 32 = 0.01512 s. A row only refers
    // to its clip, so the clips above must outlive the rows.
    struct Row { const ClipSpec& clip; double tempo; std::vector<std::array<const char*, 3>> markers; const char* what; };
    const Row rows[] = {
        { warped, 120.0, { { { "0", "0", "0" } }, { { "1", "10", "16" } }, { { "2", "10.5", "17" } }, { { "3", "10.515625", "17.03125" } } }, "warped" },
        { speech, 124.0, { { { "0", "0", "0" } }, { { "1", "0.015120967741935484", "0.03125" } } }, "unwarped speech" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        ASSERT_TRUE (writeLiveSet (set, { r.clip }, r.tempo, -1, 4).wasOk());
        auto root = readLiveSet (set);
        ASSERT_NE (root, nullptr);
        auto& c = *arrangementClip (*audioTracks (*root)[0]);
        auto* markers = liveset::childAtPath (c, "WarpMarkers");
        ASSERT_EQ (markers->getNumChildElements(), (int) r.markers.size());
        for (int k = 0; k < markers->getNumChildElements(); ++k)
        {
            auto* m = markers->getChildElement (k);
            // The attributes are checked by position, because their order in the file counts as
            // well as their values.
            EXPECT_EQ (m->getAttributeName (0), "Id");
            EXPECT_EQ (m->getAttributeName (1), "SecTime");
            EXPECT_EQ (m->getAttributeName (2), "BeatTime");
            EXPECT_EQ (m->getStringAttribute ("Id"), r.markers[(size_t) k][0]);
            EXPECT_EQ (m->getStringAttribute ("SecTime"), r.markers[(size_t) k][1]);
            EXPECT_EQ (m->getStringAttribute ("BeatTime"), r.markers[(size_t) k][2]);
        }
        EXPECT_EQ (valueAt (c, "IsWarped"), r.clip.warped ? "true" : "false");
    }

    // The unwarped clip's loop runs in seconds, its place in beats.
    auto root = readLiveSet (set);
    auto& c = *arrangementClip (*audioTracks (*root)[0]);
    EXPECT_EQ (valueAt (c, "Loop/LoopStart"), "0");
    EXPECT_EQ (valueAt (c, "Loop/LoopEnd"), "12");
    EXPECT_EQ (valueAt (c, "ScrollerTimePreserver/LeftTime"), "0");
}

TEST (LiveSetWriter, EveryClipGetsAFreshlyNumberedTrackWhereTheTemplateTrackStood)
{
    ScratchFolder scratch;
    const auto set = scratch.folder.getChildFile ("Three.als");
    std::vector<ClipSpec> clips;
    for (const char* name : { "One", "Two", "Three" })
    {
        // No name is set on these clips, so the track and clip names expected further down come
        // from the file names.
        auto clip = straightClip (writeSineWav (scratch.folder.getChildFile (juce::String (name) + ".wav")), 120.0, 0.0, 0, 8, 4.0);
        // Differs from the template's 20, so a colour that was not written would show.
        clip.colour = 14;
        clips.push_back (clip);
    }
    ASSERT_TRUE (writeLiveSet (set, clips, 120.0, 0, 4).wasOk());

    auto templateRoot = liveset::loadEmbeddedTemplate();
    const auto templateNext = valueAt (*templateRoot, "LiveSet/NextPointeeId").getLargeIntValue();
    // Counted on the untouched template, this is how many numbers each copy of the track uses.
    const auto perTrack = countPointeeKind (*audioTracks (*templateRoot)[0]);
    ASSERT_GT (perTrack, 0);

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    auto* tracks = liveset::childAtPath (*root, "LiveSet/Tracks");
    // Three tracks for the clips and the two return tracks; the template's own audio track is
    // gone.
    ASSERT_EQ (tracks->getNumChildElements(), 5);
    const char* names[] = { "One", "Two", "Three" };
    for (int i = 0; i < 3; ++i)
    {
        auto* track = tracks->getChildElement (i);
        EXPECT_EQ (track->getTagName(), "AudioTrack");
        // Track Ids run from 100 in the order of the clips.
        EXPECT_EQ (track->getStringAttribute ("Id"), juce::String (100 + i));
        EXPECT_EQ (valueAt (*track, "Name/EffectiveName"), names[i]);
        EXPECT_EQ (valueAt (*track, "Name/UserName"), names[i]);
        EXPECT_EQ (valueAt (*track, "Name/MemorizedFirstClipName"), names[i]);
        EXPECT_EQ (valueAt (*track, "Color"), "14");
        EXPECT_EQ (valueAt (*arrangementClip (*track), "Color"), "14");
        EXPECT_EQ (valueAt (*arrangementClip (*track), "Name"), names[i]);
    }
    EXPECT_EQ (tracks->getChildElement (3)->getTagName(), "ReturnTrack");
    EXPECT_EQ (tracks->getChildElement (4)->getTagName(), "ReturnTrack");
    // The copies draw their numbers from the template's NextPointeeId upwards, perTrack for each
    // of the three, so the counter ends 3 * perTrack higher. A lower value would let Live hand out
    // an Id that is already in use.
    EXPECT_EQ (valueAt (*root, "LiveSet/NextPointeeId").getLargeIntValue(), templateNext + 3 * perTrack);
}

TEST (LiveSetWriter, MutedTracksAndOtherVolumesAreWrittenDefaultsLeftAlone)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Song.als");

    auto plain = straightClip (audio, 120.0, 0.0, 0, 8, 4.0);
    // A copy that differs from plain only in the two fields set next, so a difference between the
    // written tracks comes from them.
    auto quiet = plain;
    quiet.muted = true;
    quiet.volume = 0.5;
    ASSERT_TRUE (writeLiveSet (set, { plain, quiet }, 120.0, 0, 4).wasOk());

    auto root = readLiveSet (set);
    auto tracks = audioTracks (*root);
    ASSERT_EQ (tracks.size(), 2u);
    auto templateRoot = liveset::loadEmbeddedTemplate();
    auto* templateTrack = audioTracks (*templateRoot)[0];
    EXPECT_EQ (valueAt (*tracks[0], "DeviceChain/Mixer/Speaker/Manual"), "true");
    // Compared with the template and not with a fixed number, because a clip at the default volume
    // leaves the template's value untouched.
    EXPECT_EQ (valueAt (*tracks[0], "DeviceChain/Mixer/Volume/Manual"), valueAt (*templateTrack, "DeviceChain/Mixer/Volume/Manual"));
    // Speaker is the track's on switch, so a muted clip gives false.
    EXPECT_EQ (valueAt (*tracks[1], "DeviceChain/Mixer/Speaker/Manual"), "false");
    EXPECT_EQ (valueAt (*tracks[1], "DeviceChain/Mixer/Volume/Manual"), "0.5");
}

TEST (LiveSetWriter, ALoopClipRunsToTheArrangementEnd)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Loop.wav"));
    const auto set = scratch.folder.getChildFile ("Loop.als");

    auto loop = straightClip (audio, 120.0, 0.0, 0, 8, 4.0);
    // With loopBeats set the clip is written with LoopOn true and a loop from 0 to 8. It is the
    // only clip, so its end on beat 8 is also where the arrangement ends.
    loop.loopBeats = 8.0;
    ASSERT_TRUE (writeLiveSet (set, { loop }, 120.0, 0, 4).wasOk());

    auto root = readLiveSet (set);
    auto& c = *arrangementClip (*audioTracks (*root)[0]);
    EXPECT_EQ (c.getStringAttribute ("Time"), "0");
    EXPECT_EQ (valueAt (c, "CurrentEnd"), "8");
    EXPECT_EQ (valueAt (c, "Loop/LoopOn"), "true");
    EXPECT_EQ (valueAt (c, "Loop/LoopStart"), "0");
    EXPECT_EQ (valueAt (c, "Loop/LoopEnd"), "8");
}

TEST (LiveSetWriter, SamplePathsRelativeAndAbsoluteBothFindTheFile)
{
    ScratchFolder scratch;
    const auto setFolder = scratch.folder.getChildFile ("Sets");
    const auto set = setFolder.getChildFile ("Song.als");
    const auto beside = writeSineWav (setFolder.getChildFile ("Song Audio/Beside.wav"), 0.5);
    // The first file lies below the set's folder, the second in another branch, which gives one
    // relative path that only goes down and one that has to climb first.
    const auto elsewhere = writeSineWav (scratch.folder.getChildFile ("Music/Other Folder/Elsewhere.wav"), 0.3, 48000.0);

    auto first = straightClip (beside, 120.0, 0.0, 0, 8, 4.0);
    auto second = straightClip (elsewhere, 120.0, 0.0, 0, 8, 4.0);
    second.sampleRate = 48000.0;
    // 0.3 s * 48000 = 14400 samples, matching the file written above.
    second.lengthInSamples = 14400;
    ASSERT_TRUE (writeLiveSet (set, { first, second }, 120.0, 0, 4).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    auto tracks = audioTracks (*root);
    ASSERT_EQ (tracks.size(), 2u);
    const juce::File audio[] = { beside, elsewhere };
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (audio[i].getFileName());
        auto& fileRef = *liveset::childAtPath (*arrangementClip (*tracks[i]), "SampleRef/FileRef");
        const auto relative = valueAt (fileRef, "RelativePath");
        EXPECT_FALSE (juce::File::isAbsolutePath (relative));
        // The relative path must lead to the file from the folder that holds the set, not from the
        // set file itself.
        EXPECT_EQ (setFolder.getChildFile (relative), audio[i]);
        EXPECT_EQ (juce::File (valueAt (fileRef, "Path")), audio[i]);
        EXPECT_EQ (valueAt (fileRef, "RelativePathType"), "1");
        EXPECT_EQ (valueAt (fileRef, "Type"), "2");
        EXPECT_EQ (valueAt (fileRef, "OriginalFileSize"), juce::String (audio[i].getSize()));
        EXPECT_EQ (valueAt (fileRef, "OriginalCrc"), "0");

        auto& sampleRef = *liveset::childAtPath (*arrangementClip (*tracks[i]), "SampleRef");
        // The set holds the date in whole seconds while JUCE gives milliseconds, hence the
        // division.
        EXPECT_EQ (valueAt (sampleRef, "LastModDate"), juce::String (audio[i].getLastModificationTime().toMilliseconds() / 1000));
    }
    EXPECT_TRUE (valueAt (*liveset::childAtPath (*arrangementClip (*tracks[1]), "SampleRef/FileRef"), "RelativePath").startsWith ("../"));
    auto& sampleRef = *liveset::childAtPath (*arrangementClip (*tracks[1]), "SampleRef");
    EXPECT_EQ (valueAt (sampleRef, "DefaultDuration"), "14400");
    EXPECT_EQ (valueAt (sampleRef, "DefaultSampleRate"), "48000");
}

TEST (LiveSetWriter, WhereNoRelativePathExistsLiveGoesByTheFullPath)
{
    // The type is 1 where a relative path can be formed, and 0 with an empty relative path where
    // it can't. On Windows the root decides: there is no way across to another drive letter or to
    // another share of the same server, while two folders of one share can reach each other. The
    // paths are expected with forward slashes.
    struct Row { const char* audio; const char* setFolder; const char* type; const char* relative; const char* path; };
   #if JUCE_WINDOWS
    const Row rows[] = {
        { "C:\\Music\\Song Audio\\A.wav", "C:\\Music", "1", "Song Audio/A.wav", "C:/Music/Song Audio/A.wav" },
        { "C:\\Music\\A.wav", "C:\\Sets\\Live", "1", "../../Music/A.wav", "C:/Music/A.wav" },
        { "D:\\Samples\\A.wav", "C:\\Sets", "0", "", "D:/Samples/A.wav" },
        { "d:\\Music\\A.wav", "C:\\Music", "0", "", "d:/Music/A.wav" },
        { "Z:\\x\\A.wav", "C:\\users\\me\\Temp", "0", "", "Z:/x/A.wav" },
        { "\\\\server\\music\\A.wav", "C:\\Sets", "0", "", "//server/music/A.wav" },
        { "\\\\server\\music\\A.wav", "\\\\server\\sets\\Live", "0", "", "//server/music/A.wav" },
        { "\\\\server\\music\\Audio\\A.wav", "\\\\server\\music\\Sets", "1", "../Audio/A.wav", "//server/music/Audio/A.wav" },
    };
   #else
    // With a single root there is a way between the two places in each row: from /home/me/Sets
    // three steps lead up to / and then down to /media/usb.
    const Row rows[] = {
        { "/home/me/Music/Song Audio/A.wav", "/home/me/Music", "1", "Song Audio/A.wav", "/home/me/Music/Song Audio/A.wav" },
        { "/media/usb/A.wav", "/home/me/Sets", "1", "../../../media/usb/A.wav", "/media/usb/A.wav" },
    };
   #endif

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.audio) + " from " + r.setFolder);
        // Nothing is created on disk for these rows, so the reference has to come from the text of
        // the two paths.
        const auto reference = liveset::fileReferenceFor (juce::File (r.audio), juce::File (r.setFolder));
        EXPECT_EQ (reference.relativePathType, r.type);
        EXPECT_EQ (reference.relativePath, r.relative);
        EXPECT_EQ (reference.path, r.path);
    }
}

#if JUCE_WINDOWS
TEST (LiveSetWriter, ASetOnAnotherDriveThanItsAudioHoldsNoRelativePath)
{
    // The scratch folder is under the system's temporary folder; the build tree may sit on
    // another drive (under Wine: C: and Z:).
    ScratchFolder scratch;
    // This folder lies outside scratch, so the test has to delete it itself; the random part keeps
    // two runs from meeting in one folder.
    const auto elsewhere = juce::File (TIKLO_BINARY_DIR).getChildFile ("test-scratch").getChildFile ("drive-" + juce::Uuid().toString());
    // For a drive path the first two characters are the letter and the colon, in lower case so
    // that C: and c: count as one drive. For a network path they are two backslashes, which the
    // check for ':' below turns into a skip.
    const auto rootOf = [] (const juce::File& f) { return f.getFullPathName().substring (0, 2).toLowerCase(); };

    if (rootOf (elsewhere) == rootOf (scratch.folder) || rootOf (elsewhere).getLastCharacter() != ':')
        GTEST_SKIP() << "the temporary folder and the build tree are on one drive";

    const auto audio = writeSineWav (elsewhere.getChildFile ("Elsewhere.wav"), 0.5);
    const auto set = scratch.folder.getChildFile ("Song.als");
    const auto result = writeLiveSet (set, { straightClip (audio, 120.0, 0.0, 0, 8, 4.0) }, 120.0, -1, 4);
    const auto root = readLiveSet (set);
    // Deleted before the first ASSERT, because a failing ASSERT leaves the test at once and the
    // folder would stay behind. The set has already been read by then.
    elsewhere.deleteRecursively();
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_NE (root, nullptr);

    auto& fileRef = *liveset::childAtPath (*arrangementClip (*audioTracks (*root)[0]), "SampleRef/FileRef");
    EXPECT_EQ (valueAt (fileRef, "RelativePathType"), "0");
    EXPECT_EQ (valueAt (fileRef, "RelativePath"), "");
    EXPECT_EQ (juce::File (valueAt (fileRef, "Path")), audio);
    EXPECT_FALSE (valueAt (fileRef, "Path").containsChar ('\\'));
}
#endif

TEST (LiveSetWriter, WithoutClipsTheSetStillOpensOnAnEightBarLoop)
{
    ScratchFolder scratch;
    const auto set = scratch.folder.getChildFile ("Empty.als");
    // The meter is 3, so the eight-bar loop has 8 * 3 = 24 beats and the signature code is 200.
    // The template's audio track must go too, though no clip takes its place.
    ASSERT_TRUE (writeLiveSet (set, {}, 100.0, -1, 3).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    EXPECT_TRUE (audioTracks (*root).empty());
    EXPECT_EQ (valueAt (*root, "LiveSet/Transport/LoopLength"), "24");
    EXPECT_EQ (valueAt (*root, "LiveSet/Transport/CurrentTime"), "0");
    EXPECT_EQ (valueAt (*root, "LiveSet/MainTrack/DeviceChain/Mixer/TimeSignature/Manual"), "200");
}

//==============================================================================
TEST (LiveSetWriterFailures, AnUnusableClipIsNamedAndNothingIsWritten)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Song.als");
    // Goes in ahead of each bad clip below, which shows that one unusable clip stops the whole set
    // and not just its own track.
    const auto good = straightClip (audio, 120.0, 0.0, 0, 8, 4.0);

    auto oneMarker = good;
    // One marker gives a position but no speed; it takes two to tell how long a beat is.
    oneMarker.markerTimes.resize (1);
    oneMarker.markerBeats.resize (1);
    auto unequal = good;
    // A marker is a time and a beat with the same index, so lists of unequal length leave one
    // without its partner.
    unequal.markerBeats.pop_back();
    auto empty = good;
    empty.lengthInSamples = 0;
    auto missing = good;
    missing.path = scratch.folder.getChildFile ("gone.wav").getFullPathName();
    auto folder = good;
    // This path exists but is a folder, so a check for existence alone would let it pass.
    folder.path = scratch.folder.getFullPathName();

    for (const auto* bad : { &oneMarker, &unequal, &empty, &missing, &folder })
    {
        auto clip = *bad;
        clip.name = "Bad One";
        const auto result = writeLiveSet (set, { good, clip }, 120.0, 0, 4);
        EXPECT_EQ (result.getErrorMessage(), "A clip has no audio or too few warp markers: Bad One");
        EXPECT_FALSE (set.exists());
    }
}

TEST (LiveSetWriterFailures, ADamagedOrIncompleteTemplateIsReported)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Song.als");
    const auto clip = straightClip (audio, 120.0, 0.0, 0, 8, 4.0);
    const auto text = templateText();
    ASSERT_TRUE (text.contains ("<AudioTrack"));

    const auto without = [&text] (const juce::String& path)
    {
        // Each call parses the text afresh, so a row lacks just the one element it names and the
        // removals don't add up. The path must lead to an element in the template, because its
        // parent is used straight away.
        auto root = juce::parseXML (text);
        auto* e = liveset::childAtPath (*root, path);
        auto* parent = liveset::childAtPath (*root, path.upToLastOccurrenceOf ("/", false, false));
        parent->removeChildElement (e, true);
        return root->toString();
    };

    struct Row { juce::String templateText; const char* message; const char* what; };
    // The first row is no gzip stream; the second is one, but the XML in it ends too early. Both
    // must give the same message. The others are well-formed and lack one element each, which the
    // message names where it can.
    const Row rows[] = {
        { "not a gzip stream at all", "The Live Set template is damaged.", "garbage" },
        { "<Ableton><LiveSet>", "The Live Set template is damaged.", "cut short" },
        { without ("LiveSet/Tracks/AudioTrack"), "The Live Set template has no audio track.", "no audio track" },
        { without ("LiveSet/Tracks/AudioTrack/DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events/AudioClip"),
          "The Live Set template's track has no clip.", "no clip" },
        { without ("LiveSet/MainTrack/DeviceChain/Mixer/TimeSignature/AutomationTarget"),
          "The Live Set template has no time signature.", "no signature target" },
        { without ("LiveSet/MainTrack/DeviceChain/Mixer/TimeSignature/Manual"),
          "The Live Set template has no time signature.", "no signature value" },
        { without ("LiveSet/MainTrack/AutomationEnvelopes/Envelopes/AutomationEnvelope/Automation/Events/EnumEvent"),
          "The Live Set template has no time signature automation.", "no signature event" },
        { without ("LiveSet/MainTrack/DeviceChain/Mixer/Tempo"), "The Live Set template is damaged.", "no tempo" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        // The garbage has to reach the writer as raw bytes. Packed like the others it would be a
        // valid gzip stream and would test only the reading of the XML.
        const auto data = r.templateText.startsWith ("not a gzip") ? juce::MemoryBlock (r.templateText.toRawUTF8(), r.templateText.getNumBytesAsUTF8())
                                                                  : gzip (r.templateText);
        const auto result = writeLiveSetWithTemplate (data.getData(), data.getSize(), set, { clip }, 120.0, -1, 4);
        EXPECT_EQ (result.getErrorMessage(), r.message);
        EXPECT_FALSE (set.exists());
    }
}

TEST (LiveSetWriterFailures, AnUnwritableTargetIsLeftAsItWas)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto clip = straightClip (audio, 120.0, 0.0, 0, 8, 4.0);

    // A folder standing where the set should go cannot be replaced by a file.
    const auto blocked = scratch.folder.getChildFile ("Blocked.als");
    blocked.createDirectory();
    // A file inside keeps the folder from being empty, so it can't simply be removed to make room
    // for the set, and its text shows whether it was touched.
    blocked.getChildFile ("keep.txt").replaceWithText ("kept");
    const auto result = writeLiveSet (blocked, { clip }, 120.0, -1, 4);
    EXPECT_EQ (result.getErrorMessage(), "Can't write " + blocked.getFullPathName());
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_EQ (blocked.getChildFile ("keep.txt").loadFileAsString(), "kept");
    // Song.wav and the Blocked.als folder make two.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2)
        << "a temporary file was left behind";
    // This count takes in hidden files, which the one above leaves out, so a hidden temporary file
    // would show here. Song.wav is the only file expected.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    // An earlier set in a folder that can't be written to stays untouched (root may write anywhere).
   #if JUCE_WINDOWS
    GTEST_SKIP() << "a read-only folder on Windows can still be written into: the locked-folder case is not tried";
   #else
    // Folder permissions don't hold back the superuser, so for root the write would succeed and
    // the checks below would fail.
    if (geteuid() != 0)
    {
        const auto locked = scratch.folder.getChildFile ("Locked");
        const auto earlier = locked.getChildFile ("Song.als");
        locked.createDirectory();
        earlier.replaceWithText ("earlier set");
        // Without write permission on the folder no new file can be made in it, and that includes
        // a temporary one beside the set.
        locked.setReadOnly (true);
        const auto lockedResult = writeLiveSet (earlier, { clip }, 120.0, -1, 4);
        // The permission comes back before the checks, so the scratch folder can be cleared away
        // whatever they find.
        locked.setReadOnly (false);
        EXPECT_EQ (lockedResult.getErrorMessage(), "Can't write " + earlier.getFullPathName());
        EXPECT_EQ (earlier.loadFileAsString(), "earlier set");
    }
   #endif
}

TEST (LiveSetWriter, AnExistingSetIsReplacedWhole)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Song.wav"));
    const auto set = scratch.folder.getChildFile ("Song.als");
    set.replaceWithText ("an older file in the way");

    ASSERT_TRUE (writeLiveSet (set, { straightClip (audio, 120.0, 0.0, 0, 8, 4.0) }, 120.0, -1, 4).wasOk());
    EXPECT_NE (readLiveSet (set), nullptr);
    // Song.wav and the new set; a temporary file or a backup of the old one would make three.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
}

TEST (LiveSetWriter, NamesAndPathsBeyondAsciiSurviveTheRoundTrip)
{
    ScratchFolder scratch;
    // The name holds accented letters as well as &, quotes and angle brackets, which have to be
    // escaped in XML. CharPointer_UTF8 is needed because juce::String takes a plain char pointer
    // as ASCII.
    const auto audio = writeSineWav (scratch.folder.getChildFile (juce::CharPointer_UTF8 ("M\xc3\xbasica/Canci\xc3\xb3n & \"Co\" <1>.wav")));
    const auto set = scratch.folder.getChildFile ("Set.als");
    auto clip = straightClip (audio, 120.0, 0.0, 0, 8, 4.0);
    clip.name = audio.getFileNameWithoutExtension();
    ASSERT_TRUE (writeLiveSet (set, { clip }, 120.0, -1, 4).wasOk());

    auto root = readLiveSet (set);
    ASSERT_NE (root, nullptr);
    auto& c = *arrangementClip (*audioTracks (*root)[0]);
    EXPECT_EQ (valueAt (c, "Name"), clip.name);
    EXPECT_EQ (juce::File (valueAt (c, "SampleRef/FileRef/Path")), audio);
    EXPECT_EQ (set.getParentDirectory().getChildFile (valueAt (c, "SampleRef/FileRef/RelativePath")), audio);
}

TEST (LiveSetWriter, NextPointeeIdStaysAboveTheWarpMarkersOfALongClip)
{
    ScratchFolder scratch;
    const auto audio = writeSineWav (scratch.folder.getChildFile ("Long.wav"));
    const auto set = scratch.folder.getChildFile ("Long.als");
    const auto clip = straightClip (audio, 120.0, 0.0, 0, 599, 300.0);      // a marker on every beat of five minutes

    ASSERT_TRUE (writeLiveSet (set, { clip }, 120.0, -1, 4).wasOk());
    auto root = readLiveSet (set);        // checks NextPointeeId against every Id
    ASSERT_NE (root, nullptr);
    // The 600 beats from 0 to 599 and the end marker make 601 elements, with Ids from 0 to 600.
    EXPECT_EQ (liveset::childAtPath (*arrangementClip (*audioTracks (*root)[0]), "WarpMarkers")->getNumChildElements(), 601);
    // Marker Ids count here too, so the next number has to lie above the highest of them, 600.
    EXPECT_GT (valueAt (*root, "LiveSet/NextPointeeId").getLargeIntValue(), 600);
}

TEST (LiveSetXml, TheTemplateIsWrittenBackAsItStands)
{
    // The template is laid out as Live lays out its sets; written back unchanged it must not differ
    // by a byte (its opening comment aside, which is not part of the document).
    const auto source = juce::File (TIKLO_SOURCE_DIR).getChildFile ("resources/Live12Template.xml").loadFileAsString();
    const auto commentEnd = source.indexOf ("-->");
    ASSERT_GT (commentEnd, 0);
    // Joins what stands before the comment to what follows it: the 3 skips the closing "-->", and
    // trimStart drops the line break after it.
    const auto expected = source.substring (0, source.indexOf ("<!--")) + source.substring (commentEnd + 3).trimStart();

    auto root = liveset::loadEmbeddedTemplate();
    ASSERT_NE (root, nullptr);
    const auto written = liveset::documentText (*root);
    // Both sides are compared as text, so a difference in indentation, quoting or line ends fails
    // as well as one in content.
    EXPECT_EQ (written.toString(), expected);
}

TEST (LiveSetXml, TextIsRawUtf8WithOnlyWhatXmlNeedsEscaped)
{
    // A value holding double quotes goes in single quotes; one that holds both kinds goes back to
    // double quotes with &quot; inside. Tab, line feed and carriage return become character
    // references, since an XML parser turns the bare characters in an attribute into spaces.
    struct Row { const char* value; const char* written; };
    const Row rows[] = {
        { "plain", "<E Value=\"plain\" />" },
        { "\xe6\x9d\xb1\xe4\xba\xac Caf\xc3\xa9 \xf0\x9f\x8e\xa7", "<E Value=\"\xe6\x9d\xb1\xe4\xba\xac Caf\xc3\xa9 \xf0\x9f\x8e\xa7\" />" },
        { "Rock & Roll <live>", "<E Value=\"Rock &amp; Roll &lt;live&gt;\" />" },
        { "take \"2\"", "<E Value='take \"2\"' />" },              // as Live quotes a value holding "
        { "it's \"2\"", "<E Value=\"it's &quot;2&quot;\" />" },
        { "a\tb\nc\rd", "<E Value=\"a&#9;b&#10;c&#13;d\" />" },     // kept through the parser's normalising
    };

    for (const auto& row : rows)
    {
        const auto value = juce::String::fromUTF8 (row.value);
        juce::XmlElement root ("Ableton");
        root.createNewChildElement ("E")->setAttribute ("Value", value);

        const auto text = liveset::documentText (root).toString();
        // The expected text is built around the row's element: a fixed declaration, one element to
        // a line, a tab for each level and a line break at the end.
        const auto expected = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton>\n\t")
                            + juce::String::fromUTF8 (row.written) + "\n</Ableton>\n";
        EXPECT_EQ (text, expected) << row.value;

        // Parsing the text again must give the value that went in, which shows that the escaping
        // can be undone.
        auto back = juce::parseXML (text);
        ASSERT_NE (back, nullptr) << row.value;
        EXPECT_EQ (back->getChildByName ("E")->getStringAttribute ("Value"), value);
    }

    // A name in another encoding (Latin-1 bytes in a file name) must not make the document
    // unreadable: what is not UTF-8 becomes U+FFFD, what is stays as it was.
    const struct { const char* bytes; const char* written; } foreign[] = {
        { "Caf\xe9 Bar", "Caf\xef\xbf\xbd Bar" },
        { "\xbc\xc3\xa9", "\xef\xbf\xbd\xc3\xa9" },                       // a stray continuation byte
        { "x\xed\xa0\x80y", "x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdy" },          // a surrogate
        { "end\xe6\x9d", "end\xef\xbf\xbd\xef\xbf\xbd" },                    // cut off
        { "\xc0\x80z\xf8\x88\x80\x80\x80", "\xef\xbf\xbd\xef\xbf\xbdz\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // overlong, five bytes
    };
    // Each byte that isn't part of valid UTF-8 becomes a U+FFFD of its own: three for the
    // surrogate, two for the character that is cut off, and two and five around the z in the last
    // row. The valid character after the stray byte is kept.
    for (const auto& row : foreign)
    {
        juce::XmlElement root ("Ableton");
        root.createNewChildElement ("E")->setAttribute ("Value", juce::String::fromUTF8 (row.bytes));
        const auto text = liveset::documentText (root);
        const auto expected = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton>\n\t<E Value=\"")
                            + row.written + "\" />\n</Ableton>\n";
        // Compared as raw bytes with their count, so that decoding the output can't hide a wrong
        // byte.
        EXPECT_EQ (std::string (static_cast<const char*> (text.getData()), text.getSize()), expected) << row.bytes;
    }

    // An element holding text keeps it where it was, escaped the same way.
    juce::XmlElement root ("Ableton");
    auto* buffer = root.createNewChildElement ("Buffer");
    // White space put inside this element would become part of its text, so the text has to stay
    // on one line with its tags and gets no indent.
    buffer->addTextElement ("0A < 0B");
    EXPECT_EQ (liveset::documentText (root).toString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton>\n\t<Buffer>0A &lt; 0B</Buffer>\n</Ableton>\n");
}
