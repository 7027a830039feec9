#include "core/Translation.h"

// Placeholder until the translation table lands: every text stays English.
namespace tk
{

juce::String Translator::operator() (const juce::String& text) const { return text; }

juce::String Translator::operator() (const juce::String& text, const juce::String& arg1) const
{
    return (*this) (text).replace ("%1", arg1);
}

juce::String Translator::operator() (const juce::String& text, const juce::String& arg1, const juce::String& arg2) const
{
    return (*this) (text, arg1).replace ("%2", arg2);
}

juce::String Translator::operator() (const juce::String& text, const juce::String& arg1, const juce::String& arg2,
                                     const juce::String& arg3) const
{
    return (*this) (text, arg1, arg2).replace ("%3", arg3);
}

} // namespace tk
