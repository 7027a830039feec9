// The main window's delivery flows: export, send to Live and the update check, their status texts and
// colours, and the update banner. Nothing here reaches the network or starts a browser or file manager.

#include "app/DeliveryRules.h"
#include "app/MainComponent.h"
#include "app/UpdateNotice.h"
#include "core/Settings.h"
#include "support/ExportFixtures.h"
#include "support/MessageLoop.h"
#include "ui/ExportTexts.h"

#include <gtest/gtest.h>

using namespace tk;

namespace
{
/** Every main window made in this test program starts with automatic update checks off, so no
    test ever asks the real feed; the tests of the schedule switch them on themselves. */
class NoAutomaticUpdateChecks final : public ::testing::Environment
{
public:
    // googletest calls this once, after main has started and before the first test, so the shared
    // settings are touched at that point and not during static initialisation. A test that
    // switches the checks on has to switch them off again, because this does not run between
    // tests.
    void SetUp() override { getSettings().setValue (settingKeys::autoUpdateCheck, false); }
};
// Registration has to happen before the tests run, which the initialiser of a namespace-scope
// variable achieves without a custom main. googletest takes ownership of the object and deletes
// it, so nothing here may.
[[maybe_unused]] const auto* const noAutomaticChecks = ::testing::AddGlobalTestEnvironment (new NoAutomaticUpdateChecks);

// Waits by running the message loop in slices of 10 ms, so timers and posted callbacks of the
// window under test can fire while the test waits. It must be called on the message thread. A
// condition that already holds returns true without dispatching anything.
bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        // The deadline is looked at only after the condition has failed, so a condition that
        // becomes true during the last slice still counts even if that slice ran past the end.
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

// The condition never holds, so this always runs to the timeout and the false result is expected.
// A slow callback can stretch the wait beyond ms, so tests may rely on it as a minimum only.
void runFor (int ms)
{
    (void) runUntil ([] { return false; }, ms);
}

updates::Release releaseOf (const juce::String& version, const juce::String& page = {})
{
    updates::Release r;
    r.version = version;
    r.page = page;
    return r;
}

// These replace the measuring of the status box: fitsAll lets the longest text through,
// fitsNothing forces the most shortened one, and neither depends on fonts or window size.
const auto fitsAll = [] (const juce::String&) { return true; };
const auto fitsNothing = [] (const juce::String&) { return false; };
} // namespace

