/*
 * Drives the batch panel through its controls and public calls, and checks its texts, colours,
 * stored settings, options and painting. A fake analyser answers by path, so most tracks need no
 * file on disk; holding it keeps a job running while a test looks at the panel or stops it. Jobs
 * run on another thread and report through the message loop, so tests click, deliver pending
 * messages and then wait for a condition. Settings and language are shared by the whole process
 * and are reset before each test, before a panel reads them.
 */
#include "ui/BatchPanel.h"

#include "core/Settings.h"
#include "core/Translation.h"
#include "support/BatchFixtures.h"
#include "support/DecodeWatch.h"
#include "support/ExportFixtures.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
namespace palette = tk::space::palette;
using tk::testing::child;
using tk::testing::dispatchPendingMessages;
using tk::testing::FakeAnalyser;
using tk::testing::failedAnalysis;
using tk::testing::runFor;
using tk::testing::runUntil;
using tk::testing::warpedAnalysis;

/** Every test starts from default batch settings and exports into a scratch folder of its own. */
class BatchPanelTest : public ::testing::Test
{
protected:
    // A panel reads its choices when it is built, so the stored ones are removed first. The
    // language is reset because most tests compare English texts, and one that fails halfway could
    // leave Spanish set.
    void SetUp() override
    {
        auto& settings = tk::getSettings();
        for (const auto* key : { tk::settingKeys::batchGap, tk::settingKeys::batchTempo, tk::settingKeys::batchWaltzes,
                                 tk::settingKeys::exportFormat })
            settings.removeValue (key);
        ASSERT_TRUE (tk::setExportFolder (scratch.folder.getFullPathName()));
        tk::setLanguage (tk::languages::english);
    }

    // Runs while the scratch folder still exists, so no later test inherits the path of a deleted
    // one.
    void TearDown() override { tk::setExportFolder ({}); }

    std::unique_ptr<tk::BatchPanel> makePanel() { return std::make_unique<tk::BatchPanel> (analyser.function()); }

    // Distinct absolute paths, numbered from 0, of files that need not exist. They have to be
    // absolute, since addFiles() skips relative ones.
    static juce::StringArray paths (int count, const juce::String& prefix = "/music/track ")
    {
        juce::StringArray result;
        for (int i = 0; i < count; ++i)
            result.add (prefix + juce::String (i) + ".wav");
        return result;
    }

    static juce::MouseEvent doubleClick (juce::Component& component)
    {
        const auto now = juce::Time::getCurrentTime();
        // The 2 near the end is the number of clicks, which makes this a double click. Position
        // and buttons are left at their defaults.
        return { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, {}, now, 2, false };
    }

    /** Sets an editor's text as typing does; the editor tells its listeners asynchronously. */
    static void type (juce::TextEditor& editor, const juce::String& text)
    {
        // Unlike typing, setText() also works on a disabled editor, which lets tests change the
        // ALL AT tempo while OWN TEMPO is chosen.
        editor.setText (text, juce::sendNotification);
        dispatchPendingMessages();
    }

    // Safe to call straight after addFiles(): that marks the panel as working before it returns,
    // so the wait can't end before the job has begun.
    static bool waitIdle (tk::BatchPanel& panel) { return runUntil ([&] { return ! panel.isWorking(); }); }

    static void click (juce::Component& panel, const juce::String& id)
    {
        auto* button = child<juce::Button> (panel, id);
        // A fatal failure here leaves only this helper, not the test that called it; the test then
        // goes on without the click.
        ASSERT_NE (button, nullptr) << id;
        // The click is posted, not carried out on the spot. The dispatch below delivers it, so
        // callers can check its effect at once.
        button->triggerClick();
        dispatchPendingMessages();
    }

    FakeAnalyser analyser;
    tk::testing::ScratchFolder scratch { "batch-panel" };
};

//==============================================================================
TEST_F (BatchPanelTest, StartsWithTheDefaultChoices)
{
    auto panel = makePanel();
    EXPECT_EQ (panel->getWidth(), 760);
    // Room for ten list rows of 26 pixels and no waltz rows. Each row given up takes 26 off, and
    // the waltz rows add 40.
    EXPECT_EQ (panel->getHeight(), 676);
    EXPECT_EQ (child<juce::ComboBox> (*panel, "gapBox")->getSelectedId(), 3);
    EXPECT_EQ (child<juce::ComboBox> (*panel, "markersBox")->getSelectedId(), 1);
    EXPECT_TRUE (child<juce::Button> (*panel, "wavButton")->getToggleState());
    EXPECT_TRUE (child<juce::Button> (*panel, "ownTempoButton")->getToggleState());
    EXPECT_TRUE (child<juce::Button> (*panel, "setFourButton")->getToggleState());
    EXPECT_EQ (child<juce::TextEditor> (*panel, "liveSetTempoEditor")->getText(), juce::String ("120"));
    EXPECT_EQ (child<juce::TextEditor> (*panel, "allAtTempoEditor")->getText(), juce::String ("120"));
    EXPECT_FALSE (child<juce::TextEditor> (*panel, "allAtTempoEditor")->isEnabled()) << "OWN TEMPO is chosen";
    // The WALTZES pairs stay hidden until a waltz is in the batch, though their choice is already
    // set. STOP has nothing to stop.
    for (const auto* id : { "setFourButton", "setThreeButton", "fileFourButton", "fileThreeButton", "stopButton" })
        EXPECT_FALSE (child<juce::Component> (*panel, id)->isVisible()) << id;
    // Both buttons need at least one warped track.
    EXPECT_FALSE (child<juce::Button> (*panel, "saveLiveSetButton")->isEnabled());
    EXPECT_FALSE (child<juce::Button> (*panel, "exportAllButton")->isEnabled());
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("Warping starts by itself. Drop more tracks here to add them."));
    EXPECT_EQ (panel->getStatusColour(), palette::dimGrey);
    EXPECT_EQ (panel->statusText(), juce::String ("0 WARPED"));
    EXPECT_FALSE (panel->isWorking());
}

