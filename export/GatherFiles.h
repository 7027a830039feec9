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
    Relative paths are ignored. Any thread; no state, no locks, may take long on a big folder. */
[[nodiscard]] juce::StringArray gatherAudioFiles (const juce::StringArray& droppedPaths, int& leftOut);

} // namespace tk
