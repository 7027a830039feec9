// CLEAR, the settings window, the hand-off of several files to the batch window, the keyboard
// table and the quit question that protects a batch.

#include "app/MainComponent.h"

#include "core/Translation.h"
#include "export/GatherFiles.h"
#include "ui/SettingsPanel.h"

namespace tk
{
namespace
{
    // ModifierKeys' raw flags carry the mouse buttons as well as the keys. This mask drops the
    // mouse bits, so a shortcut still matches while a button is held down.
    constexpr int keyboardModifiers = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                                      | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;

    /** True when exactly these keyboard modifiers are held, and no other. */
    bool holdsExactly (const juce::ModifierKeys& mods, int wanted)
    {
        return (mods.getRawFlags() & keyboardModifiers) == wanted;
    }

    // Compares the key code and not the typed character, because with Ctrl held the typed
    // character can be a control code. The second argument must be a capital: the key is
    // upper-cased before the comparison.
    bool isLetter (const juce::KeyPress& key, juce::juce_wchar upper)
    {
        return juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == upper;
    }
} // namespace

//==============================================================================
KeyCommand keyCommandFor (const juce::KeyPress& key, bool hasTrack, bool isBatchOpen, bool isDragging)
{
    const auto mods = key.getModifiers();
    // JUCE's command modifier is Ctrl on Windows and Linux and Cmd on macOS, so one test serves
    // every platform.
    const int ctrl = juce::ModifierKeys::commandModifier;
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown();

    // The order of the tests matters: those down to the batch key work without a track, those
    // after the hasTrack test need one.
    if (key.getKeyCode() == ',' && holdsExactly (mods, ctrl))
        return KeyCommand::openSettings;
    if (key.getKeyCode() == juce::KeyPress::spaceKey && plain)
        return KeyCommand::togglePlay;
    if (key.getKeyCode() == juce::KeyPress::escapeKey && plain && isDragging)
        return KeyCommand::cancelDrag;
    if (isLetter (key, 'Z') && holdsExactly (mods, ctrl))
        return KeyCommand::undo;
    // Ctrl+Shift+Z gets this far because the undo test wants Ctrl alone and refuses the extra
    // Shift.
    if ((isLetter (key, 'Z') && holdsExactly (mods, ctrl | juce::ModifierKeys::shiftModifier))
        || (isLetter (key, 'Y') && holdsExactly (mods, ctrl)))
        return KeyCommand::redo;

    // From here the typed character decides, so a sign such as + is found wherever the keyboard
    // layout puts it and with whatever modifier it needs.
    const auto typed = key.getTextCharacter();
    if ((typed == 'b' || typed == 'B') && isBatchOpen)
        return KeyCommand::showBatch;
    if (! hasTrack)
        return KeyCommand::none;

    // On a US keyboard + and = share a key, and so do - and _, so zooming works with or without
    // Shift.
    switch (typed)
    {
        case '+': case '=': return KeyCommand::zoomIn;
        case '-': case '_': return KeyCommand::zoomOut;
        case '0':           return KeyCommand::zoomToFit;
        case 'n': case 'N': return KeyCommand::nextSpot;
        default:            return KeyCommand::none;
    }
}

juce::String quitQuestionText (int numTracks, bool isWorking)
{
    // The warning about running work is optional and comes first, set apart by an empty line. A
    // count of 0 would read as a plural, but confirmQuit() quits without asking in that case.
    juce::String text;
    if (isWorking)
        text << translate ("The batch is still working: quitting stops that.") << "\n\n";
    if (numTracks == 1)
        text << translate ("The track in the BATCH window is forgotten (the file itself stays where it is).");
    else
        text << translate ("The %1 tracks in the BATCH window are forgotten (the files themselves stay where they are).",
                           juce::String (numTracks));
    return text;
}

StatusLine batchCountStatus (int numTracks)
{
    if (numTracks == 1)
        return { translate ("1 track in the BATCH window."), statusColours::success };
    return { translate ("%1 tracks in the BATCH window: they warp one after another.", juce::String (numTracks)),
             statusColours::success };
}

//==============================================================================
void MainComponent::clearTrack()
{
    // Refused while an analysis runs: handleAsyncUpdate() still has to collect that worker and
    // install its result.
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr || analysisWorker != nullptr)
        return;