TEST_F (BatchPanelTest, OpensWithTheStoredChoices)
{
    // Each row holds the four stored texts and what the panel should make of them. The gap is
    // stored in bars but chosen by item id: 0, 4 and 16 bars are ids 1, 2 and 4, and an odd value
    // falls back to id 3.
    struct Row { const char* gap; int gapId; const char* waltzes; bool three; const char* format; bool aiff;
                 const char* tempo; bool allAt; const char* what; };
    const Row rows[] = {
        { "0", 1, "3", true, "aiff", true, "one", true, "every choice stored" },
        { "4", 2, "4", false, "wav", false, "own", false, "the defaults spelt out" },
        { "16", 4, "5", false, "AIFF", false, "ONE", false, "texts must match exactly" },
        { "5", 3, "x", false, "", false, "", false, "odd values read as the defaults" },
        { "abc", 3, "3.5", false, "mp3", false, "one ", false, "text where a number belongs" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto& settings = tk::getSettings();
        settings.setValue (tk::settingKeys::batchGap, r.gap);
        settings.setValue (tk::settingKeys::batchWaltzes, r.waltzes);
        settings.setValue (tk::settingKeys::exportFormat, r.format);
        settings.setValue (tk::settingKeys::batchTempo, r.tempo);

        // Built anew for each row, after the settings are written, because the stored choices are
        // read at construction.
        auto panel = makePanel();
        EXPECT_EQ (child<juce::ComboBox> (*panel, "gapBox")->getSelectedId(), r.gapId);
        EXPECT_EQ (child<juce::Button> (*panel, "setThreeButton")->getToggleState(), r.three);
        // One stored waltz choice sets both pairs, the one for the Live Set and the one for files.
        EXPECT_EQ (child<juce::Button> (*panel, "fileThreeButton")->getToggleState(), r.three);
        EXPECT_EQ (child<juce::Button> (*panel, "aiffButton")->getToggleState(), r.aiff);
        EXPECT_EQ (child<juce::Button> (*panel, "allAtButton")->getToggleState(), r.allAt);
        EXPECT_EQ (child<juce::TextEditor> (*panel, "allAtTempoEditor")->isEnabled(), r.allAt);
    }
}

TEST_F (BatchPanelTest, ChoicesAreStoredAtOnce)
{
    {
        auto panel = makePanel();
        // The synchronous notification runs the panel's handler before this returns, so the choice
        // is stored without a turn of the message loop. Item 4 stands for 16 bars.
        child<juce::ComboBox> (*panel, "gapBox")->setSelectedId (4, juce::sendNotificationSync);
        click (*panel, "fileThreeButton");
        click (*panel, "allAtButton");

        EXPECT_TRUE (child<juce::Button> (*panel, "setThreeButton")->getToggleState()) << "both WALTZES pairs switch";
        EXPECT_TRUE (child<juce::Button> (*panel, "fileThreeButton")->getToggleState());
        EXPECT_TRUE (child<juce::TextEditor> (*panel, "allAtTempoEditor")->isEnabled());
    }

    // Read back from the file itself: the values must have been written, not just kept in memory.
    const auto stored = tk::openSettingsFile (tk::settingsFileLocation());
    // Sixteen is the number of bars, not the id 4 of the chosen item.
    EXPECT_EQ (stored->getIntValue (tk::settingKeys::batchGap), 16);
    EXPECT_EQ (stored->getIntValue (tk::settingKeys::batchWaltzes), 3);
    EXPECT_EQ (stored->getValue (tk::settingKeys::batchTempo), juce::String ("one"));

    // A second panel has only the stored settings to go by, so this proves the whole way out and
    // back.
    auto fresh = makePanel();
    EXPECT_EQ (child<juce::ComboBox> (*fresh, "gapBox")->getSelectedId(), 4);
    EXPECT_TRUE (child<juce::Button> (*fresh, "setThreeButton")->getToggleState());

    // The other direction: above, the file pair switched the Live Set pair; here the Live Set pair
    // has to switch the file pair.
    click (*fresh, "setFourButton");
    EXPECT_TRUE (child<juce::Button> (*fresh, "fileFourButton")->getToggleState());
    EXPECT_EQ (tk::getSettings().getIntValue (tk::settingKeys::batchWaltzes), 4);
}

TEST_F (BatchPanelTest, MarkerChoicesGoToTheOwnerButNotBack)
{
    auto panel = makePanel();
    std::vector<tk::MarkerSpacing> told;
    panel->onMarkerSpacing = [&] (tk::MarkerSpacing spacing) { told.push_back (spacing); };

    // The owner pushes its own choice in. If the panel reported it back, the two could keep
    // answering each other.
    panel->setMarkerSpacing (tk::MarkerSpacing::every8Bars);
    EXPECT_EQ (child<juce::ComboBox> (*panel, "markersBox")->getSelectedId(), 3);
    EXPECT_TRUE (told.empty()) << "the owner's own choice is not reported back";

    child<juce::ComboBox> (*panel, "markersBox")->setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0], tk::MarkerSpacing::everyBar);
    // The options carry the spacing as a plain number, hence the cast back to the enum.
    EXPECT_EQ ((tk::MarkerSpacing) panel->liveSetOptions().spacing, tk::MarkerSpacing::everyBar);
}

TEST_F (BatchPanelTest, RetranslateKeepsTheChoices)
{
    auto panel = makePanel();
    auto* gap = child<juce::ComboBox> (*panel, "gapBox");
    auto* markers = child<juce::ComboBox> (*panel, "markersBox");
    // Chosen without a notification: only the boxes change, so the ids found after retranslate()
    // were kept by the boxes and not read back from settings.
    gap->setSelectedId (1, juce::dontSendNotification);
    markers->setSelectedId (3, juce::dontSendNotification);
    const auto englishGap = gap->getText();

    tk::setLanguage (tk::languages::spanish);
    panel->retranslate();
    // The item texts are replaced, but ids don't depend on the language, so the selection can be
    // kept by id.
    EXPECT_EQ (gap->getSelectedId(), 1);
    EXPECT_EQ (markers->getSelectedId(), 3);
    EXPECT_EQ (gap->getText(), tk::translate ("NO GAP"));
    EXPECT_EQ (child<juce::Button> (*panel, "exportAllButton")->getButtonText(), tk::translate ("EXPORT ALL"));
    EXPECT_NE (gap->getText(), englishGap) << "the table has a Spanish text for it";

    tk::setLanguage (tk::languages::english);
    panel->retranslate();
    EXPECT_EQ (gap->getText(), englishGap);
}

