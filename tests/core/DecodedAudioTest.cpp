#include "core/DecodedAudio.h"
#include "core/Translation.h"
#include "support/LinuxHost.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <signal.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace
{

::testing::AssertionResult runSox (const juce::StringArray& args, juce::String* output = nullptr)
{
    const auto run = tk::testing::runOnLinux (args);
    if (output != nullptr)
        *output = run.output;
    if (run.ran && run.exitCode == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (run.ran ? "exit " + juce::String (run.exitCode) : juce::String ("did not run"))
                                         << ": " << run.output;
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
    // FileOutputStream appends to an existing file, so without this a second call on the same path
    // would leave the old audio in front.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        new juce::FileOutputStream (file), rate, (unsigned) channels, bits, {}, 0));
    juce::AudioBuffer<float> block (channels, (int) frames);
    // The channel number shifts the phase, so channels differ from each other. The peak is 0.5,
    // well clear of clipping.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < (int) frames; ++i)
            block.setSample (c, i, 0.5f * (float) std::sin (0.05 * i + c));
    // The writer goes out of scope on return, which completes the header and closes the file, so
    // callers can open it at once.
    writer->writeFromAudioSampleBuffer (block, 0, (int) frames);
    return file;
}

struct Made
{
    // Also the file's name in the scratch folder, and its extension tells sox which format to
    // write.
    const char* name;
    const char* args;      // sox's arguments between "-n" and the file
    const char* synth;     // seconds of synth
    int64_t slack;         // how far the decode may differ from sox: one frame of the format
};

// GoogleTest finds this by its signature and prints the name in failures instead of the raw bytes
// of the struct.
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
    [] (const auto& param) { return juce::File (param.param.name).getFileNameWithoutExtension().toStdString() + "_"
                                    + juce::File (param.param.name).getFileExtension().substring (1).toStdString(); });

// The name may lie: an MP3 named .wav or .ogg is read as the MP3 it is (a WAV named .mp3 is among
// the layouts below).
TEST (DecodedAudio, AFileIsReadForWhatItHoldsWhateverItsName)
{
    if (! tk::testing::canRunOnLinux ("sox"))
        GTEST_SKIP() << "sox is not installed";

    const tk::testing::ScratchFolder scratch;
    const auto mp3 = scratch.file ("tone.mp3");
    ASSERT_TRUE (runSox ({ "sox", "-n", "-r", "44100", "-c", "2", "-C", "192", mp3.getFullPathName(),
                           "synth", "5", "sine", "300-900" }));
    const auto expected = tk::openDecodedAudio (mp3.getFullPathName()).audio;
    ASSERT_NE (expected, nullptr);

    for (const auto* name : { "tone.wav", "tone.ogg", "tone" })
    {
        const auto misnamed = scratch.file (name);
        ASSERT_TRUE (mp3.copyFileTo (misnamed));
        const auto outcome = tk::openDecodedAudio (misnamed.getFullPathName());
        ASSERT_NE (outcome.audio, nullptr) << name << ": " << tk::decodeFailureKey (outcome.failure);
        EXPECT_EQ (outcome.audio->lengthInSamples, expected->lengthInSamples) << name;
        EXPECT_EQ (outcome.audio->numChannels, 2) << name;
    }
}

TEST (DecodedAudio, WavKeepsItsFactsAndSampleFormat)
{
    const tk::testing::ScratchFolder scratch;
    // 240,007 frames: the odd 7 show up any rounding to whole blocks, and three channels any
    // assumption of stereo.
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
    // Read as a chunk header, these bytes would claim a size of about 4 GB, so the check has to
    // stop where the RIFF chunk ends.
    trailed.appendData (std::string (100, '\xff').data(), 100);
    EXPECT_TRUE (tk::hasSaneChunks (trailed));
    ASSERT_NE (tk::openDecodedAudio (trailed.getFullPathName()).audio, nullptr);
}

TEST (DecodedAudio, ScratchFileGoesWithTheLastOwner)
{
    const tk::testing::ScratchFolder scratch;
    const auto file = writeWav (scratch.file ("tone.wav"), 44100.0, 1, 24, 44100);

    // Declared outside the block so that the path can still be looked up after the audio has gone.
    juce::File scratchFile;
    {
        // The outcome is a temporary, so after this statement the local variable is the only owner
        // in the test.
        auto audio = tk::openDecodedAudio (file.getFullPathName()).audio;
        ASSERT_NE (audio, nullptr);
        scratchFile = audio->getScratchFile();
        EXPECT_TRUE (scratchFile.existsAsFile());
        EXPECT_TRUE (scratchFile.isAChildOf (tk::scratchAudioFolder()));
    }
    EXPECT_FALSE (scratchFile.existsAsFile());

    // A changed file is decoded again.
    auto first = tk::openDecodedAudio (file.getFullPathName()).audio;
    // The first audio is still held, so the old decode could be handed out again if the change
    // went unnoticed.
    writeWav (file, 44100.0, 1, 24, 88200);
    // Moved 5 s ahead so that the time differs even when both writes fall within one tick of the
    // file system's clock.
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    auto second = tk::openDecodedAudio (file.getFullPathName()).audio;
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->lengthInSamples, 88200);
}

