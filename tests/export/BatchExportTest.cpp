/*
 * Exports batches of short generated tracks to WAV files, then checks the names given, the reasons
 * for tracks left out and the written report. The tests take an Analysis from trackAt, change
 * single properties in copies of it, and pass the list to exportBatch, which fills a results array
 * and returns how many files it wrote. The report test hands tracks and results on to
 * writeBatchReport, then decodes the bytes and splits them into cells. Results belong to tracks by
 * position, so both lists must keep the same order.
 */
#include "export/BatchExport.h"
#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tk;
using namespace tk::testing;

namespace
{
    constexpr double rate = 44100.0;

    // The audio must really be on disk, since the export reads it again from the path in the
    // Analysis. The first beat lies at 0.05 s.
    Analysis trackAt (const juce::File& file, double bpm, int beatsPerBar = 4)
    {
        // 2.0 * 44100 = 88200 mono samples. EXPECT_TRUE is used because the ASSERT macros return
        // without a value, which a function returning an Analysis doesn't allow.
        EXPECT_TRUE (writeAudioFile (file, rate, 1, (int64_t) (2.0 * rate), [] (int, int64_t i)
                                     { return (float) (0.3 * std::sin (0.05 * (double) i)); }));
        return analysisOf (file, steadyBeats (bpm, 0.05, 2.0), bpm, beatsPerBar);
    }

    /** The report decoded from UTF-16LE after its byte-order mark, or "?" when the bytes aren't that. */
    juce::String decodeReport (const juce::MemoryBlock& bytes)
    {
        // The size tests come first: bytes[0] and bytes[1] need two bytes, and an odd size would
        // make the loop below read bytes[i + 1] past the end.
        if (bytes.getSize() < 2 || bytes.getSize() % 2 != 0 || (uint8_t) bytes[0] != 0xff || (uint8_t) bytes[1] != 0xfe)
            return "?";
        std::vector<juce::CharPointer_UTF16::CharType> units;
        // Low byte first, so 0x3c 0xd8 becomes 0xd83c. Without the casts to uint8_t a byte of 0x80
        // or more could be sign-extended and spoil the other half of the unit.
        for (size_t i = 2; i < bytes.getSize(); i += 2)
            units.push_back ((juce::CharPointer_UTF16::CharType) ((uint8_t) bytes[i] | ((uint8_t) bytes[i + 1] << 8)));
        // The String constructor reads up to a zero unit, so the vector needs one at its end.
        units.push_back (0);
        return juce::String (juce::CharPointer_UTF16 (units.data()));
    }

    // Splits without regard to quotes, so cells keep their quote marks just as written. A tab
    // inside a quoted field would count as a separator and change the number of cells.
    std::vector<juce::StringArray> cellsOf (const juce::String& text)
    {
        std::vector<juce::StringArray> lines;
        juce::StringArray rows;
        rows.addTokens (text, "\n", {});
        for (auto row : rows)
        {
            if (row.isEmpty())
                continue;
            juce::StringArray cells;
            cells.addTokens (row.upToLastOccurrenceOf ("\r", false, false), "\t", {});
            lines.push_back (cells);
        }
        return lines;
    }

    // The reader takes over the released stream; the argument true has it deleted if the file
    // can't be opened as WAV, and the result is then null.
    std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
    {
        return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    }
}

