/*
 * Builds the main window's content and ties together the player, the warp view, the overview, the
 * controls, the settings and the background workers. A file goes from startAnalysis() to
 * analysisJob() on a worker, which leaves its result under resultLock and wakes
 * handleAsyncUpdate(); a usable result goes on to installResult(), which fills the player and the
 * views. A timer then moves the blend, the playhead and the captions, while resized() computes the
 * layout that the paint methods read. Components belong to the message thread, so the analysis
 * hands its result back there, and the destructor stops the workers before the members go.
 */
#include "app/MainComponent.h"
#include "ui/BatchRules.h"

#include "analysis/AnalyseFile.h"
#include "core/Settings.h"
#include "core/Translation.h"
#include "app/LivePoll.h"
#include "live/ScriptInstaller.h"
#include "ui/DrawingKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Questions.h"
#include "ui/ShowInFileBrowser.h"

#include <cmath>
#include <utility>

namespace tk
{
namespace
{
    namespace palette = space::palette;

    // About 30 ticks a second. timerCallback() adds 1/30 s to the animation time on each tick, so
    // the two must change together.
    constexpr int timerIntervalMs = 33;
    // How long the view takes to glide between ORIGINAL and WARPED, without the 250 ms pause that
    // installResult() puts before it.
    constexpr double blendSeconds = 1.4;
    constexpr float headerHeight = 76.0f;

    const juce::Colour cream { 0xffece6da };

    /** Shown by PLAY when the program found no device to play on. */
    constexpr const char* noAudioOutputText = "No audio output: Tiklo found no sound device to play on.";

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    void setUpSlider (juce::Slider& slider, const juce::String& id)
    {
        slider.setComponentID (id);
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // An interval of 0 makes the slider continuous. The value goes to the player as a level
        // without conversion.
        slider.setRange (0.0, 1.0, 0.0);
        slider.setNumDecimalPlacesToDisplay (2);
    }

