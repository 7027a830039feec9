// The batch window on a (virtual) display: its title and size, and closing with and without a question.

#include "ui/BatchWindow.h"

#include "core/Settings.h"
#include "support/BatchFixtures.h"

#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace
{
using tk::testing::FakeAnalyser;
using tk::testing::runFor;
using tk::testing::runUntil;

/** JUCE ignores X errors in the program, but installs its handler only for a standalone app; without
    a window manager some of its window hints name atoms that don't exist, and Xlib's default handler
    would end the test process. So the tests ignore them as the program does. */
void ignoreXErrors()
{
   #if JUCE_LINUX || JUCE_BSD
    using Handler = int (*) (void*, void*);
    // A static local is set up once per process, so the handler is installed by the first test
    // that needs it and later calls cost nothing.
    static const bool installed = []
    {
        // The library is looked up at run time, so the test program doesn't have to link to it. If
        // the library or the function is missing, the step is skipped. The handle stays open
        // because the handler is in use until the process ends.
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
        if (x11 == nullptr)
            return false;
        auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler"));
        if (setHandler == nullptr)
            return false;
        setHandler ([] (void*, void*) { return 0; });
        return true;
    }();
    (void) installed;
   #endif
}

// Opens one batch window per test, with a fake analyser instead of real audio work. The window
// owns itself, so the fixture holds only a SafePointer, which turns null when the window goes
// away. The tests use that to see whether it closed.
class BatchWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp here and the test body doesn't run. TearDown still does, which is
        // why it checks for a window first.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (run through tests/support/with_display.sh)";
        ignoreXErrors();
        // A waltz choice stored by an earlier test or run would otherwise carry over into the new
        // panel.
        tk::getSettings().removeValue (tk::settingKeys::batchWaltzes);
    }

    void TearDown() override
    {
        if (window != nullptr)
        {
            // An open question is dismissed first, and its callback gets 20 ms to run while the
            // window still exists. The callback may close the window by itself; the pointer is
            // then null and the delete does nothing.
            if (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0);
            runFor (20);
            delete window.getComponent();
        }
    }

    void open()
    {
        auto panel = std::make_unique<tk::BatchPanel> (analyser.function());
        window = new tk::BatchWindow (std::move (panel));  // deletes itself when closed
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->setVisible (true);
    }

    static juce::AlertWindow* question()
    {
        // The question appears through the message loop, so this waits up to 5 s for it. The
        // result is null if none came, and callers must check before they use it.
        juce::AlertWindow* found = nullptr;
        runUntil ([&] { return (found = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent())) != nullptr; },
                  5000);
        return found;
    }

    static juce::String buttonCaptions (juce::Component& component)
    {
        // The captions of the message box's buttons, in order, one a line.
        juce::String text;
        for (auto* c : component.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (c))
                text << button->getButtonText() << "\n";
        return text;
    }

    FakeAnalyser analyser;
    juce::Component::SafePointer<tk::BatchWindow> window;
};

TEST_F (BatchWindowTest, FollowsThePanelAndCannotBeResized)
{
    open();
    EXPECT_EQ (window->getName(), juce::String ("Tiklo Batch"));
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getContentComponent(), &window->getPanel());
    EXPECT_EQ (window->getPanel().getHeight(), 676);

    // A screen of 100 is far too low for the panel. It shrinks from 676 to 520 and no further.
    window->getPanel().fitToScreen (100);
    EXPECT_EQ (window->getContentComponent()->getHeight(), 520);
    // The title bar and borders come on top of the content, so they are taken off before
    // comparing.
    EXPECT_EQ (window->getHeight() - window->getContentComponentBorder().getTopAndBottom(), 520)
        << "the window follows its content";
}