TEST (BatchExport, EveryTrackGetsAFileOrItsReason)
{
    ScratchFolder scratch ("batch");
    const auto out = scratch.folder.getChildFile ("out");
    out.createDirectory();

    std::vector<Analysis> tracks;
    tracks.push_back (trackAt (scratch.folder.getChildFile ("Own.wav"), 128.004));
    auto failed = tracks.back();
    failed.error = "Tiklo can't read this file.";
    tracks.push_back (failed);
    auto oneBeat = tracks.front();
    oneBeat.grid.beats.resize (1);
    tracks.push_back (oneBeat);
    auto speech = tracks.front();
    speech.grid.type = 2;
    tracks.push_back (speech);
    // Nothing in this Analysis marks the track as bad; it fails only when its file, which was
    // never written, is read.
    auto gone = tracks.front();
    gone.path = scratch.folder.getChildFile ("Gone.wav").getFullPathName();
    tracks.push_back (gone);

    juce::StringArray results;
    std::vector<double> fractions;
    const auto written = exportBatch (tracks, out, {}, results,
                                      [&] (int, int count, double fraction) { EXPECT_EQ (count, 5); fractions.push_back (fraction); return true; });
    EXPECT_EQ (written, 1);
    EXPECT_EQ (results, juce::StringArray ({ "Own (Tiklo 128 BPM).wav",
                                             "left out: Tiklo can't read this file.",
                                             "left out: no beat found",
                                             "left out: a speech has no tempo to export at",
                                             "left out: Can't read Gone.wav" }));
    EXPECT_TRUE (out.getChildFile ("Own (Tiklo 128 BPM).wav").existsAsFile());
    EXPECT_FALSE (fractions.empty());

    // A second run never overwrites: the new file gets a bracketed number.
    exportBatch ({ tracks.front() }, out, {}, results, {});
    ASSERT_EQ (results.size(), 1);
    EXPECT_EQ (results[0], "Own (Tiklo 128 BPM)(2).wav");
    EXPECT_TRUE (out.getChildFile (results[0]).existsAsFile());

    // A source with a name as long as a file system takes: its name is cut to fit the suffix, twice.
    const auto longName = trackAt (scratch.folder.getChildFile (juce::String::repeatedString ("L", 250) + ".wav"), 128.0);
    // The source name has 250 characters before its extension, and the tempo suffix with .wav
    // takes 20, so the full 270 would pass the usual limit of 255. The same track goes in twice,
    // so the second name must be cut and still differ from the first.
    exportBatch ({ longName, longName }, out, {}, results, {});
    ASSERT_EQ (results.size(), 2);
    for (const auto& name : results)
    {
        EXPECT_TRUE (name.startsWith ("LLLL")) << name;
        EXPECT_TRUE (out.getChildFile (name).existsAsFile()) << name;
    }
    EXPECT_NE (results[0], results[1]);
}

TEST (BatchExport, TracksFarFromTheBatchTempoAreLeftOut)
{
    ScratchFolder scratch ("batch-far");
    const auto track = trackAt (scratch.folder.getChildFile ("Hundred.wav"), 100.0);

    struct Row { double tempo; juce::String result; };
    // The limit is 20 % of the track's own tempo and includes its edge: at 100 BPM, 120.0 is
    // exported, while 121.0 and 79.5 (below 80) are not.
    for (const Row& r : { Row { 121.0, "left out: 121 BPM is more than 20 % away from its own 100 BPM" },
                         Row { 79.5, "left out: 79.50 BPM is more than 20 % away from its own 100 BPM" },
                         Row { 120.0, "Hundred (Tiklo 120 BPM).wav" } })
    {
        SCOPED_TRACE (r.tempo);
        juce::StringArray results;
        BatchExportOptions options;
        options.tempo = r.tempo;
        exportBatch ({ track }, scratch.folder, options, results, {});
        EXPECT_EQ (results, juce::StringArray (r.result));
    }
}

// The meter is checked in the exported WAV itself, through a metadata value that JUCE reads from
// the file: a 3/4 track is marked 3 or 4, as waltzMeter says.
TEST (BatchExport, WaltzesFollowTheWaltzOption)
{
    ScratchFolder scratch ("batch-waltz");
    const auto waltz = trackAt (scratch.folder.getChildFile ("Waltz.wav"), 120.0, 3);
    for (const int option : { 3, 4 })
    {
        SCOPED_TRACE (option);
        const auto out = scratch.folder.getChildFile ("out" + juce::String (option));
        out.createDirectory();
        juce::StringArray results;
        BatchExportOptions options;
        options.waltzMeter = option;
        ASSERT_EQ (exportBatch ({ waltz }, out, options, results, {}), 1);
        const auto reader = readerFor (out.getChildFile (results[0]));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->metadataValues.getValue ("acid numerator", ""), juce::String (option));
    }
}

