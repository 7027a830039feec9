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

/** Every file in the named folders of the hostile fixtures, in a fixed order. */
inline juce::Array<juce::File> hostileFixtureFiles (std::initializer_list<const char*> folders)
{
    juce::Array<juce::File> files;
    if (const auto root = hostileFixtures(); root.isDirectory())
        for (const auto* sub : folders)
            files.addArray (root.getChildFile (sub).findChildFiles (juce::File::findFiles, false, "*"));
    files.sort();
    return files;
}

/** The hostile audio files: each must be refused clearly or read for what it really holds. */
inline juce::Array<juce::File> hostileAudioFiles() { return hostileFixtureFiles ({ "analyse", "huge", "mp3" }); }

/** Damaged but ordinary audio (cut short, an unusual container): each must be analysed. */
inline juce::Array<juce::File> ordinaryDamagedFiles() { return hostileFixtureFiles ({ "ordinary" }); }

} // namespace tk::testing
