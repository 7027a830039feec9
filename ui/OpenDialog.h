#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tk
{

/** The OPEN dialog where the system's own can't pick files and folders at once: a JUCE file browser
    in which files, folders and several of either can be chosen, and whose "file:" field takes typing
    (a name, a path, or a folder to go into with Return).

    What is chosen, in order: the rows selected in the list while the field still shows their names;
    else the typed name or path (relative to the folder shown); else, with the field empty, the
    folder shown. Open is enabled while everything chosen exists. */
class OpenBrowser final : public juce::Component,
                          private juce::FileBrowserListener
{
public:
    /** patterns: wildcards such as "*.wav;*.mp3". chosen runs once, on the message thread, when
        Open is pressed or a file is double-clicked; a cancel calls nothing. */
    OpenBrowser (const juce::File& startFolder, const juce::String& patterns, std::function<void (const juce::Array<juce::File>&)> chosen);
    ~OpenBrowser() override;

    /** What Open would hand over now (see the class). */
    juce::Array<juce::File> currentChoice() const;

    /** The "file:" field, which takes the keyboard focus when the dialog shows. */
    juce::TextEditor* getFilenameBox() const;

    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }

    /** Opens the dialog (modal, asynchronous) centred on centreAround, the field focused. */
    static void launch (const juce::String& title, const juce::File& startFolder, const juce::String& patterns,
                        juce::Component* centreAround, std::function<void (const juce::Array<juce::File>&)> chosen);

    /** @internal */
    void resized() override;
    /** @internal */
    void visibilityChanged() override;

private:
    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File&) override;
    void finish (const juce::Array<juce::File>& files);

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::TextButton openButton, cancelButton;
    std::function<void (const juce::Array<juce::File>&)> onChosen;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenBrowser)
};

/** Moves the keyboard focus from a file dialog's window to its "file:" field, where typing is meant
    to go (JUCE gives it to the window itself). True when the component is such a window. */
bool focusFileDialogField (juce::Component* focused);

/** Right after a file dialog is launched (the modal component): from the moment its window is
    focused, the keyboard focus goes straight to the "file:" field, so that nothing typed at once is
    lost. Nothing for a component that holds no file browser (a system dialog). */
void prepareFileDialogFocus (juce::Component* dialog);

} // namespace tk
