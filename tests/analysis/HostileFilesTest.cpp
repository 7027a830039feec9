#include "analysis/AnalyseFile.h"
#include "analysis/GridEdits.h"
#include "core/Translation.h"
#include "core/WavCopy.h"
#include "export/AudioExport.h"
#include "support/BatchFixtures.h"
#include "support/HostileFixtures.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

// Files found by fuzzing crashed the program inside third-party decoders, made it allocate
// gigabytes, were read as silence where their audio was missing, or were refused although every
// player opens them. What each folder's files must get, in the analysis and in every later reader.
enum class Answer
{
    refusedOrShortRead,   // a clear refusal, or a read of what the file really holds
    analysed              // ordinary audio, damaged as files get: a grid
};

struct FolderRule
{
    const char* folder;
    Answer answer;
};

constexpr FolderRule folderRules[] = {
    { "analyse", Answer::refusedOrShortRead },
    { "huge", Answer::refusedOrShortRead },
    { "mp3", Answer::refusedOrShortRead },
    { "ordinary", Answer::analysed },
};

/** What a fixture holds, where its README says: its frames (within slack: a file cut by bytes
    holds about as much of its audio), and whether it ends before its header says. */
struct Holds
{
    const char* path;
    int64_t frames;
    int64_t slack;
    bool endsEarly;
};

juce::File fixture (const char* path) { return tk::testing::hostileFixtures().getChildFile (path); }

/** A 16-bit mono WAV with a 44-byte header holds this many frames, whatever its header says. */
int64_t wavFramesHeld (const char* path) { return (fixture (path).getSize() - 44) / 2; }

// Every read ends in sound: a decoder that pads a missing end with silence fails here.
bool endsInSound (const tk::DecodedAudio& audio)
{
    const auto reader = audio.createReader();
    const auto tail = (int) std::min<int64_t> (audio.lengthInSamples, (int64_t) (audio.sampleRate * 0.1));
    juce::AudioBuffer<float> block (audio.numChannels, tail);
    return reader != nullptr && reader->read (&block, 0, tail, audio.lengthInSamples - tail, true, true)
        && block.getMagnitude (0, tail) > 1.0e-4f;
}

// Later readers get the decoded audio: all of it, and nothing more.
void laterReadersGetTheSame (const juce::File& file, const tk::DecodeOutcome& decoded, const juce::File& folder)
{
    const auto path = file.getFullPathName();
    auto analysis = tk::testing::warpedAnalysis (path, 120.0);
    analysis.needsWavCopy = true;

    juce::String error;
    const auto copy = tk::makeWavCopy (analysis, folder, error);
    bool found = true, readable = true;
    const auto snapped = tk::snapToNearestHit (path, 1.0, found, &readable);

    if (decoded.audio == nullptr)
    {
        EXPECT_TRUE (copy.isEmpty());
        EXPECT_EQ (error, "Can't read " + file.getFileName());
        EXPECT_EQ (snapped, 1.0);
        EXPECT_FALSE (readable);

        const auto target = folder.getChildFile ("export.wav");
        const auto result = tk::audioexport::render (analysis, target, tk::audioexport::Format::wav, 120.0, {}, false, 4);
        EXPECT_TRUE (result.failed());
        EXPECT_FALSE (target.exists());
        return;
    }

    ASSERT_TRUE (copy.isNotEmpty()) << error;
    const std::unique_ptr<juce::AudioFormatReader> copied (juce::WavAudioFormat().createReaderFor (juce::File (copy).createInputStream().release(), true));
    ASSERT_NE (copied, nullptr);
    EXPECT_EQ (copied->lengthInSamples, decoded.audio->lengthInSamples);
    EXPECT_TRUE (readable);
    juce::File (copy).deleteFile();
}

