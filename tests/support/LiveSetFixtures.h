#pragma once

// Builders and readers shared by the Live Set tests: short WAV files, grids and
// clips, and a reader that inflates a written set and checks its ids before handing it over.

#include "core/Analysis.h"
#include "export/ClipSpec.h"
#include "export/LiveSetWriter.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tk::testing
{

/** Writes a mono 16-bit WAV of a quiet 440 Hz sine. */
inline juce::File writeSineWav (const juce::File& file, double seconds = 0.25, double sampleRate = 44100.0)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (writeMono (file, sine (440.0, seconds, sampleRate, 0.2f), sampleRate)) << file.getFullPathName();
    return file;
}

/** A clip on an existing file with straight markers: beat b at time firstOneSeconds + b x 60 / bpm,
    for beats from firstBeat to lastBeat. */
inline ClipSpec straightClip (const juce::File& audio, double bpm, double firstOneSeconds, int firstBeat, int lastBeat,
                              double lengthSeconds, int beatsPerBar = 4)
{
    ClipSpec clip;
    clip.path = audio.getFullPathName();
    clip.name = audio.getFileNameWithoutExtension();
    clip.sampleRate = 44100.0;
    clip.lengthInSamples = (int64_t) std::llround (lengthSeconds * clip.sampleRate);
    clip.beatsPerBar = beatsPerBar;
    for (int b = firstBeat; b <= lastBeat; ++b)
    {
        clip.markerTimes.push_back (firstOneSeconds + b * 60.0 / bpm);
        clip.markerBeats.push_back ((double) b);
    }
    return clip;
}

/** A grid of n beats every interval seconds from start. */
inline Grid regularGrid (int n, double start, double interval, int beatsPerBar = 4, int firstOne = 0)
{
    Grid grid;
    for (int i = 0; i < n; ++i)
        grid.beats.push_back (start + i * interval);
    grid.beatsPerBar = beatsPerBar;
    grid.firstOne = firstOne;
    grid.tempo = 60.0 / interval;
    return grid;
}

inline bool isPointeeKind (const juce::XmlElement& e)
{
    return e.hasAttribute ("Id") && (e.getTagName().endsWith ("Target") || e.getTagName() == "Pointee");
}

/** Checks what Live insists on: automation targets and pointees have unique numbers, tracks have
    unique Ids, every PointeeId names an existing target, marker and event Ids are unique within
    their list, and NextPointeeId lies above every Id in the document. */
inline void expectConsistentIds (juce::XmlElement& root)
{
    auto* liveSet = root.getChildByName ("LiveSet");
    ASSERT_NE (liveSet, nullptr);
    auto* next = liveSet->getChildByName ("NextPointeeId");
    ASSERT_NE (next, nullptr);
    const auto nextPointeeId = next->getStringAttribute ("Value").getLargeIntValue();

    std::set<juce::int64> pointees, trackIds;
    std::vector<juce::String> pointeeRefs;
    juce::int64 largestId = -1;

    std::function<void (juce::XmlElement&)> walk = [&] (juce::XmlElement& e)
    {
        if (e.hasAttribute ("Id"))
            largestId = std::max (largestId, e.getStringAttribute ("Id").getLargeIntValue());

        if (isPointeeKind (e))
        {
            EXPECT_TRUE (pointees.insert (e.getStringAttribute ("Id").getLargeIntValue()).second)
                << "two targets numbered " << e.getStringAttribute ("Id") << " (" << e.getTagName() << ")";
        }

        if (e.getTagName() == "PointeeId")
            pointeeRefs.push_back (e.getStringAttribute ("Value"));

        if (e.getTagName() == "WarpMarkers" || e.getTagName() == "Events")
        {
            std::set<juce::String> ids;
            for (auto* child : e.getChildIterator())
            {
                if (child->hasAttribute ("Id"))
                {
                    EXPECT_TRUE (ids.insert (child->getStringAttribute ("Id")).second)
                        << "two " << child->getTagName() << " numbered " << child->getStringAttribute ("Id");
                }
            }
        }

        for (auto* child : e.getChildIterator())
            walk (*child);
    };
    walk (root);

    if (auto* tracks = liveSet->getChildByName ("Tracks"))
    {
        for (auto* track : tracks->getChildIterator())
        {
            EXPECT_TRUE (trackIds.insert (track->getStringAttribute ("Id").getLargeIntValue()).second)
                << "two tracks numbered " << track->getStringAttribute ("Id");
        }
    }

    for (const auto& ref : pointeeRefs)
        EXPECT_EQ (pointees.count (ref.getLargeIntValue()), 1u) << "PointeeId " << ref << " names no target";

    EXPECT_GT (nextPointeeId, largestId);
}

