/*
 * Turns a path into a filled-in Analysis: the file is decoded once, mixed down to mono in blocks,
 * measured for loudness, heard by the beat model once or twice, and handed with the activations to
 * analyseBeats for the grid. The shorter overloads forward to the last one, which does the work. A
 * step that can't go on returns the Analysis as filled so far, with an error key and its
 * translation. Progress runs from 0 to 0.1 while reading, up to 0.85 during the model and to 1 at
 * the end.
 */
#include "analysis/AnalyseFile.h"

#include "analysis/BeatAnalysis.h"
#include "analysis/BeatModel.h"
#include "analysis/Numeric.h"
#include "analysis/SoundStart.h"
#include "core/DecodedAudio.h"
#include "core/SystemWords.h"
#include "core/Translation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tk
{
namespace
{
    constexpr int readBlock = 65536;

    // An empty callback counts as yes, so a caller that needs no progress can pass none.
    bool stillWanted (const AnalysisProgress& progress, double value, const char* stage)
    {
        return ! progress || progress (value, stage);
    }

    // The text after the last dot of the file name, or nothing when the name has no dot.
    juce::String extensionOf (const juce::File& file)
    {
        const auto name = file.getFileName();
        const auto dot = name.lastIndexOfChar ('.');
        return dot >= 0 ? name.substring (dot) : juce::String();
    }

    // Only the last dot counts: "a.b.wav" gives "a.b".
    juce::String nameWithoutExtension (const juce::File& file)
    {
        const auto name = file.getFileName();
        const auto dot = name.lastIndexOfChar ('.');
        return dot >= 0 ? name.substring (0, dot) : name;
    }
} // namespace

float measureLoudness (const std::vector<float>& samples, double sampleRate)
{
    // With 0.0 as the first argument, std::max turns a rate that is not a number into 0, just as
    // it does a negative one. At 48 kHz w is 19200.
    const auto w = (size_t) std::max (0.0, std::trunc (sampleRate * 0.4));
    if (w == 0 || samples.size() < w)
        return -100.0f;

    // A tail shorter than one window is left out. k is at least 1 here, so k - 1 below can't wrap
    // round.
    const size_t k = samples.size() / w;
    std::vector<double> levels (k);
    for (size_t j = 0; j < k; ++j)
    {
        double sum = 0.0;
        for (size_t i = j * w; i < (j + 1) * w; ++i)
            sum += (double) samples[i] * (double) samples[i];
        // The small addend keeps the logarithm finite: a window of zeros comes out at -120 dB.
        levels[j] = 10.0 * std::log10 (sum / (double) w + 1e-12);
    }
    std::sort (levels.begin(), levels.end());

    // The percentile may fall between two sorted levels. With k = 4, h is 2.4 and m is 2, so the
    // result lies 0.4 of the way from levels[2] to levels[3]. A single window is its own upper
    // neighbour.
    const double h = 0.8 * (double) (k - 1);
    const auto m = (size_t) std::floor (h);
    const double lower = levels[m];
    const double upper = m + 1 < k ? levels[m + 1] : lower;
    return (float) (lower + (h - (double) m) * (upper - lower));
}

Analysis analyseFile (const juce::String& path, const AnalysisProgress& progress)
{
    std::shared_ptr<const DecodedAudio> decoded;
    return analyseFile (path, progress, getBeatModel(), decoded);
}

Analysis analyseFile (const juce::String& path, const AnalysisProgress& progress, const BeatModel& model)
{
    std::shared_ptr<const DecodedAudio> decoded;
    return analyseFile (path, progress, model, decoded);
}

Analysis analyseFile (const juce::String& path, const AnalysisProgress& progress, std::shared_ptr<const DecodedAudio>& decodedOut)
{
    // getBeatModel() is evaluated before the file is looked at, so the first call loads the model
    // even when the file then fails a check.
    return analyseFile (path, progress, getBeatModel(), decodedOut);
}

Analysis analyseFile (const juce::String& path, const AnalysisProgress& progress, const BeatModel& model,
                      std::shared_ptr<const DecodedAudio>& decodedOut)
{
    // Cleared first, so that a pointer left from an earlier file can't be taken for this one after
    // a failure.
    decodedOut.reset();
    Analysis a;
    a.path = path;

    // The failure is kept as its key too, so the batch list can show it again in another language.
    auto fail = [&a] (const char* key, const juce::String& arg = {})
    {
        // The Analysis is moved out below, so nothing may use it after this lambda has run: each
        // call has to be a return.
        a.errorText = { key, arg, {} };
        a.error = a.errorText.translated();
        return std::move (a);
    };

    // A relative path becomes an empty File, which doesn't exist, so the decoder is then given an
    // empty path.
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (path.isNotEmpty() && file.existsAsFile() && file.getSize() == 0)
        return fail (systemWords::emptyFile (thisSystem()));

    // Decoded once, in a child process: the facts are those of the audio that decoded, not of the
    // header. The progress callback is asked while the child runs, so a stop ends the decode too.
    const auto decoded = openDecodedAudio (file.existsAsFile() ? path : juce::String(),
                                           [&progress] { return stillWanted (progress, 0.0, "Reading"); });
    if (decoded.audio == nullptr)
        return fail (decodeFailureKey (decoded.failure), decodeFailureArgument (decoded.failure));
    // Handed out before the length checks: a file refused as too short, or cancelled later, still
    // gives the caller its audio.
    decodedOut = decoded.audio;

    const auto reader = decoded.audio->createReader();
    if (reader == nullptr)
        return fail ("Tiklo can't read this file.");

    a.sampleRate = decoded.audio->sampleRate;
    a.lengthInSamples = decoded.audio->lengthInSamples;
    a.numChannels = (int32_t) decoded.audio->numChannels;

    const auto extension = extensionOf (file).toLowerCase();
    a.needsWavCopy = ! (extension == ".wav" || extension == ".aif" || extension == ".aiff" || extension == ".flac");

    const double sr = a.sampleRate;
    const int64_t n = a.lengthInSamples;
    // The finite test has to come first, because casting a NaN to an integer is undefined. At 44.1
    // kHz the shortest accepted length is 176400 samples.
    if (! std::isfinite (sr) || sr < 8000.0 || n < (int64_t) std::trunc (sr * 4.0))
        return fail ("This file is too short to find a beat in (under 4 seconds).");
    // The text names the limit in words, so it has to change together with longestAudioSeconds.
    if (n > (int64_t) std::trunc (sr * longestAudioSeconds))
        return fail ("This file is longer than 30 minutes: give Tiklo one track at a time.");

    // Starts at zero because the channels are added into it one after another.
    a.samples.assign ((size_t) n, 0.0f);
    juce::AudioBuffer<float> block (a.numChannels, readBlock);
    // The mix is the average of the channels: stereo counts half each, so two full-scale channels
    // stay within full scale.
    const float gain = 1.0f / (float) a.numChannels;

    for (int64_t off = 0; off < n; off += readBlock)
    {
        const int count = (int) std::min<int64_t> (readBlock, n - off);
        block.clear();
        if (! reader->read (&block, 0, count, off, true, true))
            return fail ("Tiklo can't read this file.");

        for (int c = 0; c < a.numChannels; ++c)
        {
            const float* in = block.getReadPointer (c);
            float* out = a.samples.data() + off;
            for (int i = 0; i < count; ++i)
            {
                // A single NaN or infinity would spread through the sums of the loudness and the
                // model's input, so it becomes silence. The clamp bounds wild float samples before
                // they are mixed.
                float v = in[i];
                if (! std::isfinite (v))
                    v = 0.0f;
                out[i] += std::clamp (v, -8.0f, 8.0f) * gain;
            }
        }

        if (! stillWanted (progress, (double) off * 0.1 / (double) n, "Reading"))
            return fail ("Cancelled");
    }

    a.loudness = measureLoudness (a.samples, a.sampleRate);

    // Tested here because runBeatModel returns empty vectors for an unloaded model, which would
    // hide the reason it didn't load.
    if (! model.isLoaded())
        return fail ("Tiklo's beat model didn't load: %1", juce::String::fromUTF8 (model.errorText().c_str()));

    // A bare voice is also heard by the model at full scale, whatever level it was recorded or
    // encoded at: the vocal reading reads that hearing. The grid's samples, the activations kept
    // with the analysis and every other reader stay at the file's own level.
    const float modelGain = modelInputGain (a.samples, a.sampleRate);
    // modelInputGain returns exactly 1 when the level is to stay, so the comparison needs no
    // tolerance. A lone voice peaking at 0.25 gets a gain of 4 and two passes.
    const int passes = modelGain != 1.0f ? 2 : 1;
    std::vector<float> vocalBeat;   // the louder hearing's beats; its downbeats are not used

    bool stopped = false;
    try
    {
        std::vector<float> louder;
        for (int pass = 0; pass < passes && ! stopped; ++pass)
        {
            if (pass == 1)
            {
                louder.resize (a.samples.size());
                std::transform (a.samples.begin(), a.samples.end(), louder.begin(),
                                [modelGain] (float v) { return v * modelGain; });
            }
            const float* input = pass == 0 ? a.samples.data() : louder.data();
            auto [beat, downbeat] = runBeatModel (model, input, (int) a.samples.size(), a.sampleRate,
                                                  [&] (double x)
                                                  {
                                                      // The passes share the range evenly: halfway through
                                                      // the second of two, done is 0.75 and the progress
                                                      // 0.6625.
                                                      const double done = ((double) pass + x) / (double) passes;
                                                      stopped = ! stillWanted (progress, 0.1 + 0.75 * done, "Listening for the beat");
                                                      return ! stopped;
                                                  });
            if (pass == 0)
            {
                a.beatActivation = std::move (beat);
                a.downbeatActivation = std::move (downbeat);
            }
            else
            {
                vocalBeat = std::move (beat);
            }
        }
    }
    catch (const std::exception& e)
    {
        return fail ("Tiklo's beat model failed on this file: %1", juce::String::fromUTF8 (e.what()));
    }

    // A stop in the first pass leaves this empty. A stop in the second leaves the first pass's
    // activations in place, and the next question to the callback decides.
    if (a.beatActivation.empty())
        return fail (stopped ? "Cancelled" : "The beat model gave nothing back.");

    if (! stillWanted (progress, 0.88, "Finding the 1"))
        return fail ("Cancelled");

    // With TIKLO_BLIND set to exactly 1 the name stays empty, so no tempo is read from it.
    const char* blind = std::getenv ("TIKLO_BLIND");
    const bool useName = ! (blind != nullptr && std::string (blind) == "1");
    const std::string name = useName ? nameWithoutExtension (file).toStdString() : std::string();

    // The louder beats are paired with the downbeats of the first pass, so both must have the same
    // number of frames.
    const bool louderHearing = vocalBeat.size() == a.beatActivation.size() && ! vocalBeat.empty();
    a.grid = analyseBeats (a.samples, a.sampleRate, a.beatActivation, a.downbeatActivation,
                           louderHearing ? vocalBeat : a.beatActivation,
                           a.downbeatActivation, name);

    if (louderHearing)
        a.grid.notes.push_back (formatNote ("the vocal reading heard the file %.1f dB louder, at full scale",
                                            20.0 * std::log10 ((double) modelGain)));

    if (const auto& audio = *decoded.audio; audio.endsEarly)
        a.grid.notes.push_back (audio.announcedLength > n
                                    ? formatNote ("the file ends early: it holds %.1f s of the %.1f s its header announces; the grid covers what is there",
                                                  (double) n / sr, (double) audio.announcedLength / sr)
                                    : formatNote ("the file ends early (its last frame is cut off): the grid covers the %.1f s it holds", (double) n / sr));

    // Not routed through fail: the grid and its notes are kept beside the error. The negated
    // comparison also catches a tempo that is NaN.
    if (a.grid.beats.size() < 2 || ! (a.grid.tempo > 0.0))
    {
        a.errorText.key = isBelowSoundFloor (a.samples, a.sampleRate)
                              ? "This file is silent: nothing in it rises above the noise floor."
                              : "Tiklo didn't find a beat in this file.";
        a.error = a.errorText.translated();
    }

    // The answer is ignored, as the result is complete by now.
    stillWanted (progress, 1.0, "Done");
    return a;
}

} // namespace tk
