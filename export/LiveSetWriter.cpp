/*
 * Builds a Live Set from a gzipped XML template and a list of clips. The template's audio track
 * serves as a prototype: it is taken out, copied once per clip, given fresh Ids and patched with
 * the clip's file, markers and position. layOut() decides beforehand where clips sit and where the
 * meter changes; the main track then gets the tempo and those changes. All editing happens in
 * memory, and the finished text is compressed into a temporary file that replaces the target last,
 * so a template error leaves an existing set untouched.
 */
#include "export/LiveSetWriter.h"

#include "TikloResources.h"
#include "core/Replacing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

namespace tk
{

namespace
{
    using liveset::childAtPath;
    using liveset::formatDouble;
    using liveset::MeterChange;
    using liveset::setValueAtPath;
    using liveset::visitDescendants;

    // The way from an AudioTrack element down to its arrangement clip, walked step by step by
    // childAtPath().
    constexpr const char* clipPath = "DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events/AudioClip";

    // Live stores a time signature as 99 x log2 (denominator) + numerator - 1: over 4 that is numerator + 197.
    constexpr int32_t quarterSignatureOffset = 197;

    // Where Live keeps the first automation event: before any arrangement time.
    constexpr const char* firstEventTime = "-63072000";

    /** The first child with this tag name, ignoring case. */
    juce::XmlElement* firstChildNamed (juce::XmlElement& parent, const juce::String& tag)
    {
        // Looks at direct children only. The parent keeps ownership of the element returned.
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                return child;
        return nullptr;
    }

    // The whole trimmed text must be one number that fits: "12" gives 12, while "12a", an empty
    // text and an overflowing number give nothing, so callers can tell a bad Id from 0.
    std::optional<int64_t> parseInteger (const juce::String& text)
    {
        const auto utf8 = text.trim().toStdString();
        int64_t value = 0;
        const auto* end = utf8.data() + utf8.size();
        const auto [ptr, ec] = std::from_chars (utf8.data(), end, value);
        if (ec != std::errc() || ptr != end || utf8.empty())
            return std::nullopt;
        return value;
    }

    // Picks out the elements that automation refers to by number. renumberIds() changes the Ids of
    // these alone; other Ids, such as those of warp markers, may repeat between tracks.
    bool isPointeeKind (const juce::XmlElement& e)
    {
        return e.hasAttribute ("Id") && (e.getTagName().endsWith ("Target") || e.getTagName() == "Pointee");
    }

    /** The largest Id of any element below root (all kinds), -1 when there is none. */
    int64_t largestId (juce::XmlElement& root)
    {
        int64_t largest = -1;
        // The root's own Id is not looked at, and Ids that are no integers are skipped.
        visitDescendants (root, [&largest] (juce::XmlElement& e)
        {
            if (e.hasAttribute ("Id"))
                if (const auto id = parseInteger (e.getStringAttribute ("Id")))
                    largest = std::max (largest, *id);
        });
        return largest;
    }

    juce::String pathForLive (const juce::String& path)
    {
        // Live wants "/" between folders; only where "\" is the separator is it one to turn.
        return juce::File::getSeparatorChar() == '\\' ? path.replaceCharacter ('\\', '/') : path;
    }

    /** The first AutomationEnvelope below mainTrack that drives the target with this Id. */
    juce::XmlElement* findEnvelopeFor (juce::XmlElement& mainTrack, const juce::String& targetId)
    {
        // The walk can't be stopped early, so the test for nullptr is what keeps the first match
        // from being replaced by a later one.
        juce::XmlElement* found = nullptr;
        visitDescendants (mainTrack, [&] (juce::XmlElement& e)
        {
            if (found == nullptr && e.getTagName() == "AutomationEnvelope")
                if (auto* pointee = childAtPath (e, "EnvelopeTarget/PointeeId"))
                    if (pointee->getStringAttribute ("Value") == targetId)
                        found = &e;
        });
        return found;
    }

    // Giving all events one value makes the automation a flat line.
    void setFloatEventValues (juce::XmlElement& envelope, const juce::String& value)
    {
        visitDescendants (envelope, [&value] (juce::XmlElement& e)
        {
            if (e.getTagName() == "FloatEvent")
                e.setAttribute ("Value", value);
        });
    }

    /** Sets the tempo and the tempo automation's events. False when the main track has no tempo. */
    bool setTempoEnvelope (juce::XmlElement& mainTrack, double tempo)
    {
        auto* tempoElement = childAtPath (mainTrack, "DeviceChain/Mixer/Tempo");
        if (tempoElement == nullptr)
            return false;

        // Manual and the automation get the same rounded text, so that the two can't disagree:
        // 127.996 is written as 128 in both places.
        const auto value = formatDouble (std::round (tempo * 100.0) / 100.0);
        setValueAtPath (*tempoElement, "Manual", value);

        // A template without a tempo envelope is accepted; the Manual value then stands alone.
        if (auto* target = childAtPath (*tempoElement, "AutomationTarget"))
            if (auto* envelope = findEnvelopeFor (mainTrack, target->getStringAttribute ("Id")))
                setFloatEventValues (*envelope, value);

        return true;
    }

