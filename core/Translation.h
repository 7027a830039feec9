#pragma once

#include <juce_core/juce_core.h>

namespace tk
{

/** Looks up an English key for the current language, then fills in "%1", "%2" and "%3".

    A function object rather than a function, so that calls with juce::String arguments never
    meet JUCE's own translate() through argument-dependent lookup. */
struct Translator
{
    juce::String operator() (const juce::String& text) const;
    juce::String operator() (const juce::String& text, const juce::String& arg1) const;
    juce::String operator() (const juce::String& text, const juce::String& arg1, const juce::String& arg2) const;
    juce::String operator() (const juce::String& text, const juce::String& arg1, const juce::String& arg2,
                             const juce::String& arg3) const;
};

inline constexpr Translator translate {};

} // namespace tk
