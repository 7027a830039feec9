#pragma once

#include "core/JsonDepth.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace tk
{

/** One answer of the bridge to Live: a plain value. */
struct LiveReply
{
    /** The TCP connection to the script was made. */
    bool connected = false;
    /** The parsed JSON reply, normally an object; void when nothing usable came back. Its top-level
        texts are already cleaned with cleanPeerText. Kept also when the script said no. */
    juce::var reply;
    /** The failure text, translated (the script's own "error" text is passed on as it came, cleaned);
        empty exactly when the exchange worked and the script said "ok". */
    juce::String error;
    /** The exchange was given up because the calling thread was asked to exit; error is then not
        empty either, so a cancelled exchange never reads as a success. */
    bool cancelled = false;
};

//==============================================================================
/** The port the control-surface script listens on inside Live. */
inline constexpr int32_t liveScriptPort = 9927;

/** Replies larger than this are no answer. */
inline constexpr size_t maxLiveReplyBytes = 1048576;

/** Replies nested deeper than this are no answer (JUCE's JSON parser recurses without limit). */
inline constexpr int maxLiveReplyDepth = 64;

/** Texts from a reply are cut to this many characters. */
inline constexpr int maxPeerTextLength = 200;

//==============================================================================
/** Sends request (a JSON object) to the script on 127.0.0.1:port over a new connection and reads one
    line back, waiting at most timeoutMs for it (plus up to 800 ms to connect).

    Blocks the calling thread; call it from a background thread. When that thread is a juce::Thread
    asked to exit, the exchange stops within about 200 ms and comes back cancelled. Holds no state.
*/
[[nodiscard]] LiveReply exchangeWithLive (const juce::var& request, int32_t timeoutMs, int32_t port);

/** Asks the script whether it runs and which time signature the open Live Set has (4000 ms). */
[[nodiscard]] LiveReply helloLive (int32_t port = liveScriptPort);

/** The Live Set's signature from a hello reply, normalised; empty when the reply failed or has none. */
[[nodiscard]] juce::String readSignature (const LiveReply& reply);

/** "n/d" with n in 1 ... 99 and d one of 1, 2, 4, 8, 16 (white space around and leading zeros
    allowed), written again without leading zeros; anything else gives an empty text. */
[[nodiscard]] juce::String normaliseSignature (const juce::String& text);

/** Live's normalised signature when it differs from the song's meter (3 or 4, as meter/4); empty when
    they agree, for any other meter (a speech is 0) or when Live's signature isn't one. */
[[nodiscard]] juce::String signatureToSwitch (int32_t songMeter, const juce::String& liveSignature);

//==============================================================================
/** A text that came from a peer, made fit for the screen: control characters (C0, C1 and the
    direction overrides) become spaces, white space is trimmed from both ends, and the result is cut to
    maxPeerTextLength characters. */
[[nodiscard]] juce::String cleanPeerText (const juce::String& text);

} // namespace tk
