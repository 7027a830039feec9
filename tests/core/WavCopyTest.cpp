/*
 * Exercises tk::makeWavCopy and tk::sourceFingerprint on real files in a scratch folder. A typical
 * test writes a source, wraps its path in an Analysis that asks for a copy, and then checks the
 * returned path, the error text and what is left in the copy folder. Success gives a path and no
 * error; failure or a stop gives an empty path, a message and no leftover file. The messages
 * depend on the current language, so the fixture sets it back to English.
 */
#include "core/WavCopy.h"
#include "analysis/AnalyseFile.h"
#include "core/Translation.h"
#include "support/DecodeWatch.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** Writes a 16-bit FLAC file of sines, one frequency per channel, shifted by `song`. */
    void writeFlac (const juce::File& file, double rate, int channels, int frames, int song = 0)
    {
        file.getParentDirectory().createDirectory();
        // A FileOutputStream on an existing file continues at its end, so an old file has to go
        // first.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        // A failed ASSERT only leaves this helper, not the test that called it. The test then goes
        // on without a usable source.
        ASSERT_TRUE (stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::FlacAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) channels, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created; without a writer the stream is
        // still ours. Releasing it after the null check avoids both a double delete and a leak.
        stream.release();

        juce::AudioBuffer<float> buffer (channels, frames);

        // Channel c of song s is a sine of 220 * (c + 1) + 37 * s Hz: 220 and 440 Hz for song 0,
        // 257 and 477 Hz for song 1. Swapped channels and mixed-up songs therefore show in the
        // samples, even where length and rate are the same.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi
                                                                 * (220.0 * (c + 1) + 37.0 * song) * i / rate));

        // The file is complete only when the writer is destroyed at the end of this function, so
        // callers can read it right after the call.
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, frames));
    }

    // Gives null when no registered format can read the file. Callers check that before they use
    // the reader.
    std::unique_ptr<juce::AudioFormatReader> open (const juce::String& path)
    {
        return std::unique_ptr<juce::AudioFormatReader> (tk::getFormatManager().createReaderFor (juce::File (path)));
    }

    // Fills in just the path and the flag; the other fields keep their defaults.
    tk::Analysis needingACopy (const juce::File& source)
    {
        tk::Analysis a;
        a.path = source.getFullPathName();
        a.needsWavCopy = true;
        return a;
    }

    /** A format whose reader opens fine and then fails after its first block, like a file that
        goes away halfway (a network drive, an online-only file). */
    class FailingFormat final : public juce::AudioFormat
    {
    public:
        // The extension is what makes the format manager choose this format for "song.failing".
        FailingFormat() : juce::AudioFormat ("Failing test format", ".failing") {}

        using juce::AudioFormat::createWriterFor;

        juce::Array<int> getPossibleSampleRates() override   { return { 44100 }; }
        juce::Array<int> getPossibleBitDepths() override     { return { 32 }; }
        bool canDoStereo() override                          { return true; }
        bool canDoMono() override                            { return true; }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
        {
            // The reader takes over the stream and deletes it in its base class. Opening can't
            // fail here, so there is no case in which the flag would matter.
            auto* reader = new Reader (in);
            juce::ignoreUnused (deleteStreamIfOpeningFails);
            return reader;
        }

        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }

    private:
        struct Reader final : public juce::AudioFormatReader
        {
            explicit Reader (juce::InputStream* in) : juce::AudioFormatReader (in, "Failing test format")
            {
                sampleRate = 44100.0;
                bitsPerSample = 32;
                // Longer than the 65536 samples that can be read, so a copy has to run into the
                // failure before it is done.
                lengthInSamples = 200000;
                numChannels = 2;
                usesFloatingPointData = true;
            }

            bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples) override
            {
                // A caller may pass null for a channel it doesn't want. The samples are floats
                // kept in int buffers, and zero bytes are silence in either type.
                for (int c = 0; c < numDestChannels; ++c)
                    if (destChannels[c] != nullptr)
                        juce::zeromem (destChannels[c] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);

                // The start of the read decides: a block from sample 0 succeeds, one from sample
                // 65536 fails.
                return startSampleInFile < 65536;
            }
        };
    };

    class WavCopyTest : public testing::Test
    {
    protected:
        void SetUp() override        { ASSERT_TRUE (root.isDirectory()); }
        void TearDown() override     { tk::setLanguage (tk::languages::english); }

        /** The names in the copy folder, hidden ones (temporary files) included. */
        juce::StringArray namesInCopies() const
        {
            juce::StringArray names;

            // A folder that doesn't exist gives an empty list, so the tests can ask for "nothing
            // there" whether or not the folder was ever made.
            for (const auto& f : copies.findChildFiles (juce::File::findFilesAndDirectories, false))
                names.add (f.getFileName());

            // Directory order differs between file systems, so the names are sorted. A space sorts
            // before a dot, which puts "song (2).wav" ahead of "song.wav".
            names.sort (false);
            return names;
        }

        tk::testing::ScratchFolder scratch { "tiklo-wav-copy-test" };
        // Members are initialised in the order of declaration: root needs scratch, and copies
        // needs root. The copy folder is only named here, not created.
        juce::File root { scratch.folder }, copies { root.getChildFile ("Tiklo/Copies") };
    };
}

