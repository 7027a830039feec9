/*
 * Renders small generated sources to disk through audioexport::render and reads the results back
 * to check format, tags, length, channels, levels and error texts. A test writes a source into its
 * own scratch folder, pairs it with an Analysis that holds a beat grid, renders, then opens the
 * target with a fresh reader. The tests that need to cut the work into pieces, set the thread
 * count or replace the output stream call audioexport::detail::render with RenderOptions instead.
 * The limiter test skips files and calls collectPeaks and then applyLimiter, which share a peak
 * list and a cursor. Failure tests also list the output folder, so a leftover temporary file
 * counts as an error.
 */
#include "export/AudioExport.h"
#include "export/AudioExportDetail.h"
#include "support/DecodeWatch.h"
#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace tk;
using namespace tk::testing;

namespace
{
    constexpr double rate = 44100.0;

    // The same 330 Hz tone for each channel, as the channel number is ignored. Its peak of 0.3
    // stays far below the 0.999 clip level, so tests about length, tags or depth don't set off the
    // limiter.
    float quietSine (int, int64_t i) { return (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * (double) i / rate)); }

    /** A short source at 120 BPM with its grid. */
    Analysis shortSource (const juce::File& file, int bits = 16, int channels = 2, double seconds = 3.0,
                          const std::function<float (int, int64_t)>& sample = quietSine)
    {
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. A
        // failed write is recorded, and the caller still gets its Analysis and runs on.
        EXPECT_TRUE (writeAudioFile (file, rate, channels, (int64_t) (seconds * rate), sample, bits));
        return analysisOf (file, steadyBeats (120.0, 0.0, seconds), 120.0);
    }

    // Gives the caller a reader of its own, or null when no basic format recognises the file. The
    // reader keeps its stream after the manager is gone, and the file stays open until the reader
    // is destroyed.
    std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
    {
        juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (file));
    }

    // The load result is not looked at: a file that can't be read gives an empty block, which then
    // differs from the bytes it is compared with.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    /** Names of everything in a folder, hidden entries included. */
    juce::StringArray folderContents (const juce::File& folder)
    {
        juce::StringArray names;
        // No flag to ignore hidden files is passed, so a temporary file with a hidden name shows
        // up too. The search doesn't go into subfolders.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        // Directory order depends on the file system; sorting makes the lists comparable.
        names.sort (false);
        return names;
    }

    /** A stream that takes limit bytes, then fails every write, as a full disk does. */
    class FullDiskStream final : public juce::OutputStream
    {
    public:
        explicit FullDiskStream (size_t limitBytes) : limit (limitBytes) {}
        bool write (const void*, size_t numBytes) override
        {
            // A block is taken whole or refused whole. With a limit of 100 and the position at 90,
            // a write of 20 fails and the position stays at 90.
            if (position + numBytes > limit)
                return false;
            position += numBytes;
            return true;
        }
        void flush() override {}
        // Seeking has to work because a WAV writer goes back to fill in its header. The limit is
        // held against the current position, not against the sum of bytes written.
        bool setPosition (juce::int64 p) override { position = (size_t) p; return true; }
        juce::int64 getPosition() override { return (juce::int64) position; }

    private:
        size_t limit, position = 0;
    };
}

