/*
 * Takes tracks through analysis and then writes them out as audio files or as one Live Set, with
 * at most one such job running at a time on a background thread. Dropped paths are searched on a
 * thread of their own and return to addFiles(), which queues them and starts the worker. The
 * worker takes waiting tracks one by one, and workerFinished() closes the job on the message
 * thread and starts warping again if tracks still wait. The worker shares the track list with the
 * panel under a lock, while exports work on copies. A timer brings rows, progress and buttons up
 * to date, because the worker never touches a control.
 */
#include "ui/BatchPanel.h"

#include "core/Settings.h"
#include "core/Translation.h"
#include "export/GatherFiles.h"
#include "ui/DrawingKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Questions.h"
#include "ui/ShowInFileBrowser.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tk
{

namespace
{
    namespace palette = space::palette;

    using space::displayFont;
    using space::uiFont;

    // The first two hex digits are the opacity: 0x29 is 41 of 255, so a selected row gets about 16
    // % amber, and 0x06 gives odd rows about 2 % white.
    const juce::Colour outlineGrey { 0xff4a4f55 };
    const juce::Colour headColour { 0xccffb347 };
    const juce::Colour dividerColour { 0x994a4f55 };
    const juce::Colour frameOutline { 0xb24a4f55 };
    const juce::Colour barDone { 0xcc8fe07a };
    const juce::Colour selectedRow { 0x29ffb347 };
    const juce::Colour oddRow { 0x06ffffff };
    const juce::Colour badgeColour { 0xd9ffb347 };
    const juce::Colour dimUnit { 0x668f939a };

    // Two spaces, a middle dot and two spaces. The dot is made from its character code because a
    // plain string literal is read as ASCII.
    const juce::String separator = juce::String ("  ") + juce::String::charToString (0x00b7) + "  ";

    constexpr int stopWaitMs = 20000;     // how long closing waits for the batch thread
    constexpr int endedWaitMs = 5000;     // a job that posted its end has returned: a short wait

    /** Waits for a thread that was asked to exit. Past the time limit it keeps waiting rather than
        kill the thread: the thread may hold the panel's lock or be half-way through writing a file. */
    void waitForExit (juce::Thread& thread, int timeoutMs)
    {
        // The first wait is limited just so that a slow thread gets a line in the debug log. The
        // second has no limit, so the caller can rely on the thread having ended when this
        // returns.
        if (! thread.waitForThreadToExit (timeoutMs))
        {
            DBG ("Tiklo: \"" << thread.getThreadName() << "\" is slow to stop; still waiting for it");
            thread.waitForThreadToExit (-1);
        }
    }

    /** A whole-number setting; def when the stored text is not a whole number. */
    int integerSetting (const char* key, int def)
    {
        // Nine digits at most keep the value inside an int: 999999999 fits, while ten digits might
        // not. " 8 " gives 8 and "-3" gives -3, but "8.5", "-" and an empty text give def.
        const auto text = getSettings().getValue (key, juce::String (def)).trim();
        const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
        if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
            return def;
        return text.getIntValue();
    }

    // Buttons with the same group number switch each other off. They take no keyboard focus, so a
    // click on one doesn't pull the focus out of a tempo editor.
    void setUpToggle (juce::TextButton& button, int group)
    {
        button.setClickingTogglesState (true);
        button.setRadioGroupId (group);
        button.setColour (juce::TextButton::buttonColourId, palette::amber);
        button.setWantsKeyboardFocus (false);
        button.setMouseClickGrabsKeyboardFocus (false);
    }

    // Both the dot and the comma may be typed as decimal sign. Six characters are enough for
    // "120.25", but the range is not limited here: that is checked wherever the tempo is used.
    void setUpTempoEditor (juce::TextEditor& editor)
    {
        editor.setInputRestrictions (6, "0123456789.,");
        editor.setJustification (juce::Justification::centred);
        editor.setFont (displayFont (18.0f));
        editor.setColour (juce::TextEditor::backgroundColourId, palette::panel);
        editor.setColour (juce::TextEditor::textColourId, palette::lightAmber);
        editor.setColour (juce::TextEditor::outlineColourId, outlineGrey);
        editor.setColour (juce::TextEditor::focusedOutlineColourId, palette::amber);
        editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x59ffb347));
        editor.setColour (juce::CaretComponent::caretColourId, palette::amber);
    }

    // Decides just whether a drag looks worth taking, so a folder counts without a look inside.
    // The extension includes its dot, hence length() > 1: a name ending in a bare dot has none.
    bool isInterestingPath (const juce::String& path)
    {
        if (! juce::File::isAbsolutePath (path))
            return false;
        const juce::File file (path);
        if (file.isDirectory())
            return true;
        const auto extension = file.getFileExtension();
        return extension.length() > 1 && getFormatManager().findFormatForFileExtension (extension) != nullptr;
    }

    // Two beats may differ by up to a millionth: 0.5 and 0.5000005 are the same, 0.5 and 0.50001
    // are not. The test is written as "not within" so that a NaN counts as different.
    bool sameBeats (const std::vector<double>& a, const std::vector<double>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (! (std::abs (a[i] - b[i]) <= 1.0e-6))
                return false;
        return true;
    }
}

//==============================================================================
/** The one background job thread: runs its job once, with itself as argument. */
class BatchPanel::Worker final : public juce::Thread
{
public:
    explicit Worker (Job jobToRun) : juce::Thread ("Tiklo batch"), job (std::move (jobToRun)) {}

    // The job gets the thread itself, so it can ask threadShouldExit() while it works.
    void run() override { job (*this); }

private:
    Job job;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Worker)
};

/** Looks through dropped files and folders, off the message thread. */
class BatchPanel::ScanThread final : public juce::Thread
{
public:
    // Has its own copy of the paths and a SafePointer, which turns null when the panel is deleted,
    // so a late result finds no panel instead of a dead one.
    ScanThread (juce::StringArray pathsToScan, juce::Component::SafePointer<BatchPanel> panelToTell)
        : juce::Thread ("Tiklo batch scan"), paths (std::move (pathsToScan)), panel (std::move (panelToTell))
    {
    }

    void run() override { BatchPanel::scanDrop (paths, panel); }

private:
    const juce::StringArray paths;
    const juce::Component::SafePointer<BatchPanel> panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanThread)
};