    /** The events of the time-signature automation, or nullptr. */
    juce::XmlElement* findSignatureEnvelope (juce::XmlElement& mainTrack, const juce::String& targetId)
    {
        // Returns the container of the events rather than the envelope, because the caller clears
        // and refills it.
        if (auto* envelope = findEnvelopeFor (mainTrack, targetId))
            return childAtPath (*envelope, "Automation/Events");
        return nullptr;
    }

    // Fills a copy of the template's clip. x is the set's beat on which the clip's beat 0 falls,
    // and end, the end of the layout, matters to loops only. The clip must have passed isUsable(),
    // since the last two markers are read without a check. Elements the template lacks are passed
    // over by setValueAtPath().
    void patchAudioClip (juce::XmlElement& clipElement, const ClipSpec& clip, const juce::File& folder,
                         double x, double tempo, double end)
    {
        // e is the beat at the start of the file, negative when there is an intro, and eEnd the
        // beat at its end.
        const auto e = clip.beatAtTime (0.0);
        const auto length = clip.lengthSeconds();
        const auto eEnd = clip.beatAtTime (length);

        double loopStart = 0.0, loopEnd = 0.0, leftTime = 0.0;

        if (clip.loopBeats <= 0.0)
        {
            // Hiding the intro works only if the file reaches back to beat 0. With e above 0 there
            // is no audio on the 1, so the clip starts at x + e as usual. For x = 4 and e = -3 the
            // clip starts at beat 1 with its intro and at beat 4 without it; its end is x + eEnd
            // either way.
            const auto onTheOne = clip.startOnTheOne && clip.warped && e <= 0.0;
            const auto start = onTheOne ? x : x + e;
            clipElement.setAttribute ("Time", formatDouble (start));
            setValueAtPath (clipElement, "CurrentStart", formatDouble (start));
            setValueAtPath (clipElement, "CurrentEnd", formatDouble (x + eEnd));
            setValueAtPath (clipElement, "Loop/LoopOn", "false");
            // A warped clip has its bounds in beats, an unwarped one in seconds: 0 to the file's
            // length. On the 1, the start is beat 0 and not e, which keeps the intro out of the
            // clip.
            loopStart = clip.warped && ! onTheOne ? e : 0.0;
            loopEnd = clip.warped ? eEnd : length;
            leftTime = clip.warped ? e : 0.0;
        }
        else
        {
            clipElement.setAttribute ("Time", formatDouble (x));
            setValueAtPath (clipElement, "CurrentStart", formatDouble (x));
            // A loop is drawn out to the end of the layout; when that does not lie past x, it gets
            // a single pass of loopBeats. loopStart stays 0 in this branch.
            setValueAtPath (clipElement, "CurrentEnd", formatDouble (end > x ? end : x + clip.loopBeats));
            setValueAtPath (clipElement, "Loop/LoopOn", "true");
            loopEnd = clip.loopBeats;
        }

        // The visible and hidden bounds are written in pairs from the same numbers, so nothing of
        // the template clip's own range is left in them.
        setValueAtPath (clipElement, "Loop/LoopStart", formatDouble (loopStart));
        setValueAtPath (clipElement, "Loop/HiddenLoopStart", formatDouble (loopStart));
        setValueAtPath (clipElement, "Loop/LoopEnd", formatDouble (loopEnd));
        setValueAtPath (clipElement, "Loop/OutMarker", formatDouble (loopEnd));
        setValueAtPath (clipElement, "Loop/HiddenLoopEnd", formatDouble (loopEnd));
        setValueAtPath (clipElement, "Loop/StartRelative", "0");

        setValueAtPath (clipElement, "Name", clip.name);
        setValueAtPath (clipElement, "Color", juce::String (clip.colour));

        setValueAtPath (clipElement, "ScrollerTimePreserver/LeftTime", formatDouble (leftTime));
        // The view shows at most 64 units from its left edge: with leftTime -3 and loopEnd 200 it
        // ends at 61, with loopEnd 40 at 40.
        setValueAtPath (clipElement, "ScrollerTimePreserver/RightTime", formatDouble (std::min (leftTime + 64.0, loopEnd)));
        setValueAtPath (clipElement, "TimeSelection/AnchorTime", "0");
        setValueAtPath (clipElement, "TimeSelection/OtherTime", "0");

        setValueAtPath (clipElement, "IsWarped", clip.warped ? "true" : "false");
        setValueAtPath (clipElement, "WarpMode", juce::String (clip.warpMode));
        setValueAtPath (clipElement, "SampleVolume", "1");
        setValueAtPath (clipElement, "MarkersGenerated", "false");
        setValueAtPath (clipElement, "IsSongTempoLeader", "false");

        // This is the clip's own meter, not the set's: a waltz placed in a 4/4 set still gets 3
        // here.
        setValueAtPath (clipElement, "TimeSignature/TimeSignatures/RemoteableTimeSignature/Numerator", juce::String (clip.meter()));
        setValueAtPath (clipElement, "TimeSignature/TimeSignatures/RemoteableTimeSignature/Denominator", "4");

        const juce::File audio (clip.path);
        if (auto* fileRef = childAtPath (clipElement, "SampleRef/FileRef"))
        {
            // The reference depends on the folder the set is saved in, because the relative path
            // starts there.
            const auto reference = liveset::fileReferenceFor (audio, folder);
            setValueAtPath (*fileRef, "RelativePathType", reference.relativePathType);
            setValueAtPath (*fileRef, "RelativePath", reference.relativePath);
            setValueAtPath (*fileRef, "Path", reference.path);
            setValueAtPath (*fileRef, "Type", "2");
            setValueAtPath (*fileRef, "OriginalFileSize", juce::String (audio.getSize()));
            setValueAtPath (*fileRef, "OriginalCrc", "0");
        }

        if (auto* sampleRef = childAtPath (clipElement, "SampleRef"))
        {
            const auto modified = audio.getLastModificationTime().toMilliseconds();
            // JUCE gives milliseconds and the set takes whole seconds; a time that is not above 0
            // is written as 0.
            setValueAtPath (*sampleRef, "LastModDate", juce::String (modified > 0 ? modified / 1000 : (juce::int64) 0));
            setValueAtPath (*sampleRef, "DefaultDuration", juce::String (clip.lengthInSamples));
            setValueAtPath (*sampleRef, "DefaultSampleRate", juce::String ((juce::int64) std::llround (clip.sampleRate)));
            setValueAtPath (*sampleRef, "SamplesToAutoWarp", "0");
        }

        if (auto* warpMarkers = childAtPath (clipElement, "WarpMarkers"))
        {
            // The template clip's markers describe another recording, so they go before new ones
            // are numbered from 0.
            warpMarkers->deleteAllChildElements();

            if (clip.warped)
            {
                const auto n = clip.markerTimes.size();
                for (size_t k = 0; k < n; ++k)
                    liveset::addWarpMarker (*warpMarkers, (int32_t) k, clip.markerTimes[k], clip.markerBeats[k]);

                // Live ends every marker list 1/32 beat after the last marker, at the last stretch's tempo.
                const auto t1 = clip.markerTimes[n - 2], t2 = clip.markerTimes[n - 1];
                // With the last markers at 10 s on beat 16 and 12 s on beat 20, a beat lasts 0.5
                // s, and the closing marker lands at 12.015625 s on beat 20.03125.
                const auto b1 = clip.markerBeats[n - 2], b2 = clip.markerBeats[n - 1];
                auto secondsPerBeat = (t2 - t1) / (b2 - b1);
                // Two last markers on one beat would divide by zero, and times or beats running
                // backwards would give a negative length. The set's tempo steps in then, or 120
                // when that is not above 0 either.
                if (! std::isfinite (secondsPerBeat) || secondsPerBeat <= 0.0)
                    secondsPerBeat = 60.0 / (tempo > 0.0 ? tempo : 120.0);
                liveset::addWarpMarker (*warpMarkers, (int32_t) n, t2 + 0.03125 * secondsPerBeat, b2 + 0.03125);
            }
            else
            {
                // An unwarped clip gets two markers that only express the set's tempo. 1/32 beat
                // lasts 60 / 32 = 1.875 seconds divided by the tempo, which is 0.015625 s at 120
                // BPM.
                liveset::addWarpMarker (*warpMarkers, 0, 0.0, 0.0);
                liveset::addWarpMarker (*warpMarkers, 1, 1.875 / (tempo > 0.0 ? tempo : 120.0), 0.03125);
            }
        }
    }