TEST_F (BatchPanelTest, FitToScreenGivesUpRowsDownToFour)
{
    auto panel = makePanel();
    // A height of 0 sets no limit, and the panel keeps its ten rows.
    panel->fitToScreen (0);
    EXPECT_EQ (panel->getHeight(), 676);
    panel->fitToScreen (600);
    // Ten rows need 676 pixels. Three fewer make 676 - 3 x 26 = 598, which fits in 600, while
    // eight rows would need 624.
    EXPECT_EQ (panel->getHeight(), tk::batchPanelHeight (7, false));
    panel->fitToScreen (100);
    // Four rows are the least, even where they don't fit: 676 - 6 x 26 = 520, well over the 100
    // offered.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 760, 520));
    EXPECT_EQ (child<juce::ListBox> (*panel, "batchList")->getHeight(), 4 * 26);
}

//==============================================================================
TEST_F (BatchPanelTest, AddingSkipsDuplicatesIgnoringCase)
{
    // The held analyser keeps the job from ending, so the message about added tracks isn't
    // replaced before it is checked.
    analyser.hold (true);
    auto panel = makePanel();
    // Of the six paths, A and B are new. The second A and the b in other capitals are duplicates,
    // and the empty and relative paths are skipped, which leaves 2.
    EXPECT_EQ (panel->addFiles ({ "/music/A.wav", "/music/B.wav", "/music/A.wav", "/MUSIC/b.WAV", "", "relative.wav" }, 0), 2);
    EXPECT_EQ (panel->getNumTracks(), 2);
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("2 tracks added."));
    EXPECT_TRUE (panel->isWorking());

    analyser.hold (false);
    ASSERT_TRUE (waitIdle (*panel));
    // Differs from the stored path only in capitals. With nothing added, the return value is 0 and
    // no job starts.
    EXPECT_EQ (panel->addFiles ({ "/Music/a.wav" }, 0), 0);
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("Those tracks are in the batch already."));
    EXPECT_FALSE (panel->isWorking()) << "nothing new: no job";
    EXPECT_EQ (panel->getItem (0)->path, juce::String ("/music/A.wav")) << "the first spelling is kept";
}

TEST_F (BatchPanelTest, RetranslateRedrawsTheMessageLineOfTheLastJobInTheNewLanguage)
{
    analyser.set ("/music/broken.wav", failedAnalysis ("/music/broken.wav", "Tiklo can't read this file."));
    auto panel = makePanel();
    // One good and one failed track give a message with two counts, so the new language has to be
    // filled with the same numbers.
    panel->addFiles ({ "/music/first.wav", "/music/broken.wav" }, 0);
    ASSERT_TRUE (waitIdle (*panel));
    const auto english = panel->getStatusMessage();
    const auto colour = panel->getStatusColour();

    tk::setLanguage (tk::languages::spanish);
    panel->retranslate();
    EXPECT_EQ (panel->getStatusMessage(), tk::translate ("%1 warped, %2 could not be read (the list says why). Listen to the orange "
                                                         "ones first, then save or export.", "1", "1"));
    EXPECT_EQ (panel->getStatusColour(), colour);
    // The reason was given in English by the analysis and is translated when the row is made, so
    // it follows the language without another analysis.
    EXPECT_EQ (tk::batchRowFor (*panel->getItem (1)).check, juce::String ("Tiklo no puede leer este archivo."));

    tk::setLanguage (tk::languages::english);
    panel->retranslate();
    EXPECT_EQ (panel->getStatusMessage(), english);
}

TEST_F (BatchPanelTest, TheBatchStopsAtAThousandTracks)
{
    analyser.hold (true);
    auto panel = makePanel();
    EXPECT_EQ (panel->addFiles (paths (999), 0), 999);
    // One place is left for three new tracks, so 1 goes in and 2 are left out. The fourth path is
    // a duplicate and isn't counted as left out.
    EXPECT_EQ (panel->addFiles ({ "/new/1.wav", "/new/2.wav", "/new/3.wav", "/music/track 5.wav" }, 0), 1);
    EXPECT_EQ (panel->getNumTracks(), 1000);
    EXPECT_EQ (panel->getStatusMessage(),
               juce::String ("A batch takes up to 1000 tracks: 2 were left out. "
                             "A Live Set takes up to 200 tracks. Export audio files, or warp fewer at once."));
    EXPECT_EQ (panel->getStatusColour(), palette::lightAmber);
    // The second argument is the number of files already left out before this call. With the one
    // refused here, 3 + 1 = 4.
    EXPECT_EQ (panel->addFiles ({ "/new/4.wav" }, 3), 0);
    EXPECT_TRUE (panel->getStatusMessage().contains ("4 were left out")) << "the gatherer's count adds up";
}

TEST_F (BatchPanelTest, The201stTrackWarnsAboutTheLiveSetLimitAndTheFirstEstimateUsesSixSeconds)
{
    analyser.hold (true);
    auto panel = makePanel();
    panel->addFiles (paths (200), 0);
    // Exactly 200 still fits in a Live Set, so there is no warning; the next track brings it.
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("200 tracks added."));
    panel->addFiles ({ "/music/one more.wav" }, 0);
    EXPECT_TRUE (panel->getStatusMessage().startsWith ("201 tracks in the batch: a Live Set takes up to 200."));
    EXPECT_EQ (panel->getStatusColour(), palette::lightAmber);

    // The first track is half done: (200 waiting + 1 - 0.5) x 6 s = 1203 s, about 21 minutes.
    ASSERT_TRUE (runUntil ([&] { return panel->statusText().endsWith ("ABOUT 21 MIN LEFT"); }, 5000))
        << panel->statusText();
    // The count names the track in work, so it starts at 1 while none is finished. The minutes are
    // rounded up: 1203 / 60 = 20.05 shows as 21.
    EXPECT_TRUE (panel->statusText().startsWith ("WARPING 1 OF 201"));
}

