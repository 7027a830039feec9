// SEND TO ABLETON: the hello to Live, the script questions, the meter question and the send itself.

#include "app/DeliveryRules.h"
#include "app/MainComponent.h"

#include "core/Translation.h"
#include "live/LiveBridge.h"
#include "live/ScriptInstaller.h"
#include "live/SendToLive.h"
#include "ui/Questions.h"

namespace tk
{
namespace
{
    // Shows a message with one OK button and returns at once; with no callback, nothing waits for
    // the user's answer.
    void inform (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message, juce::Component* owner)
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (icon)
                                          .withTitle (title)
                                          .withMessage (message)
                                          .withButton (translate ("OK"))
                                          .withAssociatedComponent (owner),
                                      nullptr);
    }
} // namespace

// First step of the send: helloLive on a worker, then helloAnswered, startSend and sendFinished on
// the message thread. askingLive blocks further clicks from here until helloAnswered clears it.
void MainComponent::sendClicked()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentAnalysis == nullptr || askingLive)
        return;

    // Up to 4000 ms when Live takes the connection and stays silent: on a worker. What is sent is
    // what was clicked for, whatever is installed by the time Live answers.
    askingLive = true;
    setStatus (translate ("Asking Live..."), statusColours::working);
    // The port and the request are captured now, on the message thread, so the worker reads no
    // member. It carries the component pointer only for the function it returns, which
    // startBackgroundJob runs after checking that the component still exists.
    startBackgroundJob ([this, port = livePort, clicked = SendRequest { sharedCopy(), markerSpacing, sendOptions() }] (Worker&)
                            -> std::function<void()>
    {
        auto reply = helloLive (port);
        return [this, reply, clicked] { helloAnswered (reply, clicked); };
    });
}

// Works through the replies in a fixed order: no connection, an error from Live, a different
// script version, a different time signature, and only then the send. Each of the first three ends
// the flow, and the user has to click again.
void MainComponent::helloAnswered (const LiveReply& reply, const SendRequest& clicked)
{
    JUCE_ASSERT_MESSAGE_THREAD
    askingLive = false;
    if (currentAnalysis == nullptr || clicked.copy == nullptr)
        return;   // the track was cleared meanwhile

    // The installed track's own line again, until the flow says something else.
    const auto summary = summaryText (*currentAnalysis);
    // Replaces "Asking Live...", which would otherwise stay when the flow ends in a dialog.
    setStatus (summary.text, summary.colour);

    if (! reply.connected)
    {
        // No connection has two readings: without the script the user is offered its installation,
        // and with it the likely cause lies in Live, so only advice is shown.
        if (! isScriptInstalled())
        {
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                              .withTitle (translate ("Connect Tiklo to Ableton Live"))
                                              .withMessage (translate ("Tiklo puts tracks into Live through a small Live script (once).\n\n"
                                                                       "Install it now into your Ableton User Library?"))
                                              .withButton (translate ("Install"))
                                              .withButton (translate ("Cancel"))
                                              .withAssociatedComponent (this),
                                          [weak = juce::WeakReference<MainComponent> (this)] (int answer)
                                          {
                                              if (weak != nullptr)
                                                  weak->installScriptAnswer (answer);
                                          });
        }
        else
        {
            inform (juce::MessageBoxIconType::InfoIcon, translate ("Live isn't listening"),
                    translate ("Open Ableton Live with a set, and check that Tiklo is chosen:\n\n"
                               "Settings > Link, Tempo & MIDI > Control Surface: Tiklo.\n\n(Just installed? Restart Live first.)"),
                    this);
        }
        return;
    }

    if (reply.error.isNotEmpty())
    {
        setStatus (translate ("Live: %1", reply.error), statusColours::failure);
        return;
    }

    // A reply without a version reads as an empty text, which differs from any shipped version and
    // so leads to the update. An empty shipped version skips the comparison.
    const auto running = reply.reply.getProperty ("version", {}).toString();
    const auto shipped = scriptSourceVersion();
    if (shipped.isNotEmpty() && shipped != running)
    {
        // The flow ends here even when the installation succeeds, because Live goes on running the
        // script it has loaded until it is restarted.
        const auto result = installRemoteScript();
        inform (result.wasOk() ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon,
                translate (result.wasOk() ? "Tiklo updated its Live script" : "Couldn't update the Live script"),
                result.wasOk() ? translate ("Live is still running the old one (%1, new: %2).\n\n"
                                            "Restart Live, then press SEND TO ABLETON again.", running, shipped)
                               : result.getErrorMessage(),
                this);
        return;
    }

    // From here on only the clicked request is used, not the current members, so a spacing or
    // option changed while Live was answering doesn't affect this send.
    const auto& copy = clicked.copy;
    const auto songMeter = sendMeter (*copy);
    const auto liveSignature = readSignature (reply);
    const auto spacing = clicked.spacing;
    const auto options = clicked.options;

    // An empty result means there is no signature to ask about, so the send starts at once with a
    // switch meter of 0, which leaves the set's signature as it is.
    if (signatureToSwitch (songMeter, liveSignature).isEmpty())
    {
        startSend (copy, spacing, songMeter, 0, options);
        return;
    }

    (void) askMeterQuestion (lookAndFeel, sendMeterQuestion (songMeter, liveSignature), this,
                             [weak = juce::WeakReference<MainComponent> (this), copy, spacing, songMeter, options] (int answer)
                             {
                                 // 1 keeps Live's signature, 2 switches the set to the song's; CANCEL and closing send nothing.
                                 if (weak != nullptr && (answer == 1 || answer == 2))
                                     weak->startSend (copy, spacing, songMeter, answer == 2 ? songMeter : 0, options);
                             });
}

