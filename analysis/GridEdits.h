#pragma once

#include <juce_core/juce_core.h>

namespace tk
{

/** The time (s) of the attack nearest to t in the file's audio, or t when none is found.

    Reads about 0.2 s of the file around t through the process-wide format manager, on the calling
    thread (the message thread, for a dragged marker).
    @param found     set to whether an attack was found
    @param readable  when given, set to whether the file could still be opened
*/
[[nodiscard]] double snapToNearestHit (const juce::String& path, double t, bool& found, bool* readable = nullptr);

} // namespace tk
