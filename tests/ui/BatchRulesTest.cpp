/*
 * Checks the free functions that turn batch data into what the user reads: row texts and colours,
 * counts, progress, messages, tempo texts and folder names. Most tests walk a table of inputs and
 * expected results, and SCOPED_TRACE names the row that failed. Items come from itemWith, which
 * wraps the analyses made by warpedAnalysis and failedAnalysis. The expected texts are English, so
 * the one test that switches the global language has to switch it back, and the folder test
 * removes what it writes to disk.
 */
#include "ui/BatchRules.h"

#include "core/Translation.h"
#include "support/BatchFixtures.h"
#include "ui/Palette.h"
#include "ui/ShowInFileBrowser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace palette = tk::space::palette;
using tk::testing::failedAnalysis;
using tk::testing::warpedAnalysis;

// The separator between the parts of a status line: a middle dot with two spaces on either side.
// It is built from its code point, so the expected texts don't depend on how the compiler reads
// this source file.
const juce::String dot = juce::String ("  ") + juce::String::charToString (0x00b7) + "  ";

// Wraps an analysis in a batch item with the given state. The tables often pass the state as a
// number: 0 is waiting, 1 warping, 2 warped and 3 failed.
tk::BatchItem itemWith (tk::Analysis analysis, int32_t state)
{
    tk::BatchItem item;
    // The path has to be read before the analysis is moved from in the next statement. An analysis
    // without a path, such as a default one, gets a stand-by path so the row still has a name.
    item.path = analysis.path.isNotEmpty() ? analysis.path : juce::String ("/music/Song.wav");
    item.analysis = std::move (analysis);
    item.state = state;
    return item;
}

TEST (BatchRules, TrackNamesDropTheExtensionButKeepALeadingDot)
{
    struct Row { const char* path; const char* name; };
    // The name ends at the last dot after the last separator, so "My.Song.v2.flac" keeps its inner
    // dots and the dot in the folder "dir.d" doesn't count. A dot that opens the name starts no
    // extension, and a backslash separates folders just as a slash does.
    const Row rows[] = {
        { "/music/Song.wav", "Song" },
        { "/music/My.Song.v2.flac", "My.Song.v2" },
        { "/music/.wav", ".wav" },
        { "/music/no extension", "no extension" },
        { "C:\\Music\\Track 1.mp3", "Track 1" },
        { "/music/dir.d/Take", "Take" },
        { "", "" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.path);
        EXPECT_EQ (tk::trackNameFromPath (r.path), juce::String (r.name));
    }
}

TEST (BatchRules, StateAfterAnalysisNeedsNoErrorAndTwoBeats)
{
    // The tempo stays at 120 while the beats shrink to one, so only the number of beats can make
    // this analysis fail.
    auto oneBeat = warpedAnalysis ("/a.wav", 120.0);
    oneBeat.grid.beats.resize (1);
    // The last two arguments are the beats per bar and the kind of voice: 1 gives a vocal, 2 a
    // speech. The speech has tempo 0 but keeps its beats.
    auto speech = warpedAnalysis ("/a.wav", 0.0, 4, 2);

    EXPECT_EQ (tk::stateAfterAnalysis (warpedAnalysis ("/a.wav", 120.0)), tk::BatchItem::warped);
    // A speech passes although its tempo is 0, so the tempo must not decide the state.
    EXPECT_EQ (tk::stateAfterAnalysis (speech), tk::BatchItem::warped) << "a speech is usable";
    EXPECT_EQ (tk::stateAfterAnalysis (oneBeat), tk::BatchItem::failed);
    // A default analysis carries no error, yet it has no beats either, and that alone is enough to
    // fail.
    EXPECT_EQ (tk::stateAfterAnalysis (tk::Analysis {}), tk::BatchItem::failed);
    EXPECT_EQ (tk::stateAfterAnalysis (failedAnalysis ("/a.wav", "Can't read it")), tk::BatchItem::failed);
}