    void setAccent (juce::TextButton& button, juce::Colour accent)
    {
        button.setColour (juce::TextButton::buttonColourId, accent);
    }
} // namespace

//==============================================================================
MainComponent::MainComponent()
    : statusText (translate ("Drop a track or an acapella."))
{
    // Set twice: once for this component and its children, and once as the default for windows and
    // menus outside it. The destructor has to undo both.
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    auto& settings = getSettings();
    // The first status text was translated in the initialiser list, before this line sets the
    // language; retranslate() below replaces it if it now reads differently.
    setLanguage (languageFromCode (settings.getValue (settingKeys::language)));
    setWaveformStyle (isRgbStyle (settings.getValue (settingKeys::waveform)) ? 1 : 0);
    markerSpacing = markerSpacingFromText (settings.getValue (settingKeys::markers));
    warpView.setMarkerSpacing ((int) markerSpacing);

    // With no device at all initialise() reports no error; getCurrentAudioDevice() tells.
    (void) deviceManager.initialise (0, 2, nullptr, true);
    // The player is connected before the callback is registered, so the first block the device
    // asks for already has a source.
    sourcePlayer.setSource (&player);
    deviceManager.addAudioCallback (&sourcePlayer);
    outputChoice = std::make_unique<AudioOutput> (deviceManager);

    playButton.setComponentID ("playButton");
    playButton.getProperties().set ("kind", "engage");
    setAccent (playButton, palette::lightAmber);
    for (auto* b : { &zoomOutButton, &zoomInButton, &fitButton, &originalButton, &warpedButton, &saveLiveSetButton,
                     &exportButton, &markersButton, &meterButton, &batchButton })
        setAccent (*b, palette::amber);
    setAccent (clearButton, palette::red);
    setAccent (sendButton, palette::red);
    setAccent (nextButton, palette::orange);
    sendButton.getProperties().set ("kind", "launch");
    // A click on one of these must not give the button the focus, since Space would then press it
    // and not reach keyPressed().
    for (auto* b : { &nextButton, &markersButton, &meterButton, &batchButton })
        b->setWantsKeyboardFocus (false);

    // The shared group number makes the two exclusive: turning one on turns the other off.
    originalButton.setRadioGroupId (2001);
    warpedButton.setRadioGroupId (2001);
    originalButton.setClickingTogglesState (true);
    warpedButton.setClickingTogglesState (true);
    // Silent, so no blend starts while the window is still being built.
    warpedButton.setToggleState (true, juce::dontSendNotification);
    metronomeSwitch.setComponentID ("metronomeSwitch");
    metronomeSwitch.setToggleState (true, juce::dontSendNotification);
    setUpSlider (metronomeLevel, "metronomeLevel");
    setUpSlider (musicLevel, "musicLevel");

    openButton.onClick = [this] { openChooser(); };
    playButton.onClick = [this] { togglePlay(); };
    zoomOutButton.onClick = [this] { warpView.zoom (2.0); };
    zoomInButton.onClick = [this] { warpView.zoom (0.5); };
    fitButton.onClick = [this] { warpView.zoomToFit(); };
    originalButton.onClick = [this] { blendTo (0.0); };
    warpedButton.onClick = [this] { blendTo (1.0); };
    metronomeSwitch.onClick = [this] { player.metronomeOn = metronomeSwitch.getToggleState(); };
    // Each movement reaches the player at once and is put into the settings; the destructor writes
    // them out if needed.
    metronomeLevel.onValueChange = [this]
    {
        player.metronomeLevel = (float) metronomeLevel.getValue();
        getSettings().setValue (settingKeys::metronomeLevel, metronomeLevel.getValue());
    };
    musicLevel.onValueChange = [this]
    {
        player.musicLevel = (float) musicLevel.getValue();
        getSettings().setValue (settingKeys::musicLevel, musicLevel.getValue());
    };
    saveLiveSetButton.onClick = [this] { saveLiveSetClicked(); };
    nextButton.onClick = [this] { nextSpot(); };
    markersButton.onClick = [this] { showSpacingMenu(); };
    meterButton.onClick = [this] { switchMeter(); };
    clearButton.onClick = [this] { clearTrack(); };
    batchButton.onClick = [this] { showBatchWindow(); };
    settingsButton.onClick = [this] { openSettings(); };
    exportButton.onClick = [this] { exportClicked(); };
    sendButton.onClick = [this] { sendClicked(); };

    addAndMakeVisible (settingsButton);
    // Added hidden: installResult() shows both views once a track is loaded, and clearTrack()
    // hides them again.
    addChildComponent (warpView);
    addChildComponent (overview);
    addAndMakeVisible (openButton);
    addAndMakeVisible (playButton);
    addAndMakeVisible (originalButton);
    addAndMakeVisible (warpedButton);
    addAndMakeVisible (sendButton);
    addAndMakeVisible (saveLiveSetButton);
    addAndMakeVisible (exportButton);
    for (auto* b : { &zoomOutButton, &zoomInButton, &fitButton, &clearButton, &batchButton })
        addChildComponent (*b);
    addAndMakeVisible (metronomeSwitch);
    for (auto* b : { &nextButton, &markersButton, &meterButton })
        addChildComponent (*b);
    addAndMakeVisible (metronomeLevel);
    addAndMakeVisible (musicLevel);
    // Children added later are drawn in front, so the cover and the notice must come after the two
    // views they lie over.
    addChildComponent (hyperspace);
    addChildComponent (vocalNotice);

    warpView.onSeek = [this] (double t) { player.setPosition (t); };
    warpView.onMoveTheOne = [this] (int delta) { moveTheOne (delta); };
    warpView.onMarkerMove = [this] (int i, double t, MovePhase phase, bool alt) { markerMoved (i, t, phase, alt); };
    warpView.onMarkerMenu = [this] (int i) { showMarkerMenu (i); };
    overview.setView (&warpView);
    // Centres the view on the chosen time and keeps its width: a view from 20 to 60 sent to 100
    // becomes 80 to 120.
    overview.onNavigate = [this] (double t)
    {
        const double w = warpView.getViewEnd() - warpView.getViewStart();
        warpView.setRange (t - w / 2.0, t + w / 2.0);
    };

    // Set silently, because the change callbacks would write the values just read back into the
    // settings. The player therefore gets its two levels by hand below.
    metronomeLevel.setValue ((float) readLevel (settings, settingKeys::metronomeLevel, 0.7), juce::dontSendNotification);
    musicLevel.setValue (readLevel (settings, settingKeys::musicLevel, 1.0), juce::dontSendNotification);
    player.metronomeLevel = (float) metronomeLevel.getValue();
    player.musicLevel = (float) musicLevel.getValue();

    updateNotice.onSkip = [this] (const juce::String& version) { skipVersion (version); };
    addChildComponent (updateNotice);

    // Runs for as long as the window does and writes only liveStatus, which paintLaunch() reads
    // for the lamp.
    livePollWorker = std::make_unique<Worker> ([this] (Worker& self) { pollLive (self, livePort, liveStatus); });
    livePollWorker->startThread();

    // The status log is off unless the variable holds an absolute path; JUCE's File expects one,
    // so a relative path is ignored.
    if (const auto log = juce::SystemStats::getEnvironmentVariable ("TIKLO_STATUS_LOG", {}); juce::File::isAbsolutePath (log))
        statusLog = juce::File (log);

    setWantsKeyboardFocus (true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    // Calls resized() at once, so the children and callbacks have to be in place by now.
    setSize (1180, 780);
    retranslate();
    // Remembers what is already in force, so the first timer tick sees no change and doesn't
    // repaint for it.
    shownSendOptions = sendOptions();
    startTimer (timerIntervalMs);
    scheduleUpdateCheck();
}

MainComponent::~MainComponent()
{
    // The order matters from here on. Focus changes and timer ticks stop first, so neither can
    // call into a half-dismantled component.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopTimer();
    // The job uses this object's members, so it has to end before they do. It notices the request
    // at its next progress report, hence the generous limit of 10 seconds.
    stopWorker (analysisWorker.get(), 10000);
    stopDeliveryFlows();            // the export worker and its dialog, sends, update checks
    batchWindow.deleteAndZero();
    stopWorker (livePollWorker.get(), 3000);
    settingsDialog.deleteAndZero();
    // Comes after the analysis worker has been stopped, because until then its job could still
    // trigger another update.
    cancelPendingUpdate();

    // Once the callback is removed the audio thread no longer asks for blocks, and only then is
    // the player disconnected.
    deviceManager.removeAudioCallback (&sourcePlayer);
    sourcePlayer.setSource (nullptr);

    (void) saveSettingsIfNeeded();

    // The look and feel is a member of this class, so nothing may still point to it when it is
    // destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
void MainComponent::refreshCaptions()
{
    openButton.setButtonText (translate ("OPEN"));
    // This caption depends on the player as well as the language; timerCallback() corrects it when
    // playback starts or stops by itself.
    playButton.setButtonText (translate (player.isPlaying() ? "PAUSE" : "PLAY"));
    zoomOutButton.setButtonText ("-");
    zoomInButton.setButtonText ("+");
    fitButton.setButtonText (translate ("FIT"));
    clearButton.setButtonText (translate ("CLEAR"));
    batchButton.setButtonText (translate ("BATCH"));
    originalButton.setButtonText (translate ("ORIGINAL"));
    warpedButton.setButtonText (translate ("WARPED"));
    metronomeSwitch.setButtonText (translate ("METRONOME"));
    sendButton.setButtonText (translate ("SEND TO ABLETON"));
    saveLiveSetButton.setButtonText (translate ("SAVE LIVE SET"));
    exportButton.setButtonText (translate ("EXPORT AUDIO"));
    nextButton.setButtonText (translate ("NEXT"));
    markersButton.setButtonText (translate (markerSpacing == MarkerSpacing::everyBar     ? "BAR"
                                            : markerSpacing == MarkerSpacing::every8Bars ? "8 BARS"
                                                                                         : "BEAT"));
    vocalNotice.refreshTexts();
    updateNotice.refreshTexts();

    const auto zoomTip = translate ("Zoom: also the trackpad (pinch), the mouse wheel, or the keys + - 0");
    for (auto* b : { &zoomOutButton, &zoomInButton, &fitButton })
        b->setTooltip (zoomTip);
    clearButton.setTooltip (translate ("Clear: take this file out of Tiklo (nothing is deleted)"));
    nextButton.setTooltip (translate ("The next stretch Tiklo is least sure of: press PLAY and listen with the METRONOME on (key: N)"));
    meterButton.setTooltip (translate ("Bars of 4 beats (4/4) or of 3 (3/4, a waltz): click to switch when Tiklo counted them wrong. "
                                       "The 1 moves with it; %1 undoes it.", "Ctrl+Z"));
    markersButton.setTooltip (translate ("How many warp markers go to Live: every beat, every bar or every 8 bars. Between two markers "
                                         "the music keeps its own timing: fine on a track made on a clock, looser on a live drummer."));
    metronomeSwitch.setTooltip (translate ("A click on every beat, a higher one on the 1: exactly Tiklo's grid"));
}

void MainComponent::setStatus (const juce::String& text, juce::Colour colour)
{
    JUCE_ASSERT_MESSAGE_THREAD
    statusText = text;
    statusColour = colour;
    // Line breaks become spaces, so each status takes exactly one line in the log.
    if (statusLog != juce::File())
        (void) statusLog.appendText (text.replaceCharacters ("\r\n", "  ") + "\n", false, false, "\n");
    repaint();
}

bool MainComponent::fitsStatus (const juce::String& text) const
{
    // Lays the text out as paintLaunch() draws it, with the same font size, box and two lines, and
    // reads back the glyphs. A shortened text ends in an ellipsis and no longer matches. White
    // space is left out of the comparison, since wrapping may drop it. Font, box and line count
    // must stay in step with paintLaunch().
    juce::GlyphArrangement glyphs;
    const auto box = statusBox (layout.launchArea);
    glyphs.addFittedText (space::uiFont (13.0f), text, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                          juce::Justification::centredLeft, 2);
    juce::String shown;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown << glyphs.getGlyph (i).getCharacter();
    return shown.removeCharacters (" \t\n") == text.removeCharacters (" \t\n");
}

std::shared_ptr<Analysis> MainComponent::sharedCopy() const
{
    if (currentAnalysis == nullptr)
        return {};
    // A separate copy, so edits made to the grid while a dialog is open or a save is running don't
    // reach it.
    auto copy = *currentAnalysis;
    return std::make_shared<Analysis> (stripBuffers (std::move (copy)));
}

//==============================================================================
void MainComponent::startAnalysis (const juce::File& file)
{
    // One analysis at a time: a call during a running one does nothing. openHandedOver() is the
    // way to have a file wait its turn.
    JUCE_ASSERT_MESSAGE_THREAD
    if (analysisWorker != nullptr)
        return;

    // Playback stops, but the current track stays loaded; if the new file fails, it is still
    // there.
    player.stop();
    vocalNotice.setVisible (false);
    hyperspace.setBounds (hyperspaceBounds (layout.waveArea.toNearestInt(), overview.getBounds()));
    hyperspace.setFile (file.getFileName());
    setStatus (translate ("Listening to %1", file.getFileName()), statusColours::info);

    analysisProgress = 0.0;
    {
        // The stage is a string that the worker also writes, so it needs the lock; the progress is
        // atomic and doesn't.
        const juce::ScopedLock sl (resultLock);
        // Stored untranslated, because timerCallback() translates the stage each time it passes it
        // to the cover.
        analysisStage = "Reading";
    }
    analysisWorker = std::make_unique<Worker> ([this, path = file.getFullPathName()] (Worker& self) { analysisJob (self, path); });
    analysisWorker->startThread();
}

void MainComponent::analysisJob (Worker& self, const juce::String& path)
{
    // Runs on the worker; the destructor joins it before any member it touches goes away.
    // The file is decoded once, by the analysis; that audio is held until the player has it.
    std::shared_ptr<const DecodedAudio> audio;
    // The callback reports progress and answers whether to go on: the answer turns false once the
    // worker has been asked to exit.
    auto analysis = std::make_unique<Analysis> (analyseFile (path, [this, &self] (double progress, const juce::String& stage)
    {
        analysisProgress = progress;
        const juce::ScopedLock sl (resultLock);
        analysisStage = stage;
        return ! self.threadShouldExit();
    }, audio));

    // Drawing up the summary here spares the message thread that work. For a file that failed or
    // has fewer than two beats it stays empty, and handleAsyncUpdate() turns that file down by the
    // same test.
    auto summary = std::make_unique<WaveSummary>();
    if (analysis->error.isEmpty() && analysis->grid.beats.size() >= 2 && ! self.threadShouldExit())
        computeWaveSummary (*summary, analysis->samples, analysis->sampleRate);

    {
        // The three results are handed over under one lock, so the message thread finds either all
        // of them or none.
        const juce::ScopedLock sl (resultLock);
        pendingAnalysis = std::move (analysis);
        pendingSummary = std::move (summary);
        pendingAudio = std::move (audio);
    }
    // Triggered last, after the lock is released and the results are complete; the rest happens in
    // handleAsyncUpdate() on the message thread.
    triggerAsyncUpdate();
}

void MainComponent::handleAsyncUpdate()
{
    std::unique_ptr<Analysis> analysis;
    std::unique_ptr<WaveSummary> summary;
    std::shared_ptr<const DecodedAudio> audio;   // the player takes it over from here
    {
        // Moved out under the lock and used outside it, so loading the track doesn't hold the
        // lock.
        const juce::ScopedLock sl (resultLock);
        analysis = std::move (pendingAnalysis);
        summary = std::move (pendingSummary);
        audio = std::move (pendingAudio);
    }

    // The job has nothing left to do after its trigger, so this wait is normally short. The worker
    // must be gone before the end of this method, because startAnalysis() refuses while one
    // exists.
    if (analysisWorker != nullptr)
        (void) stopAndDeleteWorker (analysisWorker, 5000);
    hyperspace.finish();

    // The file is turned down with a reason, and the track that was loaded before stays as it is.
    if (analysis != nullptr && (analysis->error.isNotEmpty() || analysis->grid.beats.size() < 2))
    {
        // The header may still name the track before: the text names the file that failed.
        const auto error = analysis->error.isNotEmpty() ? analysis->error : translate ("Tiklo didn't find a beat in this file.");
        const auto name = juce::File (analysis->path).getFileName();
        // A reason too long for the status box keeps its first sentence; the advice after it is lost.
        auto text = translate ("%1: %2", name, error);
        if (! fitsStatus (text))
            text = translate ("%1: %2", name, firstSentence (error));
        setStatus (text, statusColours::failure);
        if (currentAnalysis == nullptr)
            repaint();
    }
    else if (analysis != nullptr)
    {
        currentAnalysis = std::move (analysis);
        currentSummary = std::move (summary);
        installResult (std::move (audio));
    }

    // The slot is emptied before the next analysis starts, so the waiting file is opened once and
    // not again after it finishes.
    if (handedOver != juce::File())
        startAnalysis (std::exchange (handedOver, juce::File()));
}

void MainComponent::openHandedOver (const juce::File& file)
{
    // There is one waiting place: a file handed over later replaces one that is still waiting.
    JUCE_ASSERT_MESSAGE_THREAD
    if (analysisWorker != nullptr)
        handedOver = file;
    else
        startAnalysis (file);
}

void MainComponent::installResult (std::shared_ptr<const DecodedAudio> audio)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& analysis = *currentAnalysis;
    // The old steps describe another track's grid, and a marker drag under way has lost the grid
    // it was moving.
    undoManager.clearUndoHistory();
    markerDragging = false;
    if (batchPanel != nullptr)
        batchPanel->syncToMain (analysis);

    // Makes up for a summary the worker left empty. It has to happen before the samples are
    // released below.
    if (currentSummary == nullptr || currentSummary->isEmpty())
    {
        currentSummary = std::make_unique<WaveSummary>();
        computeWaveSummary (*currentSummary, analysis.samples, analysis.sampleRate);
    }
    // Assigning a new vector gives the memory back, which clear() would not do. Playback uses the
    // decoded audio passed in separately.
    analysis.samples = std::vector<float>();

    // The player plays the decoded audio, but the export, the WAV copy and the Live Set read the
    // file itself: a track whose file went away since it was decoded is reported, not shown.
    if (! juce::File (analysis.path).existsAsFile() || ! player.load (analysis, std::move (audio)))
    {
        // Copied out first, because the reset on the next line destroys the object that "analysis"
        // refers to.
        const auto name = juce::File (analysis.path).getFileName();
        currentAnalysis.reset();
        currentSummary.reset();
        warpView.setAnalysis ({}, nullptr, 0.0, false);
        overview.setSummary (nullptr);
        warpView.setVisible (false);
        overview.setVisible (false);
        vocalNotice.setVisible (false);
        updateFlightRows();
        setStatus (translate ("Can't read %1", name), statusColours::failure);
        resized();
        repaint();
        return;
    }
    // The switch may have been moved with no track loaded, so its position is applied again to the
    // new one.
    player.metronomeOn = metronomeSwitch.getToggleState();

    // A sample rate of 0 gives a length of 0 and not a division by zero.
    const double length = analysis.sampleRate > 0.0 ? (double) analysis.lengthInSamples / analysis.sampleRate : 0.0;
    // The view draws what the metronome clicks: for a speech that is the player's own grid.
    warpView.setAnalysis (analysis.grid.type == 2 ? &player.gridForDrawing() : &analysis.grid, currentSummary.get(), length, false);
    overview.setSummary (currentSummary.get());
    warpView.setVisible (true);
    overview.setVisible (true);
    // Each track appears unwarped first; the timer then moves the blend towards the target set
    // below.
    warpView.setBlend (0.0);
    warpView.repaint();
    // Begins one bar before bar 0, so the first 1 is shown with some room in front of it.
    warpView.showBars (-1, 8);

    const bool isSpeech = analysis.grid.type == 2;
    blendFrom = 0.0;
    blendTarget = isSpeech ? 0.0 : 1.0;
    // A start time in the future holds the blend at 0 for a quarter of a second, because
    // timerCallback() limits the elapsed share to 0 and above. A speech has the target 0 and stays
    // where it is.
    blendStartMs = nowMs() + 250.0;

    originalButton.setToggleState (isSpeech, juce::dontSendNotification);
    warpedButton.setToggleState (! isSpeech, juce::dontSendNotification);
    // A speech has no steady grid to warp to, so only ORIGINAL can be chosen.
    warpedButton.setEnabled (! isSpeech);

    vocalNotice.setVisible (analysis.grid.type == 1 || isSpeech);
    if (vocalNotice.isVisible())
        vocalNotice.toFront (false);

    updateFlightRows();
    const auto summary = summaryText (analysis);
    setStatus (summary.text, summary.colour);
    // Which buttons show depends on the grid's type, its spots and its beats, so the layout is
    // worked out again for each track.
    resized();
    repaint();
    claimKeyboardFocus();   // Space, + and N work on the file just opened, wherever it came from
}

void MainComponent::globalFocusChanged (juce::Component* focused)
{
    // A window that is made active gives the focus to itself, where no key is handled: the keys
    // belong here from the moment the window appears or comes back to the front.
    if (focused != nullptr && focused != this && focused == getTopLevelComponent())
        claimKeyboardFocus();
}

void MainComponent::claimKeyboardFocus()
{
    // JUCE expects a component to be on screen when it takes the focus, and an open modal dialog
    // must keep its keys.
    if (! isShowing() || isCurrentlyBlockedByAnotherModalComponent())
        return;
    // Focus inside a window that isn't active would receive no keys, so the window is brought
    // forward first.
    if (auto* window = getTopLevelComponent(); window != this && ! window->hasKeyboardFocus (true))
        window->toFront (true);
    grabKeyboardFocus();
}

void MainComponent::updateFlightRows()
{
    // paintFlightData() draws these stored rows, so a change to the analysis or the spacing shows
    // only after this has run.
    flightValues = flightRows (currentAnalysis.get(), markerSpacing);
}

void MainComponent::blendTo (double target)
{
    // Starts from the blend as it stands, so pressing the other button halfway through turns round
    // smoothly and doesn't jump.
    blendFrom = warpView.getBlend();
    blendTarget = target;
    blendStartMs = nowMs();
}

//==============================================================================
void MainComponent::openChooser()
{
    // Kept in a member because the dialog is asynchronous and the chooser has to outlive this
    // call.
    chooser = std::make_unique<juce::FileChooser> (translate ("Open a track or an acapella (or several)"),
                                                   chooserStartFolder (getSettings().getValue (settingKeys::lastOpenFolder)),
                                                   getFormatManager().getWildcardForAllFormats());
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->openChosen (fc.getResults());
                          });
}