TEST (BatchExport, StoppingEndsTheBatchAndSaysSo)
{
    ScratchFolder scratch ("batch-stop");
    const auto a = trackAt (scratch.folder.getChildFile ("A.wav"), 120.0);
    const auto b = trackAt (scratch.folder.getChildFile ("B.wav"), 120.0);
    const std::vector<Analysis> tracks { a, b, a };

    juce::StringArray results;
    // Stops inside the second track, once its fraction passes 0.3. A is finished and counts, B
    // gets "Stopped." and leaves no file, and the third track has no entry.
    auto written = exportBatch (tracks, scratch.folder, {}, results,
                                [] (int i, int, double fraction) { return ! (i == 1 && fraction > 0.3); });
    EXPECT_EQ (written, 1);
    EXPECT_EQ (results, juce::StringArray ({ "A (Tiklo 120 BPM).wav", "Stopped." }));
    EXPECT_FALSE (scratch.folder.getChildFile ("B (Tiklo 120 BPM).wav").exists());

    // Here the callback refuses the second track from its first call on, and the batch ends with
    // one entry, where the stop midway through it left two.
    written = exportBatch (tracks, scratch.folder, {}, results, [] (int i, int, double) { return i < 1; });
    EXPECT_EQ (results.size(), 1);
}

TEST (BatchExport, ReportIsUtf16WithTabsAndCrLf)
{
    ScratchFolder scratch ("report");
    auto song = trackAt (scratch.folder.getChildFile ("Say \"hi\".wav"), 120.0);
    song.grid.oneVote = 0.5;
    song.grid.spots.resize (2);
    song.grid.setOnes = { 2 };     // a short bar at the start
    auto formula = trackAt (scratch.folder.getChildFile ("=HYPERLINK(1).wav"), 120.0);
    auto speech = formula;
    speech.path = scratch.folder.getChildFile (juce::String (juce::CharPointer_UTF8 ("Rede \xf0\x9f\x8e\xa4.wav"))).getFullPathName();
    speech.grid.type = 2;
    speech.grid.spots.resize (3);
    auto waltz = formula;
    waltz.grid.beatsPerBar = 3;
    waltz.grid.type = 1;
    auto broken = formula;
    broken.error = "Tiklo can't read this file.";

    const std::vector<Analysis> tracks { song, formula, speech, waltz, broken };
    juce::StringArray results;
    // Only the first track is exported, so results end up with two entries for five tracks. The
    // report writes an empty quoted cell for a track without one.
    exportBatch ({ song }, scratch.folder, {}, results, {});
    results.add ("-1 left out");
    ASSERT_EQ (results[0], "Say \"hi\" (Tiklo 120 BPM).wav");

    const auto report = scratch.folder.getChildFile ("Tiklo batch report.csv");
    ASSERT_TRUE (report.replaceWithText ("an old report"));
    ASSERT_TRUE (writeBatchReport (tracks, results, report, 4).wasOk());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (report.loadFileAsData (bytes));
    const auto text = decodeReport (bytes);
    ASSERT_NE (text, "?");
    EXPECT_EQ (text.length() - text.replace ("\r\n", "").length(), 2 * 6);     // six lines, each ended by CR LF
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));

    const auto lines = cellsOf (text);
    ASSERT_EQ (lines.size(), 6u);
    EXPECT_EQ (lines[0], juce::StringArray ({ "Track", "Type", "Tempo", "The 1", "The 1 sure", "CHECK spots", "Result" }));
    for (const auto& cells : lines)
        EXPECT_EQ (cells.size(), 7);

    // setOnes puts a 1 on beat index 2, so two beats come before it and bar 1 is reported as 2/4.
    // Quotes in the name are doubled inside the quoted cell.
    EXPECT_EQ (lines[1], juce::StringArray ({ "\"Say \"\"hi\"\".wav\"", "full track", "120.00 BPM", "0.050 s", "no", "2",
                                              "\"Say \"\"hi\"\" (Tiklo 120 BPM).wav (odd bars: bar 1 in 2/4)\"" }));
    EXPECT_EQ (lines[2][0], "\"'=HYPERLINK(1).wav\"");         // a spreadsheet must not run it
    EXPECT_EQ (lines[2][6], "\"'-1 left out\"");
    const juce::String speechCell = "\"" + juce::File (speech.path).getFileName() + "\"";
    juce::StringArray speechLine ({ "speech", "-", "-", "-", "3", "\"\"" });
    speechLine.insert (0, speechCell);
    EXPECT_EQ (lines[3], speechLine);
    EXPECT_EQ (lines[4][1], "vocal, 3/4");
    EXPECT_EQ (lines[4][4], "yes");
    EXPECT_EQ (lines[5], juce::StringArray ({ "\"'=HYPERLINK(1).wav\"", "-", "-", "-", "-", "-", "\"\"" }));

    // A Live Set report names no odd bars.
    ASSERT_TRUE (writeBatchReport (tracks, results, report, 0).wasOk());
    // loadFileAsData appends to the block, so without the reset the new report would follow the
    // old one and the line count would be wrong.
    bytes.reset();
    ASSERT_TRUE (report.loadFileAsData (bytes));
    EXPECT_EQ (cellsOf (decodeReport (bytes)).size(), 6u);
    EXPECT_FALSE (decodeReport (bytes).contains ("odd bars"));
}

