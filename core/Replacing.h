#pragma once

#include <juce_core/juce_core.h>

namespace tk
{

/** A temporary file beside target whose name is short whatever the target's: "tk" and eight hex
    digits, then the extension (the target's when none is given), with a leading "." when hidden.
    JUCE's own temporary names add the target's whole name to itself, which runs past the 255
    bytes a file name may take when the target's name is long. The file is deleted with the
    object unless it was moved over the target. */
juce::TemporaryFile temporaryBeside (const juce::File& target, bool hidden, const juce::String& extension = {});

/** Moves the temporary file over its target. False, with the target left as it was, when the
    target is a folder: a move would replace an empty folder without a word (on Linux by deleting
    it and copying, on Windows by the system's file replacement). */
[[nodiscard]] bool replaceTarget (const juce::TemporaryFile& temporary);

/** The name cut, on a character boundary, so that it and the text after it take at most
    maxBytes bytes in UTF-8; the cut drops trailing spaces and dots. */
juce::String fitName (const juce::String& name, const juce::String& after, int maxBytes);

/** The longest file name, in UTF-8 bytes, that the program makes: 255 is the limit of the file
    systems in use; the rest leaves room for a bracketed number that keeps a name free. */
inline constexpr int longestMadeName = 240;

} // namespace tk