void MainComponent::openChosen (const juce::Array<juce::File>& results)
{
    // Remembered before the choice is acted on; a cancelled dialog gives no folder and leaves the
    // old one in place.
    if (const auto folder = folderToRemember (results); folder.isNotEmpty())
        getSettings().setValue (settingKeys::lastOpenFolder, folder);

    switch (routeChosen (results))
    {
        case FileRoute::nothing:
            return;
        case FileRoute::analyse:
            startAnalysis (results.getFirst());
            return;
        case FileRoute::folderScan:
        {
            juce::StringArray paths;
            for (const auto& f : results)
                paths.add (f.getFullPathName());
            startFolderScan (paths);
            return;
        }
    }
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return acceptsFileDrag (files);
}

void MainComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop isn't followed by fileDragExit(), so the highlight has to be taken back here.
    dragHover = false;
    switch (routeDrop (files))
    {
        case FileRoute::nothing:
            return;
        case FileRoute::analyse:
            startAnalysis (juce::File::createFileWithoutCheckingPath (files[0]));
            return;
        case FileRoute::folderScan:
            startFolderScan (files);
            return;
    }
}

void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    // Only the empty drop zone opens the chooser, and not while the cover of a running analysis is
    // showing.
    if (currentAnalysis == nullptr && ! hyperspace.isVisible() && layout.waveArea.contains (e.position))
        openChooser();
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Escape counts as a command only while a marker is being dragged, which is when dragMarker is
    // 0 or more.
    switch (keyCommandFor (key, currentAnalysis != nullptr, batchWindow != nullptr, warpView.dragMarker >= 0))
    {
        // Returning false leaves the key unused, so JUCE can offer it to other handlers.
        case KeyCommand::none:          return false;
        case KeyCommand::openSettings:  openSettings(); return true;
        case KeyCommand::togglePlay:    togglePlay(); return true;
        case KeyCommand::cancelDrag:    warpView.cancelDrag(); return true;
        case KeyCommand::undo:          undoOrRedo (false); return true;
        case KeyCommand::redo:          undoOrRedo (true); return true;
        case KeyCommand::showBatch:     showBatchWindow(); return true;
        case KeyCommand::zoomIn:        warpView.zoom (0.5); return true;
        case KeyCommand::zoomOut:       warpView.zoom (2.0); return true;
        case KeyCommand::zoomToFit:     warpView.zoomToFit(); return true;
        case KeyCommand::nextSpot:      nextSpot(); return true;
    }
    return false;
}