TEST (DecodedAudio, ReadsWhatACutFileHoldsAndRefusesTheRest)
{
    const tk::testing::ScratchFolder scratch;

    // Cut short (a recording that stopped), a header whose chunk is longer than the file, 0 bits
    // per sample, not audio.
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

    // The cut file gives the frames it holds, no silence for the rest, and says it ends early.
    const auto held = tk::openDecodedAudio (cut.getFullPathName());
    ASSERT_NE (held.audio, nullptr);
    const auto dataStart = (int64_t) bytes.getSize() - 44100 * 5 * 4;
    EXPECT_EQ (held.audio->lengthInSamples, ((int64_t) bytes.getSize() / 2 - dataStart) / 4);
    EXPECT_TRUE (held.audio->endsEarly);
    EXPECT_EQ (held.audio->announcedLength, 44100 * 5);
    EXPECT_FALSE (tk::openDecodedAudio (whole.getFullPathName()).audio->endsEarly);

    for (const auto& file : { noBits, bigCue, text })
    {
        const auto outcome = tk::openDecodedAudio (file.getFullPathName());
        EXPECT_EQ (outcome.audio, nullptr) << file.getFileName();
        EXPECT_EQ (outcome.failure, tk::DecodeFailure::unreadable) << file.getFileName();
    }

    // JUCE's own reader trusts what a header says: only whole files pass for it.
    EXPECT_TRUE (tk::hasSaneChunks (whole));
    EXPECT_FALSE (tk::hasSaneChunks (cut));
    EXPECT_FALSE (tk::hasSaneChunks (bigCue));
    EXPECT_FALSE (tk::hasSaneChunks (noBits));
}

//==============================================================================
/** A WAV, AIFF or AIFC file written byte by byte: ramps of whole-number samples, left-justified
    in their containers as both formats store them, or floats. */
struct Layout
{
    const char* name;
    const char* container;      // "RIFF", "AIFF" or "AIFC"
    const char* compression;    // AIFC's compression type, or for RIFF "int" / "float"
    int bits, bytesPerSample;
    bool streaming = false;     // RIFF with 0xffffffff sizes, as a recorder that never finished writes
};

void PrintTo (const Layout& layout, std::ostream* out) { *out << layout.name; }

constexpr int layoutRate = 8000, layoutChannels = 2, layoutFrames = 8000;

/** The value frame i of channel c should decode to. */
double layoutValue (const Layout& layout, int i, int c)
{
    const double x = std::sin (0.01 * i + c) * 0.9;
    if (std::strcmp (layout.compression, "float") == 0 || std::strcmp (layout.compression, "fl32") == 0)
        return (double) (float) x;
    const auto step = std::ldexp (1.0, 1 - layout.bits);   // the smallest step the bits hold
    return std::round (x / step) * step;
}

