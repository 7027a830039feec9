#pragma once

#include <juce_core/juce_core.h>

struct OrtApi;

namespace tk
{

/** Why the beat model can't run here, in the user's language: a short line that fits the status
    line, and what to do about it. Both empty when nothing is wrong. */
struct MissingPart
{
    juce::String summary;
    juce::String remedy;

    [[nodiscard]] bool isMissing() const noexcept { return summary.isNotEmpty(); }
    /** The summary and the remedy as one text. */
    [[nodiscard]] juce::String fullText() const;
};

/** Loads ONNX Runtime once per process and hands its API to the C++ wrappers; later calls return
    the first outcome. On Windows the DLL is loaded at run time from the program's own folder
    (Tiklo.exe does not import it, so a PC without it or without Microsoft's C++ runtime still
    starts Tiklo), after checking that the C++ runtime it needs is there and new enough; elsewhere
    the library is linked. The runtime's telemetry and its device id are switched off before
    anything of it runs.

    Safe from any thread (the first call loads under a function-local static's guard). */
[[nodiscard]] const MissingPart& loadOnnxRuntime();

/** The runtime's API after loadOnnxRuntime(); null when that reports a missing part. */
[[nodiscard]] const OrtApi* onnxRuntimeApi();

/** The C++ runtime versions the shipped onnxruntime.dll works with: it was linked by MSVC 14.44,
    whose std::mutex crashes inside an msvcp140.dll older than 14.40. A version of 0.0 means the
    DLL carries no version (Wine's own runtime, which has no such fault) and passes. */
[[nodiscard]] bool isCppRuntimeNewEnough (int major, int minor) noexcept;

/** The missing beat model as a MissingPart when the search found none (an empty path), naming the
    program's folder, where it belongs; nothing missing otherwise. */
[[nodiscard]] MissingPart missingModelPart (const juce::String& foundModelPath, const juce::File& programFolder);

} // namespace tk