    // Where everything goes on the timeline, in beats of the set. layOut() fills it before any
    // track is built.
    struct Layout
    {
        // One entry per clip in the same order: the beat on which that clip's beat 0 falls, not
        // where its audio starts.
        std::vector<double> positions;
        // Ascending in time and not empty once layOut() returns; the first entry is at 0 and gives
        // the meter the set opens in.
        std::vector<MeterChange> meterChanges;
        int32_t setMeter = 4;
        // With a gap of 0 or more this is the end of the last clip, without the gap after it.
        double end = 0.0;
    };

    // Places the clips in one of two ways. A negative gapBars stacks them all on a shared first 1;
    // otherwise they follow one another, each starting on a new bar line after the gap.
    // meterChoice 0 means the clips' own meter (the first clip's when stacked), 3 means 3/4 and
    // any other number 4/4.
    Layout layOut (const std::vector<ClipSpec>& clips, int32_t gapBars, int32_t meterChoice)
    {
        Layout layout;
        const auto n = meterChoice == 0 ? 0 : (meterChoice == 3 ? 3 : 4);
        layout.setMeter = n != 0 ? n : (clips.empty() ? 4 : clips.front().meter());
        auto& list = layout.meterChanges;

        if (gapBars < 0)
        {
            const auto m = layout.setMeter;
            list.push_back ({ 0.0, m });

            // The longest intro decides where the shared first 1 goes. With lead-ins of 1 and 3
            // bars in 4/4, both clips get position 12, and the one with the shorter intro simply
            // starts later.
            int32_t leadIn = 0;
            for (const auto& clip : clips)
                leadIn = std::max (leadIn, clip.leadInBars (m));
            const auto l = (double) (m * leadIn);
            layout.positions.assign (clips.size(), l);

            // Loops don't count towards the end, as they are stretched to fit it. If there is
            // nothing but loops, e stays at minus infinity and is turned into 0 below.
            auto e = -std::numeric_limits<double>::infinity();
            for (const auto& clip : clips)
                if (clip.loopBeats <= 0.0)
                    e = std::max (e, clip.beatAtTime (clip.lengthSeconds()) + l);
            if (! std::isfinite (e))
                e = 0.0;
            // Without a usable end the set gets 16 bars after the lead-in, so that loops have
            // something to fill.
            if (e <= 0.0 || clips.empty())
                e = 16.0 * m + l;

            // All stacked clips share one meter track, so the first clip alone supplies the odd
            // bars.
            if (! clips.empty() && clips.front().oddBarsGetOwnMeter (m))
            {
                // roundUpToBar() counts in the clip's own beats, hence l comes off before the call
                // and is added again after it.
                layout.end = clips.front().roundUpToBar (e - l, m) + l;
                liveset::addMeterChanges (list, clips.front(), l, m);
            }
            else
            {
                // Rounds up to a bar line: an end at beat 61.5 in 4/4 becomes 64.
                layout.end = m * std::ceil (e / m);
            }
            return layout;
        }

        // p is the bar line on which the next clip's lead-in begins. In 4/4 with a gap of 4 bars,
        // a clip from beat -3 to 61.5 has 1 lead-in bar, so its position is 4 and its end 4 + 64 =
        // 68; the next clip begins at p = 68 + 16 = 84.
        double p = 0.0;
        for (const auto& clip : clips)
        {
            const auto m = n != 0 ? n : clip.meter();
            // The meter must be set before the clip's odd bars are added, because addMeterChange()
            // compares with the last entry only and needs ascending times.
            liveset::addMeterChange (list, p, m);
            const auto x = clip.loopBeats > 0.0 ? clip.loopBeats : clip.beatAtTime (clip.lengthSeconds());
            const auto position = p + m * clip.leadInBars (m);
            double end = 0.0;

            if (clip.oddBarsGetOwnMeter (m))
            {
                // The audio may stop inside the last odd bar. Counting that bar in full keeps its
                // change back to m from falling behind the next clip's start.
                const auto& last = clip.oddBars.back();
                end = clip.roundUpToBar (std::max (x, last.startBeat + last.beats), m) + position;
                liveset::addMeterChanges (list, clip, position, m);
            }
            else
            {
                // A clip ending before its first 1 counts as length 0, and the 1.0e-9 keeps
                // rounding noise from adding a bar to a clip that ends on a bar line.
                end = position + m * std::ceil (std::max (x, 0.0) / m - 1.0e-9);
            }

            layout.positions.push_back (position);
            layout.end = end;
            // The gap is measured in the meter of the clip just placed.
            p = end + (double) gapBars * m;
        }

        // The writer reads the first meter change without a check, so an empty set needs one too.
        if (clips.empty())
            list = { { 0.0, n != 0 ? n : 4 } };

        return layout;
    }