//==============================================================================
TEST (ExportFlow, OnlyAWaltzIntoA3By4ProjectExportsIn3)
{
    const auto beats = tk::testing::steadyBeats (120.0, 0.5, 8.0);

    // The result is 3 only when the song has 3 beats per bar, 3 was chosen and the grid type is 0.
    // Each of the last three rows breaks exactly one of these conditions and must give 4.
    struct Row { int beatsPerBar; int gridType; int chosen; int expected; const char* what; };
    const Row rows[] = {
        { 3, 0, 3, 3, "a waltz into a 3/4 project" },
        { 3, 0, 4, 4, "a waltz into a 4/4 project" },
        { 4, 0, 3, 4, "a song in 4 never exports in 3" },
        { 3, 2, 3, 4, "a speech has no waltz" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        Analysis analysis;
        analysis.grid.beats = beats;
        analysis.grid.tempo = 120.0;
        analysis.grid.beatsPerBar = r.beatsPerBar;
        analysis.grid.type = r.gridType;
        EXPECT_EQ (exportMeterFor (analysis, r.chosen), r.expected);
    }
}

TEST (ExportFlow, ProgressCountsWholePercentAtTheRoundedTempo)
{
    EXPECT_EQ (exportProgressText (128.0, 0.0), "Exporting at 128 BPM: 0 %");
    // The tempo is rounded to two decimals, 127.456 to 127.46, while the percentage is cut off:
    // 0.999 is 99.9 % and shows as 99, so 100 % does not appear before the work is done.
    EXPECT_EQ (exportProgressText (127.456, 0.999), "Exporting at 127.46 BPM: 99 %");
    EXPECT_EQ (exportProgressText (128.0, 1.0), "Exporting at 128 BPM: 100 %");
    // Progress above 1 is held at 100 %, so 7.0 does not read as 700 %.
    EXPECT_EQ (exportProgressText (128.0, 7.0), "Exporting at 128 BPM: 100 %");
    // NaN compares false with every limit, so a plain clamp can let it through, and converting it
    // to an integer is undefined. It has to be caught separately and shown as 0 %.
    EXPECT_EQ (exportProgressText (128.0, std::nan ("")), "Exporting at 128 BPM: 0 %");
}

TEST (ExportFlow, ASecondExportAtTheSameTempoNeverOverwritesTheFirst)
{
    tk::testing::ScratchFolder scratch ("names");
    // The song itself is never created: the target name is derived from its path and the tempo
    // alone.
    const auto source = scratch.folder.getChildFile ("song.mp3").getFullPathName();
    const auto first = exportTargetFile (scratch.folder, source, 128.0, audioexport::Format::wav);
    EXPECT_EQ (first.getParentDirectory(), scratch.folder);
    EXPECT_EQ (first.getFileName(), audioexport::fileName (juce::File (source), 128.0, false));

    // A name counts as taken only once a file exists under it, so the first export is faked by
    // writing one. Without that file the second call would have no reason to pick another name.
    ASSERT_TRUE (first.replaceWithText ("first"));
    const auto second = exportTargetFile (scratch.folder, source, 128.0, audioexport::Format::wav);
    EXPECT_NE (second, first);
    // Choosing a target must not create it; the file appears only when something is written there.
    EXPECT_FALSE (second.exists());
    EXPECT_EQ (second.getParentDirectory(), scratch.folder);
    EXPECT_TRUE (second.getFileName().endsWith (".wav"));
    EXPECT_EQ (first.loadFileAsString(), "first");
}

TEST (ExportFlow, TheReportSaysFailureSuccessOrOddBarsInTheirColours)
{
    const std::vector<OddBarEntry> none, one { { 7, 3 } }, several { { 7, 3 }, { 19, 5 }, { 40, 2 } };

    // The error text decides first: although there are odd bars to list and room for them, the
    // line holds just the error.
    const auto failed = exportFinishedStatus ("Can't write song.wav", 128.0, 0, 4, several, fitsAll);
    EXPECT_EQ (failed, (StatusLine { "Can't write song.wav", statusColours::failure }));

    // An empty error text means success. With no odd bars the line is the plain hint, with the
    // tempo given as the rounded text "127.46".
    const auto clean = exportFinishedStatus ({}, 127.456, 2, 3, none, fitsAll);
    EXPECT_EQ (clean, (StatusLine { dawHint ("127.46", 2, 3), statusColours::success }));

    // Odd bars turn a successful export from the success colour to the working colour. The last
    // argument of exportDoneMessage limits how many are listed, here two of the three.
    const auto odd = exportFinishedStatus ({}, 128.0, 0, 4, several, fitsAll);
    EXPECT_EQ (odd.colour, statusColours::working);
    EXPECT_EQ (odd.text, exportDoneMessage ("128", 0, 4, several, 2));

    // Too long for the status box: only the first odd bar is listed.
    const auto cut = exportFinishedStatus ({}, 128.0, 0, 4, several, fitsNothing);
    EXPECT_EQ (cut.text, exportDoneMessage ("128", 0, 4, several, 1));
    EXPECT_LT (cut.text.length(), odd.text.length());

    // A single odd bar is listed whole whatever the room.
    EXPECT_EQ (exportFinishedStatus ({}, 128.0, 0, 4, one, fitsNothing).text, exportDoneMessage ("128", 0, 4, one, 2));
}

//==============================================================================
TEST (SendFlow, OutcomesTakeTheColourOfTheirLevelAndTheLongestTextThatFits)
{
    SendOutcome outcome;
    outcome.text = "a long outcome text";
    outcome.shorterTexts = { "shorter", "short" };

    struct Row { int level; juce::Colour colour; };
    // Levels 0, 1 and 2 have their own colours. Level 7 stands for any value outside that range
    // and must look like a failure, so an unexpected level is not mistaken for success.
    for (const auto& r : { Row { 0, statusColours::success }, Row { 1, statusColours::working },
                           Row { 2, statusColours::failure }, Row { 7, statusColours::failure } })
    {
        outcome.level = r.level;
        EXPECT_EQ (sendFinishedStatus (outcome, fitsAll).colour, r.colour) << "level " << r.level;
    }

    // The candidates are tried from longest to shortest, with 19, 7 and 5 characters. A limit of 7
    // rejects the first and takes "shorter", as a length equal to the limit fits; a limit of 2
    // rejects all three and falls back to the last.
    struct Fit { int maxLength; const char* expected; const char* what; };
    const Fit fits[] = {
        { 100, "a long outcome text", "the whole text fits" },
        { 7, "shorter", "the first shorter form that fits" },
        { 5, "short", "the second one" },
        { 2, "short", "nothing fits: the shortest form" },
    };
    for (const auto& f : fits)
    {
        SCOPED_TRACE (f.what);
        const auto status = sendFinishedStatus (outcome, [&f] (const juce::String& t) { return t.length() <= f.maxLength; });
        EXPECT_EQ (status.text, f.expected);
    }

    // With no shorter forms there is nothing to fall back to, so the whole text is shown even
    // though it does not fit.
    outcome.shorterTexts.clear();
    EXPECT_EQ (sendFinishedStatus (outcome, fitsNothing).text, "a long outcome text");
}

//==============================================================================
TEST (UpdateFlow, ReactionsToAnAnswer)
{
    // The rows are judged against the running version, 1.5.0. A skipped version silences only an
    // automatic check and only for that exact release: with 1.6.0 skipped, 1.7.0 shows the banner
    // again. A manual check always gets a visible reaction, while an automatic one stays quiet
    // unless there is something newer.
    struct Row { bool ok; const char* version; const char* skipped; bool manual; UpdateReaction expected; const char* what; };
    const Row rows[] = {
        { true, "1.6.0", "", false, UpdateReaction::showBanner, "automatic, newer" },
        { true, "1.6.0", "1.6.0", false, UpdateReaction::nothing, "automatic, the skipped version" },
        { true, "1.6.0", "1.6.0", true, UpdateReaction::showBanner, "CHECK NOW shows a skipped version again" },
        { true, "1.7.0", "1.6.0", false, UpdateReaction::showBanner, "a release after the skipped one" },
        { true, "1.5.0", "", false, UpdateReaction::nothing, "automatic, the running version" },
        { true, "1.5.0", "", true, UpdateReaction::sayLatest, "CHECK NOW, the running version" },
        { true, "", "", true, UpdateReaction::sayLatest, "CHECK NOW, a feed without a usable version" },
        { false, "", "", false, UpdateReaction::nothing, "automatic, no network" },
        { false, "", "", true, UpdateReaction::sayUnreachable, "CHECK NOW, no network" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (updateReaction (r.ok, releaseOf (r.version), r.skipped, r.manual), r.expected);
    }

    // The number is that of the running version, so this text and the 1.5.0 and 1.6.0 rows above
    // have to move together when the program's version is raised.
    EXPECT_EQ (updateMessageText (true), "You have the latest version of Tiklo (1.5.0).");
    EXPECT_EQ (updateMessageText (false),
               "Couldn't reach " + updates::makerDomain() + " to check for updates. Please try again later.");
}

TEST (UpdateFlow, AnAutomaticCheckIsDueOncePerDayWhenSwitchedOn)
{
    // A local set keeps this test apart from the shared settings, and the fixed time below makes
    // the limits exact whatever the clock says.
    juce::PropertySet settings;
    const juce::int64 now = 1'800'000'000'000;
    const juce::int64 hourMs = 3'600'000;

    // Nothing is stored yet, which shows two defaults at once: the automatic check counts as
    // switched on, and a missing time of the last check counts as due.
    EXPECT_TRUE (isAutomaticCheckDue (settings, now)) << "first start";

    struct Row { juce::int64 agoMs; bool due; const char* what; };
    // The 24 hour limit is inclusive. A stored time in the future, as left behind when the clock
    // is set back, counts as due; otherwise checks would stop until the clock had caught up.
    for (const auto& r : { Row { 23 * hourMs, false, "23 hours ago" }, Row { 24 * hourMs, true, "24 hours ago" },
                           Row { -hourMs, true, "in the future" } })
    {
        SCOPED_TRACE (r.what);
        // The spaces around the number check that a stored value with stray blanks is still read
        // as a time.
        settings.setValue (settingKeys::lastUpdateCheck, " " + juce::String (now - r.agoMs) + " ");
        EXPECT_EQ (isAutomaticCheckDue (settings, now), r.due);
    }

    // Without a stored time the check would be due, as on the first start, so the false result
    // below can only come from the switch.
    settings.removeValue (settingKeys::lastUpdateCheck);
    settings.setValue (settingKeys::autoUpdateCheck, false);
    EXPECT_FALSE (isAutomaticCheckDue (settings, now));
}

//==============================================================================
TEST (UpdateNotice, ButtonsSitRightToLeftAndTheTextTakesTheRest)
{
    // Worked from the right edge of 700: a margin of 4 puts the 22 wide skip button at 674, a gap
    // of 4 ends DOWNLOAD at 670, and another ends the third button at 556. All are centred in the
    // height, (28 - 22) / 2 = 3. The text runs from 24 to 8 short of the leftmost button, so to
    // 428.
    const auto withPage = UpdateNotice::layoutFor (700, 28, true);
    EXPECT_EQ (withPage.skip, juce::Rectangle<int> (674, 3, 22, 22));
    EXPECT_EQ (withPage.download, juce::Rectangle<int> (560, 3, 110, 22));
    EXPECT_EQ (withPage.whatsNew, juce::Rectangle<int> (436, 3, 120, 22));
    EXPECT_EQ (withPage.text, juce::Rectangle<int> (24, 2, 436 - 24 - 8, 24));

    // Without a page the announcement reaches up to DOWNLOAD.
    const auto withoutPage = UpdateNotice::layoutFor (700, 28, false);
    EXPECT_TRUE (withoutPage.whatsNew.isEmpty());
    EXPECT_EQ (withoutPage.text.getRight(), withoutPage.download.getX() - 8);

    // Narrow: the skip button stays square and DOWNLOAD shrinks first.
    const auto narrow = UpdateNotice::layoutFor (100, 28, true);
    EXPECT_EQ (narrow.skip.getWidth(), narrow.skip.getHeight());
    EXPECT_LT (narrow.download.getWidth(), 110);
    EXPECT_EQ (narrow.whatsNew.getWidth(), 0);
    // Subtracting margins from such small sizes would give negative widths or heights, so each
    // rectangle has to be held at zero or more.
    for (const auto& l : { narrow, UpdateNotice::layoutFor (0, 0, true), UpdateNotice::layoutFor (5, 3, false) })
        for (const auto& r : { l.skip, l.download, l.whatsNew, l.text })
            EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0);
}

TEST (UpdateNotice, ButtonsOpenTheirLinksAndSkipHidesBeforeReporting)
{
    UpdateNotice notice;
    notice.setBounds (0, 0, 700, 28);
    juce::StringArray opened;
    // Replacing openLink records the links and keeps a real browser from starting; true reports
    // the link as opened.
    notice.openLink = [&opened] (const juce::String& link) { opened.add (link); return true; };
    bool wasHiddenWhenSkipped = false;
    juce::String skipped;
    // Visibility is sampled inside the callback, since a check after the click could not tell
    // whether the notice was hidden before or after reporting.
    notice.onSkip = [&] (const juce::String& version) { wasHiddenWhenSkipped = ! notice.isVisible(); skipped = version; };

    EXPECT_FALSE (notice.isVisible());
    notice.setRelease (releaseOf ("1.6.0"));
    EXPECT_TRUE (notice.isVisible());
    // The buttons are found by component ID among the direct children, so changing an ID or
    // nesting a button deeper makes the assertion below fail.
    auto* whatsNew = dynamic_cast<juce::Button*> (notice.findChildWithID ("whatsNew"));
    auto* download = dynamic_cast<juce::Button*> (notice.findChildWithID ("download"));
    auto* skip = dynamic_cast<juce::Button*> (notice.findChildWithID ("skip"));
    ASSERT_TRUE (whatsNew != nullptr && download != nullptr && skip != nullptr);
    EXPECT_FALSE (whatsNew->isVisible());
    EXPECT_FALSE (whatsNew->getWantsKeyboardFocus());

    // triggerClick only posts a message, so no link is opened until the pending messages are
    // dispatched. The two clicks arrive in the order they were made, which the indices below
    // depend on.
    download->triggerClick();
    whatsNew->triggerClick();
    tk::testing::dispatchPendingMessages();
    ASSERT_EQ (opened.size(), 2);
    EXPECT_EQ (opened[0], releaseOf ("1.6.0").linkToOpen());
    // The button is hidden for a release without a page, but its click still arrives and leads to
    // the home page instead of an empty link.
    EXPECT_EQ (opened[1], updates::homePage());

    const auto page = "https://" + updates::makerDomain() + "/releases/1.6.0";
    notice.setRelease (releaseOf ("1.6.0", page));
    EXPECT_TRUE (whatsNew->isVisible());
    opened.clear();
    whatsNew->triggerClick();
    tk::testing::dispatchPendingMessages();
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], page);

    skip->triggerClick();
    tk::testing::dispatchPendingMessages();
    EXPECT_FALSE (notice.isVisible());
    EXPECT_TRUE (wasHiddenWhenSkipped);
    EXPECT_EQ (skipped, "1.6.0");

    // Skipping must hide the notice even when nobody listens. Setting a release again also shows
    // that an earlier skip does not keep the notice hidden.
    notice.onSkip = nullptr;
    notice.setRelease (releaseOf ("1.7.0"));
    skip->triggerClick();
    tk::testing::dispatchPendingMessages();
    EXPECT_FALSE (notice.isVisible());
}