//==============================================================================
BatchPanel::BatchPanel (Analyser analyserToUse)
    : analyser (std::move (analyserToUse))
{
    // The controls are filled from the stored settings without notifications, so opening the panel
    // writes nothing back. Sizing comes after that, because it lays out every child through
    // resized().
    setStatus ("Warping starts by itself. Drop more tracks here to add them.", palette::dimGrey);
    if (! analyser)
        analyser = [] (const juce::String& path, const AnalysisProgress& progress) { return analyseFile (path, progress); };
    onShowFile = [] (const juce::File& file) { showInFileBrowser (file); };

    list.setComponentID ("batchList");
    list.setModel (this);
    list.setRowHeight (batchRowHeight);
    list.setColour (juce::ListBox::backgroundColourId, palette::panel);
    list.setColour (juce::ListBox::outlineColourId, outlineGrey);
    list.setOutlineThickness (1);
    addAndMakeVisible (list);

    liveSetTempoEditor.setComponentID ("liveSetTempoEditor");
    allAtTempoEditor.setComponentID ("allAtTempoEditor");
    for (auto* editor : { &liveSetTempoEditor, &allAtTempoEditor })
    {
        setUpTempoEditor (*editor);
        addAndMakeVisible (*editor);
    }
    liveSetTempoEditor.onTextChange = [this] { liveSetTempoEdited(); };
    allAtTempoEditor.onTextChange = [this] { allAtTempoEdited(); };

    gapBox.setComponentID ("gapBox");
    markersBox.setComponentID ("markersBox");
    fillComboBoxes();
    // The setting holds a number of bars while the box works with item IDs, so the value is
    // converted. The handler is attached below, after the first selection.
    gapBox.setSelectedId (gapIdForBars (integerSetting (settingKeys::batchGap, 8)), juce::dontSendNotification);
    markersBox.setSelectedId (1, juce::dontSendNotification);
    gapBox.onChange = [this] { gapChanged(); };
    markersBox.onChange = [this] { markersChanged(); };
    addAndMakeVisible (gapBox);
    addAndMakeVisible (markersBox);

    const std::pair<juce::TextButton*, const char*> toggles[] = {
        { &wavButton, "wavButton" },           { &aiffButton, "aiffButton" },
        { &ownTempoButton, "ownTempoButton" }, { &allAtButton, "allAtButton" },
        { &setFourButton, "setFourButton" },   { &setThreeButton, "setThreeButton" },
        { &fileFourButton, "fileFourButton" }, { &fileThreeButton, "fileThreeButton" },
    };
    // Neighbours in the table form a radio pair: i / 2 gives groups 4001, 4001, 4002, 4002 and so
    // on, so the order of the table matters. The first four buttons always show; the waltz pairs
    // start hidden until refreshButtons() finds a waltz.
    for (size_t i = 0; i < std::size (toggles); ++i)
    {
        auto& [button, id] = toggles[i];
        button->setComponentID (id);
        setUpToggle (*button, 4001 + (int) i / 2);
        if (i < 4)
            addAndMakeVisible (*button);
        else
            addChildComponent (*button);
    }
    wavButton.onClick = [this] { formatChanged(); };
    aiffButton.onClick = [this] { formatChanged(); };
    ownTempoButton.onClick = [this] { tempoModeChanged(); };
    allAtButton.onClick = [this] { tempoModeChanged(); };
    setFourButton.onClick = [this] { waltzClicked (setFourButton, 4); };
    setThreeButton.onClick = [this] { waltzClicked (setThreeButton, 3); };
    fileFourButton.onClick = [this] { waltzClicked (fileFourButton, 4); };
    fileThreeButton.onClick = [this] { waltzClicked (fileThreeButton, 3); };

    // Any stored number other than 3 reads as 4.
    setWaltzMeter (integerSetting (settingKeys::batchWaltzes, 4) == 3 ? 3 : 4);
    const bool aiff = getSettings().getValue (settingKeys::exportFormat) == "aiff";
    (aiff ? aiffButton : wavButton).setToggleState (true, juce::dontSendNotification);
    const bool oneTempo = getSettings().getValue (settingKeys::batchTempo) == "one";
    (oneTempo ? allAtButton : ownTempoButton).setToggleState (true, juce::dontSendNotification);

    saveLiveSetButton.setComponentID ("saveLiveSetButton");
    exportAllButton.setComponentID ("exportAllButton");
    stopButton.setComponentID ("stopButton");
    for (auto* button : { &saveLiveSetButton, &exportAllButton })
    {
        button->setColour (juce::TextButton::buttonColourId, palette::amber);
        addAndMakeVisible (*button);
    }
    stopButton.setColour (juce::TextButton::buttonColourId, palette::red);
    addChildComponent (stopButton);
    saveLiveSetButton.onClick = [this] { saveLiveSetClicked(); };
    exportAllButton.onClick = [this] { exportAll(); };
    stopButton.onClick = [this] { stopClicked(); };
    setCaptions();

    for (auto* editor : { &liveSetTempoEditor, &allAtTempoEditor })
        editor->setText ("120", juce::dontSendNotification);
    // Marks both tempos as not typed, so that proposeTempo() may replace the 120 once tracks are
    // warped.
    liveSetTempoTyped = false;
    allAtTempoTyped = false;

    setSize (batchPanelWidth, batchPanelHeight (visibleRows, waltzRowShown));
    refreshButtons();
    startTimer (100);
}

// The worker's jobs use this panel directly, so the panel must not go before its thread has ended.
// Every thread is asked to stop and then waited for. The list is cut off from its model last, so
// it can't ask a half-destroyed panel for rows.
BatchPanel::~BatchPanel()
{
    stopTimer();
    if (worker != nullptr)
    {
        worker->signalThreadShouldExit();
        waitForExit (*worker, stopWaitMs);
    }
    for (auto& scan : scans)
    {
        scan->signalThreadShouldExit();
        waitForExit (*scan, stopWaitMs);
    }
    list.setModel (nullptr);
}

//==============================================================================
int BatchPanel::addFiles (const juce::StringArray& paths, int leftOut)
{
    // Appends new paths as waiting items and returns how many were added. Relative paths and
    // duplicates are skipped silently, while paths beyond batchMaxTracks are added to leftOut,
    // which may already hold a count from the folder scan.
    JUCE_ASSERT_MESSAGE_THREAD
    int added = 0;
    int total = 0;
    {
        const juce::ScopedLock sl (lock);
        // Paths are compared in lower case, so "C:/Music/A.wav" and "c:/music/a.wav" are one
        // track.
        std::set<juce::String> known;
        for (const auto& item : items)
            known.insert (item.path.toLowerCase());

        for (const auto& path : paths)
        {
            if (! juce::File::isAbsolutePath (path))
                continue;
            if (! known.insert (path.toLowerCase()).second)
                continue;
            // The path is already in the set at this point, so one that is listed twice beyond the
            // limit counts once in leftOut.
            if ((int) items.size() >= batchMaxTracks)
            {
                ++leftOut;
                continue;
            }
            items.push_back ({ path, {}, BatchItem::waiting });
            ++added;
        }
        total = (int) items.size();
    }

    // Noted here so that the next timer tick doesn't update the list a second time.
    lastRowCount = total;
    list.updateContent();
    setStatus ([added, total, leftOut] { return addFilesMessage (added, total, leftOut); });

    // A running worker needs no start. While warping it looks for waiting items after each track,
    // and after any other job workerFinished() starts the warping.
    if (worker == nullptr && added > 0)
        startWarping();
    refreshButtons();
    repaint();
    return added;
}

