#pragma once

#include "export/ExportRules.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <vector>

/** The texts and rules of the export panel, shared with the main window's status line.

    Every text function returns text in the current language with "%1" and "%2" filled in; meter 3
    means a 3/4 project, any other value a 4/4 one. Safe from any thread (they read the process-wide
    language), except textLineCount() and oddBarsNoteHeight(), which lay out text in the UI font and
    belong on the message thread. The tempo is formatted by tk::formatBpm (export/ExportRules.h). */
namespace tk
{

//==============================================================================
/** The tooltip of KEEP THE INTRO: what keeping this many intro bars does to the exported file. */
[[nodiscard]] juce::String introText (int introBars);

/** The panel's explanation of where the exported file lands in another DAW. */
[[nodiscard]] juce::String dawText (int introBars, int meter);

/** The short status text after an export without odd bars; tempoText is shown as given. */
[[nodiscard]] juce::String dawHint (const juce::String& tempoText, int introBars, int meter);

/** "Odd bars for your DAW: ..." listing every entry; empty for an empty list. */
[[nodiscard]] juce::String oddBarsAdvice (const std::vector<OddBarEntry>& oddBars);

/** The status text after an export: dawHint() without odd bars, else the tempo and the first
    mostToList odd bars (an ellipsis when more were left out, with no full stop after it). */
[[nodiscard]] juce::String exportDoneMessage (const juce::String& tempoText, int introBars, int meter,
                                              const std::vector<OddBarEntry>& oddBars, size_t mostToList);

/** The text without a full stop ("." or the ideographic "。") that directly follows a final "…". */
[[nodiscard]] juce::String dropStopAfterEllipsis (const juce::String& text);

/** The odd bars with every bar number raised by max (bars, 0): where they land when the file keeps
    that many intro bars. */
[[nodiscard]] std::vector<OddBarEntry> shiftOddBars (std::vector<OddBarEntry> oddBars, int bars);

//==============================================================================
/** The tempo a user typed: every "," read as ".", surrounding spaces ignored, and the whole rest
    must be one plain decimal number. Anything else (empty text, "1.2.3", letters) reads as 0. */
[[nodiscard]] double parseTempoText (const juce::String& text);

/** Whether an export tempo is allowed for a track at trackBpm: within half to double of it, with a
    tolerance of 1e-6 BPM. Never for a track without a positive tempo, nor for a tempo of 0 or less. */
[[nodiscard]] bool isExportTempoInRange (double targetBpm, double trackBpm);

/** Whether the tempo change asks for the throttle card: more than 20 % away from the track's. */
[[nodiscard]] bool isBigTempoJump (double targetBpm, double trackBpm);

//==============================================================================
/** The number of lines of the text set as left-aligned lines in uiFont (13) at most maxWidth wide:
    its distinct glyph baselines, a line counting as new when its baseline lies more than 1 pixel
    from the previous one. 0 for an empty text. Message thread. */
[[nodiscard]] int textLineCount (const juce::String& text, float maxWidth = 452.0f);

/** The height in pixels of the export panel's odd-bars note: 0 without odd bars, else room for the
    longest of the texts the panel can show (the advice for each intro choice, and for a waltz the
    4/4 remark), 16 pixels a line for 3 to 12 lines, plus 4. Message thread. */
[[nodiscard]] int oddBarsNoteHeight (const std::vector<OddBarEntry>& oddBars, const std::vector<int>& introChoices,
                                     bool isWaltz);

/** The remark shown instead of the odd bars when a waltz goes into a 4/4 project. */
[[nodiscard]] juce::String waltzInFourFourText();

/** The export panel's odd-bars note: for a waltz going into a 4/4 project (meter not 3)
    waltzInFourFourText(), else oddBarsAdvice() of the bars raised by the intro bars kept. */
[[nodiscard]] juce::String oddBarsNote (const std::vector<OddBarEntry>& oddBars, bool isWaltz, int meter, int introBars);

//==============================================================================
/** The line beside the tempo editor: the track's tempo while the target is allowed, else the
    allowed range (half to double the track's tempo). */
[[nodiscard]] juce::String tempoHint (double targetBpm, double trackBpm);

/** The throttle card's headline: the throttle when speeding up, the brakes otherwise. */
[[nodiscard]] juce::String throttleHeadline (double trackBpm, double targetBpm);

/** The throttle card's message about stretching from trackBpm to targetBpm. */
[[nodiscard]] juce::String throttleMessage (double trackBpm, double targetBpm);

} // namespace tk
