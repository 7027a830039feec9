// The batch panel's EXPORT ALL and SAVE LIVE SET jobs on real, synthetic audio files.

#include "ui/BatchPanel.h"

#include "core/Settings.h"
#include "support/BatchFixtures.h"
#include "support/ExportFixtures.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
namespace palette = tk::space::palette;
using tk::testing::child;
using tk::testing::dispatchPendingMessages;
using tk::testing::FakeAnalyser;
using tk::testing::runFor;
using tk::testing::runUntil;

// The one sample rate for these tests: it sets both the length of each source file and the spot
// where every click lands, so clicks and beat times agree.
constexpr double rate = 44100.0;

// Runs real export and save jobs on short click files, with the analysis faked so that warping
// needs no model. A test's panel is a local that keeps a callback into this fixture, so it has to
// be gone before the fixture is; leaving the test body sees to that.
class BatchJobsTest : public ::testing::Test
{
protected:
    // Settings outlive a single test within the process, so the stored format and tempo choice are
    // removed before a panel is built and reads them.
    void SetUp() override
    {
        tk::getSettings().removeValue (tk::settingKeys::exportFormat);
        tk::getSettings().removeValue (tk::settingKeys::batchTempo);
        // A folder apart from the sources, which lie directly in the scratch folder. A search in
        // here therefore finds only what an export has made.
        exportFolder = scratch.folder.getChildFile ("exports");
        ASSERT_TRUE (exportFolder.createDirectory().wasOk());
        ASSERT_TRUE (tk::setExportFolder (exportFolder.getFullPathName()));
    }

    // Runs before the scratch folder is deleted with the fixture, so the next test doesn't start
    // with an export path that is gone.
    void TearDown() override { tk::setExportFolder ({}); }

    /** A 6-second click track at bpm, warped by the fake analysis with its true grid. */
    juce::String addSource (const juce::String& name, double bpm)
    {
        const auto file = scratch.folder.getChildFile (name);
        // The same beat list places the clicks in the file and fills the analysis, so the warp
        // grid is exact. The file is mono and 6 x 44100 = 264600 samples long.
        const auto beats = tk::testing::steadyBeats (bpm, 0.25, 6.0);
        EXPECT_TRUE (tk::testing::writeAudioFile (file, rate, 1, (int64_t) (6.0 * rate), tk::testing::clicksAt (beats, rate)));
        // The result is filed under the full path, the same string the panel is given later. Call
        // this before the path goes to addFiles.
        analyser.set (file.getFullPathName(), tk::testing::analysisOf (file, beats, bpm));
        return file.getFullPathName();
    }

    // Builds a panel, adds the sources and returns once they are all processed. It uses EXPECT
    // because a fatal assertion can't leave a function that returns a value.
    std::unique_ptr<tk::BatchPanel> warpedPanel (const juce::StringArray& sources)
    {
        auto panel = std::make_unique<tk::BatchPanel> (analyser.function());
        // Set before any files are added, so that no report of a finished job can be lost.
        panel->onShowFile = [this] (const juce::File& file) { shown.add (file); };
        panel->addFiles (sources, 0);
        EXPECT_TRUE (runUntil ([&] { return ! panel->isWorking(); }));
        return panel;
    }

    // Waits up to two minutes for the job to end with a message of this start. A message left by
    // an earlier job fits just as well, so wait for isWorking() first when the same kind of job
    // runs twice.
    static bool finishedWith (tk::BatchPanel& panel, const juce::String& start)
    {
        return runUntil ([&] { return ! panel.isWorking() && panel.getStatusMessage().startsWith (start); }, 120000);
    }

    FakeAnalyser analyser;
    tk::testing::ScratchFolder scratch { "batch-jobs" };
    juce::File exportFolder;
    // What the panel asked to have shown, in order: a folder for an export, the set itself for a
    // saved Live Set.
    juce::Array<juce::File> shown;
};

