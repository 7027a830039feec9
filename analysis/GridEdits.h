#pragma once

#include "core/DecodedAudio.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tk
{

/** The time (s) of the attack nearest to t in the file's audio, or t when none is found.

    Reads about 0.2 s of the file around t through the process-wide format manager, on the calling
    thread (the message thread, for a dragged marker).
    @param found     set to whether an attack was found
    @param readable  when given, set to whether the file could still be opened
*/
[[nodiscard]] double snapToNearestHit (const juce::String& path, double t, bool& found, bool* readable = nullptr);

/** The same in audio already decoded (the player's), which never decodes on the calling thread;
    null reads as a file that can't be opened. */
[[nodiscard]] double snapToNearestHit (const std::shared_ptr<const DecodedAudio>& audio, double t, bool& found,
                                       bool* readable = nullptr);

} // namespace tk