TEST (ExportFiles, BitDepthFollowsTheSourceAndTheFormat)
{
    // A sourceBits of 32 means a float file. needsWavCopy stands in for a compressed source, since
    // the files written here are WAV in each row.
    struct Row { int sourceBits; bool needsWavCopy; audioexport::Format format; int bits; bool isFloat; const char* what; };
    const Row rows[] = {
        { 16, false, audioexport::Format::wav,  16, false, "16-bit WAV stays 16-bit" },
        { 16, true,  audioexport::Format::wav,  24, false, "a compressed source gives 24-bit" },
        { 24, false, audioexport::Format::wav,  24, false, "24-bit WAV stays 24-bit" },
        { 32, false, audioexport::Format::wav,  32, true,  "float stays float" },
        { 32, false, audioexport::Format::aiff, 24, false, "float as AIFF is 24-bit" },
        { 16, false, audioexport::Format::aiff, 16, false, "16-bit as AIFF" },
        { 16, true,  audioexport::Format::aiff, 24, false, "compressed as AIFF is 24-bit" },
    };

    ScratchFolder scratch ("depths");
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto source = scratch.folder.getChildFile ("source" + juce::String (r.sourceBits) + ".wav");
        auto analysis = shortSource (source, r.sourceBits, 2, 1.5);
        // Set by hand on the analysis of a plain WAV, so a 16-bit file with the flag must come out
        // as 24-bit: the flag decides here, not the depth found in the file.
        analysis.needsWavCopy = r.needsWavCopy;

        const auto target = scratch.folder.getChildFile (r.format == audioexport::Format::aiff ? "out.aif" : "out.wav");
        // The empty braces pass no progress callback, false leaves the intro out, and meter 0
        // takes the meter of the grid.
        const auto result = audioexport::render (analysis, target, r.format, 120.0, {}, false, 0);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        // Lives for one row only. An open reader could keep the next row from replacing the same
        // target on Windows.
        const auto reader = readerFor (target);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->bitsPerSample, r.bits);
        EXPECT_EQ (reader->usesFloatingPointData, r.isFloat);
        EXPECT_EQ (reader->getFormatName(), r.format == audioexport::Format::aiff ? "AIFF file" : "WAV file");
    }
}

TEST (ExportFiles, WavCarriesTheAcidTempoAndMeter)
{
    ScratchFolder scratch ("acid");
    const auto source = scratch.folder.getChildFile ("song.wav");
    auto analysis = shortSource (source, 16, 2, 4.0);

    struct Row { int meter; double bpm; juce::String numerator; };
    // Both tempos differ from the grid's 120, so the tag has to come from the tempo asked for.
    // Meter 0 falls back to the grid and gives 4, while 3 overrides it.
    for (const Row& r : { Row { 0, 128.0, "4" }, Row { 3, 100.0, "3" } })
    {
        SCOPED_TRACE (r.meter);
        const auto target = scratch.folder.getChildFile ("song acid.wav");
        ASSERT_TRUE (audioexport::render (analysis, target, audioexport::Format::wav, r.bpm, {}, false, r.meter).wasOk());
        const auto reader = readerFor (target);
        ASSERT_NE (reader, nullptr);
        const auto& meta = reader->metadataValues;
        EXPECT_DOUBLE_EQ (meta.getValue ("acid tempo", "0").getDoubleValue(), r.bpm);
        EXPECT_EQ (meta.getValue ("acid numerator", ""), r.numerator);
        EXPECT_EQ (meta.getValue ("acid denominator", ""), "4");
        EXPECT_EQ (meta.getValue ("acid stretch", ""), "1");
        EXPECT_EQ (meta.getValue ("acid disk based", ""), "1");
        // Works the beat count out again from the real length. Four seconds at 120 BPM are 8
        // beats; at 128 BPM they last 3.75 s or 165375 samples, and 165375 * 128 / 60 / 44100 is 8
        // again. The tolerance of one beat leaves room for rounding and for a slightly different
        // length.
        const double beats = (double) reader->lengthInSamples * r.bpm / 60.0 / rate;
        EXPECT_NEAR (meta.getValue ("acid beats", "0").getDoubleValue(), beats, 1.0);
    }

    const auto aiff = scratch.folder.getChildFile ("song.aif");
    ASSERT_TRUE (audioexport::render (analysis, aiff, audioexport::Format::aiff, 128.0, {}, false, 0).wasOk());
    // The tempo tag belongs to WAV alone; an AIFF export must not carry the key at all, not even
    // as zero.
    EXPECT_FALSE (readerFor (aiff)->metadataValues.containsKey ("acid tempo"));
}

