#pragma once

#include "core/Analysis.h"

#include <juce_core/juce_core.h>

namespace tk
{

/** The path Live should get for an analysed file: the file itself when Live reads it, else a
    24-bit WAV copy made (or an earlier one reused) in folder. Empty on failure, with the translated
    failure text in error. Made by the shared services; declared here for the Live Set code. */
juce::String makeWavCopy (const Analysis& analysis, const juce::File& folder, juce::String& error);

} // namespace tk
