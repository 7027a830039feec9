#pragma once

#include "analysis/OnnxRuntimeLoader.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ort
{
struct Env;
struct Session;
}

namespace tk
{

/** The beat tracker network, loaded once per process and run on the CPU. */
class BeatModel
{
public:
    /** Loads the model file (UTF-8 path). An empty path, or ONNX Runtime missing, leaves the model
        unloaded with Tiklo's own text saying what is missing and how to get it. */
    explicit BeatModel (const std::string& modelPath);
    ~BeatModel();

    bool isLoaded() const noexcept { return session != nullptr; }
    std::string errorText() const { return error; }

    /** Runs the network on L frames of 128 bands; returns the beat and downbeat logits.
        Throws std::exception when the runtime fails or the outputs are not one value per frame. */
    std::pair<std::vector<float>, std::vector<float>> run (const float* spect, int length) const;

private:
    std::unique_ptr<Ort::Env> env;
    std::unique_ptr<Ort::Session> session;
    std::string error;

    JUCE_DECLARE_NON_COPYABLE (BeatModel)
};

constexpr const char* modelFileName = "beat_this_final0.onnx";
constexpr int modelChunkFrames = 1500;
constexpr int modelChunkBorder = 6;

/** The folder of the running program. */
juce::File programFolder();

/** Where the shipped model file is: "Resources" beside the program's folder, the program's own
    folder, then (in developer builds) the source tree; empty when none holds it. */
juce::String findModelFile();

/** What keeps the process-wide model from running, found without loading the model: ONNX Runtime
    or the C++ runtime it needs (loadOnnxRuntime), else the model file. Nothing missing when both
    are there. Safe from any thread. */
[[nodiscard]] MissingPart missingBeatModelPart();

/** The process-wide model, loaded on the first call. */
BeatModel& getBeatModel();

using ModelProgress = std::function<bool (double)>;

/** The chunk starts for a spectrogram of the given frame count. */
std::vector<int> modelChunkStarts (int frames);

/** Runs the model over a whole spectrogram in overlapping chunks and stitches the outputs.
    An empty pair means no result (not loaded, nothing to read, or stopped by progress). */
std::pair<std::vector<float>, std::vector<float>> runModelOnSpectrogram (const BeatModel& model,
                                                                         const std::vector<float>& spect,
                                                                         int frames,
                                                                         const ModelProgress& progress);

/** Resamples to 22050 Hz, computes the spectrogram and runs the model over it. */
std::pair<std::vector<float>, std::vector<float>> runBeatModel (const BeatModel& model,
                                                                const float* samples, int n,
                                                                double sampleRate,
                                                                const ModelProgress& progress);

} // namespace tk