// The height is remembered, because the rows must be fitted again whenever the WALTZES row comes
// or goes. 0 or less means no limit.
void BatchPanel::fitToScreen (int heightAvailable)
{
    availableHeight = heightAvailable;
    fitRows();
}

// Sets the box silently: with a notification the value would go straight back out through
// onMarkerSpacing.
void BatchPanel::setMarkerSpacing (MarkerSpacing spacing)
{
    markersBox.setSelectedId (markersIdFor (spacing), juce::dontSendNotification);
}

int BatchPanel::getNumTracks() const
{
    const juce::ScopedLock sl (lock);
    return (int) items.size();
}

// Returns a copy, since the worker may change the item as soon as the lock is released. An index
// outside the list gives nullopt.
std::optional<BatchItem> BatchPanel::getItem (int index) const
{
    const juce::ScopedLock sl (lock);
    if (index < 0 || index >= (int) items.size())
        return std::nullopt;
    return items[(size_t) index];
}

// Puts every text into the current language. Filling the boxes again clears their selection, so
// the IDs are saved first; they are the same in all languages. The status line is made anew by
// running its stored maker again.
void BatchPanel::retranslate()
{
    const int gapId = gapBox.getSelectedId();
    const int markersId = markersBox.getSelectedId();
    fillComboBoxes();
    gapBox.setSelectedId (gapId, juce::dontSendNotification);
    markersBox.setSelectedId (markersId, juce::dontSendNotification);
    setCaptions();
    if (makeStatus != nullptr)
        setStatus (std::move (makeStatus));
    refreshButtons();
    list.repaint();
    repaint();
}

// The IDs are what the rest of the panel works with: gapBarsForId() and markerSpacingForId() turn
// them into values, so they must change together. Clearing sends no notification, or a change of
// language would store an empty gap choice.
void BatchPanel::fillComboBoxes()
{
    gapBox.clear (juce::dontSendNotification);
    gapBox.addItem (translate ("NO GAP"), 1);
    gapBox.addItem (translate ("%1 BARS", "4"), 2);
    gapBox.addItem (translate ("%1 BARS", "8"), 3);
    gapBox.addItem (translate ("%1 BARS", "16"), 4);

    markersBox.clear (juce::dontSendNotification);
    markersBox.addItem (translate ("EVERY BEAT"), 1);
    markersBox.addItem (translate ("EVERY BAR"), 2);
    markersBox.addItem (translate ("EVERY 8 BARS"), 3);
}

// The STOP / GO ON caption is missing here because refreshButtons() sets it from the state of the
// worker.
void BatchPanel::setCaptions()
{
    ownTempoButton.setButtonText (translate ("OWN TEMPO"));
    allAtButton.setButtonText (translate ("ALL AT"));
    saveLiveSetButton.setButtonText (translate ("SAVE LIVE SET"));
    exportAllButton.setButtonText (translate ("EXPORT ALL"));
}

//==============================================================================
void BatchPanel::syncToMain (Analysis& analysis) const
{
    // Copies the bar and the 1s of a warped track into the main window's analysis of the same
    // file. The 1s are beat numbers, so they make sense just when both grids have equally many
    // beats; otherwise the item is passed over.
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock sl (lock);
    for (const auto& item : items)
    {
        const auto& from = item.analysis.grid;
        if (item.state != BatchItem::warped || ! isSameTrackPath (item.path, analysis.path)
            || from.beats.size() != analysis.grid.beats.size())
            continue;

        auto& to = analysis.grid;
        to.beatsPerBar = from.beatsPerBar;
        to.firstOne = from.firstOne;
        to.otherFirstOne = from.otherFirstOne;
        to.oneVote = from.oneVote;
        to.oneMargin = from.oneMargin;
        to.otherOneVote = from.otherOneVote;
        to.otherOneMargin = from.otherOneMargin;
        to.setOnes = from.setOnes;

        // The beats themselves are replaced just while the main window still has them as they were
        // analysed. If they have been moved there, the sizes may agree but the positions don't,
        // and those beats stay.
        if (! from.analysedBeats.empty() && sameBeats (from.analysedBeats, to.beats))
        {
            to.beats = from.beats;
            to.spots = from.spots;
            to.tempo = from.tempo;
            to.analysedBeats = from.analysedBeats;
            to.analysedSpots = from.analysedSpots;
            to.analysedTempo = from.analysedTempo;
        }
    }
}

// The way back: the whole grid replaces the one in the batch, whatever its number of beats. Items
// that aren't warped yet are left alone, because their analysis is still to come. The buttons are
// refreshed afterwards since they depend on the items.
void BatchPanel::syncFromMain (const Analysis& analysis)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        const juce::ScopedLock sl (lock);
        for (auto& item : items)
            if (item.state == BatchItem::warped && isSameTrackPath (item.path, analysis.path))
                item.analysis.grid = analysis.grid;
    }
    list.repaint();
    refreshButtons();
}

//==============================================================================
BatchCounts BatchPanel::countItems() const
{
    const juce::ScopedLock sl (lock);
    return countBatch (items);
}

// Gathers the state from three sources: kind and count belong to the message thread, index and
// progress are atomics written by the worker, and secondsPerTrack is guarded by the lock.
BatchJobState BatchPanel::jobState() const
{
    BatchJobState job;
    job.kind = jobKind;
    job.index = jobIndex.load();
    job.count = jobCount;
    job.progress = jobProgress.load();
    const juce::ScopedLock sl (lock);
    job.secondsPerTrack = secondsPerTrack;
    return job;
}

juce::String BatchPanel::statusText() const
{
    return batchStatusText (countItems(), jobState());
}

double BatchPanel::liveSetTempo() const
{
    return parseBatchTempo (liveSetTempoEditor.getText());
}

double BatchPanel::allAtTempo() const
{
    return parseBatchTempo (allAtTempoEditor.getText());
}

// Reads the controls at the moment of the call, so it belongs on the message thread before a job
// starts.
BatchLiveSetOptions BatchPanel::liveSetOptions() const
{
    BatchLiveSetOptions options;
    options.tempo = liveSetTempo();
    options.gapBars = gapBarsForId (gapBox.getSelectedId());
    options.spacing = (int32_t) markerSpacingForId (markersBox.getSelectedId());
    options.warpMode = 4;
    // 0 goes with the note "Waltzes in 3/4, the rest in 4/4.", 4 with "The set in 4/4."
    options.meter = setThreeButton.getToggleState() ? 0 : 4;
    // Without the hook the clips don't start on the 1.
    options.startOnTheOne = clipStartOnTheOne != nullptr && clipStartOnTheOne();
    return options;
}