//==============================================================================
void MainComponent::togglePlay()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr)
        return;

    if (player.isPlaying())
    {
        player.stop();
        return;
    }

    // Tested at each start, because a device can disappear or be chosen while the program runs.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        setStatus (translate (noAudioOutputText), statusColours::failure);
        return;
    }

    // PLAY at the end starts again from the top: in a 180 s track, that is any position from
    // 179.95 s on.
    if (player.positionSeconds() >= player.lengthSeconds() - 0.05)
        player.setPosition (0.0);
    player.start();
}

SendOptions MainComponent::sendOptions() const
{
    // Read from the settings at each call, so a change made in the settings panel counts at once.
    auto& settings = getSettings();
    return parseSendOptions (settings.getValue (settingKeys::clipStart), settings.getValue (settingKeys::sendTo));
}

void MainComponent::timerCallback()
{
    animationTime += 1.0 / 30.0;
    if (batchButton.isVisible() != (batchWindow != nullptr))
        resized();   // the batch window closed itself

    // The settings panel may change where sends go; the caption under SEND follows within a tick.
    if (const auto options = sendOptions(); options != shownSendOptions)
    {
        shownSendOptions = options;
        repaint (layout.launchArea.getSmallestIntegerContainer());
    }

    showExportProgress();

    if (hyperspace.isVisible())
    {
        // The string is copied under the lock and translated outside it, which keeps the worker's
        // progress reports from waiting.
        juce::String stage;
        {
            const juce::ScopedLock sl (resultLock);
            stage = analysisStage;
        }
        hyperspace.setProgress (analysisProgress.load(), translate (stage));
    }

    if (currentAnalysis != nullptr)
    {
        // The elapsed share of the blend, held between 0 and 1: 700 ms after the start it is 0.5.
        // At 1 the blend equals its target and stays there.
        const double g = juce::jlimit (0.0, 1.0, (nowMs() - blendStartMs) / (blendSeconds * 1000.0));
        const double blend = blendFrom + (blendTarget - blendFrom) * smoothStep (g);
        // Once the blend has arrived, this test saves the view a repaint on each tick.
        if (std::abs (blend - warpView.getBlend()) > 1.0e-4)
        {
            const double start = warpView.getViewStart(), end = warpView.getViewEnd();
            // Changing the blend shifts where file times lie in the view. The centre is therefore
            // kept as a file time and mapped back afterwards, so the same music stays in the
            // middle at the same zoom.
            const double centreFile = warpView.toFile ((start + end) / 2.0);
            warpView.setBlend (blend);
            warpView.repaint();
            const double centre = warpView.toView (centreFile);
            warpView.setRange (centre - (end - start) / 2.0, centre + (end - start) / 2.0);
        }

        const double t = player.positionSeconds();
        warpView.setPlayhead (t);
        overview.playhead = t;

        if (player.isPlaying())
        {
            // Follows playback page by page: in a view from 0 to 40, passing 38 moves it to 34 to
            // 74, with the playhead a tenth of the way in. A playhead left of the view brings it
            // back the same way.
            const double s = warpView.getViewStart(), e = warpView.getViewEnd();
            const double v = warpView.toView (t);
            if (v > e - 0.05 * (e - s) || v < s)
                warpView.setRange (v - 0.1 * (e - s), v + 0.9 * (e - s));
        }

        overview.repaint();
        const auto caption = translate (player.isPlaying() ? "PAUSE" : "PLAY");
        if (playButton.getButtonText() != caption)
            playButton.setButtonText (caption);
        repaint (layout.driveArea.getSmallestIntegerContainer());
        repaint (layout.launchArea.getSmallestIntegerContainer());
    }
    else
    {
        // Without a track the drop zone is what moves, so only its area is repainted.
        repaint (layout.waveArea.getSmallestIntegerContainer());
    }
}