// Only 1, the Install button, goes on; any other answer leaves everything untouched. Nothing is
// sent afterwards, since Live has to load the script first.
void MainComponent::installScriptAnswer (int answer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (answer != 1)
        return;

    const auto result = installRemoteScript();
    inform (result.wasOk() ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon,
            translate (result.wasOk() ? "Installed: one step in Live" : "Couldn't install"),
            result.wasOk() ? translate ("Restart Live (or open it), then:\n\nSettings > Link, Tempo & MIDI > Control Surface: "
                                        "choose Tiklo.\n\nThen press SEND TO ABLETON again.")
                           : result.getErrorMessage(),
            this);
}

// switchMeter is what Live is told: 0 keeps its signature, another value switches the set.
// songMeter doesn't go to Live and serves only the report in sendFinished.
void MainComponent::startSend (std::shared_ptr<const Analysis> copy, MarkerSpacing spacing, int songMeter, int switchMeter,
                               SendOptions options)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (copy == nullptr)
        return;

    setStatus (translate ("Sending to Live..."), statusColours::working);

    startBackgroundJob ([copy, spacing, songMeter, switchMeter, options, port = livePort, this] (Worker&) -> std::function<void()>
    {
        auto reply = sendToLive (*copy, spacing, switchMeter, port, options.startOnTheOne, options.ontoSelectedTrack);
        // The grid is copied into the result, so the report describes what was sent even if
        // another track has been installed by then.
        return [this, reply = std::move (reply), songMeter, grid = copy->grid] { sendFinished (reply, songMeter, grid); };
    });
}

// Runs the job on its own thread and the function it returns on the message thread. A job with
// nothing to report returns an empty function. Jobs must not touch the component themselves; only
// the returned function may, as it runs behind the weak check.
void MainComponent::startBackgroundJob (std::function<std::function<void()> (Worker&)> job)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Finished jobs are let go here; the running ones are joined by the destructor, so no job
    // thread outlives the program's shutdown.
    sendWorkers.erase (std::remove_if (sendWorkers.begin(), sendWorkers.end(),
                                       [] (const std::unique_ptr<Worker>& w) { return ! w->isThreadRunning(); }),
                       sendWorkers.end());

    auto worker = std::make_unique<Worker> ([job = std::move (job), weak = juce::WeakReference<MainComponent> (this)] (Worker& self)
    {
        auto then = job (self);
        // A job told to stop drops its result, so nothing new is queued during shutdown.
        if (self.threadShouldExit() || then == nullptr)
            return;

        juce::MessageManager::callAsync ([weak, then = std::move (then)]
        {
            if (weak != nullptr)
                then();
        });
    });
    worker->startThread();
    // Moving the pointer into the list doesn't move the Worker itself, so the running thread is
    // unaffected.
    sendWorkers.push_back (std::move (worker));
}

void MainComponent::sendFinished (const LiveReply& reply, int songMeter, const Grid& grid)
{
    // fitsStatus is handed in so that the status rule can test a text against the room in the
    // line.
    JUCE_ASSERT_MESSAGE_THREAD
    const auto status = sendFinishedStatus (describeSendReply (reply, songMeter, &grid),
                                            [this] (const juce::String& text) { return fitsStatus (text); });
    setStatus (status.text, status.colour);
}

// Has to run while the component's members still exist, because the export thread writes
// exportProgress through its pointer to the component. The stop request reaches the render through
// its progress callback, which then returns false.
void MainComponent::stopDeliveryFlows()
{
    JUCE_ASSERT_MESSAGE_THREAD
    (void) stopWorker (exportWorker.get(), 10000);

    // A dialog launched asynchronously belongs to the modal manager, which would delete it only on
    // a later turn of the message loop; it goes now, with the component its panel reports to.
    if (exportDialog != nullptr)
        delete exportDialog.getComponent();

    // All jobs are told to stop before the first wait, so one that ends while another is being
    // waited for already sees the request and posts nothing.
    for (auto& worker : sendWorkers)
        worker->signalThreadShouldExit();
    for (auto& worker : sendWorkers)
        (void) stopWorker (worker.get(), 10000);

    (void) updates::cancelChecks (3000);
}

} // namespace tk
