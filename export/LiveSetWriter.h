#pragma once

#include "export/ClipSpec.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace tk
{

//==============================================================================
/** Writes clips as an Ableton Live Set (.als), one audio track per clip in track order, patched
    into the embedded Live 12 template.

    gapBars below 0 lays every clip out at the same place after whole lead-in bars (a one-track
    set); 0 or more puts the clips one after another with that many empty bars between them.
    meterChoice 0 keeps every clip in its own meter, 3 makes the set 3/4, anything else 4/4.

    Failure messages are English. Nothing is written before the whole set is ready, and the file is
    written to a temporary file beside the target that then replaces it, so a failure leaves an
    existing target as it was. Keeps no state; safe from any thread.
*/
[[nodiscard]] juce::Result writeLiveSet (const juce::File& file, const std::vector<ClipSpec>& clips, double tempo,
                                         int32_t gapBars, int32_t meterChoice);

/** writeLiveSet with another gzip-compressed template (for checking how the writer treats a
    damaged or incomplete one). */
[[nodiscard]] juce::Result writeLiveSetWithTemplate (const void* gzipData, size_t gzipSize, const juce::File& file,
                                                     const std::vector<ClipSpec>& clips, double tempo,
                                                     int32_t gapBars, int32_t meterChoice);

//==============================================================================
namespace liveset
{
    /** A change of the set's meter at a beat of the arrangement. */
    struct MeterChange
    {
        double time = 0.0;      // beats from the arrangement's start
        int32_t numerator = 4;  // beats in the bar, over 4

        bool operator== (const MeterChange&) const = default;
    };

    /** Appends a change of the meter to n at time, merging it with a change at the same time
        (within 1e-9 beat) and dropping changes that change nothing. */
    void addMeterChange (std::vector<MeterChange>& list, double time, int32_t n);

    /** The meter changes of a clip's odd bars placed at position in a set of meter m: each odd bar
        gets its own meter and the bar after it returns to m. */
    void addMeterChanges (std::vector<MeterChange>& list, const ClipSpec& clip, double position, int32_t m);

    /** "%.17g" text of a double, independent of the locale. */
    [[nodiscard]] juce::String formatDouble (double value);

    /** Inflates gzip data and parses it as XML; nullptr when either fails. */
    [[nodiscard]] std::unique_ptr<juce::XmlElement> loadTemplate (const void* gzipData, size_t gzipSize);

    /** The embedded Live 12 template, inflated and parsed; nullptr when it is damaged. */
    [[nodiscard]] std::unique_ptr<juce::XmlElement> loadEmbeddedTemplate();

    /** Follows a path such as "Name/EffectiveName" from element, each step taking the first child
        with that tag (ignoring case); nullptr when a step is missing. */
    [[nodiscard]] juce::XmlElement* childAtPath (juce::XmlElement& element, const juce::String& path);

    /** Sets the attribute Value of the element at path; does nothing when a step is missing. */
    void setValueAtPath (juce::XmlElement& element, const juce::String& path, const juce::String& text);

    /** Calls visitor on every descendant of element, depth first in document order, each element
        before its children. */
    void visitDescendants (juce::XmlElement& element, const std::function<void (juce::XmlElement&)>& visitor);

    /** Gives every automation and modulation target (tags ending in "Target") and every "Pointee"
        below track a fresh Id from counter, which grows by one each, and points the PointeeIds
        below track at the new numbers. Other Ids are kept. */
    void renumberIds (juce::XmlElement& track, int64_t& counter);

    /** What a clip's SampleRef/FileRef says about where its audio file is. */
    struct FileReference
    {
        juce::String relativePathType;  // "1": relative to the set's folder; "0": no relative path
        juce::String relativePath;      // "/" between folders; empty with type "0"
        juce::String path;              // the full path, "/" between folders
    };

    /** The reference to audio from a set in setFolder: a path relative to the folder, climbing
        with "../" where needed, or, where no relative path exists (another drive or network share
        on Windows), type "0" and an empty relative path, so Live goes by the full path alone. */
    [[nodiscard]] FileReference fileReferenceFor (const juce::File& audio, const juce::File& setFolder);

    /** Appends a WarpMarker with the attributes Id, SecTime and BeatTime, in that order. */
    void addWarpMarker (juce::XmlElement& warpMarkers, int32_t id, double seconds, double beat);

    /** The document as Live writes it: the XML declaration, then one element a line, indented
        with a tab per level, attributes in their order, text as raw UTF-8 with only what XML
        requires escaped (& < > and the quote around the value; other control characters as
        numeric references). A value holding a double quote but no single quote is put in single
        quotes, as Live does. An element holding text keeps its content on its own line as it is. */
    [[nodiscard]] juce::MemoryBlock documentText (const juce::XmlElement& root);
}

} // namespace tk