//==============================================================================
void MainComponent::saveLiveSetClicked()
{
    if (currentAnalysis == nullptr)
        return;

    // Taken now, since the questions below are asynchronous and the track may be edited, replaced
    // or cleared before they are answered.
    auto copy = sharedCopy();
    LiveSetOptions options;
    options.warpMode = liveWarpMode;
    options.spacing = (int32_t) markerSpacing;
    options.startOnTheOne = sendOptions().startOnTheOne;

    // Only a waltz needs the question. For it, answer 1 writes bars of 4 and answer 2 bars of 3;
    // any other answer saves nothing.
    if (! copy->isWaltz())
    {
        options.meter = 4;
        askLiveSetFile (copy, options);
        return;
    }

    (void) askMeterQuestion (lookAndFeel, saveMeterQuestion(), nullptr,
                             [weak = juce::WeakReference<MainComponent> (this), copy, options] (int answer) mutable
                             {
                                 if (weak == nullptr || (answer != 1 && answer != 2))
                                     return;
                                 options.meter = answer == 1 ? 4 : 3;
                                 weak->askLiveSetFile (copy, options);
                             });
}

void MainComponent::askLiveSetFile (std::shared_ptr<Analysis> copy, LiveSetOptions options)
{
    auto folder = getExportFolder();
    // The chosen export folder may have been removed or be on a drive that isn't connected, so the
    // default one steps in.
    if (! folder.isDirectory())
        folder = defaultExportFolder();
    (void) folder.createDirectory();

    // "Song.wav" is proposed as "Song [Tiklo].als".
    const auto proposed = folder.getChildFile (juce::File (copy->path).getFileNameWithoutExtension() + " [Tiklo].als");
    chooser = std::make_unique<juce::FileChooser> (translate ("Save a Live Set"), proposed, "*.als");
    // The name is settled first (".als" whatever was typed); the question about replacing a file
    // is asked about that name, so "x.txt" never replaces "x.als" unasked.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<MainComponent> (this), copy, options] (const juce::FileChooser& fc)
                          {
                              // A cancelled dialog gives a File with an empty path.
                              const auto chosen = fc.getResult();
                              if (safe == nullptr || chosen.getFullPathName().isEmpty())
                                  return;
                              const auto file = liveSetFileFor (chosen);
                              saveAfterAskingToReplace (file, safe.getComponent(), [safe, file, copy, options]
                              {
                                  if (safe != nullptr)
                                      safe->saveLiveSetTo (file, copy, options, true);
                              });
                          });
}

