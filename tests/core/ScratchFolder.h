#pragma once

#include <juce_core/juce_core.h>

namespace tk::test
{

/** A new, empty folder under the system's temporary folder, removed when this goes away. The
    name is random, so test processes running side by side never share one. */
struct ScratchFolder
{
    explicit ScratchFolder (const juce::String& prefix)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};

} // namespace tk::test
