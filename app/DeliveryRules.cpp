/*
 * Turns the results of an export, a send to Live and an update check into a status line, file,
 * number or choice, keeping no state between calls. Both finished-status functions start from the
 * fullest wording and fall back to a shorter one when the fits function refuses it; a null fits
 * function counts as everything fitting. The update functions follow one another: one says whether
 * an automatic check may run, the next turns the answer into a reaction, the last words it.
 */
#include "app/DeliveryRules.h"

#include "core/Settings.h"
#include "core/Translation.h"
#include "ui/ExportTexts.h"

#include <cmath>

namespace tk
{

int exportMeterFor (const Analysis& analysis, int chosenMeter)
{
    return analysis.isWaltz() && chosenMeter == 3 ? 3 : 4;
}

juce::String exportProgressText (double tempo, double progress)
{
    // A NaN would pass through the clamp and make the int cast undefined, so anything not finite
    // counts as 0. Flooring keeps 100 for a finished export: 0.999 gives 99.9 and shows 99.
    const auto percent = (int) std::floor (juce::jlimit (0.0, 1.0, std::isfinite (progress) ? progress : 0.0) * 100.0);
    return translate ("Exporting at %1 BPM: %2 %", formatBpm (tempo), juce::String (percent));
}

juce::File exportTargetFile (const juce::File& folder, const juce::String& sourcePath, double tempo, audioexport::Format format)
{
    const auto file = folder.getChildFile (audioexport::fileName (juce::File (sourcePath), tempo, format == audioexport::Format::aiff));
    return file.exists() ? file.getNonexistentSibling (true) : file;
}

StatusLine exportFinishedStatus (const juce::String& failureMessage, double tempo, int introBars, int meter,
                                 const std::vector<OddBarEntry>& oddBars, const FitsStatus& fits)
{
    if (failureMessage.isNotEmpty())
        return { failureMessage, statusColours::failure };

    const auto tempoText = formatBpm (tempo);
    if (oddBars.empty())
        return { dawHint (tempoText, introBars, meter), statusColours::success };

    auto text = exportDoneMessage (tempoText, introBars, meter, oddBars, 2);
    // Only a list of two or more can shrink. The one-bar text is used without another fits test,
    // so it may still be too long.
    if (oddBars.size() >= 2 && fits != nullptr && ! fits (text))
        text = exportDoneMessage (tempoText, introBars, meter, oddBars, 1);
    return { text, statusColours::working };
}

//==============================================================================
juce::Colour sendLevelColour (int level)
{
    return level == 0 ? statusColours::success : level == 1 ? statusColours::working : statusColours::failure;
}

StatusLine sendFinishedStatus (const SendOutcome& outcome, const FitsStatus& fits)
{
    const auto colour = sendLevelColour (outcome.level);
    const auto fitsWhole = [&fits] (const juce::String& text) { return fits == nullptr || fits (text); };

    if (outcome.shorterTexts.isEmpty() || fitsWhole (outcome.text))
        return { outcome.text, colour };

    for (const auto& shorter : outcome.shorterTexts)
        if (fitsWhole (shorter))
            return { shorter, colour };

    // The first return has already taken the empty list, so this index is valid.
    return { outcome.shorterTexts[outcome.shorterTexts.size() - 1], colour };
}

//==============================================================================
UpdateReaction updateReaction (bool ok, const updates::Release& release, const juce::String& skippedVersion, bool manual)
{
    // A failed check stops at ok, so the release is not looked at then.
    if (ok && updates::shouldAnnounce (release, runningVersion, skippedVersion, manual))
        return UpdateReaction::showBanner;
    if (! manual)
        return UpdateReaction::nothing;
    return ok ? UpdateReaction::sayLatest : UpdateReaction::sayUnreachable;
}

bool isAutomaticCheckDue (const juce::PropertySet& settings, juce::int64 nowMs)
{
    if (! settings.getBoolValue (settingKeys::autoUpdateCheck, true))
        return false;
    return updates::isCheckDue (settings.getValue (settingKeys::lastUpdateCheck).trim(), nowMs);
}

juce::String updateMessageText (bool ok)
{
    return ok ? translate ("You have the latest version of Tiklo (%1).", juce::String (runningVersion))
              : translate ("Couldn't reach %1 to check for updates. Please try again later.", updates::makerDomain());
}

} // namespace tk
