#pragma once

#include "analysis/AnalyseFile.h"
#include "export/BatchExport.h"
#include "export/BatchLiveSet.h"
#include "ui/BatchLayout.h"
#include "ui/BatchRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tk
{

//==============================================================================
/** The batch window's content: up to 1000 tracks warped one after another in the background, one
    row per track, and two ways to deliver them all (one Live Set, or audio files).

    Tracks only ever join the batch; a row number stays the same item for the panel's life. One
    background job runs at a time on the "Tiklo batch" thread: warping the waiting tracks, saving
    the Live Set or exporting. The job touches the items only under the panel's lock and hands its
    results back as messages holding a weak reference, so a closed window drops them.

    Everything public is for the message thread unless its doc says otherwise. The destructor
    stops the job (waiting up to 20000 ms for it, and on past that without ever killing it, since it
    may hold the lock or be writing files). */
class BatchPanel final : public juce::Component,
                         public juce::FileDragAndDropTarget,
                         public juce::ListBoxModel,
                         private juce::Timer
{
public:
    /** Warps one track: the analysis entry, called on the batch thread with a progress callback
        that returns false once the job is asked to stop. */
    using Analyser = std::function<Analysis (const juce::String& path, const AnalysisProgress& progress)>;

    /** analyser: how a track is warped; empty means analyseFile with the process-wide beat model.
        Reads the batch settings, sets the size 760 x 676 and starts the 100-ms timer. */
    explicit BatchPanel (Analyser analyser = {});
    ~BatchPanel() override;

    //==============================================================================
    /** Appends the paths that are not in the batch yet (ignoring letter case) up to 1000 tracks,
        reports in the message line (leftOut: files the gatherer already left out) and starts warping
        when nothing runs. Empty and relative paths are skipped. Returns the number added. */
    int addFiles (const juce::StringArray& paths, int leftOut);

    /** The screen height the panel may take (0 = no limit); the list gives up rows, down to 4, to fit. */
    void fitToScreen (int availableHeight);

    /** Shows the owner's marker spacing in MARKERS without telling onMarkerSpacing. */
    void setMarkerSpacing (MarkerSpacing spacing);

    /** The number of tracks. Safe from any thread (takes the lock). */
    [[nodiscard]] int getNumTracks() const;

    /** A copy of one item, or nothing for a row outside the batch. Takes the lock. */
    [[nodiscard]] std::optional<BatchItem> getItem (int index) const;

    /** Rewrites every caption, box item and the message line in the current language, keeping the
        choices; the rows follow at their next paint. */
    void retranslate();

    /** True while a job runs or its end is not handled yet. */
    [[nodiscard]] bool isWorking() const noexcept { return worker != nullptr; }

    /** Before the main window shows a freshly analysed track: when the batch holds it warped with as
        many beats, the analysis takes the batch's meter, 1, votes and user-set 1s, and, when the
        batch's first-found beats are these very beats, also its hand-edited beats, spots and tempo. */
    void syncToMain (Analysis& analysis) const;

    /** After a grid edit in the main window: the batch's warped copy of the track takes the whole grid. */
    void syncFromMain (const Analysis& analysis);

    //==============================================================================
    /** The message line and its colour, in the language of the last retranslate(). */
    [[nodiscard]] const juce::String& getStatusMessage() const noexcept { return statusMessage; }
    [[nodiscard]] juce::Colour getStatusColour() const noexcept { return statusColour; }

    /** The count or progress line of the header. */
    [[nodiscard]] juce::String statusText() const;

    /** The tempo typed for the Live Set and for ALL AT (see parseBatchTempo). */
    [[nodiscard]] double liveSetTempo() const;
    [[nodiscard]] double allAtTempo() const;

    /** The options SAVE LIVE SET and EXPORT ALL would use now. */
    [[nodiscard]] BatchLiveSetOptions liveSetOptions() const;
    [[nodiscard]] BatchExportOptions exportOptions() const;

    /** Copies of the analyses of all warped and failed tracks, in batch order. Takes the lock. */
    [[nodiscard]] std::vector<Analysis> snapshotAnalyses() const;

    /** The end of SAVE LIVE SET's save dialog: starts saving the snapshot as the chosen file (its
        extension made ".als"); nothing for an empty file (cancelled) or while a job runs. */
    void liveSetFileChosen (const juce::File& file, std::vector<Analysis> snapshot);

    //==============================================================================
    /** The owner opens a warped track's path in the main view. */
    std::function<void (const juce::String& path)> onOpenTrack;
    /** The owner takes a MARKERS choice as its own. */
    std::function<void (MarkerSpacing)> onMarkerSpacing;
    /** Asks the owner whether clips start on the 1; unset means they don't. */
    std::function<bool()> clipStartOnTheOne;
    /** Shows an exported folder or a saved set; showInFileBrowser unless the owner sets another. */
    std::function<void (const juce::File&)> onShowFile;

    //==============================================================================
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;
    /** @internal */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    /** @internal */
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    /** @internal */
    int getNumRows() override;
    /** @internal */
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    /** @internal */
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

private:
    class Worker;
    class ScanThread;
    using Job = std::function<void (juce::Thread&)>;

    //==============================================================================
    void timerCallback() override;

    void startWorker (BatchJob kind, Job job);
    void startWarping();
    void warpAll (juce::Thread& thread);
    void workerFinished();
    void stopClicked();

    void exportAll();
    void runExport (juce::Thread& thread, const std::vector<Analysis>& snapshot, const juce::File& folder,
                    const BatchExportOptions& options, const juce::Component::SafePointer<BatchPanel>& safe);
    void exportFinished (const juce::File& folder, int written, int leftOut, bool stopped);

    void saveLiveSetClicked();
    void runLiveSet (juce::Thread& thread, const std::vector<Analysis>& snapshot, const juce::File& file,
                     const BatchLiveSetOptions& options, const juce::Component::SafePointer<BatchPanel>& safe);
    void liveSetSaved (const UserText& error, const juce::File& file, int placed, int leftOut);

    void proposeTempo();
    /** The message line is kept as the way to make it, so that a language change can make it again. */
    using MessageMaker = std::function<BatchMessage()>;
    void setStatus (MessageMaker makeMessage);
    void setStatus (const char* key, juce::Colour colour, const juce::String& arg = {});
    void refreshButtons();
    void fitRows();
    void keepOnScreen();
    void setWaltzMeter (int meter);

    void gapChanged();
    void markersChanged();
    void formatChanged();
    void tempoModeChanged();
    void waltzClicked (juce::Button& button, int meter);
    void liveSetTempoEdited();
    void allAtTempoEdited();

    static void scanDrop (const juce::StringArray& paths, const juce::Component::SafePointer<BatchPanel>& safe);
    void dropScanned (const juce::StringArray& files, int leftOut);

    [[nodiscard]] BatchCounts countItems() const;
    [[nodiscard]] BatchJobState jobState() const;
    void fillComboBoxes();
    void setCaptions();

    //==============================================================================
    Analyser analyser;

    juce::ListBox list;
    juce::TextEditor liveSetTempoEditor, allAtTempoEditor;
    juce::ComboBox gapBox, markersBox;
    juce::TextButton setFourButton { "4/4" }, setThreeButton { "3/4" }, saveLiveSetButton;
    juce::TextButton wavButton { "WAV" }, aiffButton { "AIFF" }, ownTempoButton, allAtButton;
    juce::TextButton fileFourButton { "4/4" }, fileThreeButton { "3/4" }, exportAllButton, stopButton;

    MessageMaker makeStatus;
    juce::String statusMessage;     // made by makeStatus in the current language
    juce::Colour statusColour;
    BatchLayout layout;

    std::unique_ptr<juce::FileChooser> chooser;

    std::vector<BatchItem> items;
    juce::CriticalSection lock;             // guards items, every item and secondsPerTrack
    double secondsPerTrack = 6.0;

    BatchJob jobKind = BatchJob::none;      // message thread only
    std::atomic<int> jobIndex { 0 };
    int jobCount = 0;                       // message thread only
    std::atomic<double> jobProgress { 0.0 };

    int lastRowCount = 0;
    int visibleRows = batchMaxRows;
    int availableHeight = 0;
    bool layoutDirty = false;
    bool liveSetTempoTyped = false;
    bool allAtTempoTyped = false;
    bool waltzRowShown = false;

    std::unique_ptr<Worker> worker;
    std::vector<std::unique_ptr<ScanThread>> scans;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchPanel)
};

} // namespace tk
