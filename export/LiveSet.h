#pragma once

#include "core/Analysis.h"
#include "export/ClipSpec.h"

#include <juce_core/juce_core.h>

namespace tk
{

//==============================================================================
/** What the main window hands over when it saves one track as a Live Set. */
struct LiveSetOptions
{
    int32_t warpMode = 4;                                       // Live warp mode
    int32_t spacing = (int32_t) MarkerSpacing::everyBeat;       // a MarkerSpacing
    int32_t meter = 4;              // 0 = the track's own meter, 3 = the set in 3/4, else 4/4
    bool startOnTheOne = false;     // the clip starts on its 1

    bool operator== (const LiveSetOptions&) const = default;
};

/** The texts of a two-choice question, ready to show (texts with words already translated). */
struct MeterQuestion
{
    juce::String title;
    juce::String message;
    juce::String firstChoice;
    juce::String secondChoice;
    juce::String cancel;

    bool operator== (const MeterQuestion&) const = default;
};

//==============================================================================
/** The Live warp mode and the tempo every caller uses for a speech's unwarped clip. */
inline constexpr int32_t liveWarpMode = 4;
inline constexpr double speechClipTempo = 124.0;

/** Saves one analysed track as a one-clip Live Set at target (.als). A source Live can't read gets a
    WAV copy in the folder "<set name> Audio" beside the set. Fails with "Nothing to export." without
    a usable grid, with the WAV copy's error text, or with the writer's message; writes nothing then
    except the copy. Runs on the calling thread and blocks while it writes. */
[[nodiscard]] juce::Result saveLiveSet (const Analysis& analysis, const juce::File& target, const LiveSetOptions& options);

/** The folder for a set's WAV copies: "<set file name without extension> Audio" beside it. */
[[nodiscard]] juce::File audioFolderForSet (const juce::File& setFile);

/** The question the main window asks before saving a waltz: the first choice means 4/4, the second 3/4. */
[[nodiscard]] MeterQuestion saveMeterQuestion();

} // namespace tk