    /** Length of the well-formed UTF-8 sequence at bytes[i] (lead byte 0x80 or above), 0 when
        it is not one: a stray continuation byte, an overlong form, a surrogate, a cut-off end. */
    size_t utf8SequenceLength (const unsigned char* bytes, size_t i, size_t size)
    {
        const auto lead = bytes[i];
        size_t length = 0;
        // The second byte has a narrower range after four lead bytes: 0xe0 and 0xf0 would
        // otherwise allow overlong forms, 0xed surrogates, and 0xf4 values past U+10FFFF.
        unsigned char low = 0x80, high = 0xbf;      // allowed range of the second byte

        if (lead >= 0xc2 && lead <= 0xdf)       length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)  { length = 3; low = lead == 0xe0 ? 0xa0 : 0x80; high = lead == 0xed ? 0x9f : 0xbf; }
        else if (lead >= 0xf0 && lead <= 0xf4)  { length = 4; low = lead == 0xf0 ? 0x90 : 0x80; high = lead == 0xf4 ? 0x8f : 0xbf; }
        else                                    return 0;

        // The size test comes first, so the bytes after it are read only when the whole sequence
        // lies inside the text.
        if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high)
            return 0;
        for (size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return 0;
        return length;
    }

    /** Writes text as raw UTF-8, escaping what XML needs; quote is the character around an
        attribute value (0 for element text). Bytes that are not UTF-8 (a file name in another
        encoding) become U+FFFD, so the document always stays readable. */
    void writeEscaped (juce::MemoryOutputStream& out, const juce::String& text, char quote)
    {
        // The bytes as they are stored: counting them by decoded characters could differ for bytes
        // that are not UTF-8.
        const auto* raw = text.toRawUTF8();
        const auto* bytes = reinterpret_cast<const unsigned char*> (raw);
        const auto size = std::strlen (raw);
        // Bytes from runStart up to i have been checked but not yet written. They go out in one
        // piece when a replacement is due, and the rest after the loop.
        size_t runStart = 0;

        for (size_t i = 0; i < size; ++i)
        {
            const auto c = bytes[i];
            const char* reference = nullptr;
            char numeric[8];

            if (c >= 0x80)
            {
                if (const auto length = utf8SequenceLength (bytes, i, size); length > 0)
                {
                    // The loop's own ++i covers the last byte of the sequence.
                    i += length - 1;
                    continue;
                }
                // Just this one byte is replaced and the scan goes on with the next. A broken pair
                // 0xe2 0x82 before an "a" therefore gives two replacement characters, and the "a"
                // survives.
                reference = "\xef\xbf\xbd";
            }
            else if (c == '&')                          reference = "&amp;";
            else if (c == '<')                          reference = "&lt;";
            else if (c == '>')                          reference = "&gt;";
            else if (c == '"' && quote == '"')          reference = "&quot;";
            else if (c == '\'' && quote == '\'')        reference = "&apos;";
            else if (c < 0x20)
            {
                // A tab becomes "&#9;" and a line feed "&#10;"; written raw inside an attribute,
                // an XML reader would turn them into spaces. The longest result, "&#31;", fits the
                // buffer with its end mark.
                std::snprintf (numeric, sizeof (numeric), "&#%d;", (int) c);
                reference = numeric;
            }

            if (reference != nullptr)
            {
                out.write (bytes + runStart, i - runStart);
                out << reference;
                runStart = i + 1;
            }
        }

        out.write (bytes + runStart, size - runStart);
    }