TEST (BatchExport, AFailedReportLeavesTheOldOne)
{
    ScratchFolder scratch ("report-fail");
    const auto track = trackAt (scratch.folder.getChildFile ("A.wav"), 120.0);
    const auto report = scratch.folder.getChildFile ("report.csv");
    ASSERT_TRUE (report.replaceWithText ("the old report"));

    struct FailingStream final : juce::OutputStream
    {
        bool write (const void*, size_t) override { return false; }
        void flush() override {}
        bool setPosition (juce::int64) override { return true; }
        juce::int64 getPosition() override { return 0; }
    };

    // This version takes the function that opens the output. The lambda creates the file on disk
    // first, so an unfinished report left behind would show as a third file beside A.wav and
    // report.csv.
    const auto result = detail::writeBatchReport ({ track }, { "A" }, report, 4, [] (const juce::File& file) -> std::unique_ptr<juce::OutputStream>
    {
        file.create();
        return std::make_unique<FailingStream>();
    });
    EXPECT_EQ (result.getErrorMessage(), "Can't write " + report.getFullPathName());
    EXPECT_EQ (report.loadFileAsString(), "the old report");
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), 2);

    // The parent of this path is a WAV file, not a folder, so no report can be created there.
    const auto nowhere = scratch.folder.getChildFile ("A.wav").getChildFile ("report.csv");
    EXPECT_EQ (writeBatchReport ({ track }, {}, nowhere, 4).getErrorMessage(), "Can't write " + nowhere.getFullPathName());
}

TEST (BatchExport, QuotingAndNames)
{
    struct Row { const char* in; const char* out; };
    // The apostrophe goes in when =, +, - or @ is the first character; further in, as in "a=b",
    // the sign is left alone.
    for (const Row r : { Row { "plain", "\"plain\"" }, Row { "a \"b\"", "\"a \"\"b\"\"\"" }, Row { "", "\"\"" },
                         Row { "=1+1", "\"'=1+1\"" }, Row { "+x", "\"'+x\"" }, Row { "-x", "\"'-x\"" }, Row { "@x", "\"'@x\"" },
                         Row { "a=b", "\"a=b\"" } })
        EXPECT_EQ (quoteField (r.in), juce::String (r.out)) << r.in;

    // The clock isn't fixed, so the test checks the shape: a prefix of 12 characters, then 16 made
    // of digits, dashes and spaces.
    const auto name = batchSetName();
    EXPECT_TRUE (name.startsWith ("Tiklo Batch "));
    EXPECT_EQ (name.length(), juce::String ("Tiklo Batch 2026-01-31 23-59").length());
    EXPECT_TRUE (name.substring (12).containsOnly ("0123456789- "));
}

TEST (BatchExport, ReportEncodingUsesSurrogatesAndKeepsCarriageReturns)
{
    // The lone LF gains a CR, while the existing CR LF isn't doubled. U+1F3A4 becomes the units
    // 0xd83c and 0xdfa4, written low byte first.
    const auto bytes = encodeReport (juce::String (juce::CharPointer_UTF8 ("a\n\r\n\xf0\x9f\x8e\xa4")));
    const uint8_t expected[] = { 0xff, 0xfe, 'a', 0, '\r', 0, '\n', 0, '\r', 0, '\n', 0, 0x3c, 0xd8, 0xa4, 0xdf };
    ASSERT_EQ (bytes.getSize(), sizeof (expected));
    EXPECT_EQ (std::memcmp (bytes.getData(), expected, sizeof (expected)), 0);
}