TEST_F (BatchJobsTest, ExportAllWritesADatedFolderWithAReport)
{
    auto panel = warpedPanel ({ addSource ("One.wav", 120.0), addSource ("Two.wav", 100.0) });
    auto* exportAll = child<juce::Button> (*panel, "exportAllButton");
    ASSERT_TRUE (exportAll->isEnabled());

    exportAll->triggerClick();
    // triggerClick() only posts a message, so the job starts once the loop has run.
    ASSERT_TRUE (runUntil ([&] { return panel->isWorking(); }));
    EXPECT_FALSE (exportAll->isEnabled()) << "one job at a time";
    ASSERT_TRUE (finishedWith (*panel, "Exported"));

    const auto folders = exportFolder.findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (folders.size(), 1);
    const auto folder = folders[0];
    EXPECT_TRUE (folder.getFileName().startsWith ("Tiklo Batch "));
    EXPECT_EQ (panel->getStatusMessage(), "Exported 2 files to " + folder.getFileName() + ".");
    EXPECT_EQ (panel->getStatusColour(), palette::green);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 2);
    EXPECT_TRUE (folder.getChildFile ("Tiklo batch report.csv").existsAsFile());
    EXPECT_EQ (shown, juce::Array<juce::File> ({ folder }));
    // The setting was removed in SetUp, so its presence here shows that the export stored the
    // format.
    EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::exportFormat), juce::String ("wav"));

    // Another export in the same minute gets the same name with a bracketed 2.
    exportAll->triggerClick();
    // The first export's message still starts with "Exported", so finishedWith() would return at
    // once unless the new job has been seen running.
    ASSERT_TRUE (runUntil ([&] { return panel->isWorking(); }));
    ASSERT_TRUE (finishedWith (*panel, "Exported"));
    const auto second = shown.getLast();
    EXPECT_NE (second, folder);
    // If the minute changes between the two exports, the second folder has another time in its
    // name and no bracket. Then only the check that the folders differ applies.
    if (second.getFileName().startsWith (folder.getFileName()))
    {
        EXPECT_EQ (second.getFileName(), folder.getFileName() + "(2)");
    }
}

TEST_F (BatchJobsTest, AnExportThatWritesNothingIsRedAndStillShowsTheFolder)
{
    const auto source = addSource ("Gone.wav", 120.0);
    auto panel = warpedPanel ({ source });
    // Deleted after warping: the track keeps its valid analysis and EXPORT ALL stays on, but there
    // is no audio left to read.
    ASSERT_TRUE (juce::File (source).deleteFile());

    child<juce::Button> (*panel, "exportAllButton")->triggerClick();
    // Nothing to read: the job may be over before the first look.
    ASSERT_TRUE (runUntil ([&] { return panel->isWorking() || panel->getStatusMessage().startsWith ("Exported"); }));
    // No earlier export ran in this panel, so the message can only come from this job.
    ASSERT_TRUE (finishedWith (*panel, "Exported"));
    EXPECT_TRUE (panel->getStatusMessage().startsWith ("Exported 0 files to "));
    EXPECT_TRUE (panel->getStatusMessage().endsWith ("1 left out: see the report in that folder."));
    EXPECT_EQ (panel->getStatusColour(), palette::red);
    ASSERT_EQ (shown.size(), 1);
    EXPECT_TRUE (shown[0].getChildFile ("Tiklo batch report.csv").existsAsFile());
}

TEST_F (BatchJobsTest, AMissingExportFolderIsNamedAndNothingStarts)
{
    auto panel = warpedPanel ({ addSource ("One.wav", 120.0) });
    const auto missing = scratch.folder.getChildFile ("not there");
    // A folder that doesn't exist is accepted as a setting; the check comes when an export is
    // asked for.
    ASSERT_TRUE (tk::setExportFolder (missing.getFullPathName()));

    child<juce::Button> (*panel, "exportAllButton")->triggerClick();
    // Nothing is expected to start, so there is no condition to wait for. The click has to be
    // delivered first, or the checks below would pass without testing it.
    dispatchPendingMessages();
    EXPECT_FALSE (panel->isWorking());
    EXPECT_EQ (panel->getStatusMessage(), "Tiklo can't find the export folder " + missing.getFullPathName()
                                              + ". Choose another one in Settings.");
    EXPECT_EQ (panel->getStatusColour(), palette::red);
    EXPECT_FALSE (missing.exists());
    EXPECT_TRUE (shown.isEmpty());
}