void MainComponent::saveLiveSetTo (const juce::File& chosen, std::shared_ptr<const Analysis> copy, const LiveSetOptions& options,
                                   bool reveal)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (copy == nullptr)
        return;

    // The set and the WAV copy it may need are written on a worker: a long file takes seconds.
    setStatus (translate ("Saving the Live Set..."), statusColours::working);
    // The job writes on the worker and returns the function that reports the outcome;
    // liveSetSaved() insists on the message thread. The shared pointer keeps the copy alive until
    // that report is done.
    startBackgroundJob ([this, copy, options, reveal, file = liveSetFileFor (chosen)] (Worker&) -> std::function<void()>
    {
        auto result = saveLiveSet (*copy, file, options);
        return [this, result, copy, options, reveal, file] { liveSetSaved (result, file, *copy, options, reveal); };
    });
}

void MainComponent::liveSetSaved (const juce::Result& result, const juce::File& file, const Analysis& copy,
                                  const LiveSetOptions& options, bool reveal)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (result.failed())
    {
        setStatus (result.getErrorMessage(), statusColours::failure);
        return;
    }

    // Counted for the meter that was written, because a bar that is regular in 3 can be odd in 4.
    const auto odd = copy.countOddBarsInSet (options.meter);
    if (odd == 0)
        setStatus (translate ("Saved %1: open it in Live.", file.getFileName()), statusColours::success);
    else if (odd == 1)
        setStatus (translate ("Saved: open it in Live. The odd bar gets its own meter, so every 1 is on a bar line."),
                   statusColours::success);
    else
        setStatus (translate ("Saved: open it in Live. %1 odd bars get their own meter, so every 1 is on a bar line.",
                              juce::String (odd)),
                   statusColours::success);

    if (reveal)
        (void) showInFileBrowser (file);
}

//==============================================================================
void MainComponent::resized()
{
    layout = layoutMainWindow (getWidth(), getHeight(), batchWindow != nullptr);
    // resized() also runs when a track or the batch window comes or goes. The two images are drawn
    // again only when the size really changed.
    if (backdropCache.getWidth() != getWidth() || backdropCache.getHeight() != getHeight())
    {
        backdropCache = space::renderBackdrop (getWidth(), getHeight(), headerHeight);
        overlayCache = renderOverlay (getWidth(), getHeight());
    }

    settingsButton.setBounds (layout.settingsButton);
    openButton.setBounds (layout.openButton);
    warpView.setBounds (layout.warpView);
    overview.setBounds (layout.overview);

    const bool loaded = currentAnalysis != nullptr;
    // Null without a track, so each use below tests it or "loaded" first.
    const auto* grid = loaded ? &currentAnalysis->grid : nullptr;
    const bool isSpeech = grid != nullptr && grid->type == 2;
    for (auto* b : { &zoomOutButton, &zoomInButton, &fitButton, &clearButton })
        b->setVisible (loaded);
    zoomOutButton.setBounds (layout.zoomOutButton);
    zoomInButton.setBounds (layout.zoomInButton);
    fitButton.setBounds (layout.fitButton);
    clearButton.setBounds (layout.clearButton);
    batchButton.setBounds (layout.batchButton);
    batchButton.setVisible (batchWindow != nullptr);

    nextButton.setVisible (grid != nullptr && ! grid->spots.empty());
    markersButton.setVisible (loaded && ! isSpeech);
    meterButton.setVisible (loaded && ! isSpeech && grid->numBeats() >= 2);
    // Anything other than 3 beats reads as 4/4, also when no track is loaded and the button is
    // hidden.
    const juce::String meterCaption = grid != nullptr && grid->beatsPerBar == 3 ? "3/4" : "4/4";
    if (meterButton.getButtonText() != meterCaption)
        meterButton.setButtonText (meterCaption);

    hyperspace.setBounds (layout.hyperspace);
    vocalNotice.setBounds (layout.vocalNotice);
    originalButton.setBounds (layout.originalButton);
    warpedButton.setBounds (layout.warpedButton);
    originalButton.setVisible (loaded);
    warpedButton.setVisible (loaded);
    updateNotice.setBounds (layout.updateNotice);

    meterButton.setBounds (layout.meterButton);
    markersButton.setBounds (layout.markersButton);
    nextButton.setBounds (layout.nextButton);
    playButton.setBounds (layout.playButton);
    metronomeSwitch.setBounds (layout.metronomeSwitch);
    metronomeLevel.setBounds (layout.metronomeLevel);
    musicLevel.setBounds (layout.musicLevel);
    sendButton.setBounds (layout.sendButton);
    saveLiveSetButton.setBounds (layout.saveLiveSetButton);
    exportButton.setBounds (layout.exportButton);
}