//==============================================================================
TEST_F (WavCopyTest, AFileLiveReadsIsItsOwnAnswer)
{
    const auto source = root.getChildFile ("song.flac");
    writeFlac (source, 44100.0, 2, 1000);

    tk::Analysis a;
    a.path = source.getFullPathName();
    a.needsWavCopy = false;
    juce::String error;

    EXPECT_EQ (tk::makeWavCopy (a, copies, error), a.path);
    EXPECT_TRUE (error.isEmpty());
    EXPECT_FALSE (copies.exists()) << "not even the folder is made";
}

TEST_F (WavCopyTest, TheCopyIsA24BitWavWithEverySampleOfTheSource)
{
    const auto source = root.getChildFile ("song.flac");
    // 69857 frames make one full block of 65536 and a short rest of 4321, so the last, partly
    // filled block is tested as well.
    const int frames = 65536 + 4321;   // more than one copy block
    writeFlac (source, 48000.0, 2, frames);
    juce::String error;

    const auto path = tk::makeWavCopy (needingACopy (source), copies, error);

    ASSERT_EQ (path, copies.getChildFile ("song.wav").getFullPathName()) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (namesInCopies(), juce::StringArray ({ "song.wav" })) << "no temporary file is left behind";

    const auto copy = open (path);
    const auto original = open (source.getFullPathName());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getFormatName(), juce::WavAudioFormat().getFormatName());
    EXPECT_EQ (copy->bitsPerSample, 24u);
    EXPECT_EQ (copy->sampleRate, 48000.0);
    EXPECT_EQ (copy->numChannels, 2u);
    ASSERT_EQ (copy->lengthInSamples, frames);

    juce::AudioBuffer<float> a (2, frames), b (2, frames);
    ASSERT_TRUE (copy->read (a.getArrayOfWritePointers(), 2, 0, frames));
    ASSERT_TRUE (original->read (b.getArrayOfWritePointers(), 2, 0, frames));

    // A 16-bit sample fits into 24 bits exactly, so the tolerance only has to cover float
    // conversion. Steps of 97 frames keep the loop short and still reach frames beyond 65536, in
    // the second block.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; i += 97)
            ASSERT_NEAR (a.getSample (c, i), b.getSample (c, i), 1.0e-6) << "channel " << c << ", frame " << i;
}

TEST_F (WavCopyTest, TheSameSourceSentTwiceReusesItsCopy)
{
    const auto source = root.getChildFile ("song.flac");
    writeFlac (source, 44100.0, 2, 20000);
    juce::String error;

    const auto first = tk::makeWavCopy (needingACopy (source), copies, error);
    ASSERT_TRUE (first.isNotEmpty()) << error;
    const auto written = juce::File (first).getLastModificationTime();
    // Without the pause a second write could get the same time stamp as the first and go
    // unnoticed.
    juce::Thread::sleep (20);

    EXPECT_EQ (tk::makeWavCopy (needingACopy (source), copies, error), first);
    EXPECT_EQ (juce::File (first).getLastModificationTime(), written) << "nothing is written again";
    EXPECT_EQ (namesInCopies(), juce::StringArray ({ "song.wav" }));
}

