// The questions before a Live Set is written or sent: the meter choice answers Return with its
// first button, and a set's file name is settled before anyone is asked about replacing a file.

#include "export/LiveSet.h"
#include "support/MainFlowFixtures.h"
#include "ui/LookAndFeel.h"
#include "ui/Questions.h"

#include <gtest/gtest.h>

using namespace tk;
using tk::testing::runMessagesUntil;
using tk::testing::ScratchFolder;

namespace
{
// Runs the message loop until some component is modal or the wait runs out. The result is null
// both when nothing became modal and when the modal component is no alert window, so callers check
// it before use.
juce::AlertWindow* openAlert()
{
    runMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 2000);
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}
} // namespace

TEST (AskingFirst, ReturnChoosesTheFirstOfThreeMeterAnswersAndEscapeCancels)
{
    if (! tk::testing::prepareDisplay())
        GTEST_SKIP() << "needs a display";
    space::LookAndFeel lookAndFeel;
    const MeterQuestion question { "Save in 3/4?", "A waltz.", "4/4", "3/4", "CANCEL" };

    struct Row { juce::KeyPress key; int answer; };
    for (const auto& r : { Row { juce::KeyPress (juce::KeyPress::returnKey), 1 }, Row { juce::KeyPress (juce::KeyPress::escapeKey), 0 } })
    {
        // Neither answer is -1, so the wait below can tell an answer of 0 from no answer yet.
        int answer = -1;
        auto* window = askMeterQuestion (lookAndFeel, question, nullptr, [&] (int a) { answer = a; });
        ASSERT_NE (window, nullptr);
        ASSERT_EQ (openAlert(), window);
        // AlertWindow's own keyPressed isn't public in JUCE; called through Component, the
        // override still runs.
        EXPECT_TRUE (static_cast<juce::Component*> (window)->keyPressed (r.key)) << r.key.getTextDescription();
        EXPECT_TRUE (runMessagesUntil ([&] { return answer != -1; }, 2000));
        EXPECT_EQ (answer, r.answer) << r.key.getTextDescription();
        tk::testing::dismissModal();
    }
}

TEST (AskingFirst, ALiveSetNameIsSettledBeforeReplacingIsAsked)
{
    if (! tk::testing::prepareDisplay())
        GTEST_SKIP() << "needs a display";
    ScratchFolder scratch;
    const auto existing = scratch.file ("x.als");
    ASSERT_TRUE (existing.replaceWithText ("an older set"));

    // A name typed as x.txt is saved as x.als, so the question is about x.als.
    const auto file = liveSetFileFor (scratch.file ("x.txt"));
    EXPECT_EQ (file, existing);
    EXPECT_EQ (liveSetFileFor (scratch.file ("new")), scratch.file ("new.als"));

    int saved = 0;
    saveAfterAskingToReplace (scratch.file ("new.als"), nullptr, [&] { ++saved; });
    // Read with no message loop in between, so the save has to run inside the call itself.
    EXPECT_EQ (saved, 1) << "a new name is saved without a question";

    // The second number is the running total: 1 from the new name above, still 1 after CANCEL, 2
    // after REPLACE. The rows depend on this order.
    for (const auto& [answer, saves] : { std::pair { 0, 1 }, std::pair { 1, 2 } })
    {
        saveAfterAskingToReplace (file, nullptr, [&] { ++saved; });
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr) << "an existing set is not replaced unasked";
        // 1 - 0 and 2 - 1 both give 1: nothing more is saved while the question is open.
        EXPECT_EQ (saved, saves - answer);
        alert->exitModalState (answer);   // 1 is REPLACE, 0 CANCEL
        // After CANCEL the count is right from the start, so the wait also asks for the window to
        // be gone; otherwise the next openAlert could return the old one.
        runMessagesUntil ([&] { return saved == saves && juce::Component::getCurrentlyModalComponent() == nullptr; }, 500);
        EXPECT_EQ (saved, saves);
    }
    EXPECT_EQ (existing.loadFileAsString(), "an older set") << "the file itself is written by the caller";
}
