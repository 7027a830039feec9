// The main component built without a window: start, a failing analysis, and closing while one runs.

#include "app/MainComponent.h"
#include "core/Settings.h"
#include "support/AudioFixtures.h"
#include "support/DecodeWatch.h"

#include <gtest/gtest.h>

using namespace tk;
using tk::testing::ScratchFolder;

namespace
{
/** Runs the message loop until the condition holds or the time is up. */
bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The deadline is fixed once before the loop, so timeoutMs bounds the whole wait and not each
    // turn.
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        // The clock is read only after the condition has failed, so the condition is tested at
        // least once even with a timeout of 0.
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        // The loop dispatches messages in 10 ms slices instead of sleeping, because results posted
        // to the message thread could not arrive while that thread sleeps.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

// Writes a click every 0.5 s (120 BPM), the first at 0.5 s. The name is fixed, so a second call
// with the same scratch folder targets the same file. The write is checked with EXPECT because
// ASSERT can't be used in a function that returns a value.
juce::File writeClicks (const ScratchFolder& scratch, double seconds)
{
    const auto file = scratch.file ("clicks.wav");
    const auto clicks = tk::testing::clickTrack (tk::testing::steadyBeats (120.0, 0.5, seconds), seconds, 44100.0);
    EXPECT_TRUE (tk::testing::writeAudioFile (file, { clicks }, 44100.0));
    return file;
}
} // namespace

TEST (MainComponent, StartsWithTheDropTextAndTheStoredLevels)
{
    // Both levels must be stored before the component is built, since it reads them at its start.
    // The 7 is out of range on purpose: the slider has to show 1.0.
    getSettings().setValue (settingKeys::metronomeLevel, "0.5");
    getSettings().setValue (settingKeys::musicLevel, "7");
    MainComponent main;
    EXPECT_EQ (main.getStatusText(), "Drop a track or an acapella.");
    EXPECT_EQ (main.getWidth(), 1180);
    EXPECT_EQ (main.getHeight(), 780);
    EXPECT_FALSE (main.hasTrack());
    EXPECT_EQ (main.sharedCopy(), nullptr);

    const auto* metronome = dynamic_cast<juce::Slider*> (main.findChildWithID ("metronomeLevel"));
    const auto* music = dynamic_cast<juce::Slider*> (main.findChildWithID ("musicLevel"));
    ASSERT_TRUE (metronome != nullptr && music != nullptr);
    EXPECT_DOUBLE_EQ (metronome->getValue(), 0.5);
    EXPECT_DOUBLE_EQ (music->getValue(), 1.0);
    // The settings outlive the component, so both keys are taken out again to keep them from
    // reaching later tests.
    getSettings().removeValue (settingKeys::metronomeLevel);
    getSettings().removeValue (settingKeys::musicLevel);
}

TEST (MainComponent, AFailedAnalysisIsShownInRedAndLeavesNoTrack)
{
    ScratchFolder scratch;
    const auto notAudio = scratch.file ("notes.wav");
    // The name has an audio extension and the content is plain text, so the failure comes from
    // reading the file and not from its name.
    ASSERT_TRUE (notAudio.replaceWithText ("this is not audio"));

    MainComponent main;
    main.startAnalysis (notAudio);
    EXPECT_TRUE (main.isAnalysing());
    EXPECT_EQ (main.getStatusText(), "Listening to notes.wav");

    // second.wav is never created. If this call were not ignored, its name would turn up in the
    // status text checked below.
    main.startAnalysis (scratch.file ("second.wav"));   // ignored while the first runs
    ASSERT_TRUE (runUntil ([&] { return ! main.isAnalysing(); }, 20000));
    EXPECT_FALSE (main.hasTrack());
    EXPECT_NE (main.getStatusText(), "Listening to notes.wav");
    EXPECT_FALSE (main.getStatusText().contains ("second.wav"));
    EXPECT_FALSE (main.getStatusText().startsWith ("Warped"));
}

TEST (MainComponent, EachAnalysisDecodesItsFileOnce)
{
    ScratchFolder scratch;
    const auto notAudio = scratch.file ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("this is not audio"));
    const auto clicks = writeClicks (scratch, 20.0);

    // Declared before the component, so counting starts ahead of the first decode and ends after
    // the component is gone.
    const tk::testing::CountedDecodes decodes;
    MainComponent main;
    main.startAnalysis (notAudio);
    ASSERT_TRUE (runUntil ([&] { return ! main.isAnalysing(); }, 20000));
    EXPECT_EQ (main.getStatusText(), "notes.wav: Tiklo can't read this file.");
    EXPECT_EQ (decodes.count(), 1) << "a file the decoder refuses is not tried again";

    main.startAnalysis (clicks);
    ASSERT_TRUE (runUntil ([&] { return ! main.isAnalysing(); }, 30000));
    ASSERT_TRUE (main.hasTrack()) << main.getStatusText();
    // The count runs on over both analyses: 1 for the refused file plus 1 for the clicks makes 2.
    // A separate decode for the player would make it 3.
    EXPECT_EQ (decodes.count(), 2) << "the player plays the audio the analysis decoded";
}

