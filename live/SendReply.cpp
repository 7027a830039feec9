/*
 * Builds the "warp" request that asks the script in Live to place a clip, and turns the script's
 * answer into a message for the user. makeWarpRequest converts a ClipSpec into a JSON object;
 * describeSendReply reads the LiveReply that comes back and returns a text, a level (0 when all
 * went well, 1 for a notice, 2 for a failure) and shorter wordings of the same message. Reply
 * values pass through small readers that replace a missing or wrongly typed value with a fallback,
 * so an incomplete answer still gives a sentence. The functions hold no state. The meter given to
 * describeSendReply decides its path: 0 means speech, which has no warp markers to check.
 */
#include "live/SendReply.h"

#include "core/Translation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tk
{

namespace
{
// Counts the character that targetTrackName appends to a shortened name.
constexpr int maxTrackNameLength = 24;

juce::var makeObject()
{
    return juce::var (new juce::DynamicObject());   // owned by the var
}

juce::var numberPair (double a, double b)
{
    juce::Array<juce::var> pair;
    pair.add (a);
    pair.add (b);
    return pair;
}

// A void reply, a missing key and a value of another type all read as empty, so callers need no
// check of their own.
juce::String textOf (const juce::var& reply, const char* key)
{
    const auto value = reply.getProperty (key, {});
    return value.isString() ? value.toString() : juce::String();
}

// Booleans and texts holding digits don't count as numbers.
bool isNumber (const juce::var& value) noexcept
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

/** A reply number as an integer (truncated), or fallback when it is missing or no usable number. */
int64_t integerOf (const juce::var& value, int64_t fallback) noexcept
{
    if (! isNumber (value))
        return fallback;

    const auto number = static_cast<double> (value);

    // Converting a NaN, an infinity or a value beyond the range of int64_t is undefined, so these
    // are turned away before the cast; 1.0e15 lies well inside that range.
    if (! std::isfinite (number) || std::abs (number) > 1.0e15)
        return fallback;

    return static_cast<int64_t> (number);
}

// Part seconds are cut off and negative times count as 0: 125.9 gives "2:05".
juce::String minutesAndSeconds (double seconds)
{
    const auto whole = static_cast<int64_t> (std::max (seconds, 0.0));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace

//==============================================================================
juce::var makeWarpRequest (const ClipSpec& clip, double firstSound, int32_t setSignature, bool onTheOne, bool selected)
{
    const auto& t = clip.markerTimes;
    const auto& b = clip.markerBeats;
    // Times and beats are paired by index; if one list is longer, its surplus is ignored.
    const auto n = std::min (t.size(), b.size());
    // The start and end beats are extended from the first and last pair of markers, so both pairs
    // need two different times, or the divisions below would be by zero.
    const bool hasLine = clip.warped && n >= 2 && t[1] != t[0] && t[n - 1] != t[n - 2];
    const auto lengthSeconds = clip.lengthSeconds();

    // Extends the first and last segments to the ends of the file. With markers at 1.0 s = beat 0
    // and 1.5 s = beat 1 in a 10 s file, startBeat is 0 - 1 * 1.0 / 0.5 = -2 and endBeat is 1 + 1
    // * 8.5 / 0.5 = 18.
    const auto startBeat = hasLine ? b[0] - (b[1] - b[0]) * t[0] / (t[1] - t[0]) : 0.0;
    const auto endBeat = hasLine ? b[n - 1] + (b[n - 1] - b[n - 2]) * (lengthSeconds - t[n - 1]) / (t[n - 1] - t[n - 2])
                                 : 0.0;
    const auto meter = clip.meter();
    // The beats that come before beat 0; a file starting at or after beat 0 has none.
    auto lead = std::max (-startBeat, 0.0);

    // The Live Set writer counts lead-in bars the same way, so a send and a saved set agree on the bar of the 1.
    if (lead < 0.05 && onTheOne && clip.warped)
        lead = 0.0;

    // Rounds the lead-in up to whole bars: 2 beats in a meter of 4 give 4. The small subtraction
    // keeps rounding noise from adding a bar, so 4.000000001 still gives 4. Without the reset
    // above, a lead of 0.03 would also become a full bar.
    const auto barBeat = meter * std::ceil (lead / meter - 1.0e-9);

    juce::Array<juce::var> markers;

    if (clip.warped)
        for (size_t k = 0; k < n; ++k)
            markers.add (numberPair (t[k], b[k]));

    auto request = makeObject();
    // Owned by request, so the pointer is valid only as long as that var holds the object.
    auto* object = request.getDynamicObject();
    object->setProperty ("cmd", "warp");
    object->setProperty ("path", clip.path);
    object->setProperty ("name", clip.name);
    object->setProperty ("warped", clip.warped);
    object->setProperty ("warp_mode", clip.warpMode);
    object->setProperty ("markers", markers);
    object->setProperty ("start_beat", startBeat);
    object->setProperty ("end_beat", endBeat);
    object->setProperty ("bar_beat", barBeat);
    object->setProperty ("first_sound", firstSound);

    if (clip.warped)
    {
        juce::Array<juce::var> signature { meter, 4 };
        object->setProperty ("time_signature", signature);

        // For any other value, such as 0, the key is left out and no change of the set's signature
        // is asked for.
        if (setSignature == 3 || setSignature == 4)
        {
            juce::Array<juce::var> switchTo { setSignature, 4 };
            object->setProperty ("set_signature", switchTo);
        }

        if (onTheOne)
            object->setProperty ("clip_start", "one");
    }

    if (selected)
        object->setProperty ("target", "selected");

    if (! clip.warped)
        object->setProperty ("speech_on_bar", true);

    return request;
}

//==============================================================================
SendOutcome describeSendReply (const LiveReply& liveReply, int32_t meter, const Grid* grid)
{
    // The two refusals come before the general error check: exchangeWithLive fills error whenever
    // the script didn't say "ok" but keeps the reply, so the later check would hide these more
    // helpful texts.
    const auto& reply = liveReply.reply;
    const auto refused = textOf (reply, "refused");

    if (refused == "playing")
        return { translate ("Nothing sent: Live is playing. Stop Live, click the bar on your track, then SEND again."), 1, {} };

    if (refused == "meter_changes")
        return { translate ("Nothing sent: your set changes meter. Click exactly on a bar line, then SEND again."), 1, {} };

    if (liveReply.error.isNotEmpty())
        return { translate ("Live: %1", liveReply.error), 2, {} };

    const auto target = textOf (reply, "target");
    // Both flags can be false when the target is missing or unknown. The texts then speak of a new
    // track, but without a reason and without raising the level.
    const bool isSelected = target == "selected";
    const bool isNew = target == "new";
    const auto whereKey = textOf (reply, "where");
    const auto where = translate (whereKey);
    // A bar number counts only in the arrangement; elsewhere oneBar is 0, and the texts that
    // mention a bar are not used.
    const auto oneBar = whereKey == "arrangement" ? positiveWholeNumber (reply.getProperty ("one_bar", {})) : 0;
    const auto bar = juce::String (oneBar);
    const auto name = targetTrackName (reply.getProperty ("target_name", {}));
    // Starts with a space so it can be appended directly, as sigNote is further down.
    const auto whyNote = isNew ? " " + whyNewTrack (textOf (reply, "why_new")) : juce::String();

    SendOutcome outcome;

    if (meter == 0)
    {
        if (! isSelected && isNew && oneBar >= 1)
        {
            outcome.text = translate ("In Live: a new track with Warp off, the first word on bar %1.", bar) + whyNote;
            // Shorter texts are added from longest to shortest. Each drops a detail, here Warp off
            // and then the bar, but the reason for the new track stays in all of them.
            outcome.shorterTexts.add (translate ("In Live: a new track, the first word on bar %1.", bar) + whyNote);
            outcome.shorterTexts.add (translate ("In Live: a new track.") + whyNote);
        }
        else if (! isSelected)
        {
            outcome.text = translate ("In Live: a new track with Warp off (%1).", where) + whyNote;

            if (isNew)
                outcome.shorterTexts.add (translate ("In Live: a new track (%1).", where) + whyNote);
        }
        else if (oneBar < 1)
        {
            outcome.text = translate ("In Live: on %1 with Warp off.", name);
        }
        else
        {
            // The numbers refer to the argument order, not the order in the sentence: %1 is the
            // bar and %2 the name.
            outcome.text = translate ("In Live: on %2 with Warp off, the first word on bar %1.", bar, name);
            outcome.shorterTexts.add (translate ("In Live: on %2, the first word on bar %1.", bar, name));
        }

        outcome.level = isNew ? 1 : 0;
        return outcome;
    }

    // A missing "markers" reads as 0 and is reported as a failure below, while a missing "total"
    // takes the placed count and so raises no complaint.
    const auto placed = integerOf (reply.getProperty ("markers", {}), 0);
    const auto total = integerOf (reply.getProperty ("total", {}), placed);
    const auto signature = textOf (reply, "signature");
    const auto was = textOf (reply, "signature_was");
    auto asked = textOf (reply, "signature_asked");
    const auto own = juce::String (meter) + "/4";

    // Without a requested signature in the reply, Live's is compared with the song's own meter.
    if (asked.isEmpty())
        asked = own;

    // Live reports a signature other than the requested one: asked "3/4" and signature "4/4" give
    // "Live kept 4/4: set it to 3/4." A missing signature isn't counted as kept.
    const bool kept = signature.isNotEmpty() && signature != asked;
    juce::String sigNote;

    if (kept)
        sigNote = " " + translate ("Live kept %1: set it to %2.", signature, asked);
    else if (signature.isNotEmpty() && was.isNotEmpty())
        sigNote = " " + translate ("The Live Set is now in %1.", signature);

    if (placed < total || placed == 0)
        return { translate ("In Live, but only %1 of %2 warp markers: check the clip (Live's Log.txt says why).",
                            juce::String (placed), juce::String (total)) + sigNote,
                 2, {} };

    const auto markers = juce::String (placed);
    juce::String placement;

    // Takes a new track without a known bar as well as an unknown target. The next branch can
    // therefore rely on oneBar being at least 1.
    if (! isSelected && ! (isNew && oneBar >= 1))
    {
        placement = translate ("In Live: a new track with %1 warp markers (%2).", markers, where);

        if (isNew)
            outcome.shorterTexts.add (translate ("In Live: a new track (%1).", where) + whyNote + sigNote);
    }
    else if (isNew)
    {
        placement = translate ("In Live: a new track with %1 warp markers, the 1 on bar %2.", markers, bar);
        outcome.shorterTexts.add (translate ("In Live: a new track, the 1 on bar %1.", bar) + whyNote + sigNote);
        outcome.shorterTexts.add (translate ("In Live: a new track.") + whyNote + sigNote);
    }
    else if (oneBar < 1)
    {
        placement = translate ("In Live: on %2 with %1 warp markers.", markers, name);
        outcome.shorterTexts.add (translate ("In Live: on %1.", name) + sigNote);
    }
    else
    {
        placement = translate ("In Live: on %3 with %1 warp markers, the 1 on bar %2.", markers, bar, name);
        outcome.shorterTexts.add (translate ("In Live: on %2, the 1 on bar %1.", bar, name) + sigNote);
    }

    outcome.text = placement + whyNote + sigNote;
    outcome.level = kept || isNew ? 1 : 0;

    // A new track already carries its own notice, so the meter-change hint below is left to the
    // other targets.
    if (isNew)
        return outcome;

    // The beat named below is counted in the song's own meter from its first 1, so it fits Live's
    // ruler only in the arrangement and when the set uses that same meter. A reply without a
    // signature is let through.
    if (grid == nullptr || kept || ! (signature.isEmpty() || signature == own) || whereKey != "arrangement"
        || grid->type == 2)
        return outcome;

    const auto change = firstOffBeatMeterChange (*grid);

    if (! change.has_value())
        return outcome;

    const auto index = (size_t) change->beatIndex;
    // An index outside the beat list shows as 0:00 instead of reading past its end; a negative one
    // becomes huge in the cast and is caught too.
    const auto time = minutesAndSeconds (index < grid->beats.size() ? grid->beats[index] : 0.0);
    const auto liveBeat = juce::String (change->liveBeat);
    outcome.level = 1;
    // The wordings gathered so far don't mention the shifted 1, so they must not be offered any
    // more.
    outcome.shorterTexts.clear();

    if (! isSelected)
    {
        outcome.text = translate ("In Live, in time. From %1 the 1 is on Live's beat %2: SAVE LIVE SET puts the bars right.",
                                  time, liveBeat) + sigNote;

        if (sigNote.isNotEmpty())
            outcome.shorterTexts.add (translate ("From %1 the 1 is on Live's beat %2.", time, liveBeat) + sigNote);

        return outcome;
    }

    const auto from = " " + translate ("From %1 the 1 is on Live's beat %2.", time, liveBeat);
    outcome.text = placement + from + sigNote;

    if (oneBar >= 1)
        outcome.shorterTexts.add (translate ("In Live: on %2, the 1 on bar %1.", bar, name) + from + sigNote);

    // The bar is dropped first and the signature note last; the hint about the shifted 1 stays in
    // each wording.
    outcome.shorterTexts.add (translate ("In Live: on %1.", name) + from + sigNote);

    if (sigNote.isNotEmpty())
        outcome.shorterTexts.add (translate ("In Live: on %1.", name) + from);

    return outcome;
}

//==============================================================================
int32_t sendMeter (const Analysis& analysis) noexcept
{
    // The 0 sends describeSendReply down its speech path and makes signatureToSwitch return an
    // empty text. Any bar length other than 3 is sent as 4, so 6 beats per bar give 4.
    if (analysis.grid.type == 2)
        return 0;

    return analysis.grid.beatsPerBar == 3 ? 3 : 4;
}

// Turns the script's reason code into a sentence; an empty or unknown code gets the general one at
// the end.
juce::String whyNewTrack (const juce::String& why)
{
    if (why == "clips")
        return translate ("Your track has a clip from there on.");
    if (why == "not_audio")
        return translate ("The selected track isn't an audio track.");
    if (why == "not_track")
        return translate ("A return or main track was selected.");
    if (why == "frozen")
        return translate ("The selected track is frozen.");
    return translate ("Live wouldn't put it on the selected track.");
}

juce::String targetTrackName (const juce::var& value)
{
    if (! value.isString())
        return translate ("the selected track");

    // replaceCharacters swaps characters by position, so both lists must have the same length.
    auto name = value.toString().replaceCharacters ("\r\n\t", "   ").trim();

    // A name of 30 characters keeps its first 23 plus one appended character, 24 in all. Trimming
    // the cut end avoids a gap before that last character.
    if (name.length() > maxTrackNameLength)
        name = name.substring (0, maxTrackNameLength - 1).trimEnd() + juce::String::fromUTF8 ("\xe2\x80\xa6");

    return name.isEmpty() ? translate ("the selected track") : name;
}

std::optional<OffBeatMeterChange> firstOffBeatMeterChange (const Grid& grid)
{
    if (grid.type == 2)
        return std::nullopt;

    // Used as a divisor below, so it must not be 0.
    const auto m = grid.meter();

    for (const auto i : grid.setOnes)
    {
        // An entry of the list counts only when the grid confirms it.
        if (! grid.isSetOne (i))
            continue;

        // The remainder of a negative number is negative in C++, hence the second step. For i = 2,
        // firstOne = 5 and m = 4, -3 % 4 is -3, adding 4 gives 1, and the 1 falls on Live's beat
        // 2, as beats are counted from 1.
        const auto k = (((i - grid.firstOne) % m) + m) % m;

        if (k != 0)
            return OffBeatMeterChange { i, k + 1 };
    }

    return std::nullopt;
}

// Returns 0 for anything unusable, which can't be mistaken for a result because valid ones start
// at 1.
int32_t positiveWholeNumber (const juce::var& value) noexcept
{
    if (! isNumber (value))
        return 0;

    const auto number = static_cast<double> (value);

    if (! std::isfinite (number) || number < 1.0 || number >= 1000000.0)
        return 0;

    const auto whole = std::round (number);
    // Allows for rounding noise: 12.0000004 gives 12, while 12.5 gives 0. The upper limit is
    // tested again because 999999.9999999 passes the first test but rounds to 1000000.
    return std::abs (number - whole) <= 1.0e-6 && whole <= 999999.0 ? static_cast<int32_t> (whole) : 0;
}

} // namespace tk
