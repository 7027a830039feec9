// What keeps the beat model from running is said in Tiklo's own words: the C++ runtime that
// ONNX Runtime needs on Windows, ONNX Runtime itself, and the model file.

#include "analysis/AnalyseFile.h"
#include "analysis/BeatModel.h"
#include "analysis/OnnxRuntimeLoader.h"
#include "core/Translation.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using tk::testing::ScratchFolder;

TEST (CppRuntime, VersionsBefore1440AreRefusedAndAnUnversionedOnePasses)
{
    struct Row { int major, minor; bool ok; const char* what; };
    const Row rows[] = {
        { 14, 40, true, "the first with the new mutex" },
        { 14, 44, true, "the one onnxruntime.dll was linked with" },
        { 15, 0, true, "a later major version" },
        { 14, 38, false, "the last before" },
        { 14, 0, false, "Visual Studio 2015's" },
        { 13, 99, false, "an older major version" },
        { 0, 0, true, "no version resource (Wine's own runtime)" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (tk::isCppRuntimeNewEnough (r.major, r.minor), r.ok);
    }
}

TEST (MissingParts, TheBuiltProgramsHaveEverything)
{
    // The test programs sit where the installed program does relative to the model (Resources
    // beside their folder) and, on Windows, have onnxruntime.dll beside them.
    EXPECT_FALSE (tk::loadOnnxRuntime().isMissing()) << tk::loadOnnxRuntime().fullText();
    EXPECT_FALSE (tk::missingBeatModelPart().isMissing()) << tk::missingBeatModelPart().fullText();
}

TEST (MissingParts, AMissingModelIsNamedWithTheFolderItBelongsIn)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("clicks.wav");
    tk::testing::writeMono (file, tk::testing::clickTrack ({ 1.0, 2.0, 3.0 }, 6.0, 22050.0), 22050.0);
    const auto folder = scratch.folder.getChildFile ("Tiklo");

    const tk::BeatModel missing (folder.getChildFile (tk::modelFileName).getFullPathName().toStdString());
    EXPECT_FALSE (missing.isLoaded());
    const auto text = juce::String::fromUTF8 (missing.errorText().c_str());
    EXPECT_TRUE (text.startsWith ("beat_this_final0.onnx is missing from Tiklo's folder.")) << text;
    EXPECT_TRUE (text.contains (folder.getFullPathName())) << text;

    const auto analysis = tk::analyseFile (file.getFullPathName(), {}, missing);
    EXPECT_EQ (analysis.error, "Tiklo's beat model didn't load: " + text);

    const tk::BeatModel unnamed ("");
    EXPECT_TRUE (juce::String::fromUTF8 (unnamed.errorText().c_str())
                     .contains (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getFullPathName()));

    // In the language of the moment.
    tk::setLanguage (tk::languages::spanish);
    const tk::BeatModel spanish ("");
    tk::setLanguage (tk::languages::english);
    EXPECT_TRUE (juce::String::fromUTF8 (spanish.errorText().c_str()).startsWith ("Falta beat_this_final0.onnx en la carpeta de Tiklo."))
        << spanish.errorText();
}