    // Leaves the tag open, so that the caller can finish it with " />" or ">" depending on the
    // content.
    void writeStartTag (juce::MemoryOutputStream& out, const juce::XmlElement& element)
    {
        out << '<' << element.getTagName();
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto& value = element.getAttributeValue (i);
            // Single quotes are used when the value holds double quotes and no single ones. With
            // both kinds, double quotes surround it and writeEscaped() turns the inner ones into
            // "&quot;".
            const auto quote = value.containsChar ('"') && ! value.containsChar ('\'') ? '\'' : '"';
            out << ' ' << element.getAttributeName (i) << '=' << quote;
            writeEscaped (out, value, quote);
            out << quote;
        }
    }

    // Tells writeIndented() where line breaks and tabs must not be added, because they would
    // become part of the text.
    bool holdsText (const juce::XmlElement& element)
    {
        for (auto* child : element.getChildIterator())
            if (child->isTextElement())
                return true;
        return false;
    }

    /** An element and everything in it on the current line, for content that mixes text and elements. */
    void writeInline (juce::MemoryOutputStream& out, const juce::XmlElement& element)
    {
        if (element.isTextElement())
        {
            writeEscaped (out, element.getText(), 0);
            return;
        }

        writeStartTag (out, element);
        if (element.getFirstChildElement() == nullptr)
        {
            out << " />";
            return;
        }

        out << '>';
        for (auto* child : element.getChildIterator())
            writeInline (out, *child);
        out << "</" << element.getTagName() << '>';
    }

    // Writes one element per line, a tab deeper for each level. As soon as an element holds text
    // directly, it and everything below it goes to writeInline().
    void writeIndented (juce::MemoryOutputStream& out, const juce::XmlElement& element, int depth)
    {
        out.writeRepeatedByte ('\t', (size_t) depth);

        if (holdsText (element))
        {
            writeInline (out, element);
            out << '\n';
            return;
        }

        writeStartTag (out, element);
        if (element.getFirstChildElement() == nullptr)
        {
            out << " />\n";
            return;
        }

        out << ">\n";
        for (auto* child : element.getChildIterator())
            writeIndented (out, *child, depth + 1);

        out.writeRepeatedByte ('\t', (size_t) depth);
        out << "</" << element.getTagName() << ">\n";
    }

    // Compresses the text into a temporary file and swaps that in at the end, so a failed write
    // does not cost the user an existing set.
    juce::Result writeGzipped (const juce::File& file, const juce::MemoryBlock& text)
    {
        const auto failure = juce::Result::fail ("Can't write " + file.getFullPathName());

        // A folder in the set's place stays: Windows' file replacement would take the folder away
        // with everything in it, where a rename on Linux fails.
        if (file.isDirectory())
            return failure;

        const auto temporary = temporaryBeside (file, false);
        {
            // The inner block closes both streams before the file is moved; Windows does not
            // replace with a file that is still open. gzip is declared after the stream it writes
            // to and is thus destroyed first.
            auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384);
            if (! stream->openedOk())
                return failure;

            juce::GZIPCompressorOutputStream gzip (*stream, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
            if (! gzip.write (text.getData(), text.getSize()))
                return failure;
            // Flushing the compressor ends the gzip data and passes the last bytes on, so it must
            // come before the file's flush, and the status is read after both. A disk that fills
            // up at the very end is noticed this way.
            gzip.flush();
            stream->flush();
            if (stream->getStatus().failed())
                return failure;
        }

        if (! replaceTarget (temporary))
            return failure;

        return juce::Result::ok();
    }
}

