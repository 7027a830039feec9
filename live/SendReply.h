#pragma once

#include "core/Analysis.h"
#include "export/ClipSpec.h"
#include "live/LiveBridge.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tk
{

/** The result of a send as the user reads it. */
struct SendOutcome
{
    /** The full status text, translated. */
    juce::String text;
    /** 0 success (the clip is in Live as asked), 1 warning, 2 error. */
    int32_t level = 0;
    /** Shorter forms of text, best first, for a status line too narrow for it. */
    juce::StringArray shorterTexts;

    bool operator== (const SendOutcome&) const = default;
};

/** A 1 the user set off Live's regular bars: the beat index and the Live beat (1 ... meter) it falls on. */
struct OffBeatMeterChange
{
    int32_t beatIndex = 0;
    int32_t liveBeat = 0;

    bool operator== (const OffBeatMeterChange&) const = default;
};

//==============================================================================
/** The "warp" request for clip, its keys in the order the script documents; firstSound is the grid's
    (seconds). setSignature 3 or 4 asks the script to switch the Live Set to that many quarters first
    (any other value: no switch); onTheOne starts a warped clip right on the 1; selected puts it onto
    the track selected in Live. */
[[nodiscard]] juce::var makeWarpRequest (const ClipSpec& clip, double firstSound, int32_t setSignature, bool onTheOne,
                                         bool selected);

/** What the user reads after a send: the reply of the script for a song of meter (0 a speech, else 3
    or 4) with its grid (may be null). Message thread. */
[[nodiscard]] SendOutcome describeSendReply (const LiveReply& reply, int32_t meter, const Grid* grid);

/** The meter a send uses for analysis: 0 for a speech, 3 for a waltz, else 4. */
[[nodiscard]] int32_t sendMeter (const Analysis& analysis) noexcept;

/** Why the script made a new track instead of using the selected one, from the reply's "why_new". */
[[nodiscard]] juce::String whyNewTrack (const juce::String& why);

/** The reply's "target_name" for display: one line, at most 24 characters; "the selected track" when
    it is empty or no text. */
[[nodiscard]] juce::String targetTrackName (const juce::var& value);

/** The first set 1 of grid that takes effect off Live's regular bar phase, or none (always none for a
    speech). From that 1 on, the song's 1 falls on the returned Live beat. */
[[nodiscard]] std::optional<OffBeatMeterChange> firstOffBeatMeterChange (const Grid& grid);

/** value when it is a number within 1e-6 of a whole number from 1 to 999999, else 0. */
[[nodiscard]] int32_t positiveWholeNumber (const juce::var& value) noexcept;

} // namespace tk