BatchExportOptions BatchPanel::exportOptions() const
{
    BatchExportOptions options;
    options.format = (int32_t) (aiffButton.getToggleState() ? audioexport::Format::aiff : audioexport::Format::wav);
    // A tempo of 0 stands for OWN TEMPO, whatever is typed in the ALL AT editor.
    options.tempo = allAtButton.getToggleState() ? allAtTempo() : 0.0;
    // Reading the Live Set's button is enough for audio files too, since setWaltzMeter() switches
    // both pairs together.
    options.waltzMeter = setThreeButton.getToggleState() ? 3 : 4;
    return options;
}

// Copies the finished tracks, so that later edits or newly added tracks can't change a job that is
// running. Failed ones are included because the reports list them; waiting and warping ones are
// not.
std::vector<Analysis> BatchPanel::snapshotAnalyses() const
{
    const juce::ScopedLock sl (lock);
    std::vector<Analysis> snapshot;
    for (const auto& item : items)
        if (item.state == BatchItem::warped || item.state == BatchItem::failed)
            snapshot.push_back (item.analysis);
    return snapshot;
}

// Keeps the function that makes the message, not just its text, so that retranslate() can run it
// again in another language. A maker must therefore capture values and not refer to locals.
void BatchPanel::setStatus (MessageMaker makeMessage)
{
    makeStatus = std::move (makeMessage);
    const auto message = makeStatus();
    statusMessage = message.text;
    statusColour = message.colour;
    repaint();
}

// The shorthand for a fixed text: the key and its argument are stored, and the translation is done
// each time the maker runs.
void BatchPanel::setStatus (const char* key, juce::Colour colour, const juce::String& arg)
{
    setStatus ([text = UserText { key, arg, {} }, colour] { return BatchMessage { text.translated(), colour }; });
}

//==============================================================================
void BatchPanel::startWorker (BatchJob kind, Job job)
{
    // Starts a job unless one is running, in which case the call does nothing. Callers set
    // jobCount beforehand, as it isn't reset here.
    JUCE_ASSERT_MESSAGE_THREAD
    if (worker != nullptr)
        return;

    jobKind = kind;
    jobIndex = 0;
    jobProgress = 0.0;

    const juce::Component::SafePointer<BatchPanel> safe (this);
    // The end is posted after the job has returned, so messages the job posted itself are handled
    // first. Until workerFinished() runs, worker stays set and no second job can start.
    worker = std::make_unique<Worker> ([job = std::move (job), safe] (juce::Thread& thread)
    {
        job (thread);
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr)
                safe->workerFinished();
        });
    });
    worker->startThread();
    refreshButtons();
}

void BatchPanel::startWarping()
{
    startWorker (BatchJob::warping, [this] (juce::Thread& thread) { warpAll (thread); });
}

// Runs on the worker: takes the first waiting item, analyses it without the lock and stores the
// result, until none is waiting or a stop is asked for. Tracks added meanwhile are picked up by
// the same loop.
void BatchPanel::warpAll (juce::Thread& thread)
{
    for (;;)
    {
        size_t index = 0;
        juce::String path;
        {
            const juce::ScopedLock sl (lock);
            const auto next = std::find_if (items.begin(), items.end(),
                                            [] (const BatchItem& item) { return item.state == BatchItem::waiting; });
            if (next == items.end())
                return;
            next->state = BatchItem::warping;
            // An index is kept and not the iterator: addFiles() may append while the analysis
            // runs, which can move the items in memory but doesn't change their positions.
            index = (size_t) std::distance (items.begin(), next);
            path = next->path;
        }

        jobProgress = 0.0;
        const double startMs = juce::Time::getMillisecondCounterHiRes();
        auto result = analyser (path, [this, &thread] (double progress, const juce::String&)
        {
            // std::clamp would pass a NaN through, so a value that isn't finite becomes 0.
            // Returning false tells the analyser to give up.
            jobProgress = std::isfinite (progress) ? std::clamp (progress, 0.0, 1.0) : 0.0;
            return ! thread.threadShouldExit();
        });
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        if (result.path.isEmpty())
            result.path = path;  // the reports and the export name every track, failed ones too

        const juce::ScopedLock sl (lock);
        auto& item = items[index];
        // After a stop the result is dropped, even if it was complete, and the track waits again.
        // GO ON then analyses it from its beginning. The time is not counted either, so a cut-off
        // track can't spoil the estimate.
        if (thread.threadShouldExit())
        {
            item.state = BatchItem::waiting;
            return;
        }
        secondsPerTrack = nextSecondsPerTrack (secondsPerTrack, seconds);
        // The state must be taken first, because the next line moves the result away.
        item.state = stateAfterAnalysis (result);
        item.analysis = stripBuffers (std::move (result));
    }
}

// Ends any kind of job on the message thread. The worker must be gone and jobKind cleared before
// startWarping() is called, since startWorker() refuses while a worker exists.
void BatchPanel::workerFinished()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (worker == nullptr)
        return;

    // Has to be read before the thread object is deleted.
    const bool stopped = worker->threadShouldExit();
    waitForExit (*worker, endedWaitMs);
    worker.reset();
    const auto ended = jobKind;
    jobKind = BatchJob::none;
    list.updateContent();

    const auto counts = countItems();
    const bool tracksWait = counts.waiting > 0;

    // A stop that came after the last track was done has nothing left to go on with.
    const bool stoppedWarping = ended == BatchJob::warping && stopped && tracksWait;
    if (stoppedWarping)
    {
        setStatus ("Stopped. GO ON warps the rest.", palette::lightAmber);
    }
    else if (ended == BatchJob::warping)
    {
        // A tempo is proposed even if new tracks came in just as the worker ended. The closing
        // message waits until none are left.
        proposeTempo();
        if (! tracksWait)
            setStatus ([counts] { return warpingDoneMessage (counts); });
    }

    // Covers tracks dropped during an export and those added just after the worker found nothing
    // more to do. After a stopped warping they wait for GO ON.
    if (tracksWait && ! stoppedWarping)
        startWarping();

    refreshButtons();
    repaint();
}

// One button with two meanings. With a worker it asks for a stop, and the caption stays STOP until
// workerFinished() has run; without one it goes on warping.
void BatchPanel::stopClicked()
{
    if (worker != nullptr)
        worker->signalThreadShouldExit();
    else
        startWarping();
    refreshButtons();
}

// Offers the common tempo of the finished tracks, but never over a number the user typed. Setting
// the text silently leaves the typed flags false, so a later batch can propose again.
void BatchPanel::proposeTempo()
{
    const auto text = proposedTempoText (commonTempo (snapshotAnalyses()));
    if (! liveSetTempoTyped)
        liveSetTempoEditor.setText (text, juce::dontSendNotification);
    if (! allAtTempoTyped)
        allAtTempoEditor.setText (text, juce::dontSendNotification);
}