TEST (ExportFiles, TheIntroKeepsWholeBarsBeforeTheFirstOne)
{
    ScratchFolder scratch ("intro");
    const auto source = scratch.folder.getChildFile ("late one.wav");
    ASSERT_TRUE (writeAudioFile (source, rate, 1, (int64_t) (6.0 * rate), quietSine));

    // Time before the 1 is rounded up to whole bars: 1.6 s at 120 BPM is 3.2 beats, so one bar of
    // 4 is kept. A start only 0.04 beat late counts as no intro, or a tiny offset would add a
    // nearly empty bar.
    struct Row { double firstOneSeconds; int barsKept; };
    for (const Row r : { Row { 1.6, 1 }, Row { 0.02, 0 } })    // 3.2 beats and 0.04 beat after the start
    {
        SCOPED_TRACE (r.firstOneSeconds);
        const auto analysis = analysisOf (source, steadyBeats (120.0, r.firstOneSeconds, 6.0), 120.0);
        EXPECT_EQ (analysis.introBars (0), r.barsKept);

        const auto plain = scratch.folder.getChildFile ("plain.wav"), withIntro = scratch.folder.getChildFile ("intro.wav");
        ASSERT_TRUE (audioexport::render (analysis, plain, audioexport::Format::wav, 120.0, {}, false, 0).wasOk());
        ASSERT_TRUE (audioexport::render (analysis, withIntro, audioexport::Format::wav, 120.0, {}, true, 0).wasOk());
        // Two exports that differ only in the intro flag: the music from the 1 onwards cancels out
        // and the intro length remains. One bar is 4 beats of 0.5 s, so 88200 samples, give or
        // take one.
        const auto extra = readerFor (withIntro)->lengthInSamples - readerFor (plain)->lengthInSamples;
        EXPECT_NEAR ((double) extra, r.barsKept * 4 * 0.5 * rate, 1.0);
    }
}

TEST (ExportFiles, TenChannelsExportTheFirstEight)
{
    ScratchFolder scratch ("channels");
    const auto source = scratch.folder.getChildFile ("ten.wav");
    // Each channel gets its own level, 0.05 for channel 0 up to 0.5 for channel 9, so a swapped or
    // mixed channel shows in the output. The loudest peak is 0.5 * 0.3 = 0.15, too low for the
    // limiter to change the ratios.
    auto analysis = shortSource (source, 16, 10, 1.5, [] (int c, int64_t i) { return (float) (c + 1) * 0.05f * quietSine (0, i); });
    const auto target = scratch.folder.getChildFile ("eight.wav");
    ASSERT_TRUE (audioexport::render (analysis, target, audioexport::Format::wav, 120.0, {}, false, 0).wasOk());

    const auto reader = readerFor (target);
    ASSERT_NE (reader, nullptr);
    // Fatal on purpose: the buffer and the read below are laid out for exactly eight channels.
    ASSERT_EQ (reader->numChannels, 8u);
    juce::AudioBuffer<float> audio (8, (int) reader->lengthInSamples);
    reader->read (audio.getArrayOfWritePointers(), 8, 0, audio.getNumSamples());
    // Measures the middle half, away from the edges of the export. Channel c must be c + 1 times
    // as loud as channel 0, within 10 percent.
    const int from = audio.getNumSamples() / 4, count = audio.getNumSamples() / 2;
    for (int c = 1; c < 8; ++c)
        EXPECT_NEAR (audio.getRMSLevel (c, from, count) / audio.getRMSLevel (0, from, count), c + 1.0, 0.1 * (c + 1)) << c;
}