TEST_F (BatchPanelTest, WarpingFillsTheRowsAndProposesTheCommonTempo)
{
    analyser.set ("/m/a.wav", warpedAnalysis ("/m/a.wav", 124.0));
    analyser.set ("/m/b.wav", warpedAnalysis ("/m/b.wav", 126.0));
    analyser.set ("/m/c.wav", failedAnalysis ("/m/c.wav", "Tiklo can't read this file."));
    auto panel = makePanel();
    // Two tempos that differ and one failure: the common tempo has to come from the warped tracks
    // alone, and the message has to count both kinds.
    panel->addFiles ({ "/m/a.wav", "/m/b.wav", "/m/c.wav" }, 0);
    ASSERT_TRUE (waitIdle (*panel));

    EXPECT_EQ (panel->getItem (0)->state, tk::BatchItem::warped);
    EXPECT_EQ (panel->getItem (1)->state, tk::BatchItem::warped);
    EXPECT_EQ (panel->getItem (2)->state, tk::BatchItem::failed);
    EXPECT_TRUE (panel->getItem (0)->analysis.samples.empty()) << "kept without buffers";
    EXPECT_EQ (panel->getStatusColour(), palette::lightAmber);
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("2 warped, 1 could not be read (the list says why). "
                                                        "Listen to the orange ones first, then save or export."));
    EXPECT_EQ (panel->statusText(), "2 WARPED" + juce::String ("  ") + juce::String::charToString (0x00b7) + "  1 NOT READ");

    // Worked out with the same functions the program offers, from the panel's own tracks. This
    // checks that the proposal reaches both editors, not what the number is.
    const auto proposed = tk::proposedTempoText (tk::commonTempo (panel->snapshotAnalyses()));
    EXPECT_EQ (child<juce::TextEditor> (*panel, "liveSetTempoEditor")->getText(), proposed);
    EXPECT_EQ (child<juce::TextEditor> (*panel, "allAtTempoEditor")->getText(), proposed);
    EXPECT_TRUE (child<juce::Button> (*panel, "saveLiveSetButton")->isEnabled());
    EXPECT_TRUE (child<juce::Button> (*panel, "exportAllButton")->isEnabled());
    EXPECT_FALSE (child<juce::Component> (*panel, "stopButton")->isVisible());
    EXPECT_EQ (panel->snapshotAnalyses().size(), 3u) << "failed tracks go into the reports too";
}

TEST_F (BatchPanelTest, ATypedTempoIsNeverOverwritten)
{
    analyser.hold (true);
    auto panel = makePanel();
    panel->addFiles ({ "/m/a.wav" }, 0);
    auto* editor = child<juce::TextEditor> (*panel, "liveSetTempoEditor");
    // Typed while the analysis is held, so the tempo is already the user's when the job ends and
    // proposes one.
    type (*editor, "128,5");
    analyser.hold (false);
    ASSERT_TRUE (waitIdle (*panel));

    EXPECT_EQ (editor->getText(), juce::String ("128,5"));
    // A comma counts as the decimal sign, and the text stays as it was typed.
    EXPECT_DOUBLE_EQ (panel->liveSetTempo(), 128.5);
    EXPECT_EQ (child<juce::TextEditor> (*panel, "allAtTempoEditor")->getText(), juce::String ("120"))
        << "the untouched editor shows the proposed tempo";

    type (*editor, "fast");
    // Text that isn't a tempo reads as 0, which also turns SAVE LIVE SET off although a track is
    // warped.
    EXPECT_DOUBLE_EQ (panel->liveSetTempo(), 0.0);
    EXPECT_FALSE (child<juce::Button> (*panel, "saveLiveSetButton")->isEnabled());
}

TEST_F (BatchPanelTest, AnAllAtTempoOutOfRangeDisablesExportAll)
{
    auto panel = makePanel();
    panel->addFiles ({ "/m/a.wav" }, 0);
    ASSERT_TRUE (waitIdle (*panel));
    auto* exportAll = child<juce::Button> (*panel, "exportAllButton");
    EXPECT_TRUE (exportAll->isEnabled());

    // From here the editor's tempo counts, so EXPORT ALL needs a valid one as well as a warped
    // track.
    click (*panel, "allAtButton");
    auto* editor = child<juce::TextEditor> (*panel, "allAtTempoEditor");
    type (*editor, "300");
    EXPECT_FALSE (exportAll->isEnabled());
    type (*editor, "120");
    EXPECT_TRUE (exportAll->isEnabled());
    EXPECT_DOUBLE_EQ (panel->exportOptions().tempo, 120.0);

    click (*panel, "ownTempoButton");
    // The same text that turned the button off above. Under OWN TEMPO it has no effect, and the
    // options carry a tempo of 0, meaning that each track keeps its own.
    type (*editor, "300");
    EXPECT_TRUE (exportAll->isEnabled()) << "OWN TEMPO ignores the editor";
    EXPECT_DOUBLE_EQ (panel->exportOptions().tempo, 0.0);
    EXPECT_FLOAT_EQ (editor->getAlpha(), 0.4f);
}

TEST_F (BatchPanelTest, NoneReadableSaysSoInRed)
{
    analyser.set ("/m/a.wav", failedAnalysis ("/m/a.wav", "Tiklo can't read this file."));
    auto oneBeat = warpedAnalysis ("/m/b.wav", 120.0);
    // A single beat has no interval and so no tempo to warp with. Such a track counts as
    // unreadable although its analysis reported no error.
    oneBeat.grid.beats.resize (1);
    analyser.set ("/m/b.wav", oneBeat);
    auto panel = makePanel();
    panel->addFiles ({ "/m/a.wav", "/m/b.wav" }, 0);
    ASSERT_TRUE (waitIdle (*panel));
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("None of these tracks could be read: the list says why."));
    EXPECT_EQ (panel->getStatusColour(), palette::red);
    EXPECT_FALSE (child<juce::Button> (*panel, "exportAllButton")->isEnabled());
}