juce::Font MainComponent::levelLabelFont() const
{
    // The two labels sit with the two level controls and should look alike, so both take the
    // smaller of the two fitted sizes.
    const auto music = space::fitFont (translate ("MUSIC"), 124.0f);
    const auto metronome = space::fitFont (metronomeSwitch.getButtonText(), 124.0f);
    return metronome.getHeight() < music.getHeight() ? metronome : music;
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    if (backdropCache.isValid())
        g.drawImageAt (backdropCache, 0, 0);
    else
        g.fillAll (palette::window);

    // Every part is skipped when the repainted region misses it: the hyperspace and the readouts
    // repaint small regions many times a second, and the glowing texts are costly.
    const auto touches = [&g] (juce::Rectangle<float> area) { return g.clipRegionIntersects (area.getSmallestIntegerContainer()); };

    if (touches (layout.headerArea))
        paintHeader (g);

    if (currentAnalysis == nullptr && touches (layout.waveArea))
        paintDropZone (g);
    else if (dragHover)
    {
        // With a track loaded a drag shows as a frame around the wave area; without one,
        // paintDropZone() brightens its corner brackets instead.
        g.setColour (palette::lightAmber.withAlpha (0.8f));
        g.drawRoundedRectangle (layout.waveArea.reduced (2.0f), 14.0f, 3.0f);
    }

    const float deckY = layout.deckArea.getY();
    space::drawMetalPlate (g, { 0.0f, 0.0f, w, 7.0f }, 0.0f, 0.7f);
    for (const float x : { 0.0f, w - 9.0f })
    {
        space::drawMetalPlate (g, { x, 0.0f, 9.0f, deckY + 30.0f }, 2.0f, 0.7f);
        // One screw every 70 pixels down each side rail, beginning at 90 and stopping above the
        // deck.
        for (float y = 90.0f; y < deckY; y += 70.0f)
            space::drawScrew (g, { x + 4.5f, y }, 2.5f);
    }

    if (touches (layout.deckArea))
        space::drawConsole (g, layout.deckArea);
    if (touches (layout.flightArea))
        space::drawSection (g, layout.flightArea, translate ("FLIGHT DATA"), palette::amber);
    if (touches (layout.driveArea))
        space::drawSection (g, layout.driveArea, translate ("WARP DRIVE"), palette::green);
    if (touches (layout.launchArea))
        space::drawSection (g, layout.launchArea, translate ("LAUNCH"), palette::red);

    if (player.isPlaying())
    {
        const auto centre = playButton.getBounds().toFloat().getCentre();
        // Swings between 0.6 and 1.0. The six rings shrink from radius 62 to 47 and grow stronger
        // inwards, the innermost reaching 6 x 0.07 = 0.42.
        const float pulse = 0.4f * std::abs (std::sin (3.0f * (float) animationTime)) + 0.6f;
        for (int i = 1; i <= 6; ++i)
            space::drawLamp (g, centre, 62.0f - 3.0f * (float) (i - 1), 2.0f, (float) i * pulse * 0.07f);
    }

    if (touches (layout.flightArea))
        paintFlightData (g);
    if (touches (layout.driveArea))
        paintWarpDrive (g);
    if (touches (layout.launchArea))
        paintLaunch (g);
}

void MainComponent::paintHeader (juce::Graphics& g)
{
    space::drawLamp (g, { 46.0f, 38.0f }, 17.0f, 4.0f, 1.0f);
    g.setColour (palette::lightAmber);
    g.fillEllipse (42.0f, 34.0f, 8.0f, 8.0f);
    space::drawGlowText (g, "TIKLO", { 74.0f, 14.0f, 260.0f, 46.0f }, 40.0f, palette::lightAmber,
                         juce::Justification::centredLeft, 1.2f, true);
    g.setFont (space::displayFont (13.0f));
    g.setColour (palette::dimGrey);
    space::drawFittingText (g, "BY DRAVIK", { 276.0f, 30.0f, 220.0f, 20.0f }, juce::Justification::centredLeft);

    if (currentAnalysis != nullptr)
    {
        g.setFont (space::uiFont (15.0f));
        g.setColour (cream);
        // The name gets what is left of the width: 370 pixels in a window 1180 wide, and never
        // less than 0.
        space::drawFittingText (g, juce::File (currentAnalysis->path).getFileName(),
                                { 356.0f, 26.0f, std::max (0.0f, (float) getWidth() - 810.0f), 28.0f },
                                juce::Justification::centredRight, 2, 9.0f, true);
    }
}

void MainComponent::paintDropZone (juce::Graphics& g)
{
    const auto& area = layout.waveArea;
    space::drawPanel (g, area);
    space::drawCornerBrackets (g, area.reduced (16.0f), (dragHover ? palette::lightAmber : palette::amber).withAlpha (0.7f), 22.0f);
    // While a first file is analysed, the cover lies over this panel, so the lamp and the texts
    // are left out.
    if (hyperspace.isVisible())
        return;

    const juce::Point<float> c { area.getCentreX(), area.getCentreY() - 24.0f };
    // The ring breathes between radius 59 and 69; the texts below are placed from r and move with
    // it.
    const float r = std::sin (2.2f * (float) animationTime) * 5.0f + 64.0f;
    for (int i = 0; i < 6; ++i)
        space::drawLamp (g, c, r + 24.0f - 4.0f * (float) i, 2.0f, 0.04f * (float) (i + 1));
    space::drawLamp (g, c, r, 10.0f, 1.0f);
    g.setColour (palette::lightAmber.withAlpha (0.8f));
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (c));

    space::drawGlowText (g, translate ("DROP A TRACK OR ACAPELLA INTO THE WARP CORE"),
                         { area.getX(), c.y + r + 26.0f, area.getWidth(), 30.0f }, 22.0f, cream,
                         juce::Justification::centred, 1.0f, false);
    g.setFont (space::uiFont (14.0f));
    g.setColour (palette::dimGrey);
    space::drawFittingText (g, translate ("or click to open a file  -  a folder or several: BATCH  -  WAV  AIFF  FLAC  MP3"),
                            { area.getX() + 16.0f, c.y + r + 58.0f, area.getWidth() - 32.0f, 22.0f }, juce::Justification::centred);
}

void MainComponent::drawFlightRow (juce::Graphics& g, int row, const juce::String& label, const FlightRow& value)
{
    const auto area = flightRowArea (sectionContent (layout.flightArea, false), row);
    const float labelWidth = std::min (92.0f, area.getWidth());

    g.setFont (space::uiFont (12.0f));
    g.setColour (palette::dimGrey);
    space::drawFittingText (g, translate (label), area.withWidth (labelWidth - 4.0f), juce::Justification::centredLeft);

    auto valueArea = area.withTrimmedLeft (labelWidth);
    // Indexed by row in the order of the labels in paintFlightData(); null means the row has no
    // button.
    const juce::Button* rowButtons[] { &meterButton, nullptr, nullptr, &markersButton, &nextButton };
    // The value ends 6 pixels before a visible button, and its width can't go below 0.
    if (const auto* button = rowButtons[row]; button != nullptr && button->isVisible())
        valueArea.setRight (std::max (valueArea.getX(), (float) button->getX() - 6.0f));

    // The full value while it fits at four fifths of its size or more, else the short one; either
    // shrinks to its box.
    const auto font = space::uiFont (16.0f);
    // A value 100 pixels wide is kept in full from 80 pixels of room upwards; with less, the short
    // form is used. Without a short form the full one is always drawn.
    const bool full = value.shortValue.isEmpty() || valueArea.getWidth() >= 0.8f * font.getStringWidthFloat (value.value);
    g.setColour (value.colour);
    g.setFont (font);
    space::drawFittingText (g, full ? value.value : value.shortValue, valueArea, juce::Justification::centredLeft);
}