TEST_F (WavCopyTest, AnotherSongOfTheSameNameAndLengthGetsTheNextName)
{
    const auto one = root.getChildFile ("a/song.flac");
    const auto other = root.getChildFile ("b/song.flac");
    const auto longer = root.getChildFile ("c/song.flac");
    // The first two sources share name, rate and length and differ only in their sound, so nothing
    // but the content can tell them apart. The third differs in length too.
    writeFlac (one, 44100.0, 2, 20000, 0);
    writeFlac (other, 44100.0, 2, 20000, 1);
    writeFlac (longer, 44100.0, 2, 30000, 2);
    juce::String error;

    EXPECT_EQ (tk::makeWavCopy (needingACopy (one), copies, error), copies.getChildFile ("song.wav").getFullPathName());
    EXPECT_EQ (tk::makeWavCopy (needingACopy (other), copies, error), copies.getChildFile ("song (2).wav").getFullPathName());
    EXPECT_EQ (tk::makeWavCopy (needingACopy (longer), copies, error), copies.getChildFile ("song (3).wav").getFullPathName());

    // Asked again in another order, both sources find their own copy: the second skips "song.wav"
    // because that one belongs to the first, and no "song (4).wav" appears.
    EXPECT_EQ (tk::makeWavCopy (needingACopy (other), copies, error), copies.getChildFile ("song (2).wav").getFullPathName());
    EXPECT_EQ (tk::makeWavCopy (needingACopy (one), copies, error), copies.getChildFile ("song.wav").getFullPathName());
    EXPECT_EQ (namesInCopies(), juce::StringArray ({ "song (2).wav", "song (3).wav", "song.wav" }));
}

TEST_F (WavCopyTest, AWavOfThatNameFromElsewhereIsLeftAlone)
{
    const auto source = root.getChildFile ("song.flac");
    writeFlac (source, 44100.0, 2, 20000);

    // Same length and rate, but not made from this source: a plain WAV the user put there.
    const auto foreign = copies.getChildFile ("song.wav");
    {
        // makeWavCopy hasn't run yet, so the test has to create the folder itself.
        copies.createDirectory();
        auto stream = std::make_unique<juce::FileOutputStream> (foreign);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> silence (2, 20000);
        silence.clear();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, 20000));
    }
    // Read after the block above has closed, when the writer has finished the file; an earlier
    // size could be too small.
    const auto foreignSize = foreign.getSize();
    juce::String error;

    EXPECT_EQ (tk::makeWavCopy (needingACopy (source), copies, error), copies.getChildFile ("song (2).wav").getFullPathName());
    EXPECT_EQ (foreign.getSize(), foreignSize);
}

TEST_F (WavCopyTest, TheCopyKeepsAtMostTwoChannels)
{
    // A 6-channel source must come out with 2 channels, while mono stays mono and isn't doubled to
    // stereo.
    struct Row { int sourceChannels, copyChannels; };

    for (const auto r : { Row { 6, 2 }, Row { 1, 1 }, Row { 2, 2 } })
    {
        SCOPED_TRACE (r.sourceChannels);
        // The channel count is part of the file name, so the three sources get three separate
        // copies.
        const auto source = root.getChildFile (juce::String (r.sourceChannels) + "ch/song" + juce::String (r.sourceChannels) + ".flac");
        writeFlac (source, 44100.0, r.sourceChannels, 5000);
        juce::String error;

        const auto path = tk::makeWavCopy (needingACopy (source), copies, error);
        const auto copy = open (path);
        ASSERT_NE (copy, nullptr) << error;
        EXPECT_EQ ((int) copy->numChannels, r.copyChannels);

        const auto original = open (source.getFullPathName());
        juce::AudioBuffer<float> a (r.copyChannels, 5000), b (r.sourceChannels, 5000);
        ASSERT_TRUE (copy->read (a.getArrayOfWritePointers(), r.copyChannels, 0, 5000));
        ASSERT_TRUE (original->read (b.getArrayOfWritePointers(), r.sourceChannels, 0, 5000));

        // The channels carry different frequencies, so comparing one frame well inside the file
        // shows whether channels 0 and 1 were taken in order or others were picked or mixed.
        for (int c = 0; c < r.copyChannels; ++c)
            EXPECT_NEAR (a.getSample (c, 1234), b.getSample (c, 1234), 1.0e-6) << "the first channels, in order";
    }
}

