/*
 * Runs the ONNX beat model and turns audio into one beat and one downbeat value per spectrogram
 * frame. runBeatModel resamples and makes the log-mel spectrogram, runModelOnSpectrogram cuts it
 * into overlapping chunks, and BeatModel::run evaluates each chunk before the results are joined.
 * Loading trouble is kept as text in the model object, while trouble during a run is thrown.
 * getBeatModel holds the one model shared by the process.
 */
#include "analysis/BeatModel.h"

#include "analysis/OnnxRuntimeLoader.h"
#include "analysis/Resampler.h"
#include "analysis/Spectrogram.h"

// The runtime is loaded at run time (analysis/OnnxRuntimeLoader.cpp), so the C++ wrappers get its
// API from there instead of calling into a linked library before main.
#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace tk
{

BeatModel::BeatModel (const std::string& modelPath)
{
    // Has to come before any Ort call: with the manual init the wrappers have no API to call until
    // InitApi has been given one.
    if (const auto& missing = loadOnnxRuntime(); missing.isMissing())
    {
        error = missing.fullText().toStdString();
        return;
    }
    static std::once_flag apiGiven;   // models are made on several threads (the batch, tests)
    // InitApi sets a pointer shared by the whole program; call_once makes other threads wait until
    // it is set.
    std::call_once (apiGiven, [] { Ort::InitApi (onnxRuntimeApi()); });

    // A missing file gets Tiklo's own words rather than the runtime's. (Other paths, such as a
    // path from the root of the current drive on Windows, are the runtime's to open.)
    const auto path = juce::String::fromUTF8 (modelPath.c_str());
    const bool absolute = juce::File::isAbsolutePath (path);
    if (path.isEmpty() || (absolute && ! juce::File (path).existsAsFile()))
    {
        error = missingModelPart ({}, absolute ? juce::File (path).getParentDirectory() : programFolder()).fullText().toStdString();
        return;
    }

    try
    {
        // The session uses the environment, so this is made first and released last.
        env = std::make_unique<Ort::Env> (ORT_LOGGING_LEVEL_WARNING, "Tiklo");
        // Official Windows builds report events to Microsoft unless told not to.
        env->DisableTelemetryEvents();

        auto cores = juce::SystemStats::getNumPhysicalCpus();
        if (cores <= 0)
            cores = juce::SystemStats::getNumCpus();

        Ort::SessionOptions options;
        // Between 1 and 8 threads: a 16-core machine gets 8.
        options.SetIntraOpNumThreads (juce::jlimit (1, 8, cores));
        options.SetGraphOptimizationLevel (GraphOptimizationLevel::ORT_ENABLE_ALL);

       #if JUCE_WINDOWS
        // The runtime takes a UTF-16 path on Windows; ours is UTF-8.
        session = std::make_unique<Ort::Session> (*env, path.toWideCharPointer(), options);
       #else
        session = std::make_unique<Ort::Session> (*env, modelPath.c_str(), options);
       #endif
    }
    catch (const std::exception& e)
    {
        // Keeps the runtime's words and no session, so run will refuse to work.
        error = e.what();
        session.reset();
    }
}

BeatModel::~BeatModel()
{
    // The session has to go before the environment it was made in.
    session.reset();
    env.reset();
}

// spect holds length rows of 128 floats, one row per frame. Throws when no session is loaded, when
// the runtime fails or when an output has the wrong form.
std::pair<std::vector<float>, std::vector<float>> BeatModel::run (const float* spect, int length) const
{
    if (session == nullptr)
        throw std::runtime_error ("the beat model is not loaded");

    auto memory = Ort::MemoryInfo::CreateCpu (OrtArenaAllocator, OrtMemTypeDefault);
    const int64_t shape[] = { 1, length, 128 };
    // The tensor wraps the caller's memory without copying it, hence the const_cast; spect must
    // stay alive until Run has returned.
    auto input = Ort::Value::CreateTensor<float> (memory, const_cast<float*> (spect),
                                                  (size_t) length * 128, shape, 3);

    // These names, and the order of the outputs, are fixed by the model file: a model exported
    // with others fails in Run.
    const char* inputNames[] = { "spect" };
    const char* outputNames[] = { "beat", "downbeat" };
    auto outputs = session->Run (Ort::RunOptions { nullptr }, inputNames, &input, 1, outputNames, 2);

    auto take = [length] (Ort::Value& value, const char* name)
    {
        if (! value.IsTensor())
            throw std::runtime_error (std::string ("the beat model's output \"") + name + "\" is not a tensor");

        auto info = value.GetTensorTypeAndShapeInfo();
        // Checked before the copy, because reading length floats from a smaller or differently
        // typed tensor would run past its data.
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || info.GetElementCount() != (size_t) length)
            throw std::runtime_error (std::string ("the beat model's output \"") + name + "\" has "
                                      + std::to_string (info.GetElementCount()) + " values for "
                                      + std::to_string (length) + " frames");

        const float* data = value.GetTensorData<float>();
        // Copied, as the runtime's buffer goes away with outputs.
        return std::vector<float> (data, data + length);
    };

    return { take (outputs[0], "beat"), take (outputs[1], "downbeat") };
}