TEST_F (BatchPanelTest, StopLeavesTheTrackWaitingAndGoOnResumesWithIt)
{
    analyser.hold (true);
    auto panel = makePanel();
    panel->addFiles ({ "/m/a.wav", "/m/b.wav" }, 0);
    // Waits until the first track is really being analysed. A stop before that would find nothing
    // to cancel, and the count of 1 below would not hold.
    ASSERT_TRUE (runUntil ([&] { return analyser.state->started >= 1; }));
    EXPECT_EQ (panel->getItem (0)->state, tk::BatchItem::warping);
    auto* stop = child<juce::Button> (*panel, "stopButton");
    EXPECT_TRUE (stop->isVisible());
    EXPECT_EQ (stop->getButtonText(), juce::String ("STOP"));
    EXPECT_TRUE (panel->statusText().startsWith ("WARPING 1 OF 2"));

    click (*panel, "stopButton");
    ASSERT_TRUE (waitIdle (*panel));
    // Only the track in work is cancelled; the second had not been started. Both are waiting
    // afterwards, so no half-finished result is kept.
    EXPECT_EQ (analyser.state->cancelled.load(), 1);
    EXPECT_EQ (panel->getItem (0)->state, tk::BatchItem::waiting);
    EXPECT_EQ (panel->getItem (1)->state, tk::BatchItem::waiting);
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("Stopped. GO ON warps the rest."));
    EXPECT_EQ (panel->getStatusColour(), palette::lightAmber);
    EXPECT_TRUE (stop->isVisible());
    // The same button now starts the rest, which is why the test clicks "stopButton" again to go
    // on.
    EXPECT_EQ (stop->getButtonText(), juce::String ("GO ON"));

    // Released before GO ON, or the new run would be held as well.
    analyser.hold (false);
    click (*panel, "stopButton");
    ASSERT_TRUE (runUntil ([&] { return analyser.state->finished >= 2; }));
    ASSERT_TRUE (waitIdle (*panel));
    EXPECT_EQ (panel->getItem (0)->state, tk::BatchItem::warped);
    EXPECT_EQ (panel->getItem (1)->state, tk::BatchItem::warped);
    // The first path appears twice: once for the run that was stopped and once for the run that
    // completed it. The second track needed one run only.
    EXPECT_EQ (analyser.seen(), juce::StringArray ({ "/m/a.wav", "/m/a.wav", "/m/b.wav" }))
        << "GO ON starts with the track that was stopped";
    EXPECT_FALSE (stop->isVisible());
}

TEST_F (BatchPanelTest, TracksAddedWhileWarpingJoinTheSameJob)
{
    analyser.hold (true);
    auto panel = makePanel();
    panel->addFiles ({ "/m/a.wav" }, 0);
    // The job has to be under way before more tracks are added, or they would simply be part of
    // its first list.
    ASSERT_TRUE (runUntil ([&] { return analyser.state->started >= 1; }));
    EXPECT_EQ (panel->addFiles ({ "/m/b.wav", "/m/c.wav" }, 0), 2);
    analyser.hold (false);
    ASSERT_TRUE (waitIdle (*panel));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (panel->getItem (i)->state, tk::BatchItem::warped) << i;
    // One start for each track: the first isn't analysed again when the others join.
    EXPECT_EQ (analyser.state->started.load(), 3);
}

TEST_F (BatchPanelTest, StopAndClosingEndTheDecodeOfATrack)
{
    const auto file = scratch.folder.getChildFile ("clicks.wav");
    // Ten seconds of mono sound, with a burst of 100 samples every 22050, so two clicks a second
    // at 44100 Hz, which is 120 BPM.
    ASSERT_TRUE (tk::testing::writeAudioFile (file, 44100.0, 1, 44100 * 10, [] (int, int64_t i) { return i % 22050 < 100 ? 0.5f : 0.0f; }));

    // The real analysis, whose decodes only a stop can end.
    const tk::testing::CountedDecodes decodes;
    // A held decode is a child process that sleeps for ten minutes, so the test can only go on if
    // the panel has it ended. Both watchers are declared before the panel and so outlive it.
    const tk::testing::HeldDecodes held;
    auto panel = std::make_unique<tk::BatchPanel>();
    panel->addFiles ({ file.getFullPathName() }, 0);
    // The count comes from the child process itself, so at 1 a decode is really running.
    ASSERT_TRUE (runUntil ([&] { return decodes.count() == 1; }));

    click (*panel, "stopButton");
    ASSERT_TRUE (waitIdle (*panel));
    EXPECT_EQ (panel->getItem (0)->state, tk::BatchItem::waiting);
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("Stopped. GO ON warps the rest."));

    click (*panel, "stopButton");   // GO ON
    // GO ON decodes the same track from the start, in a second child process, which is held in its
    // turn.
    ASSERT_TRUE (runUntil ([&] { return decodes.count() == 2; }));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The destructor has to end both the job's thread and the decode it is waiting for.
    panel.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 19000.0) << "not the 20 s limit waited out";
}

TEST_F (BatchPanelTest, ClosingWhileWarpingStopsTheThreadQuickly)
{
    analyser.hold (true);
    auto panel = makePanel();
    panel->addFiles (paths (5), 0);
    // Destroys the panel in the middle of a track, with four more waiting; the counts below show
    // that one was cancelled and none of the four begun.
    ASSERT_TRUE (runUntil ([&] { return analyser.state->started >= 1; }));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    panel.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 20000.0);
    EXPECT_EQ (analyser.state->cancelled.load(), 1);
    EXPECT_EQ (analyser.state->started.load(), 1) << "no track starts after the stop";
    runFor (50);  // the job's end message finds no panel and is dropped
}