    player.stop();
    player.unload();
    // The undo steps belong to the track that is leaving and must not act on the next one.
    undoManager.clearUndoHistory();
    markerDragging = false;
    vocalNotice.setVisible (false);

    // Without a grid the view drops its hover and drag and hides its two THE 1 buttons.
    warpView.setAnalysis (nullptr, nullptr, 0.0, false);
    warpView.setVisible (false);
    overview.setSummary (nullptr);
    overview.setVisible (false);

    // The warp view and the overview were handed plain pointers into these two objects, so they
    // let go of them above, before the objects are deleted here.
    currentAnalysis.reset();
    currentSummary.reset();
    updateFlightRows();

    setStatus (translate ("Drop a track or an acapella."), statusColours::info);
    // resized() also decides which buttons show: with no track it hides zoom, CLEAR, NEXT,
    // ORIGINAL and WARPED.
    resized();
    repaint();
}

void MainComponent::openSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (settingsDialog != nullptr)
    {
        settingsDialog->toFront (true);
        return;
    }

    auto panel = std::make_unique<SettingsPanel> (*outputChoice, WaveformStyleAccess { [] { return getWaveformStyle(); },
                                                                                      [] (int style) { setWaveformStyle (style); } });
    // The panel lives in a window of its own, so its callbacks hold a SafePointer and do nothing
    // once this component is gone.
    const juce::Component::SafePointer<MainComponent> safe (this);
    panel->onLanguageChanged = [safe] { if (safe != nullptr) safe->retranslate(); };
    panel->onWaveformChanged = [safe] { if (safe != nullptr) safe->repaint(); };
    panel->onSendOptionsChanged = [safe] { if (safe != nullptr) safe->repaint(); };
    panel->onCheckNow = [safe] { if (safe != nullptr) safe->checkForUpdates (true); };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = translate ("Tiklo Settings");
    options.dialogBackgroundColour = juce::Colour (0xff111316);
    // The launch options take ownership of the panel here, which is why its callbacks are set
    // before this line.
    options.content.setOwned (panel.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    // Returns at once. The dialog deletes itself when it is closed, which empties settingsDialog,
    // so the next call builds a new one.
    settingsDialog = options.launchAsync();
}

void MainComponent::showBatchWindow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (batchWindow == nullptr)
        return;
    // A minimised window would stay in the task bar if it were only made visible, so it is
    // restored first.
    batchWindow->setMinimised (false);
    batchWindow->setVisible (true);
    batchWindow->toFront (true);
}

void MainComponent::startFolderScan (const juce::StringArray& paths)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setStatus (translate ("Looking for audio files..."), statusColours::working);

    // Not joined: a late result finds the component gone and is dropped.
    juce::Thread::launch ([weak = juce::WeakReference<MainComponent> (this), paths]
    {
        // Runs on a background thread, so searching a large folder doesn't freeze the window.
        // Nothing here touches a component.
        int leftOut = 0;
        juce::StringArray missing;
        auto files = gatherAudioFiles (paths, leftOut, &missing);
        juce::MessageManager::callAsync ([weak, files = std::move (files), leftOut, missing]
        {
            // Tested on the message thread, where the component is also destroyed, so it can't
            // vanish between this test and the call.
            if (weak != nullptr)
                weak->scanFinished (files, leftOut, missing);
        });
    });
}

