/*
 * Checks both halves of sending a clip to Live: the warp request built from a ClipSpec, and the
 * status message built from the reply. The WarpRequest tests start from steadyClip and compare key
 * order, numbers and optional keys. The SendReply tests pass a LiveReply, usually made by okReply,
 * to describeSendReply and compare its text, its shorter variants and its level: 0 for success, 1
 * for something the user should know or do, 2 for a failure. The SendHelpers tests cover bar
 * numbers, track names, reasons and off-phase bars on their own.
 */
#include "live/SendReply.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Marks the reply as connected whatever the JSON says, so refusals are built here too. The error
// field isn't filled from the JSON; a test that needs it sets it by hand.
tk::LiveReply okReply (const char* json)
{
    tk::LiveReply reply;
    reply.connected = true;
    reply.reply = juce::JSON::parse (json);
    return reply;
}

/** The grid's first sound for every request here, seconds. */
constexpr double firstSound = 0.4;

/** A 4/4 track at 120 BPM whose file starts 6 beats before its first 1 (at 3 s), 60 s long. */
tk::ClipSpec steadyClip()
{
    tk::ClipSpec clip;
    clip.path = "/music/Song.wav";
    clip.name = "Song";
    clip.markerTimes = { 3.0, 5.0, 7.0 };
    clip.markerBeats = { 0.0, 4.0, 8.0 };
    clip.sampleRate = 48000.0;
    clip.lengthInSamples = 60 * 48000;
    return clip;
}

// Properties come back in the order they were added, which lets a test check the key order. The
// request must hold an object.
juce::StringArray keysOf (const juce::var& request)
{
    juce::StringArray keys;

    for (const auto& property : request.getDynamicObject()->getProperties())
        keys.add (property.name.toString());

    return keys;
}

// Lays 400 beats half a second apart, so index i lies at 0.5 * i + 0.2 seconds. The regular bars
// begin at indexes 0, 4, 8 and so on; setOne may fall on one of them or between them.
tk::Grid gridWithSetOne (int32_t setOne)
{
    tk::Grid grid;
    grid.tempo = 120.0;
    grid.firstOne = 0;
    grid.beatsPerBar = 4;

    for (int i = 0; i < 400; ++i)
        grid.beats.push_back (0.5 * i + 0.2);

    grid.setOnes = { setOne };
    return grid;
}
} // namespace

//==============================================================================
TEST (WarpRequest, KeysComeInOrderWithTheLineThroughTheMarkers)
{
    // Meter 4 brings set_signature, the first true brings clip_start and the second true brings
    // target, so all three optional keys are present here.
    const auto request = tk::makeWarpRequest (steadyClip(), firstSound, 4, true, true);
    EXPECT_EQ (keysOf (request).joinIntoString (","),
               "cmd,path,name,warped,warp_mode,markers,start_beat,end_beat,bar_beat,first_sound,time_signature,"
               "set_signature,clip_start,target");
    EXPECT_EQ (request["cmd"].toString(), "warp");
    EXPECT_EQ (request["path"].toString(), "/music/Song.wav");
    EXPECT_EQ ((int) request["warp_mode"], 4);
    EXPECT_DOUBLE_EQ ((double) request["start_beat"], -6.0);
    // The line runs on from the last marker, at 7 s and beat 8, with that segment's slope of 4
    // beats in 2 s: 53 s more are 106 beats, which ends the clip on beat 114.
    EXPECT_DOUBLE_EQ ((double) request["end_beat"], 8.0 + 4.0 * (60.0 - 7.0) / 2.0);
    EXPECT_DOUBLE_EQ ((double) request["bar_beat"], 8.0);
    EXPECT_EQ (request["markers"].size(), 3);
    EXPECT_DOUBLE_EQ ((double) request["markers"][1][0], 5.0);
    EXPECT_DOUBLE_EQ ((double) request["markers"][1][1], 4.0);
    EXPECT_EQ (juce::JSON::toString (request["time_signature"], true), "[4, 4]");
    EXPECT_EQ (juce::JSON::toString (request["set_signature"], true), "[4, 4]");
    EXPECT_EQ (request["clip_start"].toString(), "one");
    EXPECT_EQ (request["target"].toString(), "selected");
}