//==============================================================================
void BatchPanel::exportAll()
{
    // Checks everything on the message thread, then hands copies to the worker. The tempo range
    // matters just for ALL AT, and at least one track must be usable.
    JUCE_ASSERT_MESSAGE_THREAD
    if (worker != nullptr || (allAtButton.getToggleState() && ! isBatchTempoInRange (allAtTempo())))
        return;
    auto snapshot = snapshotAnalyses();
    if (std::none_of (snapshot.begin(), snapshot.end(), isUsableBatchTrack))
        return;

    // Only the default folder is created when missing. A chosen folder that is gone is reported,
    // so files don't turn up in a place the user didn't expect.
    const auto folder = getExportFolder();
    if (folder == defaultExportFolder())
        (void) folder.createDirectory();
    if (! folder.isDirectory())
    {
        setStatus ("Tiklo can't find the export folder %1. Choose another one in Settings.", palette::red,
                   folder.getFullPathName());
        return;
    }

    // Each export goes into a new subfolder, so earlier exports aren't mixed with this one. An
    // empty result means no free name was found, and the message then names the folder that was
    // wanted.
    const auto name = batchSetName();
    const auto subfolder = freeBatchFolder (folder, name);
    if (subfolder == juce::File() || subfolder.createDirectory().failed() || ! subfolder.isDirectory())
    {
        const auto shown = subfolder == juce::File() ? folder.getChildFile (name) : subfolder;
        setStatus ("Can't write %1", palette::red, shown.getFullPathName());
        return;
    }

    const auto options = exportOptions();
    // The format is remembered when it is used for an export, not when its button is clicked.
    writeSetting (settingKeys::exportFormat, options.format == (int32_t) audioexport::Format::aiff ? "aiff" : "wav");

    // Must come before the snapshot is moved into the job below, or the count would be 0.
    jobCount = (int) snapshot.size();
    setStatus ("Exporting...", palette::amber);
    const juce::Component::SafePointer<BatchPanel> safe (this);
    startWorker (BatchJob::exporting, [this, snapshot = std::move (snapshot), subfolder, options, safe] (juce::Thread& t)
    {
        runExport (t, snapshot, subfolder, options, safe);
    });
}

// Runs on the worker. It reaches the panel through the two atomics while exporting, and the
// outcome goes to the message thread. The report is written after a stop as well.
void BatchPanel::runExport (juce::Thread& thread, const std::vector<Analysis>& snapshot, const juce::File& folder,
                            const BatchExportOptions& options, const juce::Component::SafePointer<BatchPanel>& safe)
{
    juce::StringArray results;
    const int written = exportBatch (snapshot, folder, options, results, [this, &thread] (int index, int, double progress)
    {
        jobIndex = index;
        jobProgress = std::isfinite (progress) ? std::clamp (progress, 0.0, 1.0) : 0.0;
        return ! thread.threadShouldExit();
    });
    const bool stopped = thread.threadShouldExit();

    (void) writeBatchReport (snapshot, results, folder.getChildFile ("Tiklo batch report.csv"),
                             options.waltzMeter == 3 ? 3 : 4);

    // Counts every track of the snapshot that gave no file, failed ones included: 12 tracks with 9
    // files written leave 3 out.
    const int leftOut = (int) snapshot.size() - written;
    juce::MessageManager::callAsync ([safe, folder, written, leftOut, stopped]
    {
        if (safe != nullptr)
            safe->exportFinished (folder, written, leftOut, stopped);
    });
}

// Runs before workerFinished(), which is posted later by the same thread. The folder is shown
// after a stopped export too.
void BatchPanel::exportFinished (const juce::File& folder, int written, int leftOut, bool stopped)
{
    setStatus ([name = folder.getFileName(), written, leftOut, stopped]
               { return exportDoneMessage (name, written, leftOut, stopped); });
    if (onShowFile != nullptr)
        onShowFile (folder);
}

//==============================================================================
void BatchPanel::saveLiveSetClicked()
{
    // Takes the snapshot before the dialog opens, so tracks finished while it is open are not part
    // of the set. The clip limit counts usable tracks; failed ones take no place.
    JUCE_ASSERT_MESSAGE_THREAD
    if (worker != nullptr || ! isBatchTempoInRange (liveSetTempo()))
        return;
    auto snapshot = snapshotAnalyses();
    const auto usable = std::count_if (snapshot.begin(), snapshot.end(), isUsableBatchTrack);
    if (usable == 0)
        return;
    if (usable > batchLiveSetMaxClips)
    {
        setStatus ("A Live Set takes up to %1 tracks. Export audio files, or warp fewer at once.", palette::red,
                   juce::String (batchLiveSetMaxClips));
        return;
    }

    // Unlike exportAll(), a missing folder just falls back to the default, because the user still
    // picks the place in the dialog.
    auto folder = getExportFolder();
    if (! folder.isDirectory())
        folder = defaultExportFolder();
    (void) folder.createDirectory();

    chooser = std::make_unique<juce::FileChooser> (translate ("Save the batch as a Live Set"),
                                                   folder.getChildFile (batchSetName() + ".als"), "*.als");
    // The replace question comes after the name is settled (liveSetFileChosen).
    const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
    // The dialog returns at once and answers later, so the chooser is a member that stays alive
    // meanwhile. A cancelled dialog gives an empty file. The lambdas are mutable so that the
    // snapshot can be moved on instead of copied.
    chooser->launchAsync (chooserFlags, [safe = juce::Component::SafePointer<BatchPanel> (this),
                                  snapshot = std::move (snapshot)] (const juce::FileChooser& fc) mutable
    {
        if (safe == nullptr || fc.getResult() == juce::File())
            return;
        const auto file = liveSetFileFor (fc.getResult());
        saveAfterAskingToReplace (file, safe.getComponent(), [safe, file, snapshot = std::move (snapshot)]() mutable
        {
            if (safe != nullptr)
                safe->liveSetFileChosen (file, std::move (snapshot));
        });
    });
}

// Checks for a worker again, because tracks dropped while the dialog was open may have started
// one; nothing is saved then. Tempo, gap and markers are read now, so they count as they stand
// after the dialog.
void BatchPanel::liveSetFileChosen (const juce::File& chosen, std::vector<Analysis> snapshot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (chosen == juce::File() || worker != nullptr)
        return;

    const auto file = liveSetFileFor (chosen);
    const auto options = liveSetOptions();
    jobCount = (int) snapshot.size();
    setStatus ("Saving the Live Set...", palette::amber);
    const juce::Component::SafePointer<BatchPanel> safe (this);
    startWorker (BatchJob::savingLiveSet, [this, snapshot = std::move (snapshot), file, options, safe] (juce::Thread& t)
    {
        runLiveSet (t, snapshot, file, options, safe);
    });
}

