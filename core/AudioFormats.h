#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tk
{

/** The process-wide audio-format manager with JUCE's basic formats, made on first use. Callers
    ask it for the list of known extensions; files from outside are opened through
    openDecodedAudio (core/DecodedAudio.h), never straight through this manager. */
juce::AudioFormatManager& getFormatManager();

} // namespace tk
