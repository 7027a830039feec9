#pragma once

#include <juce_core/juce_core.h>

namespace tk::testing
{

/** A new, empty folder under the system's temporary folder, removed with its contents when the
    test ends. The name is unique, so test processes running side by side never share one. */
struct ScratchFolder
{
    explicit ScratchFolder (const juce::String& prefix = "tiklo-test")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + "-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};

} // namespace tk::testing