TEST_F (BatchJobsTest, StoppingAnExportSaysHowFarItGot)
{
    juce::StringArray sources;
    // Six tracks leave work to do when the stop click arrives after the job has been seen running.
    for (int i = 0; i < 6; ++i)
        sources.add (addSource ("Track " + juce::String (i) + ".wav", 120.0));
    auto panel = warpedPanel (sources);

    child<juce::Button> (*panel, "exportAllButton")->triggerClick();
    ASSERT_TRUE (runUntil ([&] { return panel->isWorking(); }));
    EXPECT_TRUE (panel->statusText().startsWith ("EXPORTING "));
    child<juce::Button> (*panel, "stopButton")->triggerClick();
    ASSERT_TRUE (runUntil ([&] { return ! panel->isWorking(); }, 120000));
    runFor (30);

    EXPECT_TRUE (panel->getStatusMessage().startsWith ("Stopped: ")) << panel->getStatusMessage();
    // A stopped export still shows its folder, once.
    EXPECT_EQ (shown.size(), 1);
    EXPECT_EQ (panel->getItem (0)->state, tk::BatchItem::warped) << "a stopped export leaves the batch as it was";
}

TEST_F (BatchJobsTest, SaveLiveSetWritesTheSetAndItsReport)
{
    auto panel = warpedPanel ({ addSource ("One.wav", 120.0), addSource ("Two.wav", 124.0) });
    const auto chosen = scratch.folder.getChildFile ("My batch.txt");
    // Takes the place of the file dialog's answer. The job starts inside this call, so isWorking()
    // is true with no run of the message loop.
    panel->liveSetFileChosen (chosen, panel->snapshotAnalyses());
    EXPECT_TRUE (panel->isWorking());
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("Saving the Live Set..."));
    ASSERT_TRUE (finishedWith (*panel, "Saved"));

    const auto set = scratch.folder.getChildFile ("My batch.als");
    EXPECT_EQ (panel->getStatusMessage(), juce::String ("Saved My batch.als with 2 tracks: open it in Live."));
    EXPECT_EQ (panel->getStatusColour(), palette::green);
    EXPECT_GT (set.getSize(), 0);
    EXPECT_TRUE (scratch.folder.getChildFile ("My batch report.csv").existsAsFile());
    EXPECT_FALSE (chosen.exists()) << "the extension is made .als";
    EXPECT_EQ (shown, juce::Array<juce::File> ({ set }));
}

TEST_F (BatchJobsTest, ACancelledSaveDialogDoesNothing)
{
    auto panel = warpedPanel ({ addSource ("One.wav", 120.0) });
    const auto before = panel->getStatusMessage();
    // An empty file is what a cancelled dialog hands back; even the message line has to stay as it
    // was.
    panel->liveSetFileChosen ({}, panel->snapshotAnalyses());
    EXPECT_FALSE (panel->isWorking());
    EXPECT_EQ (panel->getStatusMessage(), before);
}

TEST_F (BatchJobsTest, ALiveSetTakesUpTo200Tracks)
{
    juce::StringArray sources;
    // 201 is the first count over the limit. The paths needn't exist, since the fake analyser
    // answers for them and no audio is read.
    for (int i = 0; i < 201; ++i)
        sources.add ("/batch/track " + juce::String (i) + ".wav");
    auto panel = warpedPanel (sources);
    EXPECT_TRUE (panel->getStatusMessage().startsWith ("All warped."));

    child<juce::Button> (*panel, "saveLiveSetButton")->triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (panel->getStatusMessage(),
               juce::String ("A Live Set takes up to 200 tracks. Export audio files, or warp fewer at once."));
    EXPECT_EQ (panel->getStatusColour(), palette::red);
    EXPECT_FALSE (panel->isWorking());
    EXPECT_TRUE (child<juce::Button> (*panel, "exportAllButton")->isEnabled()) << "EXPORT ALL still takes them all";
}

TEST_F (BatchJobsTest, TracksDroppedDuringAJobAreWarpedAfterIt)
{
    juce::StringArray sources;
    for (int i = 0; i < 4; ++i)
        sources.add (addSource ("Track " + juce::String (i) + ".wav", 120.0));
    auto panel = warpedPanel (sources);
    child<juce::Button> (*panel, "exportAllButton")->triggerClick();
    ASSERT_TRUE (runUntil ([&] { return panel->isWorking(); }));
    panel->addFiles ({ addSource ("Late.wav", 120.0) }, 0);
    // The first four tracks have rows 0 to 3, so the late one is row 4.
    EXPECT_EQ (panel->getItem (4)->state, tk::BatchItem::waiting) << "waits for the export";

    // Both conditions are needed: the panel may be idle for a moment between the export and the
    // warping that follows it.
    ASSERT_TRUE (runUntil ([&] { return panel->getItem (4)->state == tk::BatchItem::warped && ! panel->isWorking(); },
                           120000));
    EXPECT_EQ (shown.size(), 1);
}

} // namespace