TEST (ExportFiles, WildSourceSamplesAreSilencedAndPeaksLimited)
{
    ScratchFolder scratch ("wild");
    const auto source = scratch.folder.getChildFile ("wild.wav");
    // Float source: silence with one sample of 100, then a loud stretch up to 1.8.
    auto analysis = shortSource (source, 32, 1, 3.0, [] (int, int64_t i)
    {
        if (i == (int64_t) (0.5 * rate))
            return 100.0f;
        if (i < (int64_t) (1.5 * rate))
            return 0.0f;
        return (float) (1.8 * std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * (double) i / rate));
    });

    const auto target = scratch.folder.getChildFile ("tamed.wav");
    ASSERT_TRUE (audioexport::render (analysis, target, audioexport::Format::wav, 120.0, {}, false, 0).wasOk());
    const auto audio = readAll (target);
    // Covers the wild sample at 0.5 s and stops 0.3 s short of the loud stretch. Had the 100 gone
    // through the stretcher, its energy would be spread around that point and break the bound.
    EXPECT_LT (audio.getMagnitude (0, 0, (int) (1.2 * rate)), 1.0e-3f);
    EXPECT_LE (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.999f);
    // Guards the other direction: the loud stretch has to stay near full level and not be muted or
    // turned down too far.
    EXPECT_GT (audio.getMagnitude (0, (int) (1.8 * rate), (int) (0.5 * rate)), 0.9f);
}

TEST (ExportFiles, LimiterPullsPeaksDownAndClipsTheRest)
{
    // Three samples in silence stand for three cases. Only 2.0 lies above the ceiling of 1.411125,
    // so collectPeaks lists that one alone, with a gain of 1.411125 / 2 = 0.7055625. That brings
    // the sample to 1.411125, and clipping does the rest, down to 0.999.
    juce::AudioBuffer<float> block (1, 4000);
    block.clear();
    block.setSample (0, 1000, 2.0f);      // past the ceiling: limited, then clipped
    block.setSample (0, 3000, 1.2f);      // between 0.999 and the ceiling: only clipped
    block.setSample (0, 2000, 0.5f);

    std::vector<audioexport::detail::Peak> peaks;
    audioexport::detail::collectPeaks (block, 4000, 0, peaks);
    ASSERT_EQ (peaks.size(), 1u);
    EXPECT_EQ (peaks[0].index, 1000);
    EXPECT_NEAR (peaks[0].gain, 1.411125f / 2.0f, 1.0e-6f);

    // The limiter sees the block in two halves, as pass 2 does with its blocks.
    block.setSample (0, 1010, 0.9f);      // inside the release: pulled down with the peak
    // Carried from one call to the next, so the blocks must be passed in time order with the same
    // peak list. Peak indices count from the start of the whole signal; the third argument from
    // the end of each call tells where its block starts.
    size_t cursor = 0;
    juce::AudioBuffer<float> first (1, 2000), second (1, 2000);
    first.copyFrom (0, 0, block, 0, 0, 2000);
    second.copyFrom (0, 0, block, 0, 2000, 2000);
    audioexport::detail::applyLimiter (first, 2000, 0, peaks, cursor, 44100.0);
    audioexport::detail::applyLimiter (second, 2000, 2000, peaks, cursor, 44100.0);

    EXPECT_FLOAT_EQ (first.getSample (0, 1000), 0.999f);
    // Ten samples after the peak the gain is on its way back from 0.7055625 to 1, so 0.9 must come
    // out lower, yet not below 0.9 * 0.70 = 0.63.
    EXPECT_LT (first.getSample (0, 1010), 0.9f);
    EXPECT_GT (first.getSample (0, 1010), 0.9f * 0.70f);
    EXPECT_FLOAT_EQ (second.getSample (0, 0), 0.5f);      // far from the peak: untouched
    // Index 1000 of the second half is sample 3000 of the signal, the 1.2 that has no peak entry
    // and is clipped without any gain.
    EXPECT_FLOAT_EQ (second.getSample (0, 1000), 0.999f);
    // The one peak has been used up; a cursor of 0 would mean later blocks look at it again.
    EXPECT_EQ (cursor, 1u);
}