// Runs on the worker. The callback reports how many tracks are handled and stops the saving by
// returning false. A report is written just on success, beside the set: "Evening.als" gets
// "Evening report.csv".
void BatchPanel::runLiveSet (juce::Thread& thread, const std::vector<Analysis>& snapshot, const juce::File& file,
                             const BatchLiveSetOptions& options, const juce::Component::SafePointer<BatchPanel>& safe)
{
    juce::StringArray results;
    int placed = 0;
    const auto result = saveBatchLiveSet (snapshot, file, options, results, [this, &thread] (int handled, int)
    {
        jobIndex = handled;
        return ! thread.threadShouldExit();
    }, &placed);

    // A failure must read as one even if it came without a text.
    UserText error;
    if (result.failed())
    {
        error = result.getErrorMessage().isNotEmpty() ? UserText { result.getErrorMessage(), {}, {} }
                                                      : UserText { "Can't write %1", file.getFullPathName(), {} };
    }
    else
    {
        (void) writeBatchReport (snapshot, results,
                                 file.getSiblingFile (file.getFileNameWithoutExtension() + " report.csv"), 0);
    }

    // Counts from the result lines and not from the snapshot, and never goes below 0.
    const int leftOut = std::max (0, results.size() - placed);
    juce::MessageManager::callAsync ([safe, error, file, placed, leftOut]
    {
        if (safe != nullptr)
            safe->liveSetSaved (error, file, placed, leftOut);
    });
}

// An empty error means success: the message then tells the numbers, and the file is shown.
void BatchPanel::liveSetSaved (const UserText& error, const juce::File& file, int placed, int leftOut)
{
    setStatus ([error, name = file.getFileName(), placed, leftOut]
               { return liveSetDoneMessage (error.translated(), name, placed, leftOut); });
    if (error.isEmpty() && onShowFile != nullptr)
        onShowFile (file);
}

//==============================================================================
void BatchPanel::refreshButtons()
{
    // Brings every button in line with the items, the worker and the typed tempos. It is called
    // after each change and on each timer tick, so it must stay cheap and give the same result
    // when nothing has changed.
    JUCE_ASSERT_MESSAGE_THREAD
    const auto counts = countItems();

    setFourButton.setVisible (counts.waltz);
    setThreeButton.setVisible (counts.waltz);
    // The 3/4 choice for files shows for WAV but not for AIFF. The note beside it is painted by
    // the panel itself, so a change needs a repaint as well.
    const bool fileWaltzes = counts.waltz && ! aiffButton.getToggleState();
    if (fileFourButton.isVisible() != fileWaltzes)
        repaint();
    fileFourButton.setVisible (fileWaltzes);
    fileThreeButton.setVisible (fileWaltzes);

    if (counts.waltz != waltzRowShown)
    {
        waltzRowShown = counts.waltz;
        layoutDirty = true;
    }
    // A minimised window is not resized. layoutDirty stays set meanwhile, and a later tick fits
    // the panel once the window is back.
    const auto* peer = getPeer();
    if (layoutDirty && (peer == nullptr || ! peer->isMinimised()))
    {
        layoutDirty = false;
        fitRows();
        keepOnScreen();
    }

    // Nothing can be saved while a job runs or tracks are still to be warped, or without a usable
    // track. Each button then also needs its own tempo in range, except that OWN TEMPO needs none.
    const bool idle = worker == nullptr && ! counts.isBusy() && counts.usable;
    saveLiveSetButton.setEnabled (idle && isBatchTempoInRange (liveSetTempo()));
    exportAllButton.setEnabled (idle && (ownTempoButton.getToggleState() || isBatchTempoInRange (allAtTempo())));

    const bool allAt = allAtButton.getToggleState();
    allAtTempoEditor.setEnabled (allAt);
    allAtTempoEditor.setAlpha (allAt ? 1.0f : 0.4f);

    stopButton.setButtonText (worker != nullptr ? translate ("STOP") : translate ("GO ON"));
    // Without a worker the button stays for unfinished tracks, now as GO ON.
    stopButton.setVisible (worker != nullptr || counts.isBusy());
}

// Chooses the rows that fit and sizes the panel. With 600 pixels available, 7 rows make 7 x 26 +
// 416 = 598; with the WALTZES row just 5 fit, 5 x 26 + 456 = 586.
void BatchPanel::fitRows()
{
    visibleRows = fitBatchRows (availableHeight, waltzRowShown);
    const int height = batchPanelHeight (visibleRows, waltzRowShown);
    // setSize() doesn't call resized() when the size stays the same, so the layout is then renewed
    // by hand.
    if (getWidth() == batchPanelWidth && getHeight() == height)
        resized();
    else
        setSize (batchPanelWidth, height);
    repaint();
}

void BatchPanel::keepOnScreen()
{
    auto* window = getTopLevelComponent();
    if (window == nullptr || ! window->isOnDesktop())
        return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds());
    if (display == nullptr)
        return;
    const auto area = display->userArea;
    // Moves the window up until its bottom is inside the screen area: with 1000 pixels from 0 and
    // a window 700 high, its top goes to 300. A window 980 high stops at 32, even though its
    // bottom then hangs over.
    if (window->getBottom() > area.getBottom())
        window->setTopLeftPosition (window->getX(), area.getY() + std::max (32, area.getHeight() - window->getHeight()));
}

// Keeps the two 4/4 and 3/4 pairs equal. The silent switch doesn't run waltzClicked(), so nothing
// is stored from here.
void BatchPanel::setWaltzMeter (int meter)
{
    const bool three = meter == 3;
    (three ? setThreeButton : setFourButton).setToggleState (true, juce::dontSendNotification);
    (three ? fileThreeButton : fileFourButton).setToggleState (true, juce::dontSendNotification);
    repaint();
}

//==============================================================================
void BatchPanel::gapChanged()
{
    // Stores the number of bars, not the item ID, to match what the constructor reads.
    writeSetting (settingKeys::batchGap, gapBarsForId (gapBox.getSelectedId()));
}

// The spacing isn't stored by the panel: the owner hears of it through the hook and can set it
// again with setMarkerSpacing().
void BatchPanel::markersChanged()
{
    if (onMarkerSpacing != nullptr)
        onMarkerSpacing (markerSpacingForId (markersBox.getSelectedId()));
}

void BatchPanel::formatChanged()
{
    // The waltz buttons for files depend on the format, so they must be refreshed.
    refreshButtons();
    repaint();
}

void BatchPanel::tempoModeChanged()
{
    // Both buttons of the pair may call this. The text comes from the state of one button, so a
    // second call stores the same value.
    writeSetting (settingKeys::batchTempo, allAtButton.getToggleState() ? "one" : "own");
    refreshButtons();
    repaint();
}