juce::File writeLayout (const juce::File& file, const Layout& layout)
{
    const bool riff = std::strcmp (layout.container, "RIFF") == 0;
    const bool little = riff || std::strcmp (layout.compression, "sowt") == 0;
    const bool isFloat = std::strcmp (layout.compression, "float") == 0 || std::strcmp (layout.compression, "fl32") == 0;
    juce::MemoryOutputStream data;

    for (int i = 0; i < layoutFrames; ++i)
        for (int c = 0; c < layoutChannels; ++c)
        {
            const auto v = layoutValue (layout, i, c);
            uint64_t raw = 0;
            if (isFloat)
            {
                const auto f = (float) v;
                uint32_t u;
                std::memcpy (&u, &f, 4);
                raw = u;
            }
            else if (riff && layout.bytesPerSample == 1)
                raw = (uint64_t) (std::lround (v * 128.0) + 128);
            else
                raw = (uint64_t) std::llround (v * std::ldexp (1.0, 8 * layout.bytesPerSample - 1));

            for (int b = 0; b < layout.bytesPerSample; ++b)
            {
                const int shift = little ? 8 * b : 8 * (layout.bytesPerSample - 1 - b);
                data.writeByte ((char) ((raw >> shift) & 0xff));
            }
        }

    const auto dataBytes = (int) data.getDataSize();
    juce::MemoryOutputStream out;

    if (riff)
    {
        out.write ("RIFF", 4); out.writeInt (layout.streaming ? -1 : 36 + dataBytes); out.write ("WAVE", 4);
        out.write ("fmt ", 4); out.writeInt (16); out.writeShort (isFloat ? 3 : 1); out.writeShort (layoutChannels);
        out.writeInt (layoutRate); out.writeInt (layoutRate * layoutChannels * layout.bytesPerSample);
        out.writeShort ((short) (layoutChannels * layout.bytesPerSample)); out.writeShort ((short) layout.bits);
        out.write ("data", 4); out.writeInt (layout.streaming ? -1 : dataBytes);
    }
    else
    {
        const bool aifc = std::strcmp (layout.container, "AIFC") == 0;
        const int commBytes = aifc ? 24 : 18;
        out.write ("FORM", 4); out.writeIntBigEndian (4 + 8 + commBytes + 16 + dataBytes); out.write (layout.container, 4);
        out.write ("COMM", 4); out.writeIntBigEndian (commBytes); out.writeShortBigEndian (layoutChannels);
        out.writeIntBigEndian (layoutFrames); out.writeShortBigEndian ((short) layout.bits);
        const uint8_t rate8000[10] = { 0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0 };   // 8000 as an 80-bit float
        out.write (rate8000, 10);
        if (aifc)
        {
            out.write (layout.compression, 4);
            out.writeShort (0);   // an empty name, padded
        }
        out.write ("SSND", 4); out.writeIntBigEndian (8 + dataBytes); out.writeIntBigEndian (0); out.writeIntBigEndian (0);
    }

    out << data;
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

class DecodedLayout : public ::testing::TestWithParam<Layout> {};

// JUCE's readers have no case for 12, 18 or 20 bits, read AIFC only by its extension and refuse a
// WAV named like an MP3: the decode reads each by its content, to the sample.
TEST_P (DecodedLayout, GivesTheSamplesItHolds)
{
    const auto& layout = GetParam();
    const tk::testing::ScratchFolder scratch;
    const auto file = writeLayout (scratch.file (layout.name), layout);

    const auto outcome = tk::openDecodedAudio (file.getFullPathName());
    ASSERT_NE (outcome.audio, nullptr) << (int) outcome.failure;
    EXPECT_EQ (outcome.audio->lengthInSamples, layoutFrames);
    EXPECT_EQ (outcome.audio->numChannels, layoutChannels);
    EXPECT_EQ (outcome.audio->sampleRate, (double) layoutRate);
    EXPECT_FALSE (outcome.audio->endsEarly);

    const auto reader = outcome.audio->createReader();
    juce::AudioBuffer<float> block (layoutChannels, layoutFrames);
    ASSERT_TRUE (reader->read (&block, 0, layoutFrames, 0, true, true));
    // The decoded copy keeps 16 bits for up to 16, 24 for more, floats as they are.
    const double tolerance = reader->usesFloatingPointData ? 0.0 : std::ldexp (1.0, 2 - (int) reader->bitsPerSample);
    for (int c = 0; c < layoutChannels; ++c)
        for (int i = 0; i < layoutFrames; i += 7)
            ASSERT_NEAR (block.getSample (c, i), layoutValue (layout, i, c), tolerance) << "frame " << i << ", channel " << c;
}

INSTANTIATE_TEST_SUITE_P (Layouts, DecodedLayout, ::testing::Values (
    Layout { "wav8.wav", "RIFF", "int", 8, 1 },
    Layout { "wav12.wav", "RIFF", "int", 12, 2 },
    Layout { "wav16.mp3", "RIFF", "int", 16, 2 },
    Layout { "wav18.wav", "RIFF", "int", 18, 3 },
    Layout { "wav20.wav", "RIFF", "int", 20, 3 },
    Layout { "wav32f.wav", "RIFF", "float", 32, 4 },
    Layout { "streaming.wav", "RIFF", "int", 16, 2, true },
    Layout { "aiff12.aiff", "AIFF", "", 12, 2 },
    Layout { "aiff20.aif", "AIFF", "", 20, 3 },
    Layout { "none.aifc", "AIFC", "NONE", 16, 2 },
    Layout { "sowt.wav", "AIFC", "sowt", 24, 3 },
    Layout { "fl32.aifc", "AIFC", "fl32", 32, 4 }),
    [] (const auto& param) { return juce::File (param.param.name).getFileNameWithoutExtension().toStdString() + "_"
                                    + juce::File (param.param.name).getFileExtension().substring (1).toStdString(); });

//==============================================================================
/** A 16-bit mono WAV header at this rate announcing frames, followed by the given frames of a
    tone (the rest of what it announces is missing, or made of zeros by growing the file). */
juce::File rateWav (const juce::File& file, uint32_t rate, int64_t announcedFrames, int heldFrames, int64_t growTo = 0)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (uint32_t) std::min<int64_t> (announcedFrames * 2, 0xfffffff0);
    out.write ("RIFF", 4); out.writeInt ((int) (dataBytes + 36)); out.write ("WAVE", 4);
    out.write ("fmt ", 4); out.writeInt (16); out.writeShort (1); out.writeShort (1);
    out.writeInt ((int) rate); out.writeInt ((int) (rate * 2)); out.writeShort (2); out.writeShort (16);
    out.write ("data", 4); out.writeInt ((int) dataBytes);
    for (int i = 0; i < heldFrames; ++i)
        out.writeShort ((short) (8000.0 * std::sin (0.05 * i)));
    file.replaceWithData (out.getData(), out.getDataSize());
    if (growTo > 0)
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) growTo);   // sparse where it can be
    return file;
}