TEST (BatchRules, RowsShowStateTempoTheOneAndWhatToCheck)
{
    auto spots = warpedAnalysis ("/m/Spots.wav", 128.0);
    // Two spots make the check text plural, while the single spot further down gives "1 spot".
    spots.grid.spots = { { 1.0, 2.0, 2, false }, { 5.0, 6.0, 1, true } };
    // Moves the 1 to the second beat. The first beat lies at 0.5 s and a beat at 128 BPM lasts 60
    // / 128 = 0.469 s, so the row must read 0.97 s.
    spots.grid.firstOne = 1;
    auto oneSpot = warpedAnalysis ("/m/One spot.wav", 128.0);
    oneSpot.grid.spots = { { 1.0, 2.0, 2, false } };
    auto notSure = warpedAnalysis ("/m/Not sure.wav", 95.5);
    // A vote of 0.5 is weak enough to add "not sure" and turn the time orange. It leaves the check
    // column alone, which still reads "all clear".
    notSure.grid.oneVote = 0.5;
    auto vocal = warpedAnalysis ("/m/Vocal.wav", 100.0, 4, 1);
    auto looseVocal = vocal;
    looseVocal.grid.looseTiming = true;
    auto speech = warpedAnalysis ("/m/Speech.wav", 0.0, 4, 2);
    auto waltz = warpedAnalysis ("/m/Waltz.wav", 90.0, 3);
    auto vocalNotSure = vocal;
    // The vote is even lower than the 0.5 of the unsure track, so a missing exception for vocals
    // would show up here.
    vocalNotSure.grid.oneVote = 0.2;

    struct Row
    {
        tk::BatchItem item;
        const char* tempo;
        const char* one;
        juce::Colour oneColour;
        const char* check;
        juce::Colour checkColour;
        juce::Colour nameColour;
        const char* what;
    };
    // The first two rows have no analysis yet, so tempo and 1 are dashes, and the check column
    // tells the state instead. A speech shows dashes as well, although it is warped. The name is
    // dim only while the track waits.
    const Row rows[] = {
        { itemWith (tk::Analysis {}, tk::BatchItem::waiting), "-", "-", palette::cream, "waiting", palette::dimGrey, palette::dimGrey, "waiting" },
        { itemWith (tk::Analysis {}, tk::BatchItem::warping), "-", "-", palette::cream, "warping...", palette::amber, palette::cream, "warping" },
        { itemWith (warpedAnalysis ("/m/Clear.wav", 120.0), 2), "120.00", "0.50 s", palette::cream, "all clear", palette::green, palette::cream, "all clear" },
        { itemWith (spots, 2), "128.00", "0.97 s", palette::cream, "2 spots", palette::orange, palette::cream, "two spots, 1 on the second beat" },
        { itemWith (oneSpot, 2), "128.00", "0.50 s", palette::cream, "1 spot", palette::orange, palette::cream, "one spot" },
        { itemWith (notSure, 2), "95.50", "0.50 s, not sure", palette::orange, "all clear", palette::green, palette::cream, "a weak 1" },
        { itemWith (vocal, 2), "100.00", "0.50 s", palette::cream, "vocal", palette::lightAmber, palette::cream, "vocal" },
        { itemWith (vocalNotSure, 2), "100.00", "0.50 s", palette::cream, "vocal", palette::lightAmber, palette::cream, "a vocal's 1 is never 'not sure'" },
        { itemWith (looseVocal, 2), "100.00", "0.50 s", palette::cream, "vocal, loose", palette::lightAmber, palette::cream, "loose vocal" },
        { itemWith (speech, 2), "-", "-", palette::cream, "speech, Warp off", palette::lightAmber, palette::cream, "speech" },
        { itemWith (waltz, 2), "90.00", "0.50 s", palette::cream, "all clear", palette::green, palette::cream, "waltz" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto row = tk::batchRowFor (r.item);
        // None of the rows in this table is failed. Failed rows have their own test because their
        // check text comes from the analysis.
        EXPECT_FALSE (row.failed);
        EXPECT_EQ (row.tempo, juce::String (r.tempo));
        EXPECT_EQ (row.one, juce::String (r.one));
        EXPECT_EQ (row.oneColour, r.oneColour);
        EXPECT_EQ (row.check, juce::String (r.check));
        EXPECT_EQ (row.checkColour, r.checkColour);
        EXPECT_EQ (row.nameColour, r.nameColour);
        // The name has to follow the same rule as the function tested above, which also covers the
        // items that got the stand-by path.
        EXPECT_EQ (row.name, tk::trackNameFromPath (r.item.path));
    }
}

TEST (BatchRules, OnlyWarpedTracksInThreeWearTheWaltzBadge)
{
    // The badge needs three things at once: state warped, three beats per bar and no speech. Each
    // of the following lines breaks one of them and keeps the other two.
    EXPECT_TRUE (tk::batchRowFor (itemWith (warpedAnalysis ("/w.wav", 90.0, 3), 2)).waltzBadge);
    EXPECT_FALSE (tk::batchRowFor (itemWith (warpedAnalysis ("/w.wav", 90.0, 4), 2)).waltzBadge);
    EXPECT_FALSE (tk::batchRowFor (itemWith (warpedAnalysis ("/w.wav", 0.0, 3, 2), 2)).waltzBadge) << "speech";
    EXPECT_FALSE (tk::batchRowFor (itemWith (warpedAnalysis ("/w.wav", 90.0, 3), 1)).waltzBadge) << "still warping";
}

TEST (BatchRules, FailedRowsShowTheirReasonInRed)
{
    // A failed row puts the reason from the analysis in the check column, word for word in
    // English, and dims the name like that of a waiting track.
    const auto withReason = tk::batchRowFor (itemWith (failedAnalysis ("/m/Broken.wav", "This file can't be read."), 3));
    EXPECT_TRUE (withReason.failed);
    EXPECT_EQ (withReason.check, juce::String ("This file can't be read."));
    EXPECT_EQ (withReason.checkColour, palette::red);
    EXPECT_EQ (withReason.nameColour, palette::dimGrey);

    // An analysis can fail without giving a reason. The row must then fall back to a text of its
    // own, or the check column would be empty.
    const auto noReason = tk::batchRowFor (itemWith (failedAnalysis ("/m/Quiet.wav", {}), 3));
    EXPECT_EQ (noReason.check, juce::String ("no beat found"));
}

TEST (BatchRules, AFailedRowSpeaksTheLanguageOfItsPaintNotOfItsAnalysis)
{
    tk::setLanguage (tk::languages::spanish);
    // The item keeps the English reason and is built only once. Translation happens each time
    // batchRowFor runs, so rows that are already in the list follow a change of language without a
    // new analysis.
    const auto item = itemWith (failedAnalysis ("/m/Broken.wav", "Tiklo can't read this file."), 3);
    EXPECT_EQ (tk::batchRowFor (item).check, juce::String ("Tiklo no puede leer este archivo."));

    tk::setLanguage (tk::languages::japanese);
    EXPECT_EQ (tk::batchRowFor (item).check, juce::String::fromUTF8 ("Tikloはこのファイルを読み込めません。"));

    // This also restores the language for the tests that follow. It runs even after a mismatch
    // above, because EXPECT_EQ records a failure and goes on.
    tk::setLanguage (tk::languages::english);
    EXPECT_EQ (tk::batchRowFor (item).check, juce::String ("Tiklo can't read this file."));
}

TEST (BatchRules, ALongReasonThatDoesNotFitKeepsItsFirstSentence)
{
    struct Row { const char* text; bool fits; const char* shown; };
    // A text that fits stays whole. Otherwise it is cut after its first sentence, where a stop or
    // exclamation mark counts only with a space behind it: "1.5" doesn't end a sentence. The
    // full-width stop needs no space. If nothing follows the first sentence, the text comes back
    // unchanged, even with its trailing space.
    const Row rows[] = {
        { "Short. Reason.", true, "Short. Reason." },
        { "This file is empty (0 bytes). If it's in Dropbox, make it available offline.", false, "This file is empty (0 bytes)." },
        { "Version 1.5 is out! Get it now.", false, "Version 1.5 is out!" },
        { "One sentence without a stop", false, "One sentence without a stop" },
        { "Ends with a stop. ", false, "Ends with a stop. " },
        { "此文件是空的（0 字节）。可能只是在线文件。", false, "此文件是空的（0 字节）。" },
        { "このファイルは空です（0 バイト）。オンラインのみかもしれません。", false, "このファイルは空です（0 バイト）。" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        // The table holds UTF-8 bytes, and juce::String's plain constructor expects ASCII, so both
        // the input and the expected text have to go through fromUTF8.
        const auto text = juce::String::fromUTF8 (r.text);
        // The caller decides what fits by passing a function, in place of a width or a font. Here
        // it ignores the text and gives the answer of the row.
        EXPECT_EQ (tk::reasonToFit (text, [&] (const juce::String&) { return r.fits; }), juce::String::fromUTF8 (r.shown));
    }
}

TEST (BatchRules, TheOneOutsideTheBeatsShowsADash)
{
    auto broken = warpedAnalysis ("/m/a.wav", 120.0);
    // One index lies before the first beat and two lie past the last. Each must give a dash and
    // never reach into the list of beats.
    for (const int one : { -1, 32, 1000 })
    {
        SCOPED_TRACE (one);
        broken.grid.firstOne = one;
        EXPECT_EQ (tk::batchRowFor (itemWith (broken, 2)).one, juce::String ("-"));
    }
}

TEST (BatchRules, TheOneJustBeforeTheStartReadsZeroNotMinusZero)
{
    struct Row { double one; const char* text; };
    // Rounded to two decimals, -0.001 and -0.004 become zero but would keep their minus sign in
    // print. -0.006 rounds to -0.01, so from there on the sign has to stay.
    const Row rows[] = {
        { -0.001, "0.00 s" },
        { -0.004, "0.00 s" },
        { -0.006, "-0.01 s" },
        { -0.5, "-0.50 s" },
        { 0.02, "0.02 s" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.one);
        auto early = warpedAnalysis ("/m/a.wav", 120.0);
        // The 1 of this fixture is its first beat, so moving that beat moves the time the row
        // shows.
        early.grid.beats[0] = r.one;
        EXPECT_EQ (tk::batchRowFor (itemWith (early, 2)).one, juce::String (r.text));
    }
}

//==============================================================================
TEST (BatchRules, TimeLeftIsUnderAMinuteOrWholeMinutesRoundedUp)
{
    struct Row { int waiting; double progress, secondsPerTrack; const char* text; };
    // The time is (waiting + 1 - progress) * secondsPerTrack, where the 1 stands for the track in
    // work. With 3 waiting at half progress that is 3.5 * 20 = 70 s, rounded up to 2 minutes.
    // Below 60 s no number is shown, and exactly 60 s already counts as 1 minute.
    const Row rows[] = {
        { 3, 0.5, 20.0, "ABOUT 2 MIN LEFT" },     // 70 s
        { 0, 0.0, 59.0, "UNDER A MINUTE LEFT" },  // 59 s
        { 0, 0.0, 60.0, "ABOUT 1 MIN LEFT" },     // exactly 60 s
        { 9, 0.0, 6.0, "ABOUT 1 MIN LEFT" },      // the first track's 6-s start value, 10 tracks
        { 10, 0.0, 6.0, "ABOUT 2 MIN LEFT" },     // 66 s
        { 0, 1.0, 6.0, "UNDER A MINUTE LEFT" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        EXPECT_EQ (tk::timeLeftText (r.waiting, r.progress, r.secondsPerTrack), juce::String (r.text));
    }
}

TEST (BatchRules, SecondsPerTrackMoveThirtyPercentTowardsTheLastTrack)
{
    // 6 + 0.3 * (16 - 6) = 9. One slow track therefore moves the estimate only part of the way,
    // and a track that took exactly the estimate leaves it as it is.
    EXPECT_DOUBLE_EQ (tk::nextSecondsPerTrack (6.0, 16.0), 9.0);
    EXPECT_DOUBLE_EQ (tk::nextSecondsPerTrack (9.0, 9.0), 9.0);
}

TEST (BatchRules, CountLineDescribesTheJobOrTheBatch)
{
    // The batch holds 4 + 1 + 3 + 1 = 9 tracks. The two to check are among the warped ones and
    // must not be added to the total.
    tk::BatchCounts counts;
    counts.warped = 4;
    counts.failed = 1;
    counts.waiting = 3;
    counts.warping = 1;
    counts.toCheck = 2;

    struct Row { tk::BatchJobState job; juce::String text; const char* what; };
    // The fields of a job are its kind, files done, files in all, progress of the current one and
    // seconds per track. Warping takes its numbers from the counts instead: 4 warped + 1 failed +
    // the current one is 6 of 9, and 3.5 tracks of 20 s are left. Exporting names the file in
    // work, so 2 done reads 3, but never more than the total. Saving shows the done number as it
    // is.
    const Row rows[] = {
        { { tk::BatchJob::warping, 0, 0, 0.5, 20.0 }, "WARPING 6 OF 9" + dot + "ABOUT 2 MIN LEFT", "warping" },
        { { tk::BatchJob::savingLiveSet, 3, 5, 0.0, 6.0 }, "SAVING THE LIVE SET: 3 OF 5", "saving" },
        { { tk::BatchJob::exporting, 2, 5, 0.5, 6.0 }, "EXPORTING 3 OF 5", "exporting" },
        { { tk::BatchJob::exporting, 5, 5, 1.0, 6.0 }, "EXPORTING 5 OF 5", "the export's last report stays within the count" },
        { { tk::BatchJob::none, 0, 0, 0.0, 6.0 }, "4 WARPED" + dot + "2 TO CHECK" + dot + "1 NOT READ" + dot + "3 WAITING", "idle" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (tk::batchStatusText (counts, r.job), r.text);
    }

    // Parts with a count of zero are left out of the idle line, except for the warped ones, so the
    // line is never blank.
    EXPECT_EQ (tk::batchStatusText ({}, {}), juce::String ("0 WARPED")) << "an empty batch";

    tk::BatchCounts allDone;
    allDone.warped = 3;
    // All three tracks are done while the job still runs. Adding one for a current track would
    // give "4 OF 3", so the number is held at the total.
    EXPECT_TRUE (tk::batchStatusText (allDone, { tk::BatchJob::warping, 0, 0, 0.0, 6.0 }).startsWith ("WARPING 3 OF 3"))
        << "between the last track and the job's end the count never passes the batch";
}

TEST (BatchRules, ProgressBarFollowsTheJob)
{
    // Four tracks, three of them finished: the two warped ones and the failed one. A failed track
    // counts as finished, or the bar could never fill.
    tk::BatchCounts counts;
    counts.warped = 2;
    counts.failed = 1;
    counts.waiting = 1;

    struct Row { tk::BatchJobState job; double fraction; const char* what; };
    // Warping gives (3 + 0.5) / 4 and exporting (1 + 0.5) / 4, each with the progress of the
    // current file added. Saving and idle add none. An export with a total of 0 can't be divided,
    // so the bar shows the 3 / 4 of the batch instead. 9.5 / 4 is held at 1.
    const Row rows[] = {
        { { tk::BatchJob::warping, 0, 0, 0.5, 6.0 }, 3.5 / 4.0, "warping" },
        { { tk::BatchJob::exporting, 1, 4, 0.5, 6.0 }, 1.5 / 4.0, "exporting" },
        { { tk::BatchJob::exporting, 1, 0, 0.5, 6.0 }, 3.0 / 4.0, "exporting nothing falls back to the batch" },
        { { tk::BatchJob::savingLiveSet, 3, 4, 0.5, 6.0 }, 3.0 / 4.0, "saving" },
        { { tk::BatchJob::none, 0, 0, 0.0, 6.0 }, 3.0 / 4.0, "idle" },
        { { tk::BatchJob::exporting, 9, 4, 0.5, 6.0 }, 1.0, "clamped" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_NEAR (tk::batchProgressFraction (counts, r.job), r.fraction, 1.0e-12);
    }
    // Without tracks there is nothing to divide by, and the bar must be empty.
    EXPECT_EQ (tk::batchProgressFraction ({}, {}), 0.0) << "no items";
    // A plain clamp can let NaN through, because comparisons with NaN are false. The result has to
    // be a real number, here 0.
    EXPECT_EQ (tk::batchProgressFraction (counts, { tk::BatchJob::warping, 0, 0, std::nan (""), 6.0 }), 0.0);
}

TEST (BatchRules, CountsTellUsableWaltzesAndTracksToCheck)
{
    auto spotty = warpedAnalysis ("/b.wav", 120.0);
    spotty.grid.spots = { { 1.0, 2.0, 1, false } };
    auto weak = warpedAnalysis ("/c.wav", 120.0);
    weak.grid.oneVote = 0.3;
    // The spotty track and the one with the weak vote make up the two to check. The speech counts
    // as warped but not as a waltz, though it has three beats per bar. The last two items have
    // empty analyses, so only their state places them.
    const std::vector<tk::BatchItem> items = {
        itemWith (warpedAnalysis ("/a.wav", 120.0), 2),
        itemWith (spotty, 2),
        itemWith (weak, 2),
        itemWith (warpedAnalysis ("/d.wav", 0.0, 3, 2), 2),
        itemWith (failedAnalysis ("/e.wav", "bad"), 3),
        itemWith ({}, 0),
        itemWith ({}, 1),
    };
    const auto counts = tk::countBatch (items);
    EXPECT_EQ (counts.warped, 4);
    EXPECT_EQ (counts.failed, 1);
    EXPECT_EQ (counts.waiting, 1);
    EXPECT_EQ (counts.warping, 1);
    EXPECT_EQ (counts.toCheck, 2);
    EXPECT_TRUE (counts.usable);
    EXPECT_FALSE (counts.waltz) << "a speech in 3 is no waltz";
    // One track waits and one is warping, so the batch is busy. The batch below has only a
    // finished track and is not.
    EXPECT_TRUE (counts.isBusy());

    const auto withWaltz = tk::countBatch ({ itemWith (warpedAnalysis ("/w.wav", 90.0, 3), 2) });
    EXPECT_TRUE (withWaltz.waltz);
    EXPECT_FALSE (withWaltz.isBusy());
}

//==============================================================================
TEST (BatchRules, AddFilesMessages)
{
    struct Row { int added, total, leftOut; juce::String text; juce::Colour colour; const char* what; };
    // The total already includes the added tracks. Up to 200 the message just counts them; from
    // 201 on it gives the advice about the Live Set instead. Tracks left out are always named, and
    // the Live Set sentence joins them only when the total is above 200 too: 1000 gets both, 20
    // only the first.
    const Row rows[] = {
        { 0, 5, 0, "Those tracks are in the batch already.", palette::dimGrey, "nothing new" },
        { 1, 5, 0, "1 track added.", palette::dimGrey, "one" },
        { 3, 200, 0, "3 tracks added.", palette::dimGrey, "up to 200" },
        { 1, 201, 0, "201 tracks in the batch: a Live Set takes up to 200. For one set, drop fewer at once; EXPORT ALL takes them all.",
          palette::lightAmber, "the 201st track" },
        { 1, 1000, 2, "A batch takes up to 1000 tracks: 2 were left out. A Live Set takes up to 200 tracks. Export audio files, or warp fewer at once.",
          palette::lightAmber, "over the batch limit" },
        { 0, 20, 4, "A batch takes up to 1000 tracks: 4 were left out.", palette::lightAmber, "the gatherer left some out" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto message = tk::addFilesMessage (r.added, r.total, r.leftOut);
        EXPECT_EQ (message.text, r.text);
        EXPECT_EQ (message.colour, r.colour);
    }
}

TEST (BatchRules, WarpingResultMessages)
{
    auto counts = [] (int warped, int failed)
    {
        tk::BatchCounts c;
        c.warped = warped;
        c.failed = failed;
        // The flag has to agree with the counts, as it would after countBatch. With no warped
        // track there is nothing to save or export.
        c.usable = warped > 0;
        return c;
    };
    struct Row { tk::BatchMessage message; juce::String text; juce::Colour colour; const char* what; };
    // The colour follows the outcome: green without failures, amber as soon as one track failed
    // beside a warped one, red when none was warped. Five failures out of eight are still amber.
    const Row rows[] = {
        { tk::warpingDoneMessage (counts (8, 0)),
          "All warped. Listen to the orange ones first (double-click opens a track), then save or export.", palette::green, "all" },
        { tk::warpingDoneMessage (counts (3, 5)),
          "3 warped, 5 could not be read (the list says why). Listen to the orange ones first, then save or export.",
          palette::lightAmber, "five of eight failed" },
        { tk::warpingDoneMessage (counts (0, 8)), "None of these tracks could be read: the list says why.", palette::red, "none" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (r.message.text, r.text);
        EXPECT_EQ (r.message.colour, r.colour);
    }
}

TEST (BatchRules, ExportAndLiveSetResultMessages)
{
    const juce::String folder ("Tiklo Batch 2026-12-21 22-40");
    struct Row { tk::BatchMessage message; juce::String text; juce::Colour colour; const char* what; };
    // The export takes the files written, those left out and whether it was stopped. Zero files
    // written is red even though a report exists. A stopped export doesn't mention the three left
    // out. For a Live Set the first argument is the error: if it isn't empty, it replaces the
    // whole message.
    const Row rows[] = {
        { tk::exportDoneMessage (folder, 3, 0, false), "Exported 3 files to " + folder + ".", palette::green, "all written" },
        { tk::exportDoneMessage (folder, 1, 0, false), "Exported 1 file to " + folder + ".", palette::green, "one file" },
        { tk::exportDoneMessage (folder, 2, 1, false), "Exported 2 files to " + folder + ". 1 left out: see the report in that folder.",
          palette::lightAmber, "one left out" },
        { tk::exportDoneMessage (folder, 0, 2, false), "Exported 0 files to " + folder + ". 2 left out: see the report in that folder.",
          palette::red, "nothing written is red" },
        { tk::exportDoneMessage (folder, 2, 3, true), "Stopped: 2 files in " + folder + ".", palette::lightAmber, "stopped" },
        { tk::liveSetDoneMessage ({}, "Set.als", 1, 0), "Saved Set.als with 1 track: open it in Live.", palette::green, "one clip" },
        { tk::liveSetDoneMessage ({}, "Set.als", 4, 2), "Saved Set.als with 4 tracks: open it in Live. 2 left out: see the report next to it.",
          palette::lightAmber, "some left out" },
        { tk::liveSetDoneMessage ("Stopped.", "Set.als", 0, 0), "Stopped.", palette::red, "a failure shows its own text" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (r.message.text, r.text);
        EXPECT_EQ (r.message.colour, r.colour);
    }
}

TEST (BatchRules, CloseQuestionNamesTheTracksAndARunningJob)
{
    // One track has a sentence of its own, because the verb and the pronouns change along with the
    // noun.
    EXPECT_EQ (tk::closeQuestionText (1, false),
               juce::String ("The track in it is forgotten (the file itself stays where it is)."));
    EXPECT_EQ (tk::closeQuestionText (3, false),
               juce::String ("The 3 tracks in it are forgotten (the files themselves stay where they are)."));
    // A running job puts its warning in front as a separate paragraph. The question about the
    // tracks stays the same.
    EXPECT_EQ (tk::closeQuestionText (3, true),
               juce::String ("Tiklo is still working on it: closing stops that.\n\n"
                             "The 3 tracks in it are forgotten (the files themselves stay where they are)."));
}

//==============================================================================
TEST (BatchRules, TempoTextIsReadWithCommaOrPoint)
{
    struct Row { const char* text; double bpm; };
    // A comma counts as a decimal point, and reading stops at the second one: "1,2,3" gives 1.2.
    // Text without a number gives 0, which lies outside the accepted range, so the range check
    // refuses it too.
    const Row rows[] = {
        { "128,5", 128.5 }, { "128.5", 128.5 }, { " 120", 120.0 }, { "abc", 0.0 }, { "", 0.0 },
        { "12.5.3", 12.5 }, { "1,2,3", 1.2 }, { ".5", 0.5 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        EXPECT_DOUBLE_EQ (tk::parseBatchTempo (r.text), r.bpm);
    }

    // Both limits belong to the range. NaN must be refused as well, which a test written as "not
    // below and not above" would miss.
    EXPECT_TRUE (tk::isBatchTempoInRange (40.0));
    EXPECT_TRUE (tk::isBatchTempoInRange (250.0));
    EXPECT_FALSE (tk::isBatchTempoInRange (39.99));
    EXPECT_FALSE (tk::isBatchTempoInRange (250.01));
    EXPECT_FALSE (tk::isBatchTempoInRange (std::numeric_limits<double>::quiet_NaN()));
}

TEST (BatchRules, ProposedTempoIsWholeOrHasTwoDecimals)
{
    struct Row { double bpm; const char* text; };
    // Whether the tempo is whole is judged with a tolerance: 99.999 would print as 100.00 and so
    // becomes "100", while 128.5 gets both decimals.
    const Row rows[] = { { 120.0, "120" }, { 128.5, "128.50" }, { 99.999, "100" }, { 87.456, "87.46" }, { 174.0000001, "174" } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        EXPECT_EQ (tk::proposedTempoText (r.bpm), juce::String (r.text));
    }
}

TEST (BatchRules, GapAndMarkerChoicesMapBothWays)
{
    struct Gap { int bars, id; };
    // The ids start at 1 because a JUCE combo box uses 0 for "nothing selected". The two functions
    // must stay the inverse of each other for these four gaps.
    for (const auto& g : { Gap { 0, 1 }, Gap { 4, 2 }, Gap { 8, 3 }, Gap { 16, 4 } })
    {
        EXPECT_EQ (tk::gapIdForBars (g.bars), g.id);
        EXPECT_EQ (tk::gapBarsForId (g.id), g.bars);
    }
    // A number of bars that isn't on offer, such as a negative one, falls back to id 3, the gap of
    // 8 bars.
    for (const int odd : { -4, 2, 5, 12, 32 })
        EXPECT_EQ (tk::gapIdForBars (odd), 3) << odd;

    for (const auto spacing : { tk::MarkerSpacing::everyBeat, tk::MarkerSpacing::everyBar, tk::MarkerSpacing::every8Bars })
        EXPECT_EQ (tk::markerSpacingForId (tk::markersIdFor (spacing)), spacing);
    // Id 0, an empty selection, must still give a usable spacing.
    EXPECT_EQ (tk::markerSpacingForId (0), tk::MarkerSpacing::everyBeat);
}

TEST (BatchRules, FreeBatchFolderAddsABracketedNumber)
{
    const auto parent = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("batch-folder-names");
    // Clears what an earlier run may have left. The ASSERT lines below leave the test at once when
    // they fail, and then the clean-up at the end is skipped.
    parent.deleteRecursively();
    ASSERT_TRUE (parent.createDirectory().wasOk());

    const juce::String name ("Tiklo Batch 2026-01-02 03-04");
    EXPECT_EQ (tk::freeBatchFolder (parent, name), parent.getChildFile (name));
    ASSERT_TRUE (parent.getChildFile (name).createDirectory().wasOk());
    // The function only proposes a name and creates nothing, so the test makes each folder itself
    // before it asks again. The number starts at 2 and follows the name without a space.
    EXPECT_EQ (tk::freeBatchFolder (parent, name), parent.getChildFile (name + "(2)"));
    ASSERT_TRUE (parent.getChildFile (name + "(2)").create().wasOk()) << "a file takes the name as well";
    EXPECT_EQ (tk::freeBatchFolder (parent, name), parent.getChildFile (name + "(3)"));
    parent.deleteRecursively();
}

TEST (BatchRules, TrackPathsCompareIgnoringCase)
{
    // The whole path is compared, folders included, and on every platform alike.
    EXPECT_TRUE (tk::isSameTrackPath ("/Music/Song.WAV", "/music/song.wav"));
    EXPECT_FALSE (tk::isSameTrackPath ("/music/song.wav", "/music/song2.wav"));
}

TEST (ShowInFileBrowser, NothingToShowStartsNoBrowser)
{
    // An empty file and a path that doesn't exist are both turned down with false, so the test
    // opens nothing on the desktop.
    EXPECT_FALSE (tk::showInFileBrowser ({}));
    EXPECT_FALSE (tk::showInFileBrowser (juce::File ("/no/such/folder/anywhere")));
}

} // namespace