TEST_F (BatchPanelTest, DoubleClickOpensOnlyWarpedTracks)
{
    analyser.set ("/m/bad.wav", failedAnalysis ("/m/bad.wav", "no"));
    auto panel = makePanel();
    juce::StringArray opened;
    panel->onOpenTrack = [&] (const juce::String& path) { opened.add (path); };
    panel->addFiles ({ "/m/Good.wav", "/m/bad.wav" }, 0);
    ASSERT_TRUE (waitIdle (*panel));
    // The first two tracks are done by now. Holding from here keeps rows 2 and 3 unfinished while
    // they are double-clicked.
    analyser.hold (true);
    panel->addFiles ({ "/m/waiting.wav", "/m/later.wav" }, 0);

    const auto event = doubleClick (*panel);
    // Row 0 is warped, 1 failed, 2 and 3 are not finished, 4 is just past the end and -1 is no
    // row. Only row 0 may open, and the others must do no harm.
    for (const int row : { 0, 1, 2, 3, 4, -1 })
        panel->listBoxItemDoubleClicked (row, event);
    EXPECT_EQ (opened, juce::StringArray ({ "/m/Good.wav" }));

    panel->onOpenTrack = nullptr;
    panel->listBoxItemDoubleClicked (0, event);  // unset: skipped
}

TEST_F (BatchPanelTest, AWaltzShowsTheWaltzRowsAndMakesThePanelTaller)
{
    // The last argument is the number of beats in a bar; 3 makes this track a waltz.
    analyser.set ("/m/waltz.wav", warpedAnalysis ("/m/waltz.wav", 90.0, 3));
    auto panel = makePanel();
    panel->addFiles ({ "/m/straight.wav" }, 0);
    ASSERT_TRUE (waitIdle (*panel));
    EXPECT_EQ (panel->getHeight(), 676);

    panel->addFiles ({ "/m/waltz.wav" }, 0);
    ASSERT_TRUE (waitIdle (*panel));
    // The waltz rows add 40 pixels to 676, and the list keeps its ten rows.
    EXPECT_EQ (panel->getHeight(), 716);
    for (const auto* id : { "setFourButton", "setThreeButton", "fileFourButton", "fileThreeButton" })
        EXPECT_TRUE (child<juce::Component> (*panel, id)->isVisible()) << id;
    EXPECT_EQ (child<juce::Button> (*panel, "saveLiveSetButton")->getY(),
               tk::layoutBatchPanel (760, 10, true).saveLiveSetButton.getY());

    click (*panel, "aiffButton");
    EXPECT_TRUE (child<juce::Component> (*panel, "setThreeButton")->isVisible());
    EXPECT_FALSE (child<juce::Component> (*panel, "fileThreeButton")->isVisible()) << "AIFF has no meter to tell";
    // The Live Set's waltz row is still needed, so hiding the file pair doesn't make the panel
    // shorter.
    EXPECT_EQ (panel->getHeight(), 716);

    panel->fitToScreen (600);
    // Five rows with the waltz rows take 716 - 5 x 26 = 586 pixels. Six would take 612, more than
    // the 600 on offer.
    EXPECT_EQ (panel->getHeight(), tk::batchPanelHeight (5, true)) << "the list gives up rows to stay on screen";

    click (*panel, "setThreeButton");
    EXPECT_EQ (panel->liveSetOptions().meter, 0) << "waltzes in their own meter";
    // The same choice is written differently in the two sets of options: meter 0 for the Live Set,
    // but 3 for the exported files.
    EXPECT_EQ (panel->exportOptions().waltzMeter, 3);
    EXPECT_EQ (panel->exportOptions().format, (int32_t) tk::audioexport::Format::aiff);
}

TEST_F (BatchPanelTest, LiveSetOptionsComeFromTheControlsAndTheOwner)
{
    auto panel = makePanel();
    child<juce::ComboBox> (*panel, "gapBox")->setSelectedId (1, juce::sendNotificationSync);
    // No messages are delivered after this. The options read the editor's text when asked, so they
    // don't depend on the change having been announced.
    child<juce::TextEditor> (*panel, "liveSetTempoEditor")->setText ("99.5", juce::sendNotification);

    auto options = panel->liveSetOptions();
    EXPECT_DOUBLE_EQ (options.tempo, 99.5);
    EXPECT_EQ (options.gapBars, 0);
    EXPECT_EQ (options.warpMode, 4);
    EXPECT_EQ (options.meter, 4);
    // The owner's callback isn't set yet. The options have to cope with that and fall back to
    // false.
    EXPECT_FALSE (options.startOnTheOne) << "no owner to ask";

    panel->clipStartOnTheOne = [] { return true; };
    EXPECT_TRUE (panel->liveSetOptions().startOnTheOne);
}

