#include "core/DecodedAudio.h"
#include "core/Translation.h"
#include "support/LinuxHost.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace
{

bool runSox (const juce::StringArray& args, juce::String* output = nullptr)
{
    const auto run = tk::testing::runOnLinux (args);
    if (output != nullptr)
        *output = run.output;
    return run.ran && run.exitCode == 0;
}

/** The number of frames sox says a file holds. */
int64_t soxLength (const juce::File& file)
{
    juce::String text;
    if (! runSox ({ "soxi", "-s", file.getFullPathName() }, &text))
        return -1;
    return text.trim().getLargeIntValue();
}

juce::File writeWav (const juce::File& file, double rate, int channels, int bits, int64_t frames)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        new juce::FileOutputStream (file), rate, (unsigned) channels, bits, {}, 0));
    juce::AudioBuffer<float> block (channels, (int) frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < (int) frames; ++i)
            block.setSample (c, i, 0.5f * (float) std::sin (0.05 * i + c));
    writer->writeFromAudioSampleBuffer (block, 0, (int) frames);
    return file;
}

struct Made
{
    const char* name;
    const char* args;      // sox's arguments between "-n" and the file
    const char* synth;     // seconds of synth
    int64_t slack;         // how far the decode may differ from sox: one frame of the format
};

void PrintTo (const Made& made, std::ostream* out) { *out << made.name; }

class DecodedCompressed : public ::testing::TestWithParam<Made> {};

// MP3s of 36 s and more were refused, and MPEG-2 ones were announced at twice their length; FLAC
// and Ogg decode whole, with the length that decoded.
TEST_P (DecodedCompressed, OpensWholeWithTheDecodedLength)
{
    // sox makes the compressed test files and says how long they are.
    if (! tk::testing::canRunOnLinux ("sox"))
        GTEST_SKIP() << "sox is not installed";

    const auto& made = GetParam();
    const tk::testing::ScratchFolder scratch;
    const auto file = scratch.file (made.name);
    juce::StringArray args { "sox", "-n" };
    args.addTokens (made.args, " ", "");
    args.add (file.getFullPathName());
    args.addArray ({ "synth", made.synth, "sine", "300-900" });
    ASSERT_TRUE (runSox (args)) << args.joinIntoString (" ");

    const auto expected = soxLength (file);
    ASSERT_GT (expected, 0);

    const auto outcome = tk::openDecodedAudio (file.getFullPathName());
    ASSERT_NE (outcome.audio, nullptr);
    EXPECT_LE (std::abs (outcome.audio->lengthInSamples - expected), made.slack)
        << made.name << ": decoded " << outcome.audio->lengthInSamples << ", sox " << expected;

    // Every frame that is announced can be read, to the end.
    const auto reader = outcome.audio->createReader();
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, outcome.audio->lengthInSamples);
    juce::AudioBuffer<float> tail (outcome.audio->numChannels, 4096);
    EXPECT_TRUE (reader->read (&tail, 0, 4096, reader->lengthInSamples - 4096, true, true));
    EXPECT_GT (tail.getMagnitude (0, 4096 - 2048), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (Formats, DecodedCompressed, ::testing::Values (
    Made { "cbr.mp3", "-r 44100 -c 2 -C 192", "60", 1152 },
    Made { "vbr.mp3", "-r 44100 -c 2 -C -4.2", "60", 1152 },
    Made { "mpeg2.mp3", "-r 22050 -c 2 -C 64", "60", 576 },
    Made { "long.flac", "-r 44100 -c 2", "300", 0 },
    Made { "long.ogg", "-r 44100 -c 2", "300", 0 }),
    [] (const auto& info) { return juce::File (info.param.name).getFileNameWithoutExtension().toStdString() + "_"
                                   + juce::File (info.param.name).getFileExtension().substring (1).toStdString(); });

TEST (DecodedAudio, WavKeepsItsFactsAndSampleFormat)
{
    const tk::testing::ScratchFolder scratch;
    const auto file = writeWav (scratch.file ("tone.wav"), 48000.0, 3, 16, 48000 * 5 + 7);

    const auto outcome = tk::openDecodedAudio (file.getFullPathName());
    ASSERT_NE (outcome.audio, nullptr);
    EXPECT_EQ (outcome.audio->lengthInSamples, 48000 * 5 + 7);
    EXPECT_EQ (outcome.audio->numChannels, 3);
    EXPECT_EQ (outcome.audio->sampleRate, 48000.0);

    const auto reader = outcome.audio->createReader();
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_FALSE (reader->usesFloatingPointData);

    // The same file while someone holds its audio: no second decode.
    EXPECT_EQ (tk::openDecodedAudio (file.getFullPathName()).audio, outcome.audio);

    // Bytes after the RIFF chunk (a tag some programs append) are no chunk of its own.
    const auto trailed = scratch.file ("trailed.wav");
    ASSERT_TRUE (file.copyFileTo (trailed));
    trailed.appendData (std::string (100, '\xff').data(), 100);
    EXPECT_TRUE (tk::hasSaneChunks (trailed));
    ASSERT_NE (tk::openDecodedAudio (trailed.getFullPathName()).audio, nullptr);
}

TEST (DecodedAudio, ScratchFileGoesWithTheLastOwner)
{
    const tk::testing::ScratchFolder scratch;
    const auto file = writeWav (scratch.file ("tone.wav"), 44100.0, 1, 24, 44100);

    juce::File scratchFile;
    {
        auto audio = tk::openDecodedAudio (file.getFullPathName()).audio;
        ASSERT_NE (audio, nullptr);
        scratchFile = audio->getScratchFile();
        EXPECT_TRUE (scratchFile.existsAsFile());
        EXPECT_TRUE (scratchFile.isAChildOf (tk::scratchAudioFolder()));
    }
    EXPECT_FALSE (scratchFile.existsAsFile());

    // A changed file is decoded again.
    auto first = tk::openDecodedAudio (file.getFullPathName()).audio;
    writeWav (file, 44100.0, 1, 24, 88200);
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    auto second = tk::openDecodedAudio (file.getFullPathName()).audio;
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->lengthInSamples, 88200);
}