//==============================================================================
namespace liveset
{
    // Gives the absolute path in each case and a relative one where it exists. Audio at "/music/My
    // Audio/a.wav" for a set in "/music" gets the relative path "My Audio/a.wav"; audio on another
    // drive gets an empty one and the type "0".
    FileReference fileReferenceFor (const juce::File& audio, const juce::File& setFolder)
    {
        // A Windows path's root is its drive ("D:") or its network share ("\\server\share"); no
        // relative path leads from one root to another.
        const auto rootOf = [] (const juce::String& fullPath)
        {
            // "\\server\share\Songs" is cut to "\\server\share". Lower case makes the comparison
            // ignore case, as Windows does.
            if (fullPath.startsWith ("\\\\"))
            {
                const auto server = fullPath.indexOfChar (2, '\\');
                const auto share = server < 0 ? -1 : fullPath.indexOfChar (server + 1, '\\');
                return (share < 0 ? fullPath : fullPath.substring (0, share)).toLowerCase();
            }

            // "D:\Songs" gives "d:". A path without a drive letter gives an empty root, so two
            // Linux or macOS paths always agree here and are judged by the relative path alone.
            return fullPath.substring (1, 2) == ":" ? fullPath.substring (0, 2).toLowerCase() : juce::String();
        };

        const auto path = pathForLive (audio.getFullPathName());
        const auto relative = audio.getRelativePathFrom (setFolder);

        // JUCE also gives the full path back when the two share no more than a root.
        if (rootOf (audio.getFullPathName()) != rootOf (setFolder.getFullPathName()) || juce::File::isAbsolutePath (relative))
            return { "0", {}, path };

        return { "1", pathForLive (relative), path };
    }

    // Adds a change while keeping the list free of repeats. Calls must come in ascending time,
    // since only the end of the list is looked at.
    void addMeterChange (std::vector<MeterChange>& list, double time, int32_t n)
    {
        if (list.empty())
        {
            list.push_back ({ time, n });
            return;
        }

        // A second change at the same time replaces the first, and is dropped if it then repeats
        // the one before. With bars of 3 beats at 8 and 11 in 4/4, the return to 4 at 11 becomes 3
        // and disappears, leaving 4 at 0, 3 at 8 and 4 at 14.
        if (std::abs (list.back().time - time) <= 1.0e-9)
        {
            list.back().numerator = n;
            if (list.size() >= 2 && list[list.size() - 2].numerator == n)
                list.pop_back();
            return;
        }

        if (n != list.back().numerator)
            list.push_back ({ time, n });
    }

    // Each odd bar becomes a change to its own number of beats and one back to m at its end. For
    // position 4, a bar of 2 beats at clip beat 8 gives 2 at beat 12 and 4 again at beat 14.
    void addMeterChanges (std::vector<MeterChange>& list, const ClipSpec& clip, double position, int32_t m)
    {
        for (const auto& bar : clip.oddBars)
        {
            addMeterChange (list, position + bar.startBeat, bar.beats);
            addMeterChange (list, position + bar.startBeat + bar.beats, m);
        }
    }

