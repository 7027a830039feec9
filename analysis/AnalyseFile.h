#pragma once

#include "core/Analysis.h"
#include "core/AudioFormats.h"
#include "core/DecodedAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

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

} // namespace tk
