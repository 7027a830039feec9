#pragma once

#include "ui/BatchPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tk
{

/** The batch window: a native-titled window around its BatchPanel, following the panel's size.

    It deletes itself when closed (asking first when the batch holds tracks), so its owner keeps only
    a SafePointer to it. Deleting the window deletes the panel, which stops its job. Message thread only. */
class BatchWindow final : public juce::DocumentWindow
{
public:
    /** Takes over the panel and puts the window on the desktop, still hidden: the owner centres it
        and shows it. */
    explicit BatchWindow (std::unique_ptr<BatchPanel> panel);

    /** The panel this window owns. */
    [[nodiscard]] BatchPanel& getPanel() const noexcept { return *panel; }

    /** Closes at once when the batch is empty, else asks whether to forget the tracks. */
    void closeButtonPressed() override;

private:
    /** Deletes the window from a posted message, unless it is gone by then. */
    void deleteAsync();

    BatchPanel* panel = nullptr;   // owned as the window's content

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchWindow)
};

} // namespace tk
