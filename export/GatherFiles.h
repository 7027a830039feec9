#pragma once

#include <juce_core/juce_core.h>

namespace tk
{

/** True for an existing, non-hidden file (its name does not start with ".") whose extension one
    of the shared audio formats reads. Any thread. */
[[nodiscard]] bool isAudioFile (const juce::File& file);

/** Turns dropped files and folders into the audio files to warp: folders are searched through
    (hidden entries skipped, links followed without going round in circles, each folder's files in
    natural order of their relative paths), other paths kept when they are audio files, duplicates
    dropped (first occurrence wins) and the list cut at 1000, the number cut off going to leftOut.
    Relative paths are ignored. Any thread; no state, no locks, may take long on a big folder.
    When missing is given, it receives the paths of audio files that were named (dropped, or found in
    a folder) but are not there: links to files that are gone, or files deleted or moved since. */
[[nodiscard]] juce::StringArray gatherAudioFiles (const juce::StringArray& droppedPaths, int& leftOut,
                                                  juce::StringArray* missing = nullptr);

/** True for a path named like an audio file (not hidden, an extension the shared formats read)
    that isn't there as a file: a link to nothing, or a file deleted or moved. Any thread. */
[[nodiscard]] bool isMissingAudioFile (const juce::File& file);

} // namespace tk