void BatchPanel::waltzClicked (juce::Button& button, int meter)
{
    // A radio pair also reports the button that was switched off; only the one switched on counts.
    if (! button.getToggleState())
        return;
    setWaltzMeter (meter);
    writeSetting (settingKeys::batchWaltzes, meter);
}

// From the first edit on, proposeTempo() leaves this number alone. The repaint shows or removes
// the range warning, which is painted and not a control.
void BatchPanel::liveSetTempoEdited()
{
    liveSetTempoTyped = true;
    refreshButtons();
    repaint();
}

void BatchPanel::allAtTempoEdited()
{
    allAtTempoTyped = true;
    refreshButtons();
    repaint();
}

// Polls because the worker changes items without telling the list. While it runs, the rows and the
// top 80 pixels with the count and the progress bar are drawn again; the final refresh also
// catches a layout change that was put off.
void BatchPanel::timerCallback()
{
    if (const int rows = getNumTracks(); rows != lastRowCount)
    {
        lastRowCount = rows;
        list.updateContent();
    }
    if (worker != nullptr)
    {
        list.repaint();
        repaint (0, 0, getWidth(), std::min (getHeight(), 80));
    }
    refreshButtons();
}

//==============================================================================
bool BatchPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One suitable path is enough to accept the drag; the scan sorts out the rest after the drop.
    return std::any_of (files.begin(), files.end(), isInterestingPath);
}

void BatchPanel::filesDropped (const juce::StringArray& files, int, int)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setStatus ("Looking for audio files...", palette::amber);

    // Clears away scans that have ended and keeps the running ones, since several drops may be
    // searched at once. The destructor waits for those still in the list.
    scans.erase (std::remove_if (scans.begin(), scans.end(), [] (const auto& scan) { return ! scan->isThreadRunning(); }),
                 scans.end());
    scans.push_back (std::make_unique<ScanThread> (files, juce::Component::SafePointer<BatchPanel> (this)));
    scans.back()->startThread();
}

// Runs on the scan thread and uses no member of the panel. What it finds goes to the message
// thread, where the pointer is checked before use.
void BatchPanel::scanDrop (const juce::StringArray& paths, const juce::Component::SafePointer<BatchPanel>& safe)
{
    int leftOut = 0;
    auto files = gatherAudioFiles (paths, leftOut);
    juce::MessageManager::callAsync ([safe, files = std::move (files), leftOut]
    {
        if (safe != nullptr)
            safe->dropScanned (files, leftOut);
    });
}

void BatchPanel::dropScanned (const juce::StringArray& files, int leftOut)
{
    if (files.isEmpty())
        setStatus ("No audio files there (WAV, AIFF, FLAC or MP3).", palette::lightAmber);
    else
        addFiles (files, leftOut);
}

//==============================================================================
int BatchPanel::getNumRows()
{
    return getNumTracks();
}

// Builds the row's texts under the lock and draws after releasing it, so the worker isn't held up
// by painting. The row is checked because the list may still ask for an old position.
void BatchPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    BatchRow texts;
    {
        const juce::ScopedLock sl (lock);
        if (row < 0 || row >= (int) items.size())
            return;
        texts = batchRowFor (items[(size_t) row]);
    }

    if (selected)
        g.fillAll (selectedRow);
    else if (row % 2 == 1)
        g.fillAll (oddRow);

    const auto r = layoutBatchRow (width, height, texts.failed, texts.waltzBadge);
    if (texts.waltzBadge)
    {
        g.setColour (badgeColour);
        g.drawRoundedRectangle (r.badge.toFloat(), 3.0f, 1.0f);
        g.setFont (uiFont (11.5f));
        space::drawFittingText (g, "3/4", r.badge.toFloat(), juce::Justification::centred);
    }

    g.setFont (uiFont (14.0f));
    g.setColour (texts.nameColour);
    space::drawFittingText (g, texts.name, r.name.toFloat(), juce::Justification::centredLeft, 1, 9.0f, true);

    // A failed row has no tempo and no 1, so the reason takes their space as well.
    if (texts.failed)
    {
        // A long reason gets two lines, or else its first sentence: the rest is in the batch report.
        const auto font = uiFont (12.5f);
        const auto box = r.check.toFloat();
        const auto reason = reasonToFit (texts.check, [&] (const juce::String& text)
                                         { return space::fitTextToBox (text, font, box, 2, 10.0f).fits; });
        g.setFont (font);
        g.setColour (texts.checkColour);
        space::drawFittingText (g, reason, box, juce::Justification::centredLeft, 2, 10.0f);
        return;
    }

    g.setColour (palette::cream);
    space::drawFittingText (g, texts.tempo, r.tempo.toFloat(), juce::Justification::centredLeft);
    g.setColour (texts.oneColour);
    space::drawFittingText (g, texts.one, r.one.toFloat(), juce::Justification::centredLeft);
    g.setColour (texts.checkColour);
    space::drawFittingText (g, texts.check, r.check.toFloat(), juce::Justification::centredLeft, 1);
}

// Just warped tracks open. The path is copied out first, so the hook runs without the lock held.
void BatchPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    juce::String path;
    {
        const juce::ScopedLock sl (lock);
        if (row >= 0 && row < (int) items.size() && items[(size_t) row].state == BatchItem::warped)
            path = items[(size_t) row].path;
    }
    if (path.isNotEmpty() && onOpenTrack != nullptr)
        onOpenTrack (path);
}

//==============================================================================
void BatchPanel::resized()
{
    // paint() reads the stored layout, so it must be renewed here before the next drawing.
    layout = layoutBatchPanel (getWidth(), visibleRows, waltzRowShown);
    list.setBounds (layout.list);
    liveSetTempoEditor.setBounds (layout.liveSetTempoEditor);
    gapBox.setBounds (layout.gapBox);
    markersBox.setBounds (layout.markersBox);
    setFourButton.setBounds (layout.setFourButton);
    setThreeButton.setBounds (layout.setThreeButton);
    saveLiveSetButton.setBounds (layout.saveLiveSetButton);
    wavButton.setBounds (layout.wavButton);
    aiffButton.setBounds (layout.aiffButton);
    ownTempoButton.setBounds (layout.ownTempoButton);
    allAtButton.setBounds (layout.allAtButton);
    allAtTempoEditor.setBounds (layout.allAtTempoEditor);
    fileFourButton.setBounds (layout.fileFourButton);
    fileThreeButton.setBounds (layout.fileThreeButton);
    exportAllButton.setBounds (layout.exportAllButton);
    stopButton.setBounds (layout.stopButton);
}

