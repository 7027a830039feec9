/*
 * Turns an analysis into one request to the running Live and waits for the reply. Each step needs
 * the one before it: the audio file must exist before the clip can carry its path, and the request
 * is made from that clip. A failed copy ends the send before the bridge is called. The wording of
 * the meter question is also built here and shares no state with the send.
 */
#include "live/SendToLive.h"

#include "core/Translation.h"
#include "core/WavCopy.h"

namespace tk
{

namespace
{
constexpr int32_t sendTimeoutMs = 120000;
}

LiveReply sendToLive (const Analysis& analysis, MarkerSpacing spacing, int32_t setSignature, int32_t port,
                      bool onTheOne, bool selected)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tiklo/Audio");
    juce::String error;
    const auto path = makeWavCopy (analysis, folder, error);

    if (path.isEmpty())
    {
        // The other fields keep their defaults; a copy that gives no reason gets the general text,
        // so the error isn't blank.
        LiveReply failed;
        failed.error = error.isNotEmpty() ? error : translate ("Couldn't send to Live");
        return failed;
    }

    const auto clip = buildClip (analysis, path, liveWarpMode, spacing, speechClipTempo);
    return exchangeWithLive (makeWarpRequest (clip, analysis.grid.firstSound, setSignature, onTheOne, selected),
                             sendTimeoutMs, port);
}

MeterQuestion sendMeterQuestion (int32_t meter, const juce::String& liveSignature)
{
    // Any meter but 3 becomes "4/4", 0 included.
    const auto own = juce::String (meter == 3 ? 3 : 4) + "/4";
    const auto counts = meter == 3 ? translate ("This song counts in 3 (a waltz). Your Live Set is in %1.", liveSignature)
                                   : translate ("This song counts in 4 (4/4). Your Live Set is in %1.", liveSignature);

    MeterQuestion question;
    question.title = translate ("SEND TO ABLETON");
    question.message = counts + "\n\n"
                     + translate ("KEEP: the song plays in time in your set, its first 1 on a bar line. SWITCH: the whole Live Set goes to %1.", own);
    question.firstChoice = translate ("KEEP %1", liveSignature);
    question.secondChoice = translate ("SWITCH TO %1", own);
    question.cancel = translate ("CANCEL");
    return question;
}

} // namespace tk