TEST_F (BatchWindowTest, AnEmptyBatchClosesWithoutAQuestion)
{
    open();
    window->closeButtonPressed();
    // The window closes through the message loop, not inside closeButtonPressed, so the test has
    // to wait for the pointer to turn null.
    ASSERT_TRUE (runUntil ([&] { return window == nullptr; }, 5000));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F (BatchWindowTest, KeepItKeepsTheBatch)
{
    open();
    window->getPanel().addFiles ({ "/m/a.wav", "/m/b.wav" }, 0);
    // The tracks have to be finished first, so that the question is about the batch alone and not
    // about a running job.
    ASSERT_TRUE (runUntil ([&] { return ! window->getPanel().isWorking(); }));

    window->closeButtonPressed();
    auto* box = question();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), juce::String ("Close the batch?"));
    EXPECT_EQ (box->getNumButtons(), 2);
    EXPECT_EQ (buttonCaptions (*box), juce::String ("CLOSE THE BATCH\nKEEP IT\n"));

    box->triggerButtonClick ("KEEP IT");
    // The click is handled later by the message loop. The wait also gives a wrongly closing window
    // the time to do so before the check.
    runFor (100);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getPanel().getNumTracks(), 2);
}

TEST_F (BatchWindowTest, ClosingTheBatchWhileItWorksStopsTheJob)
{
    // The analyser must be held before the files are added, or the first track could be finished
    // before the question opens.
    analyser.hold (true);
    open();
    window->getPanel().addFiles ({ "/m/a.wav", "/m/b.wav", "/m/c.wav" }, 0);
    ASSERT_TRUE (runUntil ([&] { return analyser.state->started >= 1; }));

    window->closeButtonPressed();
    auto* box = question();
    ASSERT_NE (box, nullptr);
    box->triggerButtonClick ("CLOSE THE BATCH");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The wait is longer than the 20 s allowed below, so a slow close fails with its measured time
    // and not just with a timeout.
    ASSERT_TRUE (runUntil ([&] { return window == nullptr; }, 25000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 20000.0);
    // The running analysis was told to stop, and the other two tracks never started.
    EXPECT_EQ (analyser.state->cancelled.load(), 1);
    EXPECT_EQ (analyser.state->started.load(), 1);
}

TEST_F (BatchWindowTest, GrowingForTheWaltzRowKeepsTheWindowOnScreen)
{
    analyser.set ("/m/waltz.wav", tk::testing::warpedAnalysis ("/m/waltz.wav", 90.0, 3));
    open();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds());
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    // The window sits on the bottom edge of the usable area, so any growth downwards would leave
    // the screen.
    window->setTopLeftPosition (area.getX() + 10, area.getBottom() - window->getHeight());
    const int heightBefore = window->getHeight();

    window->getPanel().addFiles ({ "/m/waltz.wav" }, 0);
    ASSERT_TRUE (runUntil ([&] { return ! window->getPanel().isWorking(); }));
    EXPECT_TRUE (runUntil ([&] { return window->getHeight() != heightBefore; }));   // the timer applies the new layout

    // The waltz row adds 40 to the height, and the window has to move up by as much.
    EXPECT_EQ (window->getHeight(), heightBefore + 40);
    EXPECT_LE (window->getBottom(), area.getBottom());
    // The window stays on the bottom edge, but its top keeps at least 32 from the top of the area.
    // In an area 1000 high that starts at 0, a window of 740 lands at 260.
    EXPECT_EQ (window->getY(), area.getY() + std::max (32, area.getHeight() - window->getHeight()));
    EXPECT_EQ (window->getX(), area.getX() + 10) << "only the height of the position changes";
}

TEST_F (BatchWindowTest, TheQuestionOutlivingItsWindowDoesNothing)
{
    open();
    window->getPanel().addFiles ({ "/m/a.wav" }, 0);
    ASSERT_TRUE (runUntil ([&] { return ! window->getPanel().isWorking(); }));
    window->closeButtonPressed();
    auto* box = question();
    ASSERT_NE (box, nullptr);

    // Deletes the window while its question is still open. The answer then arrives for a window
    // that is gone, and its callback must notice that before touching it.
    delete window.getComponent();
    runFor (20);
    // The box is looked up again because it may have gone together with the window, which would
    // leave the old pointer dangling.
    if (auto* stillOpen = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
        stillOpen->triggerButtonClick ("CLOSE THE BATCH");
    runFor (100);
    EXPECT_EQ (window, nullptr);
}

} // namespace
