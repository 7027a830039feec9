/*
 * Asks the user questions in alerts that don't block: each function returns at once, and the
 * answer arrives later through the callback it was given.
 */
#include "ui/Questions.h"

#include "core/Translation.h"

namespace tk
{

juce::AlertWindow* askMeterQuestion (juce::LookAndFeel& lookAndFeel, const MeterQuestion& question,
                                     juce::Component* associated, std::function<void (int)> answered)
{
    auto* window = lookAndFeel.createAlertWindow (question.title, question.message, question.firstChoice, question.secondChoice,
                                                  question.cancel, juce::MessageBoxIconType::QuestionIcon, 3, associated);
    // JUCE binds Return only for alerts of one or two buttons.
    for (auto* child : window->getChildren())
    {
        // The button is found by its caption, so the search stops at the first match and Return
        // goes to one button.
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == question.firstChoice)
        {
            button->addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
            break;
        }
    }
    // The last argument makes JUCE delete the window once it is dismissed, so a caller must not
    // use the returned pointer after that.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([answered = std::move (answered)] (int answer)
    {
        if (answered != nullptr)
            answered (answer);
    }), true);
    return window;
}

juce::File liveSetFileFor (const juce::File& chosen)
{
    // Both "song" and "song.wav" become "song.als".
    return chosen.withFileExtension (".als");
}

void saveAfterAskingToReplace (const juce::File& file, juce::Component* associated, std::function<void()> save)
{
    // With nothing to replace, save runs before this function returns; on the other path it runs
    // after the function has returned, so whatever it captures must live that long.
    if (! file.exists())
    {
        if (save != nullptr)
            save();
        return;
    }

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (translate ("Replace %1?", file.getFileName()))
                             .withMessage (translate ("%1 already exists in %2. Saving replaces it.", file.getFileName(),
                                                      file.getParentDirectory().getFullPathName()))
                             .withButton (translate ("REPLACE"))
                             .withButton (translate ("CANCEL"))
                             .withAssociatedComponent (associated);
    juce::AlertWindow::showAsync (options, [save = std::move (save)] (int answer)
    {
        if (answer == 1 && save != nullptr)
            save();
    });
}

} // namespace tk