void MainComponent::paintFlightData (juce::Graphics& g)
{
    const auto c = sectionContent (layout.flightArea, false);
    const float labelHeight = std::min (16.0f, c.getHeight());
    g.setFont (space::uiFont (12.0f));
    g.setColour (palette::dimGrey);
    space::drawFittingText (g, translate ("TEMPO"), c.withHeight (labelHeight).withTrimmedRight (120.0f), juce::Justification::centredLeft);

    // The heights are limited to what the section offers, so a low window shrinks the text and
    // doesn't push it into the rows.
    const juce::Rectangle<float> tempoArea { c.getX(), c.getY() + labelHeight, c.getWidth(), std::min (58.0f, c.getHeight() - labelHeight) };
    if (currentAnalysis == nullptr)
        space::drawGlowText (g, "---.--", tempoArea, 52.0f, palette::dimGrey, juce::Justification::centredLeft, 0.0f, true);
    else if (currentAnalysis->grid.type == 2)
        space::drawGlowText (g, translate ("FREE"), tempoArea, 52.0f, palette::lightAmber, juce::Justification::centredLeft, 1.3f, false);
    else
    {
        const auto tempo = juce::String (currentAnalysis->grid.tempo, 2);
        space::drawGlowText (g, tempo, tempoArea, 52.0f, palette::lightAmber, juce::Justification::centredLeft, 1.3f, true);
        // "BPM" follows the number with a gap of 10 pixels, but its 40-pixel box never passes the
        // right edge of the section.
        const float x = c.getX() + std::min (space::displayFont (52.0f).getStringWidthFloat (tempo) + 10.0f, c.getWidth() - 40.0f);
        g.setFont (space::uiFont (16.0f));
        g.setColour (palette::dimGrey);
        g.drawText ("BPM", juce::Rectangle<float> (x, tempoArea.getY() + 22.0f, 40.0f, 20.0f), juce::Justification::centredLeft, true);
    }

    // The order is shared with flightValues and with the button table in drawFlightRow(), so all
    // three must change together.
    const char* labels[] { "TYPE", "DRIFT", "THE 1", "MARKERS", "CHECK" };
    for (int row = 0; row < 5; ++row)
        drawFlightRow (g, row, labels[row], flightValues[(size_t) row]);
}

void MainComponent::paintWarpDrive (juce::Graphics& g)
{
    const auto c = sectionContent (layout.driveArea, false);
    // Two lines share up to 92 pixels. With a height of 60 the time keeps its 46 and the length
    // line gets the remaining 14.
    const float k = std::min (92.0f, c.getHeight());
    const float top = std::min (46.0f, k);
    const double position = currentAnalysis != nullptr ? player.positionSeconds() : 0.0;
    const double length = currentAnalysis != nullptr && currentAnalysis->sampleRate > 0.0
                              ? (double) currentAnalysis->lengthInSamples / currentAnalysis->sampleRate : 0.0;

    space::drawGlowText (g, timeText (position),
                         { c.getX() + 108.0f, c.getY() + 6.0f, std::max (0.0f, c.getWidth() - 108.0f), std::max (0.0f, top - 6.0f) },
                         34.0f, cream, juce::Justification::centredLeft, 0.6f, true);
    g.setFont (space::uiFont (13.0f));
    g.setColour (palette::dimGrey);
    space::drawFittingText (g, translate ("of %1", timeText (length)),
                            { c.getX() + 108.0f, c.getY() + top, std::max (0.0f, c.getWidth() - 108.0f), std::min (20.0f, k - top) },
                            juce::Justification::centredLeft);

    g.setFont (levelLabelFont());
    g.setColour (cream.withAlpha ((juce::uint8) 230));
    space::drawFittingText (g, translate ("MUSIC"), layout.musicLabelArea, juce::Justification::centredLeft);
}

void MainComponent::paintLaunch (juce::Graphics& g)
{
    const auto c = sectionContent (layout.launchArea, true);
    const float l = std::min (20.0f, std::max (0.0f, layout.launchArea.getHeight() - 36.0f));
    // Only 1 means that Live's script answered and said ok; any other value, also the one before
    // the first answer, shows as offline.
    const bool online = liveStatus.load() == 1;
    if (online)
    {
        g.setColour (palette::green.withAlpha ((juce::uint8) 76));
        g.fillEllipse (c.getX() - 3.0f, c.getY() + l / 2.0f - 7.0f, 14.0f, 14.0f);
    }
    g.setColour (online ? palette::green : juce::Colour (0xff3a2a1f));
    g.fillEllipse (c.getX(), c.getY() + l / 2.0f - 4.0f, 8.0f, 8.0f);

    // Works out where the section's own title begins, so the online caption stops 6 pixels before
    // it in any language.
    const float titleLeft = layout.launchArea.getRight() - 19.0f
                            - (space::uiFont (10.5f).getStringWidthFloat (translate ("LAUNCH")) + 28.0f);
    g.setFont (space::uiFont (12.0f));
    g.setColour (online ? palette::green : palette::dimGrey);
    space::drawFittingText (g, translate (online ? "LIVE ONLINE" : "LIVE OFFLINE"),
                            { c.getX() + 14.0f, c.getY(), std::max (0.0f, titleLeft - 6.0f - c.getX() - 14.0f), l },
                            juce::Justification::centredLeft);

    const auto send = sendButton.getBounds().toFloat();
    // Uses the options the timer remembered, so painting doesn't read and parse the settings each
    // time.
    const auto& options = shownSendOptions;
    g.setFont (space::uiFont (12.5f));
    g.setColour (palette::dimGrey);
    space::drawFittingText (g, translate (options.ontoSelectedTrack ? "Onto the track selected in Live" : "A new audio track in your open Live Set"),
                            { send.getX(), send.getBottom() + 2.0f, send.getWidth(), 20.0f }, juce::Justification::centredLeft, 2);

    g.setFont (space::uiFont (13.0f));
    g.setColour (statusColour);
    // fitsStatus() measures with this font size, box and line count; a change here has to be made
    // there too.
    g.drawFittedText (statusText, statusBox (layout.launchArea).toNearestInt(), juce::Justification::centredLeft, 2);
    space::reportPlacedText ({ statusText, statusBox (layout.launchArea), g.getCurrentFont(), 2, fitsStatus (statusText) });
}

void MainComponent::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children, so the grain and the darkened corners lie over the buttons and
    // views as well as the background.
    g.drawImageAt (overlayCache, 0, 0);
}

juce::Image MainComponent::renderOverlay (int width, int height)
{
    // Grain, then the vignette, composed once per size: one blend per paint instead of a tiled
    // image and a radial gradient over the whole window.
    juce::Image image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true);
    // The image starts fully transparent and measures at least 1 x 1, so a component without a
    // size still gets a valid one.
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat();
    space::drawGrain (g, area, 0.7f);
    // A radial gradient from the centre to the top left corner: clear in the middle, and at its
    // darkest, about a third black, in the four corners.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, area.getCentre(),
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x58), { 0.0f, 0.0f }, true));
    g.fillRect (area);
    return image;
}

} // namespace tk