/** The label Live reads first, on a set's root element: release, schema and build. */
inline void expectTemplateLabel (const juce::XmlElement& root)
{
    auto embedded = liveset::loadEmbeddedTemplate();
    ASSERT_NE (embedded, nullptr);
    ASSERT_EQ (root.getNumAttributes(), embedded->getNumAttributes());
    for (int i = 0; i < root.getNumAttributes(); ++i)
    {
        EXPECT_EQ (root.getAttributeName (i), embedded->getAttributeName (i));
        EXPECT_EQ (root.getAttributeValue (i), embedded->getAttributeValue (i));
    }

    const auto revision = root.getStringAttribute ("Revision");
    EXPECT_EQ (revision.length(), 40) << revision;
    EXPECT_TRUE (revision.containsOnly ("0123456789abcdef")) << revision;
}

/** Checks Live's layout of a set's text: the declaration, then one element a line ending in a line
    feed, each indented by one tab per level of nesting. */
inline void expectLiveLayout (const juce::String& text)
{
    const juce::String declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    ASSERT_TRUE (text.startsWith (declaration));
    EXPECT_TRUE (text.endsWith ("</Ableton>\n"));

    auto lines = juce::StringArray::fromLines (text.substring (declaration.length()).trimCharactersAtEnd ("\n"));
    int depth = 0;
    for (const auto& line : lines)
    {
        const auto tabs = line.length() - line.trimCharactersAtStart ("\t").length();
        const auto body = line.substring (tabs);
        const auto closing = body.startsWith ("</");
        if (closing)
            --depth;
        ASSERT_EQ (tabs, depth) << "wrong indentation: " << line;
        ASSERT_TRUE (body.startsWithChar ('<')) << line;
        if (! closing && ! body.endsWith ("/>") && ! body.contains ("</"))
            ++depth;
    }
    EXPECT_EQ (depth, 0);
}

/** The bytes of a written .als, inflated (checking it is gzip, not a bare zlib stream); empty when
    it cannot be read. */
inline std::string inflateLiveSet (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 2)
        return {};

    EXPECT_EQ ((unsigned char) data[0], 0x1f);
    EXPECT_EQ ((unsigned char) data[1], 0x8b);

    juce::MemoryInputStream compressed (data, false);
    juce::GZIPDecompressorInputStream inflated (&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::MemoryOutputStream out;
    out.writeFromInputStream (inflated, -1);
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

/** Inflates a written .als (checking the gzip wrapper, that it is UTF-8, the label and the layout
    Live writes, and that no character was turned into a numeric reference) and parses it. */
inline std::unique_ptr<juce::XmlElement> readLiveSet (const juce::File& file)
{
    const auto bytes = inflateLiveSet (file);
    if (bytes.empty())
        return nullptr;

    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size())) << "the set is not UTF-8";
    const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    expectLiveLayout (text);
    EXPECT_FALSE (text.contains ("&#")) << "a character was written as a numeric reference";

    auto root = juce::parseXML (text);
    if (root != nullptr)
    {
        expectTemplateLabel (*root);
        expectConsistentIds (*root);
    }
    return root;
}

/** The attribute Value at a "/" path (first child per step); "<missing>" when a step is missing. */
inline juce::String valueAt (juce::XmlElement& element, const juce::String& path)
{
    if (auto* e = liveset::childAtPath (element, path))
        return e->getStringAttribute ("Value", "<no Value>");
    return "<missing>";
}

/** The audio tracks of a set, in order. */
inline std::vector<juce::XmlElement*> audioTracks (juce::XmlElement& root)
{
    std::vector<juce::XmlElement*> result;
    if (auto* tracks = liveset::childAtPath (root, "LiveSet/Tracks"))
        for (auto* track : tracks->getChildWithTagNameIterator ("AudioTrack"))
            result.push_back (track);
    return result;
}

inline juce::XmlElement* arrangementClip (juce::XmlElement& track)
{
    return liveset::childAtPath (track, "DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events/AudioClip");
}

/** The time-signature automation events of the main track: (Time, Value) of each EnumEvent. */
inline std::vector<std::pair<juce::String, juce::String>> signatureEvents (juce::XmlElement& root)
{
    std::vector<std::pair<juce::String, juce::String>> events;
    auto* mainTrack = liveset::childAtPath (root, "LiveSet/MainTrack");
    if (mainTrack == nullptr)
        return events;

    const auto targetId = liveset::childAtPath (*mainTrack, "DeviceChain/Mixer/TimeSignature/AutomationTarget")
                              ->getStringAttribute ("Id");
    if (auto* envelopes = liveset::childAtPath (*mainTrack, "AutomationEnvelopes/Envelopes"))
        for (auto* envelope : envelopes->getChildIterator())
            if (valueAt (*envelope, "EnvelopeTarget/PointeeId") == targetId)
                for (auto* event : liveset::childAtPath (*envelope, "Automation/Events")->getChildIterator())
                    events.emplace_back (event->getStringAttribute ("Time"), event->getStringAttribute ("Value"));
    return events;
}

} // namespace tk::testing