juce::File programFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

juce::String findModelFile()
{
    const auto folder = programFolder();

    // The first file that exists wins. The Resources folder beside the program's own is where a
    // macOS bundle keeps such files.
    juce::Array<juce::File> candidates { folder.getSiblingFile ("Resources").getChildFile (modelFileName),
                                         folder.getChildFile (modelFileName) };
#ifdef TIKLO_DEVELOPER_MODEL_FOLDER
    candidates.add (juce::File (TIKLO_DEVELOPER_MODEL_FOLDER).getChildFile (modelFileName));
#endif

    for (const auto& file : candidates)
        if (file.existsAsFile())
            return file.getFullPathName();
    return {};
}

MissingPart missingBeatModelPart()
{
    // The runtime is reported before the model, in the order the constructor needs them.
    if (const auto& runtime = loadOnnxRuntime(); runtime.isMissing())
        return runtime;
    return missingModelPart (findModelFile(), programFolder());
}

BeatModel& getBeatModel()
{
    // Loaded by the first caller while other threads wait. A load that failed is not tried again
    // during the process.
    static BeatModel model (findModelFile().toStdString());
    return model;
}

// Places chunks so that their inner parts, without the border at each end, cover every frame. With
// chunks of 10 and a border of 1, for example, the step is 8 and 20 frames give -1, 7 and 15, the
// last then moved to 11.
std::vector<int> modelChunkStarts (int frames)
{
    constexpr int step = modelChunkFrames - 2 * modelChunkBorder;
    std::vector<int> starts;
    if (frames <= 0)
        return starts;

    // Starting one border before the file puts frame 0 just inside the first chunk's inner part.
    for (int s = -modelChunkBorder; s < frames - modelChunkBorder; s += step)
        starts.push_back (s);
    // Moves the last chunk back to end one border past the file, so it is full length rather than
    // a short remnant. It then overlaps the one before it.
    if (frames > step)
        starts.back() = frames - (modelChunkFrames - modelChunkBorder);
    return starts;
}

std::pair<std::vector<float>, std::vector<float>> runModelOnSpectrogram (const BeatModel& model,
                                                                         const std::vector<float>& spect,
                                                                         int frames,
                                                                         const ModelProgress& progress)
{
    if (! model.isLoaded() || frames <= 0)
        return {};

    std::vector<float> beat ((size_t) frames, -1000.0f), downbeat ((size_t) frames, -1000.0f);
    const auto starts = modelChunkStarts (frames);
    std::vector<float> chunk;

    // Runs from the last chunk to the first, so that where two overlap the earlier chunk writes
    // last and its values stand. In the example above, frames 12 to 15 come from the chunk at 7.
    for (size_t c = starts.size(); c-- > 0;)
    {
        const int s = starts[c];
        const int first = std::max (s, 0), last = std::min (s + modelChunkFrames, frames);
        // Rows outside the file are zeros: at the front for a negative start, at the back for at
        // most one border. Row f of the chunk therefore always stands for frame s + f.
        const int front = std::max (0, -s);
        const int back = std::max (0, std::min (modelChunkBorder, s + modelChunkFrames - frames));
        const int length = front + (last - first) + back;

        chunk.assign ((size_t) length * melBands, 0.0f);
        std::copy (spect.begin() + (ptrdiff_t) first * melBands, spect.begin() + (ptrdiff_t) last * melBands,
                   chunk.begin() + (ptrdiff_t) front * melBands);

        auto [b, d] = model.run (chunk.data(), length);

        // The border frames are skipped because the model saw context on one side only.
        for (int f = modelChunkBorder; f <= length - 1 - modelChunkBorder; ++f)
        {
            const int frame = s + f;
            if (frame >= 0 && frame < frames)
            {
                beat[(size_t) frame] = b[(size_t) f];
                downbeat[(size_t) frame] = d[(size_t) f];
            }
        }

        // Asked after each chunk: three chunks report 1/3, 2/3 and 1. A stop discards what was
        // done, so an empty pair means cancelled or nothing to run, never a partial result.
        if (progress && ! progress ((double) (starts.size() - c) / (double) starts.size()))
            return {};
    }
    return { std::move (beat), std::move (downbeat) };
}

std::pair<std::vector<float>, std::vector<float>> runBeatModel (const BeatModel& model,
                                                                const float* samples, int n,
                                                                double sampleRate,
                                                                const ModelProgress& progress)
{
    if (! model.isLoaded() || n <= 0)
        return {};

    // The spectrogram is made at 22050 Hz whatever the file's rate, so frame times don't depend on
    // the source.
    const auto x = resample (samples, n, sampleRate, 22050.0);
    int frames = 0;
    const auto spect = logMelSpectrogram (x.data(), (int) x.size(), frames);
    return runModelOnSpectrogram (model, spect, frames, progress);
}

} // namespace tk
