#pragma once

#include "core/Analysis.h"
#include "core/AudioFormats.h"
#include "core/DecodedAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace tk
{

class BeatModel;

/** Progress of an analysis: the fraction done and an English stage text; false stops the work. */
using AnalysisProgress = std::function<bool (double, const juce::String&)>;

/** Loudness in dB: the 80th percentile of the levels of consecutive 0.4 s windows. */
float measureLoudness (const std::vector<float>& samples, double sampleRate);

/** Checks, reads and analyses one audio file. Never throws; failures land in Analysis::error. */
Analysis analyseFile (const juce::String& path, const AnalysisProgress& progress);

/** The same with a given model instead of the process-wide one. */
Analysis analyseFile (const juce::String& path, const AnalysisProgress& progress, const BeatModel& model);

/** The same, handing out the decoded audio that was analysed (null when nothing decoded), so that
    whoever plays or writes the track next needn't decode the file again. */
Analysis analyseFile (const juce::String& path, const AnalysisProgress& progress,
                      std::shared_ptr<const DecodedAudio>& decodedOut);
Analysis analyseFile (const juce::String& path, const AnalysisProgress& progress, const BeatModel& model,
                      std::shared_ptr<const DecodedAudio>& decodedOut);

} // namespace tk