void BatchPanel::paint (juce::Graphics& g)
{
    const auto& b = layout;
    // Counts and job state are each taken once, so the status text and the progress bar agree even
    // if the worker goes on meanwhile.
    const auto counts = countItems();
    const auto job = jobState();

    g.fillAll (palette::window);

    g.setFont (uiFont (13.0f));
    g.setColour (palette::amber);
    space::drawFittingText (g, translate ("BATCH") + separator + trackCountText (counts.total()), b.title.toFloat(), juce::Justification::centredLeft);

    g.setFont (uiFont (12.5f));
    g.setColour (palette::dimGrey);
    space::drawFittingText (g, batchStatusText (counts, job), b.countLine.toFloat(), juce::Justification::centredRight);

    const auto bar = b.progressBar.toFloat();
    g.setColour (palette::panel);
    g.fillRoundedRectangle (bar, 4.0f);
    const auto filled = (float) batchProgressFraction (counts, job) * bar.getWidth();
    if (filled > 0.0f)
    {
        g.setColour (job.kind == BatchJob::none ? barDone : palette::amber);
        g.fillRoundedRectangle (bar.withWidth (filled), 4.0f);
    }

    g.setFont (uiFont (11.5f));
    g.setColour (headColour);
    space::drawFittingText (g, translate ("TRACK"), b.trackHead.toFloat(), juce::Justification::centredLeft);
    space::drawFittingText (g, translate ("TEMPO"), b.tempoHead.toFloat(), juce::Justification::centredLeft);
    space::drawFittingText (g, translate ("THE 1"), b.oneHead.toFloat(), juce::Justification::centredLeft);
    space::drawFittingText (g, translate ("CHECK"), b.checkHead.toFloat(), juce::Justification::centredLeft);

    g.setFont (uiFont (12.5f));
    g.setColour (palette::dimGrey);
    space::drawFittingText (g, translate ("Orange: listen there first. Double-click a track to open it in the warp view."), b.hint.toFloat(), juce::Justification::centredLeft);

    // Leaves 24 pixels free on each side; a panel 48 wide or less would give a line without
    // length.
    if (getWidth() - 24 > 24)
    {
        g.setColour (dividerColour);
        g.fillRect (24, b.dividerY, getWidth() - 48, 1);
    }

    // The captions and notes follow the buttons' visibility, so a WALTZES text can't appear
    // without its buttons. An empty caption below means that the section has nothing in that row.
    const bool waltzShown[2] = { setThreeButton.isVisible(), fileThreeButton.isVisible() };
    const juce::String titles[2] = { translate ("ONE LIVE SET"), translate ("AUDIO FILES") };
    const juce::String descriptions[2] = {
        translate ("Every track on its own audio track, one after another, at one tempo."),
        translate ("WAV or AIFF, every track starting right on the 1.")
    };
    const juce::String captions[2][4] = {
        { translate ("TEMPO"), translate ("GAP"), translate ("MARKERS"), waltzShown[0] ? translate ("WALTZES") : juce::String() },
        { translate ("FORMAT"), translate ("TEMPO"), {}, waltzShown[1] ? translate ("WALTZES") : juce::String() }
    };

    for (int i = 0; i < 2; ++i)
    {
        const auto frame = b.sectionFrame[(size_t) i].toFloat();
        g.setColour (palette::panel);
        g.fillRoundedRectangle (frame, 8.0f);
        g.setColour (frameOutline);
        // Half a pixel inwards puts the one-pixel line fully inside the filled frame. The size
        // can't go below 0 in a narrow panel.
        g.drawRoundedRectangle (frame.getX() + 0.5f, frame.getY() + 0.5f, std::max (0.0f, frame.getWidth() - 1.0f),
                                std::max (0.0f, frame.getHeight() - 1.0f), 8.0f, 1.0f);

        g.setFont (uiFont (13.0f));
        g.setColour (palette::amber);
        space::drawFittingText (g, titles[i], b.sectionTitle[(size_t) i].toFloat(), juce::Justification::centredLeft);

        g.setFont (uiFont (12.5f));
        g.setColour (palette::dimGrey);
        space::drawFittingText (g, descriptions[i], b.sectionDescription[(size_t) i].toFloat(), juce::Justification::centredLeft, 2);

        g.setFont (uiFont (12.0f));
        for (int row = 0; row < 4; ++row)
            if (captions[i][row].isNotEmpty())
                space::drawFittingText (g, captions[i][row], b.captionArea (i, row).toFloat(), juce::Justification::centredLeft, 1);

        if (waltzShown[i])
        {
            const bool three = (i == 0 ? setThreeButton : fileThreeButton).getToggleState();
            const auto note = i == 0 ? (three ? translate ("Waltzes in 3/4, the rest in 4/4.") : translate ("The set in 4/4."))
                                     : translate ("A waltz's WAV tells your DAW %1.", three ? "3/4" : "4/4");
            g.setFont (uiFont (11.5f));
            space::drawFittingText (g, note, b.waltzNote (i).toFloat(), juce::Justification::centredLeft, 3);
        }
    }

    const bool allAt = allAtButton.getToggleState();
    g.setFont (uiFont (14.0f));
    g.setColour (palette::dimGrey);
    space::drawFittingText (g, "BPM", BatchLayout::unitAfter (b.liveSetTempoEditor).toFloat(), juce::Justification::centredLeft);
    g.setColour (allAt ? palette::dimGrey : dimUnit);
    space::drawFittingText (g, "BPM", BatchLayout::unitAfter (b.allAtTempoEditor).toFloat(), juce::Justification::centredLeft);

    g.setFont (uiFont (11.5f));
    // The range warning takes the place of the hint, and shows just while ALL AT is on, since the
    // number isn't used otherwise.
    if (allAt && ! isBatchTempoInRange (allAtTempo()))
    {
        g.setColour (palette::red);
        space::drawFittingText (g, translate ("Choose 40 to 250 BPM."), b.allAtHint().toFloat(), juce::Justification::centredLeft, 3);
    }
    else
    {
        g.setColour (palette::dimGrey);
        space::drawFittingText (g, allAt ? translate ("Over 20 % away: left out.") : translate ("Each at its own exact tempo."), b.allAtHint().toFloat(), juce::Justification::centredLeft, 3);
    }

    if (! isBatchTempoInRange (liveSetTempo()))
    {
        g.setColour (palette::red);
        space::drawFittingText (g, translate ("Choose 40 to 250 BPM."), b.liveSetTempoWarning().toFloat(), juce::Justification::centredLeft, 2);
    }

    g.setFont (uiFont (13.0f));
    g.setColour (statusColour);
    // The message gets a narrower line while the STOP / GO ON button shows, so the text doesn't
    // run under it.
    space::drawFittingText (g, statusMessage, b.messageLine (stopButton.isVisible()).toFloat(), juce::Justification::centredLeft, 2);
}

} // namespace tk
