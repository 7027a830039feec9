// The update check: the automatic one after start-up, CHECK NOW, and what the answers show.

#include "app/DeliveryRules.h"
#include "app/MainComponent.h"

#include "core/Settings.h"
#include "core/Translation.h"

namespace tk
{
namespace
{
    constexpr int automaticCheckDelayMs = 3000;

    juce::int64 wallClockMs() { return juce::Time::currentTimeMillis(); }
} // namespace

// Automatic checks pass through here: when one is due, this starts the wait, and the timer later
// makes the call. CHECK NOW needs neither the due test nor the delay.
void MainComponent::scheduleUpdateCheck()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isAutomaticCheckDue (getSettings(), wallClockMs()))
        return;

    // The false travels with the request to updateReaction, which weighs it when it picks what to
    // show.
    updateCheckWait.call = [this] { checkForUpdates (false); };
    updateCheckWait.startTimer (automaticCheckDelayMs);
}

void MainComponent::checkForUpdates (bool manual)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (startUpdateCheck == nullptr)
        return;

    // The answer can arrive after this component is gone. The weak reference is null by then and
    // the answer is dropped.
    startUpdateCheck ([weak = juce::WeakReference<MainComponent> (this), manual] (bool ok, const updates::Release& release)
    {
        if (weak != nullptr)
            weak->updateCheckFinished (ok, release, manual);
    });
}

void MainComponent::updateCheckFinished (bool ok, const updates::Release& release, bool manual)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& settings = getSettings();
    // A failed check leaves the old time in place, so it doesn't count as a check when the next
    // automatic one is considered. A manual success counts too.
    if (ok)
        (void) writeSetting (settings, settingKeys::lastUpdateCheck, juce::String (wallClockMs()));

    switch (updateReaction (ok, release, settings.getValue (settingKeys::skippedVersion), manual))
    {
        case UpdateReaction::nothing:
            return;
        case UpdateReaction::showBanner:
            updateNotice.setRelease (release);
            // The banner has just become visible, so the layout has to run again to give it room.
            resized();
            repaint();
            return;
        case UpdateReaction::sayLatest:
        case UpdateReaction::sayUnreachable:
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::InfoIcon)
                                              .withTitle (translate ("Updates"))
                                              .withMessage (updateMessageText (ok))
                                              .withButton (translate ("OK"))
                                              .withAssociatedComponent (this),
                                          nullptr);
            return;
    }
}

// One key holds one version: skipping a newer release replaces the one skipped before.
void MainComponent::skipVersion (const juce::String& version)
{
    JUCE_ASSERT_MESSAGE_THREAD
    (void) writeSetting (settingKeys::skippedVersion, version);
}

} // namespace tk