// Rates no audio file uses are refused before anything is decoded: above 768 kHz as unreadable
// (a 2 GB file at 10 MHz took 4 GB and 32 s), below 8 kHz as too short however long the file.
TEST (DecodedAudio, RatesAreBoundedBeforeDecoding)
{
    const tk::testing::ScratchFolder scratch;

    struct Row { const char* name; uint32_t rate; int64_t announced; int held; int64_t grow; tk::DecodeFailure failure; };
    const Row rows[] = {
        { "slow.wav", 7999, 7999 * 60, 7999 * 60, 0, tk::DecodeFailure::tooShort },
        { "fast.wav", 768001, 768001, 768001, 0, tk::DecodeFailure::unreadable },
        { "fastest.wav", 768000, 768000, 768000, 0, tk::DecodeFailure::none },
        { "3e9.wav", 3000000000u, 4096, 4096, 0, tk::DecodeFailure::unreadable },
       #if ! JUCE_WINDOWS
        { "10MHz_2G.wav", 10000000, (int64_t (1) << 30) - 22, 0, int64_t (1) << 31, tk::DecodeFailure::unreadable },
       #endif
    };

    for (const auto& row : rows)
    {
        const auto file = rateWav (scratch.file (row.name), row.rate, row.announced, row.held, row.grow);
        const auto outcome = tk::openDecodedAudio (file.getFullPathName());
        EXPECT_EQ (outcome.failure, row.failure) << row.name;
        EXPECT_EQ (outcome.audio != nullptr, row.failure == tk::DecodeFailure::none) << row.name;
        file.deleteFile();
    }

    EXPECT_EQ (tk::decodeFailureText (tk::DecodeFailure::tooShort), "This file is too short to find a beat in (under 4 seconds).");
}