TEST (ExportFiles, BadInputGivesItsTextAndWritesNothing)
{
    ScratchFolder scratch ("bad");
    const auto source = scratch.folder.getChildFile ("fine.wav");
    // The bad analyses below are copies of this one with a single thing changed, so the message of
    // a row can only come from that change.
    const auto good = shortSource (source, 16, 1, 1.5);
    const auto garbage = scratch.folder.getChildFile ("garbage.wav");
    ASSERT_TRUE (garbage.replaceWithText ("this is no audio"));
    const auto blocker = scratch.folder.getChildFile ("a file");
    ASSERT_TRUE (blocker.replaceWithText ("in the way of a folder"));

    auto unreadable = good;
    unreadable.path = garbage.getFullPathName();
    auto missing = good;
    missing.path = scratch.folder.getChildFile ("gone.wav").getFullPathName();
    auto noGrid = good;
    noGrid.grid.beats = { 0.5 };
    auto speech = good;
    speech.grid.type = 2;
    auto failed = good;
    // The grid is still usable here; the error text alone must stop the export, and the caller
    // gets the export message and not this text.
    failed.error = "Tiklo can't read this file.";
    auto tangled = good;
    tangled.grid.beats = { 0.0, 0.5, 0.5, 1.0 };       // two beats at one time: no time map
    const auto oddRate = scratch.folder.getChildFile ("4 kHz.wav");     // replaced since the analysis
    ASSERT_TRUE (writeAudioFile (oddRate, 4000.0, 1, 8000, quietSine));
    auto changed = good;
    changed.path = oddRate.getFullPathName();

    const auto outFolder = scratch.folder.getChildFile ("out");
    outFolder.createDirectory();
    const auto target = outFolder.getChildFile ("out.wav");
    // The parent of this path is a plain file, so no folder can be made there, whatever rights the
    // test runs with.
    const auto unwritable = blocker.getChildFile ("out.wav");
    const juce::String speechText ("A speech has no beat grid, so it can't be exported at a tempo.");

    // Points at the analyses above, which must outlive the rows. Source errors name the file only,
    // while a target error gives the full path.
    struct Row { const Analysis* analysis; double bpm; juce::File target; juce::String message; const char* what; };
    const Row rows[] = {
        { &unreadable, 120.0, target, "Can't read garbage.wav", "a file no format reads" },
        { &missing, 120.0, target, "Can't read gone.wav", "a file that is gone" },
        { &changed, 120.0, target, "Can't read 4 kHz.wav", "a rate no analysis takes" },
        { &noGrid, 120.0, target, speechText, "a single beat is no grid" },
        { &speech, 120.0, target, speechText, "a speech" },
        { &failed, 120.0, target, speechText, "an analysis that failed" },
        { &tangled, 120.0, target, speechText, "beats that don't ascend" },
        { &good, 240.0 + 1.0e-5, target, "Choose a tempo between 60 and 240 BPM.", "too fast" },
        { &good, 60.0 - 1.0e-5, target, "Choose a tempo between 60 and 240 BPM.", "too slow" },
        { &good, 120.0, unwritable, "Can't write " + unwritable.getFullPathName(), "a folder that can't be made" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto result = audioexport::render (*r.analysis, r.target, audioexport::Format::wav, r.bpm, {}, false, 0);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), r.message);
        // Checked after each row, as the rows share one output folder and a leftover would
        // otherwise be blamed on a later one.
        EXPECT_TRUE (folderContents (outFolder).isEmpty()) << folderContents (outFolder).joinIntoString (", ");
    }

    // The edges of the range are allowed.
    EXPECT_TRUE (audioexport::render (good, target, audioexport::Format::wav, 240.0 + 1.0e-6, {}, false, 0).wasOk());
    // Half and double the grid's 120 BPM give the limits 60 and 240. A tempo 1.0e-6 outside still
    // passes and one 1.0e-5 outside fails, so a limit that picked up a rounding error on its way
    // here can be used.
    EXPECT_TRUE (audioexport::render (good, target, audioexport::Format::wav, 60.0 - 1.0e-6, {}, false, 0).wasOk());
}