TEST (UpdateNotice, OnlyHttpsLinksAreOpened)
{
    // Each of these must be refused with false before any browser is started. The last one shows
    // that an https prefix is not enough: a line break inside the link rules it out.
    for (const auto* link : { "", "http://example.invalid/", "file:///etc/passwd", "javascript:alert(1)", "https://a\n-b" })
        EXPECT_FALSE (openInWebBrowser (link)) << link;
}

//==============================================================================
TEST (MainUpdates, TheFirstStartChecksAfterThreeSecondsAndARecentCheckWaits)
{
    struct Row { juce::String stored; int expectedChecks; const char* what; };
    const auto now = juce::Time::currentTimeMillis();
    const Row rows[] = {
        { {}, 1, "first start" },
        { juce::String (now - 23 * 3'600'000LL), 0, "checked 23 hours ago" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto& settings = getSettings();
        settings.setValue (settingKeys::autoUpdateCheck, true);
        if (r.stored.isEmpty())
            settings.removeValue (settingKeys::lastUpdateCheck);
        else
            settings.setValue (settingKeys::lastUpdateCheck, r.stored);

        int checks = 0;
        {
            MainComponent main;
            // Replacing the function after construction is early enough, because the first check
            // comes from the message loop, which has not run yet. The callback is dropped, so no
            // answer arrives and only the starts are counted.
            main.startUpdateCheck = [&checks] (updates::Callback) { ++checks; };
            runFor (2500);
            EXPECT_EQ (checks, 0) << "not before three seconds";
            // An expected check gets up to 20 seconds on a slow machine but ends the wait as soon
            // as it comes. For an unexpected one the test waits 2500 + 1200 = 3700 ms in all, past
            // the three second mark where it would have started.
            if (r.expectedChecks > 0)
                EXPECT_TRUE (runUntil ([&checks] { return checks > 0; }, 20000));
            else
                runFor (1200);
        }
        EXPECT_EQ (checks, r.expectedChecks);
        // The settings are shared by the whole test program, so the switch goes back to off for
        // the windows of later tests.
        settings.setValue (settingKeys::autoUpdateCheck, false);
    }
}

TEST (MainUpdates, AnswersShowTheBannerAndRecordSuccessfulChecks)
{
    auto& settings = getSettings();
    settings.removeValue (settingKeys::lastUpdateCheck);
    settings.setValue (settingKeys::skippedVersion, "1.6.0");

    MainComponent main;
    // The answer arrives inside the call to checkForUpdates, so its effects can be tested right
    // after it without running the message loop.
    main.startUpdateCheck = [] (updates::Callback callback) { callback (true, releaseOf ("1.6.0")); };
    auto* banner = dynamic_cast<UpdateNotice*> (main.getChildComponent (main.getNumChildComponents() - 1));
    // The banner is searched by type, so its place among the children does not matter; the result
    // stays null if there is none.
    for (int i = 0; i < main.getNumChildComponents(); ++i)
        if (auto* n = dynamic_cast<UpdateNotice*> (main.getChildComponent (i)))
            banner = n;
    ASSERT_NE (banner, nullptr);

    // A failed automatic check stays silent and records nothing.
    main.updateCheckFinished (false, {}, false);
    EXPECT_FALSE (banner->isVisible());
    EXPECT_TRUE (settings.getValue (settingKeys::lastUpdateCheck).isEmpty());

    // The skipped version after an automatic check: nothing shown, but the check counts.
    main.checkForUpdates (false);
    EXPECT_FALSE (banner->isVisible());
    // Milliseconds since 1970 do not fit into 32 bits, so the value is read as a 64 bit integer. A
    // minute of tolerance covers the time between storing and comparing.
    const auto stored = settings.getValue (settingKeys::lastUpdateCheck).getLargeIntValue();
    EXPECT_NEAR ((double) stored, (double) juce::Time::currentTimeMillis(), 60'000.0);

    // CHECK NOW shows it again; skipping stores the version.
    main.checkForUpdates (true);
    ASSERT_TRUE (banner->isVisible());
    EXPECT_EQ (banner->getRelease().version, "1.6.0");
    EXPECT_FALSE (banner->getBounds().isEmpty());

    // 1.6.0 is still the skipped version here, but 1.7.0 is a different one, so even an automatic
    // answer replaces the release in the visible banner.
    main.updateCheckFinished (true, releaseOf ("1.7.0"), false);
    EXPECT_EQ (banner->getRelease().version, "1.7.0");
    dynamic_cast<juce::Button*> (banner->findChildWithID ("skip"))->triggerClick();
    tk::testing::dispatchPendingMessages();
    EXPECT_FALSE (banner->isVisible());
    EXPECT_EQ (settings.getValue (settingKeys::skippedVersion), "1.7.0");
    settings.removeValue (settingKeys::skippedVersion);
}

//==============================================================================
TEST (MainExport, AnExportReportsTheDawHintAndASecondOneWritesBesideTheFirst)
{
    tk::testing::ScratchFolder scratch ("main");
    const auto source = scratch.folder.getChildFile ("clicks.wav");
    const double rate = 44100.0, seconds = 6.0;
    const auto beats = tk::testing::steadyBeats (120.0, 0.0, seconds);
    ASSERT_TRUE (tk::testing::writeAudioFile (source, rate, 1, (int64_t) (rate * seconds), tk::testing::clicksAt (beats, rate)));
    const auto copy = std::make_shared<const Analysis> (tk::testing::analysisOf (source, beats, 120.0));

    MainComponent main;
    // Otherwise a finished export would open the file manager.
    main.revealExports = false;
    juce::StringArray written;
    for (int round = 0; round < 2; ++round)
    {
        // The target is chosen anew in each round. In the second round the file of the first
        // already exists, so the same song and tempo must lead to another name.
        const auto target = exportTargetFile (scratch.folder, copy->path, 128.0, audioexport::Format::wav);
        main.startExport (copy, target, audioexport::Format::wav, 128.0, false, 4);
        // The export counts as running as soon as startExport returns, before any message is
        // dispatched; this is what lets a second request be turned away.
        EXPECT_TRUE (main.isExporting());
        EXPECT_TRUE (runUntil ([&main] { return main.getStatusText().startsWith ("Exporting at 128 BPM: "); }, 5000));
        EXPECT_EQ (main.getStatusColour(), statusColours::working);
        // The other tempo and file name would give this request away: had it been accepted,
        // dropped.wav would exist or the final hint would not say 128.
        main.startExport (copy, scratch.folder.getChildFile ("dropped.wav"), audioexport::Format::wav, 100.0, false, 4);

        ASSERT_TRUE (runUntil ([&main] { return ! main.isExporting(); }, 60000));
        EXPECT_EQ (main.getStatusText(), dawHint ("128", 0, 4));
        EXPECT_EQ (main.getStatusColour(), statusColours::success);
        EXPECT_TRUE (target.existsAsFile());
        written.add (target.getFullPathName());
    }
    EXPECT_NE (written[0], written[1]);
    EXPECT_FALSE (scratch.folder.getChildFile ("dropped.wav").exists()) << "a second request while one runs is dropped";
}

TEST (MainExport, ARenderFailureIsReportedInRed)
{
    tk::testing::ScratchFolder scratch ("failure");
    Analysis missing;
    // The file is never written, while the remaining fields describe a plausible song of 4
    // seconds, so the export gets past its start and fails on the missing source.
    missing.path = scratch.folder.getChildFile ("gone.wav").getFullPathName();
    missing.sampleRate = 44100.0;
    missing.lengthInSamples = 44100 * 4;
    missing.numChannels = 1;
    missing.grid.beats = tk::testing::steadyBeats (120.0, 0.0, 4.0);
    missing.grid.tempo = 120.0;
    missing.grid.beatsPerBar = 4;

    MainComponent main;
    main.revealExports = false;
    const auto target = scratch.folder.getChildFile ("out.wav");
    main.startExport (std::make_shared<const Analysis> (missing), target, audioexport::Format::wav, 120.0, false, 4);
    ASSERT_TRUE (runUntil ([&main] { return ! main.isExporting(); }, 30000));
    EXPECT_TRUE (main.getStatusText().isNotEmpty());
    EXPECT_EQ (main.getStatusColour(), statusColours::failure);
    EXPECT_FALSE (target.exists());
}

TEST (MainExport, ClosingDuringAnExportStopsItAndLeavesNoFile)
{
    tk::testing::ScratchFolder scratch ("closing");
    const auto source = scratch.folder.getChildFile ("long.wav");
    // A minute of audio, 2,646,000 samples, makes it likely that the export is still at work when
    // the window closes 100 ms after the start.
    const double rate = 44100.0, seconds = 60.0;
    const auto beats = tk::testing::steadyBeats (120.0, 0.0, seconds);
    ASSERT_TRUE (tk::testing::writeAudioFile (source, rate, 1, (int64_t) (rate * seconds), tk::testing::clicksAt (beats, rate)));
    const auto target = scratch.folder.getChildFile ("out.wav");

    const auto started = juce::Time::getMillisecondCounterHiRes();
    {
        MainComponent main;
        main.revealExports = false;
        // The analysis is handed over as a temporary, so the test holds no reference and the
        // running export has to keep it alive itself.
        main.startExport (std::make_shared<const Analysis> (tk::testing::analysisOf (source, beats, 120.0)), target,
                          audioexport::Format::wav, 90.0, false, 4);
        ASSERT_TRUE (main.isExporting());
        runFor (100);
    }
    // The window is destroyed at the end of the block above. The limit covers its construction,
    // the 100 ms of export and the destruction, so closing has to interrupt the work within
    // seconds.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 8000.0);
    // Messages still queued get a chance to run after the window is gone, so a late callback or a
    // file that turns up afterwards would show here.
    runFor (100);
    EXPECT_FALSE (target.exists());
}
