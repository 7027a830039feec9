#pragma once

#include "core/Analysis.h"

#include <functional>
#include <optional>

namespace tk
{

/** The file Ableton Live should get for an analysed file.

    A WAV, AIFF or FLAC file (Analysis::needsWavCopy false) is its own answer and nothing is
    written. Any other file gets a 24-bit WAV copy in the folder (made when missing) named after
    it: "song.wav", else "song (2).wav" up to "song (999).wav". An existing copy is reused only
    when it was made from the same source, which the copy records as a fingerprint in its
    metadata (see sourceFingerprint); any other file of that name, a copy of another song of the
    same length included, is left alone and the next free name is taken. The copy has the
    source's rate and its first two channels at most.

    Returns the path, or an empty string with a translated reason in error: "Can't read %1" (the
    source's file name) when the source can't be opened or read through, "Can't write %1" when the
    copy can't be written, "Cancelled" when keepGoing (asked while the source decodes and while the
    copy is written) said stop. A failure leaves no partial copy behind. Reads through the
    process-wide format manager and blocks on file I/O: any thread but the audio thread. */
[[nodiscard]] juce::String makeWavCopy (const Analysis& analysis, const juce::File& folder, juce::String& error,
                                        const std::function<bool()>& keepGoing = {});

/** What a copy records of its source: the file's size and a hash of its first, middle and last
    64 KiB. Empty when the file can't be read. */
[[nodiscard]] std::optional<juce::String> sourceFingerprint (const juce::File& source);

} // namespace tk