TEST (ExportFiles, CancelOrFailureLeavesTheOldTargetAndNoTemporaryFiles)
{
    ScratchFolder scratch ("untouched");
    const auto source = scratch.folder.getChildFile ("source.wav");
    const auto analysis = shortSource (source, 16, 2, 2.0);
    const auto outFolder = scratch.folder.getChildFile ("out");
    outFolder.createDirectory();
    const auto target = outFolder.getChildFile ("song (Tiklo 120 BPM).wav");
    // Plain text and not audio, so even a valid export written over it would change the bytes.
    ASSERT_TRUE (target.replaceWithText ("the export from yesterday"));
    const auto before = bytesOf (target);

    // Run after each way to fail: the old bytes are still there, and the target is the only entry
    // in its folder.
    const auto expectUntouched = [&]
    {
        EXPECT_TRUE (bytesOf (target) == before);
        EXPECT_EQ (folderContents (outFolder), juce::StringArray (target.getFileName()));
    };

    // Whole, and in pieces of 0.4 s stretched on several threads at once.
    struct Row { double stopAbove; const char* what; };
    // 20 s is longer than the 2 s source, which leaves one piece; 0.4 s gives several for the four
    // threads to work on when the stop arrives.
    for (const double pieceSeconds : { 20.0, 0.4 })
    {
        // The callback stops once progress exceeds stopAbove. With -1.0 the very first call does
        // so, even at a progress of 0.
        for (const Row r : { Row { -1.0, "cancelled at once" }, Row { 0.5, "cancelled in pass 1" }, Row { 0.96, "cancelled in pass 2" } })
        {
            SCOPED_TRACE (std::string (r.what) + ", pieces of " + std::to_string (pieceSeconds) + " s");
            audioexport::detail::RenderOptions options;
            options.pieceSeconds = pieceSeconds;
            options.threads = 4;
            bool calledAfterStop = false, stopped = false;
            const auto result = audioexport::detail::render (analysis, target, audioexport::Format::wav, 110.0, [&] (double p)
            {
                // Must come before stopped is updated: it then sees the answer of the call before,
                // and turns true only if the callback runs again after it has returned false.
                calledAfterStop = calledAfterStop || stopped;
                stopped = p > r.stopAbove;
                return ! stopped;
            }, false, 0, options);
            EXPECT_EQ (result.getErrorMessage(), "Cancelled");
            EXPECT_FALSE (calledAfterStop);
            expectUntouched();
        }
    }

    {
        // While the source decodes: a held decode that only the stop can end.
        const HeldDecodes held;
        // Progress stays at 0 while the decode is held, and the third answer is the stop. Reaching
        // exactly 3 shows that the render keeps asking while it waits and asks no more once told
        // to stop. A render that waited without asking would hang here.
        int asked = 0;
        const auto result = audioexport::render (analysis, target, audioexport::Format::wav, 110.0,
                                                 [&asked] (double p) { EXPECT_EQ (p, 0.0); return ++asked < 3; }, false, 0);
        EXPECT_EQ (result.getErrorMessage(), "Cancelled");
        EXPECT_EQ (asked, 3);
        expectUntouched();
    }

    // A full disk: the temporary file's stream fails once it holds some data, in either pass.
    for (const size_t limit : { (size_t) 100, (size_t) 200000, (size_t) 700000 })
    {
        SCOPED_TRACE (limit);
        // Counts the streams one render opens. With limits of 100 and 200000 each stream is
        // bounded; with 700000 the first gets (size_t) -1, in effect no limit, so that the failure
        // comes from a later stream.
        int opened = 0;
        audioexport::detail::RenderOptions options;
        options.openStream = [&] (const juce::File& file) -> std::unique_ptr<juce::OutputStream>
        {
            ++opened;
            file.create();      // as the real stream would, so cleaning up is tested too
            return std::make_unique<FullDiskStream> (opened == 1 && limit > 400000 ? (size_t) -1 : limit);
        };
        const auto result = audioexport::detail::render (analysis, target, audioexport::Format::wav, 110.0, {}, false, 0, options);
        // The message names the target the user chose, not the temporary file whose stream failed.
        EXPECT_EQ (result.getErrorMessage(), "Can't write " + target.getFullPathName());
        expectUntouched();
    }

    // The same with a real file stream on a device that is always full: its writes are
    // buffered, so the failure only shows when the buffer goes out.
    if (juce::File ("/dev/full").exists())
    {
        audioexport::detail::RenderOptions options;
        // The path asked for is ignored and no file is created there. A null return would mean the
        // device could not be opened, which is a failure to write as well.
        options.openStream = [] (const juce::File&) -> std::unique_ptr<juce::OutputStream>
        {
            auto stream = std::make_unique<juce::FileOutputStream> (juce::File ("/dev/full"));
            return stream->openedOk() ? std::move (stream) : nullptr;
        };
        const auto result = audioexport::detail::render (analysis, target, audioexport::Format::wav, 110.0, {}, false, 0, options);
        EXPECT_EQ (result.getErrorMessage(), "Can't write " + target.getFullPathName());
        expectUntouched();
    }

    // Success replaces it and leaves nothing else behind.
    ASSERT_TRUE (audioexport::render (analysis, target, audioexport::Format::wav, 110.0, {}, false, 0).wasOk());
    EXPECT_FALSE (bytesOf (target) == before);
    EXPECT_EQ (folderContents (outFolder), juce::StringArray (target.getFileName()));
}