TEST (MainComponent, ClosingDuringADecodeEndsIt)
{
    ScratchFolder scratch;
    const auto file = writeClicks (scratch, 20.0);
    // Declared outside the inner block, so decodes are still held while the component's destructor
    // runs.
    const tk::testing::HeldDecodes held;   // only a stop ends this decode
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        MainComponent main;
        main.startAnalysis (file);
        ASSERT_TRUE (main.isAnalysing());
    }
    // Not the destructor's 10 s limit waited out (then the worker would be left running).
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 9000.0);
}

TEST (MainComponent, AFailedFileIsNamedWhileTheTrackBeforeStays)
{
    ScratchFolder scratch;
    const auto notAudio = scratch.file ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("this is not audio"));

    MainComponent main;
    main.startAnalysis (writeClicks (scratch, 20.0));
    ASSERT_TRUE (runUntil ([&] { return main.hasTrack() && ! main.isAnalysing(); }, 30000));
    main.startAnalysis (notAudio);
    ASSERT_TRUE (runUntil ([&] { return ! main.isAnalysing(); }, 20000));
    EXPECT_EQ (main.getStatusText(), "notes.wav: Tiklo can't read this file.");
    EXPECT_TRUE (main.getAnalysis()->path.endsWith ("clicks.wav"));
}

TEST (MainComponent, AFileHandedOverDuringAnAnalysisOpensAfterIt)
{
    ScratchFolder scratch;
    const auto first = writeClicks (scratch, 20.0);
    const auto second = scratch.file ("second.wav");
    // A copy under another name decodes just as well, so only the path tells which of the two
    // files ended up installed.
    ASSERT_TRUE (first.copyFileTo (second));

    MainComponent main;
    main.openHandedOver (first);
    ASSERT_TRUE (main.isAnalysing());
    // Unlike a second startAnalysis, which is ignored during a run, a handed-over file is kept and
    // started afterwards.
    main.openHandedOver (second);
    ASSERT_TRUE (runUntil ([&] { return main.getStatusText() == "Listening to second.wav"; }, 30000))
        << main.getStatusText();
    ASSERT_TRUE (runUntil ([&] { return ! main.isAnalysing(); }, 30000));
    ASSERT_TRUE (main.hasTrack());
    EXPECT_EQ (main.getAnalysis()->path, second.getFullPathName());
    EXPECT_TRUE (main.getStatusText().startsWith ("Warped")) << main.getStatusText();
}

TEST (MainComponent, ClosingDuringAnAnalysisStopsItPromptlyAndSavesTheSettings)
{
    ScratchFolder scratch;
    // Four minutes of audio give the worker enough to do that closing after 30 ms meets a running
    // analysis.
    const auto file = writeClicks (scratch, 240.0);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        MainComponent main;
        main.startAnalysis (file);
        juce::Thread::sleep (30);
        // Changed while the component lives and not saved here, so the checks after the block show
        // that closing it writes the file.
        getSettings().setValue (settingKeys::musicLevel, 0.25);
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    EXPECT_FALSE (getSettings().needsToBeSaved());
    // Reads through a newly opened settings file, so the value comes from disk and not from the
    // memory of the shared settings object.
    EXPECT_EQ (openSettingsFile (settingsFileLocation())->getValue (settingKeys::musicLevel), "0.25");
    getSettings().removeValue (settingKeys::musicLevel);
}

TEST (MainComponent, StatusTextsThatNeedThreeLinesDoNotFit)
{
    MainComponent main;
    EXPECT_TRUE (main.fitsStatus ("Warped: 120.00 BPM, the 1 at 0.50 s."));
    EXPECT_TRUE (main.fitsStatus ("Warped: 120.00 BPM. Tiklo is less sure of 2 spots: listen there first (CHECK > NEXT)."));
    // The sentence has 35 characters with its trailing space, so eight repeats give 280.
    EXPECT_FALSE (main.fitsStatus (juce::String::repeatedString ("A text far too long for two lines. ", 8)));
}