    juce::String formatDouble (double value)
    {
        char buffer[64];
        // 17 significant digits are enough to read back exactly the same double, and to_chars
        // writes a decimal point whatever the system's language.
        const auto [end, ec] = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 17);
        if (ec != std::errc())
            return "0";
        return juce::String (buffer, (size_t) (end - buffer));
    }

    // Returns nullptr for missing data, for data that unpacks to nothing and for text that is not
    // XML; the caller turns all three into one message. The data is not copied, so it must stay
    // valid during the call.
    std::unique_ptr<juce::XmlElement> loadTemplate (const void* gzipData, size_t gzipSize)
    {
        if (gzipData == nullptr || gzipSize == 0)
            return nullptr;

        juce::MemoryInputStream compressed (gzipData, gzipSize, false);
        juce::GZIPDecompressorInputStream inflated (&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);
        juce::MemoryOutputStream text;
        text.writeFromInputStream (inflated, -1);

        if (text.getDataSize() == 0)
            return nullptr;

        return juce::parseXML (text.toUTF8());
    }

    std::unique_ptr<juce::XmlElement> loadEmbeddedTemplate()
    {
        return loadTemplate (resources::live12Template, resources::live12TemplateSize);
    }

    // Follows the first matching child at each step and does not go back to try a sibling, so a
    // path can fail although a later sibling would have led on. An empty path gives the element
    // itself.
    juce::XmlElement* childAtPath (juce::XmlElement& element, const juce::String& path)
    {
        auto* current = &element;
        for (const auto& step : juce::StringArray::fromTokens (path, "/", ""))
        {
            if (step.isEmpty())
                continue;
            current = firstChildNamed (*current, step);
            if (current == nullptr)
                return nullptr;
        }
        return current;
    }

    // Does nothing when the path leads nowhere: no element is created, and the caller is not told.
    // Elements the set can't do without are therefore looked up and checked separately.
    void setValueAtPath (juce::XmlElement& element, const juce::String& path, const juce::String& text)
    {
        if (auto* target = childAtPath (element, path))
            target->setAttribute ("Value", text);
    }

    // Visits parents before their children and leaves out the starting element and text. A visitor
    // may change attributes but must not delete the element it is given, because the walk goes on
    // into its children.
    void visitDescendants (juce::XmlElement& element, const std::function<void (juce::XmlElement&)>& visitor)
    {
        for (auto* child : element.getChildIterator())
        {
            if (! child->isTextElement())
            {
                visitor (*child);
                visitDescendants (*child, visitor);
            }
        }
    }

    // Gives a copied track its own numbers and keeps its inner references intact. The counter
    // belongs to the caller and runs on from track to track, which is what keeps the numbers of
    // two copies apart.
    void renumberIds (juce::XmlElement& track, int64_t& counter)
    {
        std::map<juce::String, juce::String> renumbered;

        visitDescendants (track, [&] (juce::XmlElement& e)
        {
            if (isPointeeKind (e))
            {
                // With the counter at 500, a target with Id 12 becomes 500, and the second pass
                // turns a PointeeId of 12 into 500 too.
                const juce::String fresh (counter++);
                renumbered[e.getStringAttribute ("Id")] = fresh;
                e.setAttribute ("Id", fresh);
            }
        });

        // A second pass is needed because a reference may stand before its target in the document.
        // References to something outside the track are not in the map and keep their value.
        visitDescendants (track, [&] (juce::XmlElement& e)
        {
            if (e.getTagName() == "PointeeId")
            {
                const auto found = renumbered.find (e.getStringAttribute ("Value"));
                if (found != renumbered.end())
                    e.setAttribute ("Value", found->second);
            }
        });
    }

    void addWarpMarker (juce::XmlElement& warpMarkers, int32_t id, double seconds, double beat)
    {
        auto* marker = warpMarkers.createNewChildElement ("WarpMarker");
        marker->setAttribute ("Id", id);
        marker->setAttribute ("SecTime", formatDouble (seconds));
        marker->setAttribute ("BeatTime", formatDouble (beat));
    }

    juce::MemoryBlock documentText (const juce::XmlElement& root)
    {
        juce::MemoryOutputStream out;
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        writeIndented (out, root, 0);
        return out.getMemoryBlock();
    }
}

//==============================================================================
juce::Result writeLiveSet (const juce::File& file, const std::vector<ClipSpec>& clips, double tempo,
                           int32_t gapBars, int32_t meterChoice)
{
    return writeLiveSetWithTemplate (resources::live12Template, resources::live12TemplateSize, file, clips, tempo,
                                     gapBars, meterChoice);
}

