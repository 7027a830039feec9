// Runs an ONNX beat model through ONNX Runtime on raw float32 files, so exports are checked with
// the runtime the program uses.
//   ort_run MODEL INPUT.f32 FRAMES OUTPUT_PREFIX   -> OUTPUT_PREFIX.beat.f32, OUTPUT_PREFIX.downbeat.f32
#include <onnxruntime_cxx_api.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Returns 2 for a wrong argument count, 1 when reading or running fails or an output has the wrong
// length, and otherwise 0.
int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: ort_run MODEL INPUT.f32 FRAMES OUTPUT_PREFIX\n");
        return 2;
    }
    try
    {
        // Text that is not a number makes stoll throw, which ends in the catch below with exit
        // code 1.
        const auto frames = std::stoll (argv[3]);
        // Each frame is 128 floats, so 1500 frames need 192000 values, or 768000 bytes, from the
        // file.
        std::vector<float> input ((size_t) frames * 128);
        std::ifstream in (argv[2], std::ios::binary);
        in.read (reinterpret_cast<char*> (input.data()), (std::streamsize) (input.size() * sizeof (float)));
        // A file with fewer bytes than asked for leaves the stream in a failed state. Extra bytes
        // at the end go unnoticed.
        if (! in)
        {
            std::fprintf (stderr, "short input file\n");
            return 1;
        }
        Ort::Env env (ORT_LOGGING_LEVEL_WARNING, "tiklo-model-check");
        Ort::SessionOptions options;
        options.SetIntraOpNumThreads (4);
        options.SetGraphOptimizationLevel (GraphOptimizationLevel::ORT_ENABLE_ALL);
        Ort::Session session (env, argv[1], options);
        const auto memory = Ort::MemoryInfo::CreateCpu (OrtArenaAllocator, OrtMemTypeDefault);
        const int64_t shape[] = { 1, frames, 128 };
        // The tensor uses the memory of input without copying it, so input must stay alive and
        // unresized until Run has returned.
        auto tensor = Ort::Value::CreateTensor<float> (memory, input.data(), input.size(), shape, 3);
        const char* inputNames[] = { "spect" };
        const char* outputNames[] = { "beat", "downbeat" };
        auto outputs = session.Run (Ort::RunOptions { nullptr }, inputNames, &tensor, 1, outputNames, 2);
        for (size_t i = 0; i < 2; ++i)
        {
            // Both outputs must hold one value per frame. The test comes before the file is
            // opened, so a wrong downbeat output still leaves the beat file written.
            const auto count = outputs[i].GetTensorTypeAndShapeInfo().GetElementCount();
            if ((int64_t) count != frames)
            {
                std::fprintf (stderr, "output %s has %zu values for %lld frames\n", outputNames[i], count, (long long) frames);
                return 1;
            }
            std::ofstream out (std::string (argv[4]) + "." + outputNames[i] + ".f32", std::ios::binary);
            out.write (reinterpret_cast<const char*> (outputs[i].GetTensorData<float>()), (std::streamsize) (count * sizeof (float)));
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
