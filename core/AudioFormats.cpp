/*
 * Registers JUCE's basic formats once, inside the thread-safe initialisation of a function-local
 * static.
 */
#include "core/AudioFormats.h"

namespace tk
{

juce::AudioFormatManager& getFormatManager()
{
    static juce::AudioFormatManager manager;
    static const bool registered = (manager.registerBasicFormats(), true);
    juce::ignoreUnused (registered);
    return manager;
}

} // namespace tk