// Opening an Ogg with a long tail searched backwards for its last page, in time that grew with the
// square of the tail (180 s for 400 MB): it is read forward, and the tail costs one pass.
TEST (DecodedAudio, AnOggWithALongTailOfZerosIsReadForward)
{
    const tk::testing::ScratchFolder scratch;
    const auto file = scratch.file ("tail.ogg");
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::OggVorbisAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 4));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> tone (2, 44100 * 3);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (c, i, 0.5f * (float) std::sin (0.03 * i));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) file.getSize() + (std::uintmax_t (400) << 20));

    const auto outcome = tk::openDecodedAudio (file.getFullPathName());
    ASSERT_NE (outcome.audio, nullptr) << (int) outcome.failure;
    EXPECT_NEAR ((double) outcome.audio->lengthInSamples, 44100.0 * 3, 4096.0);
}

/** Starts this executable as a decoding child and waits for its exit code. */
int runChild (const juce::File& source, const juce::File& target, int64_t parent)
{
    juce::ChildProcess child;
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    if (! child.start (juce::StringArray { exe, tk::decodeArgument, source.getFullPathName(), target.getFullPathName(), juce::String (parent) }, 0)
        || ! child.waitForProcessToFinish (120000))
        return -1;
    return (int) child.getExitCode();
}

// A full or read-only scratch folder is said to be one: the file itself is fine.
TEST (DecodedAudio, AScratchFolderThatCantBeWrittenSaysSo)
{
    const tk::testing::ScratchFolder scratch;
    const auto file = writeWav (scratch.file ("tone.wav"), 44100.0, 1, 16, 44100);

    // The folder replaced by a file: no decode can write there.
    const auto folder = tk::scratchAudioFolder();
    const auto aside = folder.getSiblingFile (folder.getFileName() + "-aside");
    ASSERT_TRUE (folder.moveFileTo (aside));
    EXPECT_TRUE (folder.replaceWithText ("not a folder"));
    const auto outcome = tk::openDecodedAudio (file.getFullPathName());
    folder.deleteFile();
    ASSERT_TRUE (aside.moveFileTo (folder));

    EXPECT_EQ (outcome.audio, nullptr);
    EXPECT_EQ (outcome.failure, tk::DecodeFailure::cantWrite);
    const auto text = tk::decodeFailureText (tk::DecodeFailure::cantWrite);
    EXPECT_TRUE (text.contains (folder.getParentDirectory().getFullPathName())) << text;
    EXPECT_TRUE (text.contains ("full")) << text;

    // A child whose output can't be written says so in its exit code, and leaves nothing.
    const auto target = scratch.file ("no such folder").getChildFile ("out.wav");
    EXPECT_EQ (runChild (file, target, tk::currentProcessId()), tk::decodeExitCantWrite);
    EXPECT_FALSE (target.getParentDirectory().exists());
}