juce::Result writeLiveSetWithTemplate (const void* gzipData, size_t gzipSize, const juce::File& file,
                                       const std::vector<ClipSpec>& clips, double tempo,
                                       int32_t gapBars, int32_t meterChoice)
{
    // All clips are checked before any work starts; patchAudioClip() depends on the two markers
    // this guarantees.
    for (const auto& clip : clips)
        if (! clip.isUsable())
            return juce::Result::fail ("A clip has no audio or too few warp markers: " + clip.name);

    auto root = liveset::loadTemplate (gzipData, gzipSize);
    if (root == nullptr)
        return juce::Result::fail ("The Live Set template is damaged.");

    auto* liveSet = firstChildNamed (*root, "LiveSet");
    auto* tracks = liveSet != nullptr ? firstChildNamed (*liveSet, "Tracks") : nullptr;
    auto* templateTrack = tracks != nullptr ? firstChildNamed (*tracks, "AudioTrack") : nullptr;
    if (templateTrack == nullptr)
        return juce::Result::fail ("The Live Set template has no audio track.");

    // Remembers where the template track stood, so the new tracks take its place among the others.
    // The loop ends because templateTrack is known to be a child of tracks.
    int prototypeIndex = 0;
    while (tracks->getChildElement (prototypeIndex) != templateTrack)
        ++prototypeIndex;
    // A full copy has to be made first, as the next line deletes the original. Removing it also
    // keeps the template's own clip out of a set without clips.
    const juce::XmlElement prototype (*templateTrack);
    tracks->removeChildElement (templateTrack, true);

    // Fresh numbers start above every number the rest of the set already uses, even when the
    // template's NextPointeeId were behind: Live refuses a set with two objects of one number.
    int64_t counter = 0;
    if (auto* next = firstChildNamed (*liveSet, "NextPointeeId"))
        counter = parseInteger (next->getStringAttribute ("Value")).value_or (0);
    // With a stored number of 300 and a largest Id of 420, counting starts at 421.
    counter = std::max (counter, largestId (*root) + 1);

    const auto layout = layOut (clips, gapBars, meterChoice);
    const auto folder = file.getParentDirectory();

    for (size_t i = 0; i < clips.size(); ++i)
    {
        const auto& clip = clips[i];
        auto track = std::make_unique<juce::XmlElement> (prototype);
        // The copies come with the prototype's Id; numbers from 100 upwards tell them apart.
        // renumberIds() does not visit the track element itself, so this Id stays.
        track->setAttribute ("Id", (int) (100 + i));
        liveset::renumberIds (*track, counter);

        setValueAtPath (*track, "Name/EffectiveName", clip.name);
        setValueAtPath (*track, "Name/UserName", clip.name);
        setValueAtPath (*track, "Name/MemorizedFirstClipName", clip.name);
        setValueAtPath (*track, "Color", juce::String (clip.colour));

        // Speaker and volume are written only when they differ from the defaults; otherwise the
        // template's values stay.
        if (clip.muted)
            setValueAtPath (*track, "DeviceChain/Mixer/Speaker/Manual", "false");
        if (clip.volume != 1.0)
            setValueAtPath (*track, "DeviceChain/Mixer/Volume/Manual", formatDouble (clip.volume));

        auto* clipElement = childAtPath (*track, clipPath);
        if (clipElement == nullptr)
            return juce::Result::fail ("The Live Set template's track has no clip.");

        patchAudioClip (*clipElement, clip, folder, layout.positions[i], tempo, layout.end);
        // The Tracks element takes over ownership here. Adding i keeps the tracks in the order of
        // the clips and ahead of whatever followed the template track.
        tracks->insertChildElement (track.release(), prototypeIndex + (int) i);
    }

    auto* nextPointeeId = firstChildNamed (*liveSet, "NextPointeeId");
    // A template without this element gets one, as the number has to be stored for the Ids handed
    // out above.
    if (nextPointeeId == nullptr)
    {
        nextPointeeId = new juce::XmlElement ("NextPointeeId");
        liveSet->insertChildElement (nextPointeeId, 0);   // the LiveSet owns it from here
    }
    // Live keeps NextPointeeId above every Id of the document; a long clip's warp markers (numbered
    // from 0) or many tracks could otherwise reach past the renumbering counter.
    nextPointeeId->setAttribute ("Value", juce::String (std::max (counter, largestId (*root) + 1)));

    // From here on a missing element ends the save. The target has not been touched at that point.
    auto* mainTrack = firstChildNamed (*liveSet, "MainTrack");
    if (mainTrack == nullptr || ! setTempoEnvelope (*mainTrack, tempo))
        return juce::Result::fail ("The Live Set template is damaged.");

    auto* signature = childAtPath (*mainTrack, "DeviceChain/Mixer/TimeSignature");
    auto* signatureManual = signature != nullptr ? firstChildNamed (*signature, "Manual") : nullptr;
    auto* signatureTarget = signature != nullptr ? firstChildNamed (*signature, "AutomationTarget") : nullptr;
    if (signatureManual == nullptr || signatureTarget == nullptr)
        return juce::Result::fail ("The Live Set template has no time signature.");

    const auto& changes = layout.meterChanges;
    // 4/4 is written as 201 and 3/4 as 200. The same text goes to the Manual value and the first
    // event, so both agree on the opening meter.
    const auto firstValue = juce::String (changes.front().numerator + quarterSignatureOffset);
    signatureManual->setAttribute ("Value", firstValue);

    auto* events = findSignatureEnvelope (*mainTrack, signatureTarget->getStringAttribute ("Id"));
    auto* firstEvent = events != nullptr ? firstChildNamed (*events, "EnumEvent") : nullptr;
    if (firstEvent == nullptr)
        return juce::Result::fail ("The Live Set template has no time signature automation.");

    // Runs backwards because each removal shifts the elements behind it. The first event is kept,
    // together with its Time, as the set's opening meter.
    for (int i = events->getNumChildElements(); --i >= 0;)
        if (events->getChildElement (i) != firstEvent)
            events->removeChildElement (events->getChildElement (i), true);

    if (! firstEvent->hasAttribute ("Time"))
        firstEvent->setAttribute ("Time", firstEventTime);
    firstEvent->setAttribute ("Value", firstValue);

    // Starts at 1: the first change is already in firstEvent.
    for (size_t k = 1; k < changes.size(); ++k)
    {
        auto* event = events->createNewChildElement ("EnumEvent");
        event->setAttribute ("Id", (int) k);
        event->setAttribute ("Time", formatDouble (changes[k].time));
        event->setAttribute ("Value", changes[k].numerator + quarterSignatureOffset);
    }

    // Puts the play position and the loop on the first clip's first 1, after any lead-in, with the
    // loop switched off. Its length is eight bars, 32 beats in plain 4/4; a template without this
    // element is accepted.
    if (auto* transport = firstChildNamed (*liveSet, "Transport"))
    {
        const auto start = clips.empty() ? 0.0 : layout.positions.front();
        const auto loopLength = clips.empty() ? 8.0 * layout.setMeter : clips.front().eightBarBeats (layout.setMeter);
        setValueAtPath (*transport, "LoopStart", formatDouble (start));
        setValueAtPath (*transport, "CurrentTime", formatDouble (start));
        setValueAtPath (*transport, "LoopLength", formatDouble (loopLength));
        setValueAtPath (*transport, "LoopOn", "false");
    }

    // Nothing has been written to disk before this call.
    return writeGzipped (file, liveset::documentText (*root));
}

} // namespace tk
