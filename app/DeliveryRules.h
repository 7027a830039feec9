#pragma once

#include "app/MainRules.h"
#include "export/AudioExport.h"
#include "export/ExportRules.h"
#include "live/SendReply.h"
#include "ui/Updates.h"

#include <functional>
#include <vector>

/** The decisions of the main window's delivery flows (export, send to Live, update check) that need
    no window. Pure functions of their arguments (and the current language); any thread, except
    where a fits function lays out text. */
namespace tk
{

/** The running program's version, compared with the releases of the update feed. */
inline constexpr const char* runningVersion = "1.5.0";

/** Tells whether a text fits the status box whole (MainComponent::fitsStatus). */
using FitsStatus = std::function<bool (const juce::String&)>;

//==============================================================================
/** The meter an export uses: 3 only for a waltz (a usable grid counting in 3) going into a 3/4
    project (chosenMeter 3), otherwise 4. */
[[nodiscard]] int exportMeterFor (const Analysis& analysis, int chosenMeter);

/** The status text while an export runs: the tempo as formatBpm writes it and the whole percent
    of progress (0 to 1, clamped). */
[[nodiscard]] juce::String exportProgressText (double tempo, double progress);

/** Where an export goes: the export file name in folder, or the next free "name (2).wav" sibling
    when that file exists, so nothing is ever overwritten. */
[[nodiscard]] juce::File exportTargetFile (const juce::File& folder, const juce::String& sourcePath, double tempo,
                                           audioexport::Format format);

/** The status line after an export: the failure message in red; without odd bars the DAW hint in
    green; with odd bars the done message in amber, listing two of them, or one when two don't fit. */
[[nodiscard]] StatusLine exportFinishedStatus (const juce::String& failureMessage, double tempo, int introBars, int meter,
                                               const std::vector<OddBarEntry>& oddBars, const FitsStatus& fits);

//==============================================================================
/** The status colour of a send outcome's level: 0 green, 1 amber, anything else red. */
[[nodiscard]] juce::Colour sendLevelColour (int level);

/** The status line of a send outcome: its text when that has no shorter forms or fits, else the
    first shorter form that fits, else the last (shortest) one. */
[[nodiscard]] StatusLine sendFinishedStatus (const SendOutcome& outcome, const FitsStatus& fits);

//==============================================================================
/** What the main window does with the answer of an update check. */
enum class UpdateReaction
{
    nothing,        ///< an automatic check that found nothing to announce
    showBanner,     ///< a newer release, not skipped (or asked for by the user)
    sayLatest,      ///< a check on request: the feed was read, nothing newer
    sayUnreachable  ///< a check on request: the feed could not be fetched
};

/** The reaction to a check's answer. The skipped version is compared as a version, so "1.6" skips
    "1.6.0" too. */
[[nodiscard]] UpdateReaction updateReaction (bool ok, const updates::Release& release, const juce::String& skippedVersion,
                                             bool manual);

/** Whether the automatic check is due: automatic checks on (autoUpdateCheck, default true) and the
    trimmed lastUpdateCheck text due by updates::isCheckDue at nowMs (ms since 1970). */
[[nodiscard]] bool isAutomaticCheckDue (const juce::PropertySet& settings, juce::int64 nowMs);

/** The message box text of a check on request without a banner (sayLatest or sayUnreachable). */
[[nodiscard]] juce::String updateMessageText (bool ok);

} // namespace tk