TEST (DecodedAudio, RefusesWhatIsNotWholeAudio)
{
    const tk::testing::ScratchFolder scratch;

    // Cut short, a header whose chunk is longer than the file, 0 bits per sample, not audio.
    const auto whole = writeWav (scratch.file ("whole.wav"), 44100.0, 2, 16, 44100 * 5);
    juce::MemoryBlock bytes;
    whole.loadFileAsData (bytes);

    const auto cut = scratch.file ("cut.wav");
    cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);

    auto zeroBits = bytes;
    for (size_t i = 12; i + 24 < zeroBits.getSize(); ++i)
        if (std::memcmp (zeroBits.begin() + i, "fmt ", 4) == 0)
        {
            zeroBits[i + 8 + 14] = 0;
            zeroBits[i + 8 + 15] = 0;
            break;
        }
    const auto noBits = scratch.file ("nobits.wav");
    noBits.replaceWithData (zeroBits.getData(), zeroBits.getSize());

    juce::MemoryOutputStream cue;
    cue.write (bytes.getData(), 44);
    cue.write ("cue ", 4);
    cue.writeInt (0x7fffffff);
    cue.writeInt (1000000);
    const auto bigCue = scratch.file ("cue.wav");
    bigCue.replaceWithData (cue.getData(), cue.getDataSize());

    const auto text = scratch.file ("text.mp3");
    text.replaceWithText ("not audio at all");

    for (const auto& file : { cut, noBits, bigCue, text })
    {
        const auto outcome = tk::openDecodedAudio (file.getFullPathName());
        EXPECT_EQ (outcome.audio, nullptr) << file.getFileName();
        EXPECT_EQ (outcome.failure, tk::DecodeFailure::unreadable) << file.getFileName();
    }
    EXPECT_TRUE (tk::hasSaneChunks (whole));
    EXPECT_FALSE (tk::hasSaneChunks (bigCue));
    EXPECT_FALSE (tk::hasSaneChunks (noBits));
}

TEST (DecodedAudio, LongerThanThirtyMinutesIsSaidSo)
{
    // 30 minutes and one frame at 8 kHz, mono 8-bit: small enough to write in a test.
    const tk::testing::ScratchFolder scratch;
    const int64_t frames = 8000 * 60 * 30 + 1;
    const auto file = scratch.file ("long.wav");
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), 8000.0, 1, 8, {}, 0));
        juce::AudioBuffer<float> silence (1, 65536);
        silence.clear();
        for (int64_t done = 0; done < frames; done += 65536)
            writer->writeFromAudioSampleBuffer (silence, 0, (int) std::min<int64_t> (65536, frames - done));
    }
    const auto outcome = tk::openDecodedAudio (file.getFullPathName());
    EXPECT_EQ (outcome.audio, nullptr);
    EXPECT_EQ (outcome.failure, tk::DecodeFailure::tooLong);
}

} // namespace
