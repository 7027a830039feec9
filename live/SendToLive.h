#pragma once

#include "live/LiveBridge.h"
#include "live/SendReply.h"

#include "export/ClipSpec.h"
#include "export/LiveSet.h"

namespace tk
{

/** Puts the analysed track into the running Live: the file Live reads (the source, or a 24-bit WAV
    copy in "Tiklo/Audio" under the user's Music folder), its clip with warp markers at the given
    spacing, and one "warp" request over the bridge, answered within 120 s. setSignature 3 or 4 also
    switches the Live Set to that many quarters. The sample and activation buffers are not read.

    Blocks; runs on the short-lived send thread, and stops early when that thread is asked to exit.
    When the WAV copy fails, nothing is sent and its error comes back, not connected. */
[[nodiscard]] LiveReply sendToLive (const Analysis& analysis, MarkerSpacing spacing, int32_t setSignature, int32_t port,
                                    bool onTheOne, bool selected);

/** The question asked when the open Live Set counts in liveSignature (normalised) and the song in
    meter: KEEP Live's signature, or SWITCH the set to the song's. */
[[nodiscard]] MeterQuestion sendMeterQuestion (int32_t meter, const juce::String& liveSignature);

} // namespace tk