// A decode that is stopped (or killed) leaves no unfinished output in the scratch folder: a
// 20-minute FLAC left 118 MB behind until the program ended.
TEST (DecodedAudio, AStoppedDecodeLeavesNothingBehind)
{
    const tk::testing::ScratchFolder scratch;
    const auto file = scratch.file ("long.wav");
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> block (2, 65536);
        for (int i = 0; i < 65536; ++i)
        {
            block.setSample (0, i, 0.5f * (float) std::sin (0.05 * i));
            block.setSample (1, i, 0.25f);
        }
        for (int64_t done = 0; done < 44100 * 60 * 10; done += 65536)
            writer->writeFromAudioSampleBuffer (block, 0, 65536);
    }

    const auto folder = tk::scratchAudioFolder();
    const auto before = folder.findChildFiles (juce::File::findFiles, false, "*");
    const auto unfinished = [&folder] { return ! folder.findChildFiles (juce::File::findFiles, false, "*.part").isEmpty(); };

    // Stopped as soon as the child has started writing.
    const auto outcome = tk::openDecodedAudio (file.getFullPathName(), [&] { return ! unfinished(); });
    EXPECT_EQ (outcome.failure, tk::DecodeFailure::cancelled);
    EXPECT_FALSE (unfinished());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*"), before);
}

// A child started for a process that isn't its parent (one that has gone, its id given to
// another) doesn't start: nobody would wait for it.
TEST (DecodeChild, DoesNotStartForAnotherProcess)
{
    const tk::testing::ScratchFolder scratch;
    const auto wav = writeWav (scratch.file ("tone.wav"), 44100.0, 1, 16, 44100);
    const auto target = scratch.file ("out.wav");
    EXPECT_EQ (runChild (wav, target, 0), tk::decodeExitNoParent);
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (runChild (wav, target, tk::currentProcessId()), 0);
    EXPECT_TRUE (target.existsAsFile());
}

#if JUCE_LINUX
/** The ids of the processes whose command line holds this text. */
std::vector<pid_t> processesNaming (const juce::String& text)
{
    std::vector<pid_t> found;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false, "*"))
        if (const auto pid = entry.getFileName().getIntValue(); pid > 0)
        {
            // The arguments are apart by zero bytes (and the file has no size to read by).
            std::ifstream in (entry.getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);
            std::string cmdline ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            std::replace (cmdline.begin(), cmdline.end(), '\0', '\n');
            if (juce::String::fromUTF8 (cmdline.data(), (int) cmdline.size()).contains (text))
                found.push_back ((pid_t) pid);
        }
    return found;
}

// A decode child that dies of something other than the file (Wine's client ended one under load)
// is started once more: the file was fine, and the user was told it couldn't be read.
TEST (DecodedAudio, AChildKilledFromOutsideIsStartedOnceMore)
{
    const tk::testing::ScratchFolder scratch;
    const auto file = writeWav (scratch.file ("killed once.wav"), 44100.0, 2, 16, 44100 * 60 * 5);
    const auto folder = tk::scratchAudioFolder();

    // Killed as soon as the first child has started writing.
    int killed = 0;
    const auto outcome = tk::openDecodedAudio (file.getFullPathName(), [&]
    {
        if (killed == 0 && ! folder.findChildFiles (juce::File::findFiles, false, "*.part").isEmpty())
            for (const auto pid : processesNaming (file.getFullPathName()))
                if (pid != getpid() && ::kill (pid, SIGKILL) == 0)
                    ++killed;
        return true;
    });

    EXPECT_EQ (killed, 1);
    ASSERT_NE (outcome.audio, nullptr) << tk::decodeFailureKey (outcome.failure);
    EXPECT_EQ (outcome.audio->lengthInSamples, 44100 * 60 * 5);
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*.part").isEmpty());
}

