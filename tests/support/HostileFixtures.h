#pragma once

#include <juce_core/juce_core.h>

namespace tk::testing
{

/** The shared folder of hostile input files (found by fuzzing), looked for beside the source tree
    and above it; an invalid file when it isn't on this machine. */
inline juce::File hostileFixtures()
{
    for (auto folder = juce::File (TIKLO_SOURCE_DIR); folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
    {
        const auto candidate = folder.getChildFile ("shared/fixtures/hostile");
        if (candidate.isDirectory())
            return candidate;
    }
    return {};
}

/** Every hostile audio file there, in a fixed order. */
inline juce::Array<juce::File> hostileAudioFiles()
{
    juce::Array<juce::File> files;
    if (const auto folder = hostileFixtures(); folder.isDirectory())
        for (const auto& sub : { "analyse", "huge", "mp3" })
            files.addArray (folder.getChildFile (sub).findChildFiles (juce::File::findFiles, false, "*"));
    files.sort();
    return files;
}

} // namespace tk::testing
