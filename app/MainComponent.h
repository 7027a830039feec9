#pragma once

#include "app/Hyperspace.h"
#include "app/MainFlows.h"
#include "app/MainLayout.h"
#include "app/MainRules.h"
#include "app/Overview.h"
#include "app/Player.h"
#include "app/UpdateNotice.h"
#include "app/VocalNotice.h"
#include "app/WarpView.h"
#include "app/WaveSummary.h"
#include "app/Worker.h"
#include "core/AudioOutput.h"
#include "export/AudioExport.h"
#include "export/ExportRules.h"
#include "export/LiveSet.h"
#include "live/LiveBridge.h"
#include "live/ScriptInstaller.h"
#include "ui/BatchWindow.h"
#include "ui/Updates.h"
#include "ui/GearButton.h"
#include "ui/LookAndFeel.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tk
{

/** The whole content of the main window: the drop zone and the views, the transport, the
    readouts, the action buttons, the status line, and the workers behind them (the analysis, the
    Live status poll, the export and the sends to Live).

    Message thread only. The destructor stops the timer, then the workers and the update checks
    (never killing them), removes the audio callback and saves the settings when they need it.

    For tests of the real program: when the environment variable TIKLO_STATUS_LOG names a file,
    every status-line text is appended to it, one line each. */
class MainComponent final : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            private juce::Timer,
                            private juce::AsyncUpdater,
                            private juce::FocusChangeListener
{
public:
    MainComponent();
    ~MainComponent() override;

    //==============================================================================
    /** Analyses one file and installs it when done. Ignored while an analysis runs (or has
        finished and not been installed yet). */
    void startAnalysis (const juce::File& file);

    /** A file handed over from outside (the command line, a second start): analysed at once, or
        right after the running analysis has been taken over (the last one handed over waits). */
    void openHandedOver (const juce::File& file);

    /** PLAY and Space: pauses, resumes, or starts again from 0 at the end of the file. Without an
        audio device the status line says so instead. */
    void togglePlay();

    /** Sets the status line and repaints. */
    void setStatus (const juce::String& text, juce::Colour colour);
    const juce::String& getStatusText() const noexcept { return statusText; }
    juce::Colour getStatusColour() const noexcept { return statusColour; }

    /** Whether the text fits the status box whole (at most two lines of 13 px). */
    bool fitsStatus (const juce::String& text) const;

    /** Asks before quitting when it has to; calls quit when the program may end. */
    void confirmQuit (std::function<void()> quit);

    /** A copy of the installed track without its sample and activation buffers; empty without one. */
    std::shared_ptr<Analysis> sharedCopy() const;

    /** The send options stored in the settings: the clip starts on the 1, the send goes onto the
        track selected in Live. */
    SendOptions sendOptions() const;

    bool hasTrack() const noexcept { return currentAnalysis != nullptr; }
    bool isAnalysing() const noexcept { return analysisWorker != nullptr; }

    //==============================================================================
    // Hand edits of the grid (MainEditing.cpp). Nothing without a track; the menu actions, the
    // meter, the 1 and undo also do nothing while a warp marker is dragged.

    /** Installs a finished analysis and its waveform summary as the current track (empty summary:
        made here). The undo history starts empty. */
    void installAnalysis (std::unique_ptr<Analysis> analysis, std::unique_ptr<WaveSummary> summary);

    /** Puts the grid into the track, the player and the warp view (and the batch's copy). */
    void applyGrid (const Grid& grid);
    /** Records before -> after as one undo step and installs after; nothing when they hold the same edit state. */
    void recordEdit (const Grid& before, const Grid& after);
    /** A drag step, release or cancel of the warp marker at this beat. */
    void markerMoved (int beatIndex, double fileSeconds, MovePhase phase, bool alt);
    /** The marker menu of this beat, at the mouse. */
    void showMarkerMenu (int beatIndex);
    /** The marker (or every marker for -1) back where the analysis had it. */
    void putMarkersBack (int beatIndex);
    /** The set 1 at this beat out (or every one for -1). */
    void takeOutOnes (int beatIndex);
    /** A 1 at this beat from now on. */
    void setOneHere (int beatIndex);
    /** 4/4 to 3/4 and back. */
    void switchMeter();
    /** THE 1 EARLIER (-1) or LATER (+1). */
    void moveTheOne (int delta);
    /** Ctrl+Z (false) or Ctrl+Shift+Z / Ctrl+Y (true). */
    void undoOrRedo (bool redo);
    /** "Ctrl+Y" for redo, else "Ctrl+Z". */
    static juce::String undoKeyName (bool redo);

    //==============================================================================
    // Captions, marker spacing and NEXT (MainCaptions.cpp).

    /** Every caption and tooltip in the current language, and the idle status line again. */
    void retranslate();
    /** 0 every beat, 1 every bar, 2 every 8 bars: stored, shown and reported. */
    void setMarkerSpacing (int spacing);
    /** NEXT and the key N: the playhead to the next spot to check. */
    void nextSpot();

    //==============================================================================
    // The batch hand-off, settings and CLEAR (MainBatch.cpp).

    /** CLEAR: the track goes (nothing while an analysis runs). */
    void clearTrack();
    /** The settings window, or the open one brought to the front. */
    void openSettings();
    /** Raises the batch window when it exists. */
    void showBatchWindow();
    /** Looks for audio files among the paths on a thread, then hands them over (scanFinished). */
    void startFolderScan (const juce::StringArray& paths);
    /** One file goes to the analysis, more to the batch window. */
    void scanFinished (const juce::StringArray& files, int leftOut);

    //==============================================================================
    /** Read access for tests and the owner. */
    const Analysis* getAnalysis() const noexcept { return currentAnalysis.get(); }
    const WarpView& getWarpView() const noexcept { return warpView; }
    WarpView& getWarpView() noexcept { return warpView; }
    const Player& getPlayer() const noexcept { return player; }
    const juce::UndoManager& getUndoManager() const noexcept { return undoManager; }
    MarkerSpacing getMarkerSpacing() const noexcept { return markerSpacing; }
    BatchPanel* getBatchPanel() const noexcept { return batchPanel.getComponent(); }
    bool isSettingsOpen() const noexcept { return settingsDialog != nullptr; }
    /** The file length of the track in seconds, 0 without one or without a rate. */
    double trackLengthSeconds() const noexcept;
    /** Exports the copy to file on the export worker; the status line counts the percent and then
        reports the tempo to set in the DAW (or the failure). Dropped without a copy or while an
        export runs. meter 3 exports a waltz into a 3/4 project, anything else 4/4. */
    void startExport (std::shared_ptr<const Analysis> copy, const juce::File& file, audioexport::Format format, double tempo,
                      bool keepIntro, int meter);
    bool isExporting() const noexcept { return exportWorker != nullptr; }

    /** After a successful export the file is shown in the file browser; tests turn this off. */
    bool revealExports = true;

    /** Starts one update check (CHECK NOW: manual); the answer is handled by updateCheckFinished.
        Only a manual check ever shows a message box. */
    void checkForUpdates (bool manual);

    /** The answer of a check: stores the time of a successful one, shows the banner for a newer
        release (unless an automatic check finds the skipped one), and for a manual check without a
        banner says the version is the latest or the maker's site was out of reach. */
    void updateCheckFinished (bool ok, const updates::Release& release, bool manual);

    /** Starts one check whose answer comes on the message thread: updates::check, which tests
        replace so that nothing leaves the machine. */
    std::function<void (updates::Callback)> startUpdateCheck { [] (updates::Callback callback) { updates::check (std::move (callback)); } };

    //==============================================================================
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void paintOverChildren (juce::Graphics&) override;
    /** @internal */
    bool keyPressed (const juce::KeyPress&) override;
    /** @internal */
    void resized() override;
    /** @internal */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    /** @internal */
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    /** @internal */
    void fileDragExit (const juce::StringArray& files) override;
    /** @internal */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    //==============================================================================
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void globalFocusChanged (juce::Component* focused) override;
    void claimKeyboardFocus();

    void analysisJob (Worker& self, const juce::String& path);
    void installResult (std::shared_ptr<const DecodedAudio> audio = {});
    void openChooser();
    void openChosen (const juce::Array<juce::File>& results);
    void showSpacingMenu();
    void blendTo (double target);
    void refreshCaptions();
    void updateFlightRows();

    void saveLiveSetClicked();
    void askLiveSetFile (std::shared_ptr<Analysis> copy, LiveSetOptions options);
    void saveLiveSetTo (const juce::File& file, std::shared_ptr<const Analysis> copy, const LiveSetOptions& options, bool reveal);
    void liveSetSaved (const juce::Result& result, const juce::File& file, const Analysis& copy, const LiveSetOptions& options,
                       bool reveal);

    /** Runs job on a short-lived worker (joined at shutdown); what it returns then runs on the
        message thread, unless the component has gone or the worker was told to stop. */
    void startBackgroundJob (std::function<std::function<void()> (Worker&)> job);

    // Delivery flows (MainExport.cpp, MainSend.cpp, MainUpdates.cpp).
    void exportClicked();
    void exportChosen (std::shared_ptr<Analysis> copy, audioexport::Format format, double tempo, bool keepIntro, int meter);
    void exportFinished (const juce::String& message, const juce::File& file, double tempo);
    void showExportProgress();
    void sendClicked();
    void helloAnswered (const LiveReply& reply);
    void installScriptAnswer (int answer);
    void startSend (std::shared_ptr<const Analysis> copy, MarkerSpacing spacing, int songMeter, int switchMeter, SendOptions options);
    void sendFinished (const LiveReply& reply, int songMeter, const Grid& grid);
    void stopDeliveryFlows();
    void scheduleUpdateCheck();
    void skipVersion (const juce::String& version);

    void paintHeader (juce::Graphics&);
    void paintDropZone (juce::Graphics&);
    void paintFlightData (juce::Graphics&);
    void paintWarpDrive (juce::Graphics&);
    void paintLaunch (juce::Graphics&);
    void drawFlightRow (juce::Graphics&, int row, const juce::String& label, const FlightRow& value);
    juce::Font levelLabelFont() const;
    static juce::Image renderOverlay (int width, int height);

    //==============================================================================
    int livePort = 9927;
    UpdateNotice updateNotice;
    MainLayout layout;

    space::LookAndFeel lookAndFeel;
    juce::Image backdropCache;
    juce::Image overlayCache;   // grain and vignette, laid over the children

    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer sourcePlayer;
    Player player;
    std::unique_ptr<AudioOutput> outputChoice;

    space::GearButton settingsButton { "SETTINGS" };

    juce::File handedOver;      // waits for the running analysis

    std::unique_ptr<Analysis> currentAnalysis;
    std::unique_ptr<WaveSummary> currentSummary;
    std::unique_ptr<WaveSummary> pendingSummary;
    juce::CriticalSection resultLock;
    std::unique_ptr<Analysis> pendingAnalysis;
    std::shared_ptr<const DecodedAudio> pendingAudio;   // keeps the decoded audio until the player has it
    std::atomic<double> analysisProgress { 0.0 };
    juce::String analysisStage;
    // After everything its job touches, so that all of it outlives the worker's thread.
    std::unique_ptr<Worker> analysisWorker;

    WarpView warpView;
    Overview overview;
    Hyperspace hyperspace;
    VocalNotice vocalNotice;

    juce::TextButton openButton, playButton, zoomOutButton, zoomInButton, fitButton, clearButton;
    juce::TooltipWindow tooltipWindow { this };
    juce::TextButton originalButton, warpedButton;
    juce::ToggleButton metronomeSwitch;
    juce::Slider metronomeLevel, musicLevel;
    juce::TextButton sendButton, saveLiveSetButton, exportButton, nextButton, markersButton, meterButton, batchButton;

    MarkerSpacing markerSpacing = MarkerSpacing::everyBeat;
    std::array<FlightRow, 5> flightValues {};
    SendOptions shownSendOptions;

    juce::String statusText;
    juce::Colour statusColour { statusColours::info };
    juce::File statusLog;

    std::atomic<int> liveStatus { 0 };
    std::unique_ptr<Worker> livePollWorker;
    std::unique_ptr<juce::FileChooser> chooser;

    double blendTarget = 1.0;
    double blendStartMs = 0.0;
    double blendFrom = 0.0;
    double animationTime = 0.0;
    bool dragHover = false;

    juce::UndoManager undoManager;
    Grid dragStartGrid;
    bool markerDragging = false;
    juce::Component::SafePointer<BatchWindow> batchWindow;
    juce::Component::SafePointer<BatchPanel> batchPanel;
    juce::Component::SafePointer<juce::DialogWindow> settingsDialog;
    bool quitQuestionOpen = false;
    // Delivery flows: the export dialog and worker, and the running sends.
    juce::Component::SafePointer<juce::DialogWindow> exportDialog;
    std::atomic<double> exportProgress { 0.0 };
    double exportTempo = 0.0;
    int exportIntroBars = 0;
    int exportMeter = 4;
    std::vector<OddBarEntry> exportOddBars;
    std::unique_ptr<Worker> exportWorker;   // after what its job touches, as analysisWorker
    bool askingLive = false;   // a hello of SEND runs
    std::vector<std::unique_ptr<Worker>> sendWorkers;   // hellos, sends and Live Set saves

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace tk
