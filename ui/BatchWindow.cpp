/*
 * Hosts the batch panel in a native-titled window of fixed size that deletes itself. The close
 * button leads, after a question if the batch holds tracks, to deleteAsync, which posts the
 * deletion as a message. The window must therefore be created with new and not be owned elsewhere.
 */
#include "ui/BatchWindow.h"

#include "core/Translation.h"
#include "ui/Palette.h"

namespace tk
{

BatchWindow::BatchWindow (std::unique_ptr<BatchPanel> content)
    : juce::DocumentWindow (translate ("Tiklo Batch"), space::palette::window,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      panel (content.get())
{
    jassert (panel != nullptr);
    setUsingNativeTitleBar (true);
    // The window takes ownership and sizes itself to the content; panel stays as a plain pointer
    // to it.
    setContentOwned (content.release(), true);
    setResizable (false, false);
}

void BatchWindow::closeButtonPressed()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int tracks = panel->getNumTracks();
    if (tracks == 0)
    {
        deleteAsync();
        return;
    }

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle (translate ("Close the batch?"))
                             .withMessage (closeQuestionText (tracks, panel->isWorking()))
                             .withButton (translate ("CLOSE THE BATCH"))
                             .withButton (translate ("KEEP IT"))
                             .withAssociatedComponent (this);
    juce::AlertWindow::showAsync (options, [safe = juce::Component::SafePointer<BatchWindow> (this)] (int answer)
    {
        // Answer 1 is the first button. The window may have gone while the question was open,
        // hence the SafePointer.
        if (answer == 1 && safe != nullptr)
            safe->deleteAsync();
    });
}

void BatchWindow::deleteAsync()
{
    // Deferred so the calling handler can return first; a second request finds a null pointer and
    // deletes nothing.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<BatchWindow> (this)]
    {
        // The window owns itself: this message is where it ends, and with it the panel.
        std::unique_ptr<BatchWindow> doomed (safe.getComponent());
    });
}

} // namespace tk