TEST (HostileFiles, GetAClearRefusalOrAReadOfWhatTheyHold)
{
    if (! tk::testing::hostileFixtures().isDirectory())
        GTEST_SKIP() << "the shared hostile fixtures are not on this machine";

    const tk::testing::ScratchFolder scratch;
    const juce::StringArray refusals { "Tiklo can't read this file.",
                                       "This file is too short to find a beat in (under 4 seconds).",
                                       "This file is longer than 30 minutes: give Tiklo one track at a time." };
    const juce::StringArray noGrid { "Tiklo didn't find a beat in this file.",
                                     "This file is silent: nothing in it rises above the noise floor." };

    for (const auto& rule : folderRules)
        for (const auto& file : tk::testing::hostileFixtureFiles ({ rule.folder }))
        {
            SCOPED_TRACE ((juce::String (rule.folder) + "/" + file.getFileName()).toStdString());
            const auto path = file.getFullPathName();
            const auto decoded = tk::openDecodedAudio (path);
            const auto a = tk::analyseFile (path, {});

            if (rule.answer == Answer::analysed)
            {
                ASSERT_NE (decoded.audio, nullptr);
                EXPECT_EQ (a.error, "");
                EXPECT_GE (a.grid.beats.size(), 2u);
            }
            else if (decoded.audio == nullptr)
            {
                EXPECT_TRUE (refusals.contains (a.error)) << a.error;
                EXPECT_TRUE (a.samples.empty());
                EXPECT_TRUE (a.grid.beats.empty());
            }
            else
            {
                // A short read: the analysis goes by the audio that decoded, however long the
                // header said it was.
                EXPECT_TRUE (a.error.isEmpty() || refusals.contains (a.error) || noGrid.contains (a.error)) << a.error;
                if (a.error != refusals[1])
                {
                    EXPECT_EQ (a.lengthInSamples, decoded.audio->lengthInSamples);
                }
                EXPECT_TRUE (endsInSound (*decoded.audio));   // these hold tones and noise to their end
            }

            if (decoded.audio != nullptr)
            {

                const bool noted = std::any_of (a.grid.notes.begin(), a.grid.notes.end(),
                                                [] (const std::string& note) { return note.find ("ends early") != std::string::npos; });
                if (a.error.isEmpty() || noGrid.contains (a.error))
                {
                    EXPECT_EQ (noted, decoded.audio->endsEarly);
                }
            }

            laterReadersGetTheSame (file, decoded, scratch.folder);
        }
}

// The files whose content is known are read for exactly that.
TEST (HostileFiles, CutAndUnusualFilesGiveWhatTheyHold)
{
    if (! tk::testing::hostileFixtures().isDirectory())
        GTEST_SKIP() << "the shared hostile fixtures are not on this machine";

    const Holds rows[] = {
        { "analyse/flac_cut_in_half.flac", 99225 / 2, 99225 / 10, true },                  // half of what it announces
        { "ordinary/flac_cut_at_70_percent.flac", 264600 * 7 / 10, 264600 / 10, true },
        { "ordinary/wav_cut_at_60_percent.wav", wavFramesHeld ("ordinary/wav_cut_at_60_percent.wav"), 0, true },
        { "ordinary/aifc_none_sox.aifc", 264600, 0, false },
        { "analyse/aiff_bits12.aiff", 40000, 0, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        if (! fixture (row.path).existsAsFile())
            continue;

        const auto decoded = tk::openDecodedAudio (fixture (row.path).getFullPathName());
        ASSERT_NE (decoded.audio, nullptr);
        EXPECT_LE (std::abs (decoded.audio->lengthInSamples - row.frames), row.slack) << decoded.audio->lengthInSamples;
        EXPECT_EQ (decoded.audio->endsEarly, row.endsEarly);
    }

    // 12 bits in 16: the samples are the file's own big-endian words, scaled to full range (within
    // the rounding of the 16-bit decoded copy).
    if (const auto file = fixture ("analyse/aiff_bits12.aiff"); file.existsAsFile())
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto reader = tk::openDecodedAudio (file.getFullPathName()).audio->createReader();
        juce::AudioBuffer<float> block (1, 1000);
        ASSERT_TRUE (reader->read (&block, 0, 1000, 0, true, true));
        const auto* words = static_cast<const uint8_t*> (bytes.getData()) + 54;   // after FORM, COMM and SSND's header
        for (int i = 0; i < 1000; ++i)
            ASSERT_NEAR (block.getSample (0, i), (float) (int16_t) ((words[2 * i] << 8) | words[2 * i + 1]) / 32768.0f, 2.0f / 32768.0f) << i;
    }
}

} // namespace