//==============================================================================
TEST_F (BatchPanelTest, SyncToMainCarriesTheBatchEditsOverAFreshAnalysis)
{
    auto fresh = warpedAnalysis ("/m/Song.wav", 120.0);
    // Starts as a copy and then differs in each field checked below, so that every value carried
    // over can be told from the fresh one.
    auto edited = fresh;
    edited.grid.beatsPerBar = 3;
    edited.grid.firstOne = 2;
    edited.grid.oneVote = 0.4;
    edited.grid.setOnes = { 2, 11 };
    // The beats as analysed are kept beside the edited ones. They are what lets a fresh analysis
    // be recognised after beats have been moved.
    edited.grid.analysedBeats = fresh.grid.beats;
    edited.grid.analysedTempo = 120.0;
    edited.grid.beats[5] += 0.02;
    edited.grid.tempo = 119.5;
    edited.grid.spots = { { 1.0, 2.0, 1, false } };

    analyser.set ("/m/Song.wav", fresh);
    auto panel = makePanel();
    panel->addFiles ({ "/m/Song.wav" }, 0);
    ASSERT_TRUE (waitIdle (*panel));
    // Other capitals than in the batch: the track has to be found ignoring case.
    edited.path = "/M/SONG.wav";
    panel->syncFromMain (edited);
    EXPECT_EQ (panel->getItem (0)->analysis.grid.beatsPerBar, 3) << "the main view's edit reached the batch";

    // "all" means that beats, tempo and spots carry over too; "any" that at least the meter and
    // the 1 do.
    struct Row { std::function<void (tk::Analysis&)> change; bool all; bool any; const char* what; };
    const Row rows[] = {
        { [] (tk::Analysis&) {}, true, true, "same beats: everything carries over" },
        { [] (tk::Analysis& a) { a.grid.beats[3] += 0.01; }, false, true, "other beat times: only the meter and the 1" },
        { [] (tk::Analysis& a) { a.grid.beats.pop_back(); }, false, false, "another beat count: nothing" },
        { [] (tk::Analysis& a) { a.path = "/m/Other.wav"; }, false, false, "another track: nothing" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto shown = fresh;
        r.change (shown);
        // Taken after the row's change and before the sync, as the values to expect where nothing
        // carries over.
        const auto before = shown.grid;
        // The fresh beats are matched with the analysed ones, not the edited ones: beat 5 was
        // moved by 0.02 s, yet the first row carries everything over. A shift of 0.01 s on beat 3
        // already counts as another grid.
        panel->syncToMain (shown);
        EXPECT_EQ (shown.grid.beatsPerBar, r.any ? 3 : before.beatsPerBar);
        EXPECT_EQ (shown.grid.firstOne, r.any ? 2 : before.firstOne);
        EXPECT_EQ (shown.grid.setOnes, r.any ? edited.grid.setOnes : before.setOnes);
        EXPECT_EQ (shown.grid.beats, r.all ? edited.grid.beats : before.beats);
        EXPECT_EQ (shown.grid.tempo, r.all ? 119.5 : before.tempo);
        EXPECT_EQ (shown.grid.spots.size(), r.all ? 1u : before.spots.size());
        EXPECT_EQ (shown.grid.analysedBeats, r.all ? fresh.grid.beats : before.analysedBeats);
    }
}

TEST_F (BatchPanelTest, HandEditsMadeInTheMainViewComeBackWithTheTrack)
{
    const auto fresh = warpedAnalysis ("/m/Song.wav", 120.0);
    analyser.set ("/m/Song.wav", fresh);
    auto panel = makePanel();
    panel->addFiles ({ "/m/Song.wav" }, 0);
    ASSERT_TRUE (waitIdle (*panel));

    // The main view edits its copy with the grid's own operations and hands each edit over.
    auto shown = fresh;
    // Done on opening a track. The batch has no edits yet, so this should leave the copy's beats
    // as analysed.
    panel->syncToMain (shown);
    shown.grid.moveMarker (6, shown.grid.beats[6] + 0.03);
    // Handed over after each edit, so the second call meets a batch track that already has moved
    // beats and must still accept it.
    panel->syncFromMain (shown);
    shown.grid.switchMeter ({});
    panel->syncFromMain (shown);
    // Makes sure the two operations did change the grid; otherwise the comparisons below would
    // hold without any edit being carried.
    ASSERT_TRUE (shown.grid.isEdited());

    // Opened again later, a fresh analysis of the same file takes all of it back.
    auto reopened = fresh;
    panel->syncToMain (reopened);
    EXPECT_EQ (reopened.grid.beats, shown.grid.beats);
    EXPECT_EQ (reopened.grid.beatsPerBar, shown.grid.beatsPerBar);
    EXPECT_EQ (reopened.grid.firstOne, shown.grid.firstOne);
    // Taking the edits back doesn't replace the analysed beats, so the track can still be matched
    // the next time it is opened.
    EXPECT_EQ (reopened.grid.analysedBeats, fresh.grid.beats);
    EXPECT_DOUBLE_EQ (reopened.grid.tempo, shown.grid.tempo);
}

TEST_F (BatchPanelTest, SyncFromMainLeavesTracksThatAreNotWarped)
{
    analyser.set ("/m/bad.wav", failedAnalysis ("/m/bad.wav", "no"));
    auto panel = makePanel();
    panel->addFiles ({ "/m/bad.wav" }, 0);
    ASSERT_TRUE (waitIdle (*panel));
    // The path matches and the analysis handed over is good, but a failed track keeps its empty
    // grid.
    panel->syncFromMain (warpedAnalysis ("/m/bad.wav", 100.0));
    EXPECT_TRUE (panel->getItem (0)->analysis.grid.beats.empty());
}

//==============================================================================
TEST_F (BatchPanelTest, DropsTakeFoldersAndKnownAudioExtensions)
{
    auto panel = makePanel();
    const auto folder = scratch.folder.getChildFile ("drop");
    // The folder has to exist, since it has no extension to go by. The song paths below don't
    // exist and are judged by their extension alone.
    ASSERT_TRUE (folder.createDirectory().wasOk());
    struct Row { juce::StringArray paths; bool interested; const char* what; };
    const Row rows[] = {
        { { folder.getFullPathName() }, true, "a folder" },
        { { "/not/there/song.wav" }, true, "an audio extension" },
        { { "/not/there/song.FLAC" }, true, "extensions in capitals" },
        { { "/not/there/notes.txt", "/not/there/song" }, false, "no audio" },
        { { "/not/there/notes.txt", "/not/there/song.aiff" }, true, "any one is enough" },
        { { "song.wav" }, false, "relative paths" },
        { {}, false, "nothing" },
    };
    // Tested while files are still being dragged: one usable path is enough, and a relative path
    // is refused even with an audio extension.
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (panel->isInterestedInFileDrag (r.paths), r.interested);
    }
}

TEST_F (BatchPanelTest, ADropIsSearchedOffTheMessageThread)
{
    const auto empty = scratch.folder.getChildFile ("empty");
    const auto songs = scratch.folder.getChildFile ("songs");
    ASSERT_TRUE (empty.createDirectory().wasOk());
    ASSERT_TRUE (songs.createDirectory().wasOk());
    ASSERT_TRUE (empty.getChildFile ("readme.txt").replaceWithText ("no audio here"));
    for (const auto* name : { "one.wav", "two.wav" })
        ASSERT_TRUE (tk::testing::writeAudioFile (songs.getChildFile (name), 44100.0, 1, 44100, [] (int, int64_t) { return 0.0f; }));

    // Keeps the two songs from being warped, so "2 tracks added." is still on the message line
    // when it is checked.
    analyser.hold (true);
    auto panel = makePanel();
    panel->filesDropped ({ empty.getFullPathName() }, 0, 0);
    // Set before the call returns, while the search goes on elsewhere. The wait below relies on
    // that, since it ends as soon as the text is a different one.
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("Looking for audio files..."));
    EXPECT_EQ (panel->getStatusColour(), palette::amber);
    ASSERT_TRUE (runUntil ([&] { return panel->getStatusMessage() != "Looking for audio files..."; }));
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("No audio files there (WAV, AIFF, FLAC or MP3)."));
    EXPECT_EQ (panel->getStatusColour(), palette::lightAmber);
    EXPECT_EQ (panel->getNumTracks(), 0);

    // The second path is also inside the dropped folder. It is found twice but added once, so the
    // total is 2 and not 3.
    panel->filesDropped ({ songs.getFullPathName(), songs.getChildFile ("one.wav").getFullPathName() }, 0, 0);
    ASSERT_TRUE (runUntil ([&] { return panel->getNumTracks() == 2; }));
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("2 tracks added."));

    panel->filesDropped ({ songs.getFullPathName() }, 0, 0);
    panel.reset();  // a scan still running is joined, its result dropped
    runFor (50);
}