TEST (ExportFiles, ProgressRisesToOneOnTheCallersThreadWhilePiecesAreStretchedElsewhere)
{
    ScratchFolder scratch ("progress");
    const auto source = scratch.folder.getChildFile ("source.wav");
    const auto analysis = shortSource (source, 16, 2, 8.0);
    const auto target = scratch.folder.getChildFile ("out.wav");

    audioexport::detail::RenderOptions options;
    // Cuts the 8 s source into pieces short enough to keep four threads busy.
    options.pieceSeconds = 1.0;
    options.threads = 4;
    std::vector<double> values;
    bool elsewhere = false;
    const auto caller = std::this_thread::get_id();
    ASSERT_TRUE (audioexport::detail::render (analysis, target, audioexport::Format::wav, 90.0, [&] (double p)
    {
        // Latches, so a single call from a worker thread is enough to fail the test. The callback
        // changes values without a lock, which relies on the very rule checked here.
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        values.push_back (p);
        return true;
    }, false, 0, options).wasOk());

    EXPECT_FALSE (elsewhere);
    // Fatal, because front() and back() below need a list that isn't empty.
    ASSERT_GT (values.size(), 8u);
    EXPECT_GE (values.front(), 0.0);
    // Equal neighbours are allowed, a step back is not, even though pieces may finish out of
    // order.
    EXPECT_TRUE (std::is_sorted (values.begin(), values.end()));
    EXPECT_DOUBLE_EQ (values.back(), 1.0);
}

TEST (ExportFiles, ASourceThatGoesAwayWhilePiecesAreStretchedIsReportedAndWritesNothing)
{
    ScratchFolder scratch ("vanishing");
    const auto source = scratch.folder.getChildFile ("source.wav");
    const auto analysis = shortSource (source, 16, 2, 8.0);
    const auto outFolder = scratch.folder.getChildFile ("out");
    outFolder.createDirectory();
    const auto target = outFolder.getChildFile ("song (Tiklo 100 BPM).wav");

    // Each piece opens the source for itself: the ones that start after it is gone can't.
    audioexport::detail::RenderOptions options;
    options.pieceSeconds = 1.0;
    // One worker takes the pieces one after another, so some are still to start when the first
    // progress call deletes the file. With more workers, more pieces could have the source open by
    // then.
    options.threads = 1;
    const auto result = audioexport::detail::render (analysis, target, audioexport::Format::wav, 100.0, [&] (double)
    {
        source.deleteFile();
        return true;
    }, false, 0, options);
    // The same text as for a source that was gone from the start, so callers need no second case.
    EXPECT_EQ (result.getErrorMessage(), "Can't read source.wav");
    EXPECT_TRUE (folderContents (outFolder).isEmpty());
}