TEST_F (WavCopyTest, ASourceThatCantBeOpenedIsAReadFailure)
{
    const auto garbage = root.getChildFile ("noise.flac");
    ASSERT_TRUE (garbage.replaceWithText ("not audio"));

    struct Row { juce::File source; const char* name; };
    // Two ways to fail: a file that doesn't exist, and one with an audio extension whose content
    // is plain text.
    const Row rows[] = {
        { root.getChildFile ("gone.mp3"), "gone.mp3" },
        { garbage, "noise.flac" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        juce::String error;
        EXPECT_TRUE (tk::makeWavCopy (needingACopy (r.source), copies, error).isEmpty());
        // The message gives the file name alone, not the full path.
        EXPECT_EQ (error, juce::String ("Can't read ") + r.name);
    }

    tk::setLanguage (tk::languages::spanish);
    juce::String error;
    // The message arrives already translated, with the name filled in, so the caller can show it
    // as it is.
    EXPECT_TRUE (tk::makeWavCopy (needingACopy (root.getChildFile ("gone.mp3")), copies, error).isEmpty());
    EXPECT_EQ (error, "No se puede leer gone.mp3");
}

TEST_F (WavCopyTest, AStopEndsTheDecodeOrTheCopyAndLeavesNothing)
{
    const auto source = root.getChildFile ("song.flac");
    writeFlac (source, 44100.0, 2, 88200);

    {
        // While the source decodes: a held decode that only the stop can end.
        const tk::testing::HeldDecodes held;
        int asked = 0;
        juce::String error;
        // The callback is asked whether to go on. It answers yes on calls 1 and 2 and no on call
        // 3. The count of exactly 3 afterwards shows that it isn't asked again once it has said
        // stop.
        EXPECT_TRUE (tk::makeWavCopy (needingACopy (source), copies, error, [&] { return ++asked < 3; }).isEmpty());
        EXPECT_EQ (error, "Cancelled");
        EXPECT_EQ (asked, 3);
        EXPECT_TRUE (namesInCopies().isEmpty()) << namesInCopies().joinIntoString (", ");
    }

    // Once the copy is being written (its temporary file is there).
    juce::String error;
    // Here the answer stays yes until something appears in the copy folder, so the stop falls in
    // the middle of writing. The half-written file must be gone when the call returns.
    EXPECT_TRUE (tk::makeWavCopy (needingACopy (source), copies, error, [&] { return namesInCopies().isEmpty(); }).isEmpty());
    EXPECT_EQ (error, "Cancelled");
    EXPECT_TRUE (namesInCopies().isEmpty()) << namesInCopies().joinIntoString (", ");
}

TEST_F (WavCopyTest, AReadFailureHalfwayFailsAndLeavesNoCopy)
{
    // The static makes the registration happen once per process, even when the test is repeated.
    // The comma expression only supplies a value to initialise it with. The manager takes
    // ownership of the format, so it isn't deleted here.
    static const bool registered = (tk::getFormatManager().registerFormat (new FailingFormat(), false), true);
    juce::ignoreUnused (registered);

    const auto source = root.getChildFile ("song.failing");
    // The file has to exist so that it can be opened; its content is ignored by the test reader.
    ASSERT_TRUE (source.replaceWithText ("the test format reads nothing from here"));
    juce::String error;

    EXPECT_TRUE (tk::makeWavCopy (needingACopy (source), copies, error).isEmpty());
    // The failure is reported as one of reading, not writing, although it comes after the first
    // block was delivered.
    EXPECT_EQ (error, "Can't read song.failing");
    EXPECT_TRUE (namesInCopies().isEmpty()) << namesInCopies().joinIntoString (", ");
}

TEST_F (WavCopyTest, WhenEveryNameIsTakenNothingIsWritten)
{
    const auto source = root.getChildFile ("song.flac");
    writeFlac (source, 44100.0, 1, 1000);
    ASSERT_TRUE (copies.createDirectory());

    // Takes "song.wav" for n = 1 and "song (2).wav" to "song (999).wav" for the rest. The files
    // are empty, so none of them can pass for a copy of this source.
    for (int n = 1; n <= 999; ++n)
        ASSERT_TRUE (copies.getChildFile (n == 1 ? juce::String ("song.wav") : "song (" + juce::String (n) + ").wav").create());

    juce::String error;
    EXPECT_TRUE (tk::makeWavCopy (needingACopy (source), copies, error).isEmpty());
    // With no free name left, the message names the folder instead of a single file.
    EXPECT_EQ (error, "Can't write " + copies.getFullPathName());
    EXPECT_EQ (namesInCopies().size(), 999);
}

TEST_F (WavCopyTest, AFolderThatCantBeMadeIsAWriteFailure)
{
    const auto source = root.getChildFile ("song.flac");
    writeFlac (source, 44100.0, 1, 1000);
    // A plain file stands where a folder would be needed, so "Copies" can't be created beneath it.
    const auto blocked = root.getChildFile ("a file");
    ASSERT_TRUE (blocked.replaceWithText ("in the way"));
    juce::String error;

    EXPECT_TRUE (tk::makeWavCopy (needingACopy (source), blocked.getChildFile ("Copies"), error).isEmpty());
    // Here the message gives the full path of the file that was to be written, unlike the case
    // where every name is taken.
    EXPECT_EQ (error, "Can't write " + blocked.getChildFile ("Copies/song.wav").getFullPathName());
}

TEST (WavCopyFingerprint, TellsFilesApartByContentAndSize)
{
    const tk::testing::ScratchFolder scratch ("tiklo-fingerprint-test");
    const auto& folder = scratch.folder;

    juce::MemoryBlock big (300000);
    // The values wrap around in a char, which gives a repeating pattern instead of a block of
    // equal bytes.
    for (size_t i = 0; i < big.getSize(); ++i)
        big[i] = (char) (i * 7);

    const auto a = folder.getChildFile ("a"), b = folder.getChildFile ("b"), c = folder.getChildFile ("c"),
               d = folder.getChildFile ("d"), e = folder.getChildFile ("e");
    ASSERT_TRUE (a.replaceWithData (big.getData(), big.getSize()));
    ASSERT_TRUE (b.replaceWithData (big.getData(), big.getSize()));
    // Changes the last byte alone, from 25 (299999 * 7 modulo 256) to 1. File c thus equals a in
    // its first 299999 bytes.
    big[big.getSize() - 1] = 1;
    ASSERT_TRUE (c.replaceWithData (big.getData(), big.getSize()));
    // File d is c without its last byte, so the two agree as far as d goes and differ in size by
    // one.
    ASSERT_TRUE (d.replaceWithData (big.getData(), big.getSize() - 1));
    ASSERT_TRUE (e.replaceWithText ("short"));

    EXPECT_EQ (tk::sourceFingerprint (a), tk::sourceFingerprint (b));
    EXPECT_NE (tk::sourceFingerprint (a), tk::sourceFingerprint (c)) << "the last block counts";
    EXPECT_NE (tk::sourceFingerprint (c), tk::sourceFingerprint (d)) << "the size counts";
    // Five bytes are enough for a fingerprint; a file that can't be found gives no value instead
    // of some default number.
    EXPECT_TRUE (tk::sourceFingerprint (e).has_value());
    EXPECT_FALSE (tk::sourceFingerprint (folder.getChildFile ("missing")).has_value());
}
