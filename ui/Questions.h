#pragma once

#include "export/LiveSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tk
{

/** Shows a meter question as a modal alert made by the look-and-feel: the first choice answers 1
    (also with Return), the second 2, the cancel button and Escape 0. The window deletes itself
    when it closes and then calls answered, on the message thread. Returns the window on screen. */
juce::AlertWindow* askMeterQuestion (juce::LookAndFeel& lookAndFeel, const MeterQuestion& question,
                                     juce::Component* associated, std::function<void (int)> answered);

/** The name a Live Set is saved under: the chosen file with its extension made ".als". */
[[nodiscard]] juce::File liveSetFileFor (const juce::File& chosen);

/** Calls save at once when the file does not exist; otherwise asks first whether to replace it
    and calls save only on REPLACE (CANCEL and Escape keep the file as it is). */
void saveAfterAskingToReplace (const juce::File& file, juce::Component* associated, std::function<void()> save);

} // namespace tk