//==============================================================================
/** The share of pixels in the area that are clearly red (the failure colour). */
double redShare (const juce::Image& image, juce::Rectangle<int> area)
{
    // The limits let text with softened edges count as long as it is clearly red; amber is kept
    // out by its green, which has to stay below 110.
    int red = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getRed() > 160 && c.getGreen() < 110 && c.getBlue() < 110)
                ++red;
    // An empty area gives 0 instead of a division by zero. For example, 4 red pixels in an area of
    // 20 x 10 make 0.02.
    return area.isEmpty() ? 0.0 : (double) red / (double) (area.getWidth() * area.getHeight());
}

/** The panel's own painting, without its children. */
juce::Image paintedBehindControls (tk::BatchPanel& panel)
{
    // Cleared to transparent, so a red pixel found later can only come from the panel's paint().
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (image);
    panel.paint (g);
    return image;
}

TEST_F (BatchPanelTest, TempoWarningsAreRedOnlyOutOfRange)
{
    auto panel = makePanel();
    // The layout of a panel with ten rows and no waltz, as this one is; with other numbers the
    // areas looked at would not be where the panel paints.
    const auto layout = tk::layoutBatchPanel (760, 10, false);
    click (*panel, "allAtButton");

    // The tempos are one in range, one above it, one below it, an empty text and a word. Each
    // editor is wrong alone once, to show that the two warnings don't depend on each other.
    struct Row { const char* allAt; const char* liveSet; bool allAtRed, liveSetRed; };
    const Row rows[] = {
        { "120", "120", false, false },
        { "300", "120", true, false },
        { "120", "39", false, true },
        { "", "abc", true, true },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.allAt) + " / " + r.liveSet);
        type (*child<juce::TextEditor> (*panel, "allAtTempoEditor"), r.allAt);
        type (*child<juce::TextEditor> (*panel, "liveSetTempoEditor"), r.liveSet);
        const auto image = paintedBehindControls (*panel);
        // Letters cover only a small part of their area, so one pixel in a hundred is enough to
        // tell a red text from none.
        EXPECT_EQ (redShare (image, layout.allAtHint()) > 0.01, r.allAtRed);
        EXPECT_EQ (redShare (image, layout.liveSetTempoWarning()) > 0.01, r.liveSetRed);
    }

    click (*panel, "ownTempoButton");
    // The editor is disabled now but still takes the text, so an out-of-range tempo stands in it
    // while the warning has to stay away.
    type (*child<juce::TextEditor> (*panel, "allAtTempoEditor"), "300");
    EXPECT_LT (redShare (paintedBehindControls (*panel), layout.allAtHint()), 0.01) << "OWN TEMPO ignores the editor";
}

TEST_F (BatchPanelTest, PaintsEveryKindOfRow)
{
    // One track of each kind: with an uncertain spot, a waltz with a name too long for its column,
    // one with a tempo of 0 and one that failed.
    auto spotty = warpedAnalysis ("/m/Spots.wav", 128.0);
    spotty.grid.spots = { { 1.0, 2.0, 2, false } };
    analyser.set ("/m/Spots.wav", spotty);
    analyser.set ("/m/Waltz with a very long name that does not fit its column at all.wav",
                  warpedAnalysis ("/m/Waltz with a very long name that does not fit its column at all.wav", 90.0, 3));
    analyser.set ("/m/Speech.wav", warpedAnalysis ("/m/Speech.wav", 0.0, 4, 2));
    analyser.set ("/m/Broken.wav", failedAnalysis ("/m/Broken.wav", "Tiklo can't read this file."));
    auto panel = makePanel();
    panel->addFiles ({ "/m/Spots.wav", "/m/Waltz with a very long name that does not fit its column at all.wav",
                       "/m/Speech.wav", "/m/Broken.wav" },
                     0);
    ASSERT_TRUE (waitIdle (*panel));

    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getWidth(), 760);
    // 676 + 40, because one of the tracks is a waltz.
    EXPECT_EQ (image.getHeight(), 716);

    // The idle bar is full and green, drawn over the dark background.
    const auto bar = image.getPixelAt (24 + 700, 48);
    // The point lies close to the bar's right-hand end, so a bar filled only in part would show
    // the background here.
    EXPECT_GT (bar.getGreen(), bar.getRed());
    EXPECT_GT (bar.getGreen(), 150);

    // A row is painted from the item, and a row past the end paints nothing.
    juce::Image rowImage (juce::Image::ARGB, 712, 26, true);
    {
        juce::Graphics g (rowImage);
        // Row 3 is the failed track. Row 99 has no item, and asking for it as a selected row has
        // to leave the picture as it is.
        panel->paintListBoxItem (3, g, 712, 26, false);
        panel->paintListBoxItem (99, g, 712, 26, true);
    }
    bool anyRed = false;
    // Starts at half of the row's 712 pixels, where the reason is drawn, and ends at the first
    // clearly red pixel.
    for (int x = 356; x < 700 && ! anyRed; ++x)
        for (int y = 0; y < 26 && ! anyRed; ++y)
            anyRed = rowImage.getPixelAt (x, y).getRed() > 200 && rowImage.getPixelAt (x, y).getGreen() < 120;
    EXPECT_TRUE (anyRed) << "the failed row's reason is drawn in red from the middle";
}

} // namespace