// The intro is rounded up to whole bars. At 2 beats a second, 3 s are 6 beats, which gives 8 in
// bars of four and exactly 6 in bars of three. A sliver of 0.015 s still costs a whole bar, unless
// the clip starts on the 1, where it is dropped.
TEST (WarpRequest, LeadInBarsFollowTheClipStartOption)
{
    struct Row { double firstOneSeconds; int meter; bool onTheOne; double barBeat; const char* what; };
    const Row rows[] = {
        { 3.0, 4, false, 8.0, "six beats of intro: two bars" },
        { 3.0, 4, true, 8.0, "a long intro keeps its bars on the 1 too" },
        { 0.015, 4, true, 0.0, "0.03 beat of intro starting on the 1: none" },
        { 0.015, 4, false, 4.0, "0.03 beat of intro shown: one bar" },
        { 3.0, 3, false, 6.0, "a waltz counts bars of three" },
        { 0.0, 4, false, 0.0, "no intro" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto clip = steadyClip();
        clip.beatsPerBar = r.meter;
        // The second marker stays 2 s and 4 beats after the first, which keeps every row at 120
        // BPM, so the first 1's time alone sets the intro's length.
        clip.markerTimes = { r.firstOneSeconds, r.firstOneSeconds + 2.0 };
        clip.markerBeats = { 0.0, 4.0 };
        EXPECT_DOUBLE_EQ ((double) tk::makeWarpRequest (clip, firstSound, 0, r.onTheOne, false)["bar_beat"], r.barBeat);
    }
}

// set_signature follows the meter argument and not the clip's own meter: 0 and 5 leave it out,
// while 3 gives 3/4 although the clip is in 4/4. time_signature describes the clip and stays in
// the request without it.
TEST (WarpRequest, OptionalKeysOnlyWhenTheyApply)
{
    const auto plain = tk::makeWarpRequest (steadyClip(), firstSound, 0, false, false);
    EXPECT_EQ (keysOf (plain).joinIntoString (","),
               "cmd,path,name,warped,warp_mode,markers,start_beat,end_beat,bar_beat,first_sound,time_signature");

    EXPECT_FALSE (tk::makeWarpRequest (steadyClip(), firstSound, 5, false, false).hasProperty ("set_signature"));
    EXPECT_EQ (juce::JSON::toString (tk::makeWarpRequest (steadyClip(), firstSound, 3, false, false)["set_signature"], true), "[3, 4]");
}

// The clip has two markers and the call asks for meter 4 and a start on the 1, yet none of that
// reaches an unwarped request: the markers are empty, start and end are 0, and both signature keys
// and clip_start are absent. speech_on_bar comes instead.
TEST (WarpRequest, ASpeechGoesUnwarpedWithItsFirstWordOnABar)
{
    auto clip = steadyClip();
    clip.warped = false;
    clip.markerTimes = { 0.0, 10.0 };
    clip.markerBeats = { -4.1333, 16.5333 };
    const auto request = tk::makeWarpRequest (clip, firstSound, 4, true, false);
    EXPECT_EQ (keysOf (request).joinIntoString (","),
               "cmd,path,name,warped,warp_mode,markers,start_beat,end_beat,bar_beat,first_sound,speech_on_bar");
    EXPECT_FALSE ((bool) request["warped"]);
    EXPECT_EQ (request["markers"].size(), 0);
    // A missing value also reports size 0, so this makes sure that an empty array was really
    // written.
    EXPECT_TRUE (request["markers"].isArray());
    EXPECT_EQ ((double) request["start_beat"], 0.0);
    EXPECT_EQ ((double) request["end_beat"], 0.0);
    EXPECT_DOUBLE_EQ ((double) request["first_sound"], 0.4);
    EXPECT_TRUE ((bool) request["speech_on_bar"]);
}

TEST (WarpRequest, WrittenOnOneLineWithTheNumbersReadBack)
{
    auto clip = steadyClip();
    clip.markerTimes = { 1.0 / 3.0, 2.0 / 3.0 + 1.0e-12 };
    const auto text = juce::JSON::toString (tk::makeWarpRequest (clip, firstSound, 0, false, false), true, 15);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    const auto back = juce::JSON::parse (text);
    // One third has no exact decimal form, so it shows what the text loses. Rounding to 15 decimal
    // places costs about 5e-16 at most, well inside this tolerance.
    EXPECT_NEAR ((double) back["markers"][0][0], 1.0 / 3.0, 1.0e-14);
}

//==============================================================================
TEST (SendReply, RefusalsAndFailures)
{
    struct Row { tk::LiveReply reply; juce::String text; int level; };
    auto playing = okReply (R"({"ok": false, "refused": "playing", "error": "Live is playing."})");
    playing.error = "Live is playing.";
    auto meter = okReply (R"({"ok": false, "refused": "meter_changes"})");
    meter.error = "Live said no";
    // This reply has no JSON and connected keeps its default, so the error field is the one source
    // for the message.
    tk::LiveReply nobody;
    nobody.error = "Live isn't listening";
    auto scriptError = okReply (R"({"ok": false, "error": "No file"})");
    scriptError.error = "No file";

    const Row rows[] = {
        { playing, "Nothing sent: Live is playing. Stop Live, click the bar on your track, then SEND again.", 1 },
        { meter, "Nothing sent: your set changes meter. Click exactly on a bar line, then SEND again.", 1 },
        { nobody, "Live: Live isn't listening", 2 },
        { scriptError, "Live: No file", 2 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        const auto outcome = tk::describeSendReply (r.reply, 4, nullptr);
        EXPECT_EQ (outcome.text, r.text);
        EXPECT_EQ (outcome.level, r.level);
    }
}

// All markers placed on the selected track is a plain success. The shorter text gives up the
// marker count and keeps the bar.
TEST (SendReply, OnTheSelectedTrackWithTheBarOfThe1)
{
    const auto outcome = tk::describeSendReply (okReply (R"({"ok": true, "markers": 40, "total": 40,
        "where": "arrangement", "one_bar": 9, "target": "selected", "target_name": "Bass"})"), 4, nullptr);
    EXPECT_EQ (outcome.text, "In Live: on Bass with 40 warp markers, the 1 on bar 9.");
    EXPECT_EQ (outcome.level, 0);
    EXPECT_EQ (outcome.shorterTexts, juce::StringArray ("In Live: on Bass, the 1 on bar 9."));
}

// The first three bars are ones that positiveWholeNumber turns into 0: a fraction, zero, and a
// number past 999999. The last is a good number, but the clip went to the session. The clip still
// arrived, so the text just loses its bar and the level stays 0.
TEST (SendReply, BarsThatAreNoWholeNumberOrNotInTheArrangementAreLeftOut)
{
    const char* replies[] = {
        R"({"ok": true, "markers": 40, "total": 40, "where": "arrangement", "one_bar": 9.5, "target": "selected", "target_name": "Bass"})",
        R"({"ok": true, "markers": 40, "total": 40, "where": "arrangement", "one_bar": 0, "target": "selected", "target_name": "Bass"})",
        R"({"ok": true, "markers": 40, "total": 40, "where": "arrangement", "one_bar": 1000000, "target": "selected", "target_name": "Bass"})",
        R"({"ok": true, "markers": 40, "total": 40, "where": "session", "one_bar": 9, "target": "selected", "target_name": "Bass"})",
    };

    for (const auto* json : replies)
    {
        SCOPED_TRACE (json);
        const auto outcome = tk::describeSendReply (okReply (json), 4, nullptr);
        EXPECT_EQ (outcome.text, "In Live: on Bass with 40 warp markers.");
        EXPECT_EQ (outcome.shorterTexts, juce::StringArray ("In Live: on Bass."));
        EXPECT_EQ (outcome.level, 0);
    }
}

// Target "new" means that the selected track was passed over, so the text gives the reason from
// why_new and the level is 1. Target "added" is an ordinary new track at level 0. The target_name
// isn't shown for a new track.
TEST (SendReply, NewTracksSayWhyTheSelectedOneWasNotUsed)
{
    const auto outcome = tk::describeSendReply (okReply (R"({"ok": true, "markers": 12, "total": 12,
        "where": "arrangement", "one_bar": 5, "target": "new", "why_new": "frozen", "target_name": "x"})"), 4, nullptr);
    EXPECT_EQ (outcome.text, "In Live: a new track with 12 warp markers, the 1 on bar 5. The selected track is frozen.");
    EXPECT_EQ (outcome.level, 1);
    // The marker count goes first and the bar second; the reason stays in both.
    EXPECT_EQ (outcome.shorterTexts, juce::StringArray ({ "In Live: a new track, the 1 on bar 5. The selected track is frozen.",
                                                          "In Live: a new track. The selected track is frozen." }));

    const auto plain = tk::describeSendReply (okReply (R"({"ok": true, "markers": 12, "total": 12,
        "where": "arrangement", "one_bar": 2, "target": "added"})"), 4, nullptr);
    // For "added" the text names the place instead of the bar, although the reply has a one_bar.
    EXPECT_EQ (plain.text, "In Live: a new track with 12 warp markers (arrangement).");
    EXPECT_EQ (plain.level, 0);
    EXPECT_TRUE (plain.shorterTexts.isEmpty());
}

// The count placed is held against the total, so 38 of 40 is level 2 even though the reply says
// ok.
TEST (SendReply, MissingMarkersAreAnError)
{
    const auto outcome = tk::describeSendReply (okReply (R"({"ok": true, "markers": 38, "total": 40,
        "where": "arrangement", "target": "added"})"), 4, nullptr);
    EXPECT_EQ (outcome.text, "In Live, but only 38 of 40 warp markers: check the clip (Live's Log.txt says why).");
    EXPECT_EQ (outcome.level, 2);

    // A meter of 4 means a warped clip, so absent counts mustn't pass as a complete 0 of 0. With
    // meter 0 the same gap is fine, as SpeechTexts shows.
    const auto none = tk::describeSendReply (okReply (R"({"ok": true, "where": "arrangement"})"), 4, nullptr);
    EXPECT_EQ (none.level, 2) << "no markers placed is never a success";
}

// The signature Live reports is compared with the one asked for. If they differ, the user has to
// change it, which is level 1. If they agree, signature_was reveals that the set was switched,
// which is reported at level 0.
TEST (SendReply, TheSetsSignatureIsReported)
{
    const auto kept = tk::describeSendReply (okReply (R"({"ok": true, "markers": 20, "total": 20, "where": "arrangement",
        "target": "added", "signature": "4/4", "signature_asked": "3/4"})"), 3, nullptr);
    EXPECT_EQ (kept.text, "In Live: a new track with 20 warp markers (arrangement). Live kept 4/4: set it to 3/4.");
    EXPECT_EQ (kept.level, 1);

    const auto switched = tk::describeSendReply (okReply (R"({"ok": true, "markers": 20, "total": 20, "where": "arrangement",
        "target": "added", "signature": "3/4", "signature_was": "4/4", "signature_asked": "3/4"})"), 3, nullptr);
    EXPECT_EQ (switched.text, "In Live: a new track with 20 warp markers (arrangement). The Live Set is now in 3/4.");
    EXPECT_EQ (switched.level, 0);
}

TEST (SendReply, ASet1OffLivesBarsIsPointedOut)
{
    // Beat 166 lies at 83.2 s, two beats into a bar of the regular count.
    const auto grid = gridWithSetOne (166);
    // The texts below depend on this time: 83.2 s is shown as 1:23, and 166 leaves 2 after whole
    // bars of four, which is the bar's third beat. ASSERT ends the test here if the grid moves.
    ASSERT_NEAR (grid.beats[166], 83.2, 1.0e-9);

    const auto selected = tk::describeSendReply (okReply (R"({"ok": true, "markers": 50, "total": 50, "where": "arrangement",
        "one_bar": 3, "target": "selected", "target_name": "Drums", "signature": "4/4"})"), 4, &grid);
    EXPECT_EQ (selected.text, "In Live: on Drums with 50 warp markers, the 1 on bar 3. From 1:23 the 1 is on Live's beat 3.");
    EXPECT_EQ (selected.level, 1);
    EXPECT_EQ (selected.shorterTexts, juce::StringArray ({ "In Live: on Drums, the 1 on bar 3. From 1:23 the 1 is on Live's beat 3.",
                                                           "In Live: on Drums. From 1:23 the 1 is on Live's beat 3." }));

    // On a new track the marker count and the place give way to advice on how to get the bars
    // right.
    const auto added = tk::describeSendReply (okReply (R"({"ok": true, "markers": 50, "total": 50, "where": "arrangement",
        "target": "added"})"), 4, &grid);
    EXPECT_EQ (added.text, "In Live, in time. From 1:23 the 1 is on Live's beat 3: SAVE LIVE SET puts the bars right.");
    EXPECT_EQ (added.level, 1);

    // The same grid raises no level for a clip in the session.
    const auto inSession = tk::describeSendReply (okReply (R"({"ok": true, "markers": 50, "total": 50, "where": "session",
        "target": "added"})"), 4, &grid);
    EXPECT_EQ (inSession.level, 0);
}

// Meter 0 tells describeSendReply that this is speech. "Warp off" then stands in for the marker
// count and "the first word" for the 1, and counts that are 0 or absent are no failure.
TEST (SendReply, SpeechTexts)
{
    const auto added = tk::describeSendReply (okReply (R"({"ok": true, "markers": 0, "total": 0, "where": "arrangement",
        "one_bar": 3, "target": "added"})"), 0, nullptr);
    EXPECT_EQ (added.text, "In Live: a new track with Warp off (arrangement).");
    EXPECT_EQ (added.level, 0);

    const auto fallback = tk::describeSendReply (okReply (R"({"ok": true, "where": "arrangement", "one_bar": 3,
        "target": "new", "why_new": "clips"})"), 0, nullptr);
    EXPECT_EQ (fallback.text, "In Live: a new track with Warp off, the first word on bar 3. Your track has a clip from there on.");
    EXPECT_EQ (fallback.level, 1);

    const auto selected = tk::describeSendReply (okReply (R"({"ok": true, "where": "arrangement", "one_bar": 3,
        "target": "selected", "target_name": "Voice"})"), 0, nullptr);
    EXPECT_EQ (selected.text, "In Live: on Voice with Warp off, the first word on bar 3.");
    EXPECT_EQ (selected.shorterTexts, juce::StringArray ("In Live: on Voice, the first word on bar 3."));
}

//==============================================================================
TEST (SendHelpers, WholeNumbersOnly)
{
    // A usable value is a number from 1 to 999999 that is whole within a small tolerance; 0 means
    // there is none. The lower bound applies before rounding: 9.0000001 counts as 9, but 0.9999999
    // doesn't become 1. Strings and booleans are refused even where they could be converted.
    struct Row { juce::var value; int32_t expected; };
    // NaN and infinity have to be caught before any cast, because converting them to an integer is
    // undefined behaviour.
    const Row rows[] = {
        { 9, 9 }, { 9.0000001, 9 }, { 9.5, 0 }, { 0, 0 }, { 0.9999999, 0 }, { 999999, 999999 },
        { 1000000, 0 }, { 999999.9999999, 0 }, { -3, 0 }, { std::nan (""), 0 }, { HUGE_VAL, 0 },
        { "9", 0 }, { true, 0 }, { juce::var(), 0 }, { (juce::int64) 12, 12 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.value.toString());
        EXPECT_EQ (tk::positiveWholeNumber (r.value), r.expected);
    }
}

TEST (SendHelpers, TrackNamesAreOneShortLine)
{
    // Each control character turns into one space, so the line break leaves two and the tab one;
    // blanks at both ends are trimmed.
    EXPECT_EQ (tk::targetTrackName ("  Bass\r\nline\t2 "), "Bass  line 2");
    EXPECT_EQ (tk::targetTrackName ("123456789012345678901234"), "123456789012345678901234");
    // Up to 24 characters stay as they are. This name has 31, so it is cut to 23 and the ellipsis
    // makes it 24 again.
    EXPECT_EQ (tk::targetTrackName ("abcdefghijklmnopqrstuvw xyz1234"),
               "abcdefghijklmnopqrstuvw" + juce::String::fromUTF8 ("\xe2\x80\xa6"));
    // Here the first 23 characters are 22 letters and a space, and the space is dropped.
    EXPECT_EQ (tk::targetTrackName ("abcdefghijklmnopqrstuv  xyz1234"),
               "abcdefghijklmnopqrstuv" + juce::String::fromUTF8 ("\xe2\x80\xa6")) << "trimmed before the ellipsis";
    // A blank name, or a value that isn't a string, falls back to words that still fit after "In
    // Live: on".
    EXPECT_EQ (tk::targetTrackName (" \n "), "the selected track");
    EXPECT_EQ (tk::targetTrackName (42), "the selected track");
}

TEST (SendHelpers, WhyNewTrack)
{
    EXPECT_EQ (tk::whyNewTrack ("clips"), "Your track has a clip from there on.");
    EXPECT_EQ (tk::whyNewTrack ("not_audio"), "The selected track isn't an audio track.");
    EXPECT_EQ (tk::whyNewTrack ("not_track"), "A return or main track was selected.");
    EXPECT_EQ (tk::whyNewTrack ("frozen"), "The selected track is frozen.");
    // An unknown code still gives a readable reason.
    EXPECT_EQ (tk::whyNewTrack ("gremlins"), "Live wouldn't put it on the selected track.");
}

// A set 1 is on the phase when its distance from firstOne divides evenly by the meter; otherwise
// the remainder plus 1 is Live's beat. With firstOne 1 and meter 4, index 6 is 5 beats on,
// remainder 1, so beat 2. Indexes on the phase are passed over until the first one that is off.
TEST (SendHelpers, FirstOffBeatMeterChange)
{
    struct Row { int32_t firstOne, meter; std::vector<int32_t> setOnes; int32_t index, liveBeat; const char* what; };
    const Row rows[] = {
        { 0, 4, { 8, 166 }, 166, 3, "a set 1 on the bar phase doesn't count" },
        { 1, 4, { 6 }, 6, 2, "counted from the first 1" },
        { 0, 3, { 7 }, 7, 2, "in a waltz" },
        { 0, 0, { 6 }, 6, 3, "meter 0 counts as 4" },
        { 0, 4, { 8, 12 }, -1, 0, "all on the phase" },
        { 5, 4, { 3 }, -1, 0, "before the first 1: no effect" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto grid = gridWithSetOne (0);
        grid.firstOne = r.firstOne;
        grid.beatsPerBar = r.meter;
        grid.setOnes = r.setOnes;
        const auto change = tk::firstOffBeatMeterChange (grid);

        // A row with index -1 expects no change at all.
        if (r.index < 0)
            EXPECT_FALSE (change.has_value());
        else
            EXPECT_EQ (change, (tk::OffBeatMeterChange { r.index, r.liveBeat }));
    }

    // Index 6 lies two beats into a bar and would count as off the phase, so the empty result
    // comes from type 2 alone.
    auto speech = gridWithSetOne (6);
    speech.type = 2;
    EXPECT_FALSE (tk::firstOffBeatMeterChange (speech).has_value());
}

// Meters 3 and 4 pass through and 7 becomes 4. Type 2 gives 0 even though beatsPerBar still holds
// 7, and describeSendReply reads that 0 as speech.
TEST (SendHelpers, SendMeter)
{
    tk::Analysis analysis;
    analysis.grid.beatsPerBar = 3;
    EXPECT_EQ (tk::sendMeter (analysis), 3);
    analysis.grid.beatsPerBar = 4;
    EXPECT_EQ (tk::sendMeter (analysis), 4);
    analysis.grid.beatsPerBar = 7;
    EXPECT_EQ (tk::sendMeter (analysis), 4);
    analysis.grid.type = 2;
    EXPECT_EQ (tk::sendMeter (analysis), 0);
}
