#include "analysis/AnalyseFile.h"
#include "analysis/GridEdits.h"
#include "core/Translation.h"
#include "core/WavCopy.h"
#include "export/AudioExport.h"
#include "support/BatchFixtures.h"
#include "support/HostileFixtures.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace
{

// Files found by fuzzing crashed the program inside third-party decoders, made it allocate
// gigabytes, or were read as silence where their audio was missing. Each must be refused, in the
// analysis and by every later reader of the file.
TEST (HostileFiles, AreRefusedByEveryReader)
{
    const auto files = tk::testing::hostileAudioFiles();
    if (files.isEmpty())
        GTEST_SKIP() << "the shared hostile fixtures are not on this machine";

    const tk::testing::ScratchFolder scratch;
    const juce::StringArray refusals { "Tiklo can't read this file.",
                                       "This file is too short to find a beat in (under 4 seconds).",
                                       "This file is longer than 30 minutes: give Tiklo one track at a time." };

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto path = file.getFullPathName();

        const auto a = tk::analyseFile (path, {});

        EXPECT_TRUE (refusals.contains (a.error)) << a.error;
        EXPECT_TRUE (a.samples.empty());
        EXPECT_TRUE (a.grid.beats.empty());
        if (a.error == refusals[0])
        {
            EXPECT_EQ (tk::openDecodedAudio (path).failure, tk::DecodeFailure::unreadable);
        }

        // Later readers get the file as if an analysis had gone through.
        auto analysis = tk::testing::warpedAnalysis (path, 120.0);
        analysis.needsWavCopy = true;

        juce::String error;
        EXPECT_TRUE (tk::makeWavCopy (analysis, scratch.folder, error).isEmpty());
        EXPECT_EQ (error, "Can't read " + file.getFileName());

        const auto target = scratch.file ("export.wav");
        const auto result = tk::audioexport::render (analysis, target, tk::audioexport::Format::wav, 120.0, {}, false, 4);
        EXPECT_TRUE (result.failed());
        EXPECT_FALSE (target.exists());

        bool found = true, readable = true;
        EXPECT_EQ (tk::snapToNearestHit (path, 1.0, found, &readable), 1.0);
        EXPECT_FALSE (readable);
    }
}

} // namespace