void MainComponent::scanFinished (const juce::StringArray& files, int leftOut, const juce::StringArray& missing)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (files.isEmpty())
    {
        // Paths that no longer exist explain an empty result better than "no audio files", so they
        // are named when there are some.
        setStatus (missing.isEmpty() ? translate ("No audio files there (WAV, AIFF, FLAC or MP3).") : missingFilesText (missing),
                   statusColours::hint);
        return;
    }

    // One file opens in the main window only when nothing was left out or missing and no batch is
    // open. One file found beside one left out goes to the batch, and so does a single file once
    // the batch window exists.
    if (files.size() == 1 && leftOut == 0 && missing.isEmpty() && batchWindow == nullptr)
    {
        startAnalysis (juce::File (files[0]));
        return;
    }

    if (batchWindow == nullptr)
    {
        const juce::Component::SafePointer<MainComponent> safe (this);
        auto panel = std::make_unique<BatchPanel>();
        panel->onOpenTrack = [safe] (const juce::String& path)
        {
            if (safe == nullptr)
                return;
            safe->startAnalysis (juce::File (path));
            if (auto* top = safe->getTopLevelComponent(); top != nullptr && top->isOnDesktop())
                top->toFront (true);
        };
        // The spacing is shared both ways: a choice made in the panel goes to setMarkerSpacing(),
        // which stores it and passes it on to the main view and back to the panel.
        panel->onMarkerSpacing = [safe] (MarkerSpacing spacing) { if (safe != nullptr) safe->setMarkerSpacing ((int) spacing); };
        panel->clipStartOnTheOne = [safe] { return safe != nullptr && safe->sendOptions().startOnTheOne; };
        panel->setMarkerSpacing (markerSpacing);

        // Uses the display this component is on and keeps 64 pixels free: a usable height of 1040
        // gives the panel 976.
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            panel->fitToScreen (juce::roundToInt (display->userArea.getHeight()) - 64);

        // Taken before the move, which leaves the unique_ptr empty; the window owns the panel from
        // then on.
        auto* panelInWindow = panel.get();
        auto window = std::make_unique<BatchWindow> (std::move (panel));
        window->centreAroundComponent (this, window->getWidth(), window->getHeight());
        window->setVisible (true);
        batchPanel = panelInWindow;
        batchWindow = window.release();   // deletes itself when closed; the destructor deletes it otherwise
        // With batchWindow set, the layout now makes room for the BATCH button and shows it.
        resized();
    }

    showBatchWindow();
    if (batchPanel == nullptr)
        return;
    (void) batchPanel->addFiles (files, leftOut, missing);

    // Counts what the panel holds and not this scan's files, so tracks from earlier drops are
    // included.
    const auto status = batchCountStatus (batchPanel->getNumTracks());
    if (missing.isEmpty())
    {
        setStatus (status.text, status.colour);
        return;
    }
    // The batch window counts its tracks too: where both don't fit, the line says what is missing.
    const auto both = status.text + " " + missingFilesText (missing);
    setStatus (fitsStatus (both) ? both : missingFilesText (missing), statusColours::hint);
}

void MainComponent::confirmQuit (std::function<void()> quit)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (batchPanel == nullptr || batchPanel->getNumTracks() == 0)
    {
        if (quit != nullptr)
            quit();
        return;
    }

    // A second attempt to close the window while the question is up is ignored, so two questions
    // never stack.
    if (quitQuestionOpen)
        return;

    quitQuestionOpen = true;
    showBatchWindow();
    const int tracks = batchPanel->getNumTracks();

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle (translate ("Quit Tiklo?"))
                             .withMessage (quitQuestionText (tracks, batchPanel->isWorking()))
                             .withButton (translate ("QUIT TIKLO"))
                             .withButton (translate ("KEEP THE BATCH"))
                             .withAssociatedComponent (batchWindow.getComponent());

    // The order of the buttons fixes the result: QUIT TIKLO gives 1 and KEEP THE BATCH gives 0.
    // The flag is cleared for either answer, so a later attempt to quit asks again.
    juce::AlertWindow::showAsync (options, [weak = juce::WeakReference<MainComponent> (this), quit] (int result)
    {
        if (weak != nullptr)
            weak->quitQuestionOpen = false;
        if (result == 1 && quit != nullptr)
            quit();
    });
}

} // namespace tk