/** True when the process has ended (a zombie nobody has reaped yet counts). */
bool hasEnded (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String ((int) pid) + "/stat").loadFileAsString();
    const auto state = stat.fromLastOccurrenceOf (")", false, false).trim();
    return stat.isEmpty() || state.startsWithChar ('Z') || state.startsWithChar ('X');
}

// A child whose parent is gone goes too: one went on decoding a hostile file at full speed for
// minutes after the program had been killed. Here the child of a middle process that is killed
// reads from a pipe nobody writes to, so it would wait for ever.
TEST (DecodeChild, EndsWithTheProcessThatStartedIt)
{
    const tk::testing::ScratchFolder scratch;
    const auto fifo = scratch.file ("never written");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const auto source = fifo.getFullPathName().toStdString();
    const auto output = scratch.file ("orphan.wav").getFullPathName().toStdString();
    int channel[2];
    ASSERT_EQ (pipe (channel), 0);

    const pid_t middle = fork();
    if (middle == 0)
    {
        // Only what is safe after a fork in a threaded process, until the exec.
        char id[24] = {};
        int length = 0;
        for (auto n = getpid(); n > 0; n /= 10)
            id[length++] = (char) ('0' + n % 10);
        for (int i = 0; i < length / 2; ++i)
            std::swap (id[i], id[length - 1 - i]);
        const pid_t kid = fork();
        if (kid == 0)
        {
            const char* argv[] = { exe.c_str(), tk::decodeArgument, source.c_str(), output.c_str(), id, nullptr };
            execv (exe.c_str(), const_cast<char* const*> (argv));
            _exit (127);
        }
        (void) ! write (channel[1], &kid, sizeof (kid));
        for (;;)
            pause();
    }
    ASSERT_GT (middle, 0);
    close (channel[1]);
    pid_t kid = -1;
    ASSERT_EQ (read (channel[0], &kid, sizeof (kid)), (ssize_t) sizeof (kid));
    close (channel[0]);
    ASSERT_GT (kid, 0);

    // The child is at work once it has the pipe open for reading.
    int writer = -1;
    for (int i = 0; i < 6000 && writer < 0 && ! hasEnded (kid); ++i)
        if ((writer = open (source.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
            juce::Thread::sleep (5);
    EXPECT_GE (writer, 0) << "the child never opened its source";

    kill (middle, SIGKILL);
    waitpid (middle, nullptr, 0);

    bool ended = false;
    for (int i = 0; i < 6000 && ! ended; ++i)
        if (! (ended = hasEnded (kid)))
            juce::Thread::sleep (5);
    if (! ended)
        kill (kid, SIGKILL);
    if (writer >= 0)
        close (writer);
    EXPECT_TRUE (ended);
}
#endif

TEST (DecodedAudio, LongerThanThirtyMinutesIsSaidSo)
{
    // 30 minutes and one frame at 8 kHz, mono 8-bit: small enough to write in a test.
    const tk::testing::ScratchFolder scratch;
    // 14,400,001 frames, the smallest length over the limit at this rate.
    const int64_t frames = 8000 * 60 * 30 + 1;
    const auto file = scratch.file ("long.wav");
    {
        // The writer has its own block because its destructor completes the file, which must
        // happen before the file is opened below.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), 8000.0, 1, 8, {}, 0));
        juce::AudioBuffer<float> silence (1, 65536);
        silence.clear();
        // One silent block is written again and again to save memory. The 220th and last pass
        // writes only the 47,617 frames that remain, so the length is exact.
        for (int64_t done = 0; done < frames; done += 65536)
            writer->writeFromAudioSampleBuffer (silence, 0, (int) std::min<int64_t> (65536, frames - done));
    }
    const auto outcome = tk::openDecodedAudio (file.getFullPathName());
    EXPECT_EQ (outcome.audio, nullptr);
    EXPECT_EQ (outcome.failure, tk::DecodeFailure::tooLong);
}

} // namespace
