// EXPORT AUDIO: the export dialog, the export worker and its report in the status line.

#include "app/DeliveryRules.h"
#include "app/MainComponent.h"

#include "core/Settings.h"
#include "core/Translation.h"
#include "ui/ExportPanel.h"
#include "ui/ShowInFileBrowser.h"

namespace tk
{
namespace
{
    const juce::Colour exportDialogBackground { 0xff111316 };
} // namespace

// Puts up the dialog and returns; the export itself starts later, through the panel's onExport,
// exportChosen and startExport. A non-null exportWorker means an export is under way, and a click
// is ignored until exportFinished has dealt with that worker.
void MainComponent::exportClicked()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr || exportWorker != nullptr)
        return;

    if (! currentAnalysis->hasGrid())
    {
        setStatus (translate ("A speech has no beat grid, so it can't be exported at a tempo."), statusColours::hint);
        return;
    }

    // A second click while the dialog is open brings it forward, so there is one export dialog at
    // a time.
    if (exportDialog != nullptr)
    {
        exportDialog->toFront (true);
        return;
    }

    // The callback holds the shared copy, so the analysis the panel was built from stays alive as
    // long as the callback does and is the one exported, even if another track is installed while
    // the dialog is open.
    auto copy = sharedCopy();
    auto panel = std::make_unique<ExportPanel> (*copy);
    panel->onExport = [weak = juce::WeakReference<MainComponent> (this), copy] (audioexport::Format format, double tempo,
                                                                               bool keepIntro, int meter)
    {
        if (weak != nullptr)
            weak->exportChosen (copy, format, tempo, keepIntro, meter);
    };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = translate ("Export audio file");
    options.dialogBackgroundColour = exportDialogBackground;
    // The dialog takes over the panel here, and launchAsync below returns without waiting for a
    // choice.
    options.content.setOwned (panel.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    exportDialog = options.launchAsync();
}

void MainComponent::exportChosen (std::shared_ptr<Analysis> copy, audioexport::Format format, double tempo, bool keepIntro,
                                  int meter)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (copy == nullptr)
        return;

    // Only the default folder is made on demand; a folder the user chose and lost is reported.
    const auto folder = getExportFolder();
    if (folder.getFullPathName().equalsIgnoreCase (defaultExportFolder().getFullPathName()) && ! folder.isDirectory())
        (void) folder.createDirectory();

    // This also catches a createDirectory that failed just above, which is why its result can be
    // dropped there.
    if (! folder.isDirectory())
    {
        setStatus (translate ("Tiklo can't find the export folder %1. Choose another one in Settings.", folder.getFullPathName()),
                   statusColours::failure);
        return;
    }

    const auto file = exportTargetFile (folder, copy->path, tempo, format);
    startExport (std::move (copy), file, format, tempo, keepIntro, meter);
}

// Checks exportWorker again, since the check in exportClicked dates from when the dialog was
// opened; a choice made during a running export is dropped.
void MainComponent::startExport (std::shared_ptr<const Analysis> copy, const juce::File& file, audioexport::Format format,
                                 double tempo, bool keepIntro, int meter)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (copy == nullptr || exportWorker != nullptr)
        return;

    const int m = exportMeterFor (*copy, meter);
    // These members are set before the thread starts. exportFinished and showExportProgress read
    // them later for their texts, while the worker gets its own captured values and shares only
    // exportProgress.
    exportTempo = tempo;
    exportIntroBars = keepIntro ? copy->introBars (m) : 0;
    exportMeter = m;
    exportOddBars = listOddBars (*copy, m, exportIntroBars);
    exportProgress = 0.0;
    exportButton.setEnabled (false);

    exportWorker = std::make_unique<Worker> (
        [this, copy, file, format, tempo, keepIntro, m, weak = juce::WeakReference<MainComponent> (this)] (Worker& self)
        {
            // The destructor joins this thread before exportProgress goes away.
            const auto result = audioexport::render (*copy, file, format, tempo, [this, &self] (double progress)
            {
                exportProgress = progress;
                return ! self.threadShouldExit();
            }, keepIntro, m);

            // A stopped export posts nothing, so exportFinished doesn't run for it.
            if (self.threadShouldExit())
                return;

            // A failure always carries a text, so it can never read as a success.
            const auto message = result.wasOk() ? juce::String()
                                 : result.getErrorMessage().isNotEmpty() ? result.getErrorMessage()
                                                                         : translate ("Can't write %1", file.getFileName());
            // An empty message stands for success. The weak reference is tested on the message
            // thread, because the component may be gone by the time the call is delivered.
            juce::MessageManager::callAsync ([weak, message, path = file.getFullPathName(), tempo]
            {
                if (weak != nullptr)
                    weak->exportFinished (message, juce::File (path), tempo);
            });
        });
    exportWorker->startThread();
    showExportProgress();   // 0 % at once, however short the export
    tickSoon();
}

void MainComponent::exportFinished (const juce::String& message, const juce::File& file, double tempo)
{
    // Posting this call is the worker's last act, so the wait of up to 5000 ms is normally short.
    JUCE_ASSERT_MESSAGE_THREAD
    if (exportWorker != nullptr)
        (void) stopAndDeleteWorker (exportWorker, 5000);
    exportButton.setEnabled (true);

    const auto status = exportFinishedStatus (message, tempo, exportIntroBars, exportMeter, exportOddBars,
                                              [this] (const juce::String& text) { return fitsStatus (text); });
    setStatus (status.text, status.colour);

    // The file is shown only after a success, and only with revealExports on.
    if (message.isEmpty() && revealExports)
        (void) showInFileBrowser (file);
}

// The worker writes exportProgress while this reads it, hence the load. The status is set only
// when the text has changed, so repeated calls at the same percentage cost no update.
void MainComponent::showExportProgress()
{
    if (exportWorker == nullptr)
        return;

    const auto text = exportProgressText (exportTempo, exportProgress.load());
    if (text != statusText)
        setStatus (text, statusColours::working);
}

} // namespace tk
