/*
 * Shows a dialog for picking audio files or folders, and steers keyboard focus in any window that
 * holds a JUCE file browser. The filename field and the list selection together determine the
 * choice, which is worked out again whenever either may have changed and decides whether OPEN is
 * enabled. OPEN, Cancel and a double-click on a file all end in one closing step that acts once,
 * passes a non-empty choice to the caller's callback asynchronously and dismisses the window. The
 * focus helpers find the browser and its field by type.
 */
#include "ui/OpenDialog.h"

#include "core/Translation.h"

namespace tk
{
namespace
{
    constexpr int browserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                 | juce::FileBrowserComponent::canSelectDirectories
                                 | juce::FileBrowserComponent::canSelectMultipleItems;

    // Searches depth-first: each child is tested before its own descendants, and the parent itself
    // is never tested. Gives nullptr when nothing matches.
    template <typename Wanted>
    Wanted* firstChildOfClass (const juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* wanted = dynamic_cast<Wanted*> (child))
                return wanted;
            if (auto* inner = firstChildOfClass<Wanted> (*child))
                return inner;
        }
        return nullptr;
    }
} // namespace

OpenBrowser::OpenBrowser (const juce::File& startFolder, const juce::String& patterns,
                          std::function<void (const juce::Array<juce::File>&)> chosen)
    : filter (patterns, "*", "audio files"),
      browser (browserFlags, startFolder, &filter, nullptr),
      onChosen (std::move (chosen))
{
    addAndMakeVisible (browser);
    browser.addListener (this);
    // JUCE makes the field read-only when several items may be chosen; here it is read as the class says.
    if (auto* box = getFilenameBox())
        box->setReadOnly (false);

    openButton.setButtonText (translate ("OPEN"));
    cancelButton.setButtonText (translate ("Cancel"));
    openButton.onClick = [this] { finish (currentChoice()); };
    cancelButton.onClick = [this] { finish ({}); };
    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    addAndMakeVisible (openButton);
    addAndMakeVisible (cancelButton);

    setSize (640, 520);
    // Sets OPEN's first state. With an empty field the choice is the start folder itself, so OPEN
    // is enabled if that folder exists.
    selectionChanged();
}

OpenBrowser::~OpenBrowser()
{
    browser.removeListener (this);
}

juce::TextEditor* OpenBrowser::getFilenameBox() const
{
    return firstChildOfClass<juce::TextEditor> (browser);
}

// With root /music and a.wav and b.wav selected, the field reads "a.wav, b.wav" and both files are
// returned. If the user then types c.wav over it, the texts differ and the result is /music/c.wav,
// although the rows may still be selected.
juce::Array<juce::File> OpenBrowser::currentChoice() const
{
    const auto& root = browser.getRoot();
    const auto text = getFilenameBox() != nullptr ? getFilenameBox()->getText().trim() : juce::String();

    // The list writes the names of its selected rows into the field, joined by ", ".
    juce::Array<juce::File> selected;
    juce::StringArray names;
    if (auto* list = browser.getDisplayComponent())
        for (int i = 0; i < list->getNumSelectedFiles(); ++i)
        {
            const auto file = list->getSelectedFile (i);
            selected.add (file);
            names.add (file.getRelativePathFrom (root));
        }
    if (! selected.isEmpty() && text == names.joinIntoString (", "))
        return selected;

    if (text.isEmpty())
        return { root };
    // An absolute path typed here replaces the root. The result may not exist; selectionChanged()
    // checks that.
    return { root.getChildFile (text) };
}

void OpenBrowser::resized()
{
    auto area = getLocalBounds().reduced (8);
    auto buttons = area.removeFromBottom (30);
    area.removeFromBottom (8);
    browser.setBounds (area);
    openButton.setBounds (buttons.removeFromRight (110));
    buttons.removeFromRight (10);
    cancelButton.setBounds (buttons.removeFromRight (110));
}

void OpenBrowser::visibilityChanged()
{
    if (isShowing())
        if (auto* box = getFilenameBox())
            box->grabKeyboardFocus();
}

void OpenBrowser::selectionChanged()
{
    const auto choice = currentChoice();
    // all_of is true for an empty range, hence the separate test. One missing file is enough to
    // disable OPEN.
    openButton.setEnabled (! choice.isEmpty()
                           && std::all_of (choice.begin(), choice.end(), [] (const juce::File& f) { return f.exists(); }));
}

void OpenBrowser::fileDoubleClicked (const juce::File& file)
{
    // A double-click on a folder (or Return on a folder's name) goes into it; on a file it opens that file.
    if (file.existsAsFile())
        finish ({ file });
}

void OpenBrowser::browserRootChanged (const juce::File&)
{
    // A new root changes what an empty field or a relative name stands for.
    selectionChanged();
}

// An empty array means cancelled: the callback is not called and the modal result is 0 instead of
// 1.
void OpenBrowser::finish (const juce::Array<juce::File>& files)
{
    if (finished)
        return;
    finished = true;
    // The lambda holds copies and not this, because the dialog may already be deleted when the
    // message loop runs it.
    if (! files.isEmpty() && onChosen != nullptr)
        juce::MessageManager::callAsync ([callback = onChosen, files] { callback (files); });
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (files.isEmpty() ? 0 : 1);
}

void OpenBrowser::launch (const juce::String& title, const juce::File& startFolder, const juce::String& patterns,
                          juce::Component* centreAround, std::function<void (const juce::Array<juce::File>&)> chosen)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour (0xff1b1e22);
    // The window owns the browser component, which therefore goes when the window does.
    options.content.setOwned (new OpenBrowser (startFolder, patterns, std::move (chosen)));
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    if (auto* window = options.launchAsync())
    {
        window->setResizeLimits (420, 320, 4000, 4000);
        prepareFileDialogFocus (window);
    }
}

void prepareFileDialogFocus (juce::Component* dialog)
{
    auto* browser = dialog != nullptr ? firstChildOfClass<juce::FileBrowserComponent> (*dialog) : nullptr;
    auto* box = browser != nullptr ? firstChildOfClass<juce::TextEditor> (*browser) : nullptr;
    if (box == nullptr)
        return;
    // The window gives the focus it is handed to its first child in focus order: the field.
    box->setExplicitFocusOrder (1);
    dialog->setWantsKeyboardFocus (false);
    // Focus already inside the dialog would not move by itself, so it is moved here. Focus held by
    // another window is left alone.
    if (dialog->hasKeyboardFocus (true) && ! box->hasKeyboardFocus (false))
        box->grabKeyboardFocus();
}

// True means the component is a window with a file browser in it, even if its field was not
// showing and took no focus. Null gives false.
bool focusFileDialogField (juce::Component* focused)
{
    // A window that is made active gives the focus to itself; in a file dialog typing is meant for
    // the field.
    if (dynamic_cast<juce::TopLevelWindow*> (focused) == nullptr)
        return false;
    auto* browser = firstChildOfClass<juce::FileBrowserComponent> (*focused);
    if (browser == nullptr)
        return false;
    if (auto* box = firstChildOfClass<juce::TextEditor> (*browser); box != nullptr && box->isShowing())
        box->grabKeyboardFocus();
    return true;
}

} // namespace tk
