/*
 * Sends warp requests from the program's side to a Python server that plays the part of Live, then
 * checks both ends of the exchange. The fixture starts a fresh server for each test and learns its
 * port from a ready file, so no request can go out before that file exists. A test then looks at
 * the reply, at the text and level describeSendReply makes of it, and at the set the server writes
 * to a JSON state file. Deleting the ready file asks the server to stop, and the scratch folder
 * goes after that. The last test needs no server, as it checks only the wording of a question.
 */
#include "live/LiveBridge.h"
#include "live/ScriptInstaller.h"
#include "live/SendReply.h"
#include "live/SendToLive.h"
#include "support/LinuxHost.h"

#include <gtest/gtest.h>

#include <cstring>

// The control-surface script itself, run by Python on a fake Live (tests/live_script/fake_live_server.py),
// answering the program's side over loopback.

namespace
{
/** Writes a silent mono 16-bit WAV file of the given length. */
void writeSilentWav (const juce::File& file, double seconds, int rate = 8000)
{
    // With the defaults, 20 s gives 20 * 8000 = 160000 frames, or 320000 bytes of samples at two
    // bytes each.
    const auto frames = (juce::uint32) (seconds * rate);
    juce::MemoryOutputStream out;
    // writeInt and writeShort store the low byte first, which is the order WAV fields need on any
    // host.
    const auto u32 = [&out] (juce::uint32 v) { out.writeInt ((int) v); };
    const auto u16 = [&out] (juce::uint16 v) { out.writeShort ((short) v); };
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes long, so 36 are
    // counted plus the samples, 320036 for the 20 s file.
    u32 (36 + frames * 2);
    out.write ("WAVEfmt ", 8);
    u32 (16);
    // These two equal values are different fields: the format code for PCM, then the channel
    // count.
    u16 (1);
    u16 (1);
    u32 ((juce::uint32) rate);
    // Bytes per second, then bytes per frame and bits per sample. They must agree with mono
    // 16-bit: 8000 * 2 = 16000, 2 and 16.
    u32 ((juce::uint32) rate * 2);
    u16 (2);
    u16 (16);
    out.write ("data", 4);
    u32 (frames * 2);
    out.writeRepeatedByte (0, frames * 2);
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

class FakeLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("tiklo-e2e");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        audio = folder.getChildFile ("Song.wav");
        writeSilentWav (audio, 20.0);

        ready = folder.getChildFile ("ready");
        state = folder.getChildFile ("state.json");
        // Port 0 is not the one the tests use; the real number is read back from the ready file
        // below.
        juce::StringArray options { "--port", "0", "--ready-file", ready.getFullPathName(),
                                    "--state-file", state.getFullPathName(), "--seconds", "60" };
        // SetUp runs on the finished object, so this reaches a derived fixture's override.
        options.addArray (serverOptions());

       #if JUCE_WINDOWS
        // A Windows program under Wine can't start Python: the fake Live runs as a Linux process on
        // loopback, started by the Linux host, and judges the paths it is sent by Windows rules.
        if (! tk::testing::canRunOnLinux ("fake_live_server.py"))
            GTEST_SKIP() << "no Linux host to run the fake Live (tests/support/linux_host.py)";

        // Here the script name leads the options and the host launches it, so process is never
        // started and TearDown has nothing to wait for or kill.
        options.insert (0, "fake_live_server.py");
        const auto started = tk::testing::runOnLinux (options, true);
        ASSERT_TRUE (started.ran) << started.output;
       #else
        const juce::File python ("/usr/bin/python3");
        const auto server = juce::File (TIKLO_SOURCE_DIR).getChildFile ("tests/live_script/fake_live_server.py");

        if (! python.existsAsFile())
            GTEST_SKIP() << "no /usr/bin/python3";

        juce::StringArray command { python.getFullPathName(), server.getFullPathName() };
        command.addArray (options);
        // The flags 0 ask for neither output stream, so the server can't stall on a full pipe that
        // nobody reads.
        ASSERT_TRUE (process.start (command, 0));
       #endif

        for (int waited = 0; waited < 15000 && ! ready.existsAsFile(); waited += 20)
            juce::Thread::sleep (20);

        ASSERT_TRUE (ready.existsAsFile()) << "the fake Live didn't start";
        port = ready.loadFileAsString().trim().getIntValue();
        // getIntValue gives 0 for text without a number, so this also catches a ready file with no
        // usable port.
        ASSERT_GT (port, 0);
    }

    // GoogleTest also calls this after a skipped or failed SetUp, so it must cope with a server
    // that never started.
    void TearDown() override
    {
        // Removing the ready file is the server's sign to stop.
        ready.deleteFile();

        // The wait comes before the folder is deleted because the server's state file lies in it.
        // A server that ignores the sign for 5 s is killed.
        if (process.isRunning() && ! process.waitForProcessToFinish (5000))
            process.kill();

        folder.deleteRecursively();
    }

    /** Further options for fake_live_server.py. */
    virtual juce::StringArray serverOptions() const { return {}; }

    /** The fake set once it satisfies condition (or as it is after 5 s). */
    template <typename Condition>
    juce::var setWhen (Condition condition)
    {
        juce::var set;

        for (int waited = 0; waited < 5000; waited += 20)
        {
            // A missing or incomplete file parses to a void var. A condition that counts
            // set["tracks"] then sees 0 and the polling goes on.
            set = juce::JSON::parse (state.loadFileAsString());

            if (condition (set))
                break;

            juce::Thread::sleep (20);
        }

        return set;
    }

    /** A 4/4 track at 120 BPM with its first 1 at 1.5 s (three beats of intro). */
    tk::ClipSpec clip() const
    {
        tk::ClipSpec c;
        c.path = audio.getFullPathName();
        c.name = "Song";
        c.sampleRate = 8000.0;
        c.lengthInSamples = 20 * 8000;

        for (int k = 0; k < 8; ++k)
        {
            // A bar of four beats at 120 BPM lasts 2 s, so marker k sits at 1.5 + 2k seconds and
            // beat 4k. The last one, k = 7, is at 15.5 s and beat 28, still inside the 20 s file.
            // Beat 0 is the first 1.
            c.markerTimes.push_back (1.5 + 2.0 * k);
            c.markerBeats.push_back (4.0 * k);
        }

        return c;
    }

    juce::File folder, audio, ready, state;
    juce::ChildProcess process;
    int port = 0;
};

// Same start and stop as FakeLive; the extra options make the fake set play and stand in 6/8.
class PlayingFakeLive : public FakeLive
{
protected:
    juce::StringArray serverOptions() const override { return { "--playing", "--signature", "6/8" }; }
};

// Gives a void var when the track list is missing or empty, so the checks that follow fail on
// their values.
juce::var lastTrack (const juce::var& set)
{
    const auto* tracks = set["tracks"].getArray();
    return tracks != nullptr && ! tracks->isEmpty() ? tracks->getLast() : juce::var();
}
} // namespace

TEST_F (FakeLive, HelloTellsTheVersionThatComesWithTheProgram)
{
    // The expected version is read from the script's source folder, so a new script version needs
    // no change here.
    tk::KnownFolders folders;
    folders.developerScriptFolder = juce::File (TIKLO_SOURCE_DIR).getChildFile ("live/script");

    const auto reply = tk::helloLive (port);
    ASSERT_EQ (reply.error, "");
    EXPECT_TRUE (reply.connected);
    EXPECT_EQ (reply.reply["version"].toString(), tk::scriptSourceVersion (folders));
    EXPECT_EQ (tk::readSignature (reply), "4/4");
}

TEST_F (FakeLive, ASentTrackBecomesANewTrackWithItsWarpMarkers)
{
    const auto c = clip();
    const auto reply = tk::exchangeWithLive (tk::makeWarpRequest (c, 0.1, 0, false, false), 120000, port);
    ASSERT_EQ (reply.error, "");

    const auto outcome = tk::describeSendReply (reply, 4, nullptr);
    EXPECT_EQ (outcome.text, "In Live: a new track with 8 warp markers (arrangement).");
    // Level 0 goes with a completed send; the tests below expect 1 when Live is playing and 2 for
    // an error.
    EXPECT_EQ (outcome.level, 0);

    // The fake set starts with two tracks, so the third is the one just made.
    const auto set = setWhen ([] (const juce::var& s) { return s["tracks"].size() == 3; });
    const auto track = lastTrack (set);
    ASSERT_EQ (track["name"].toString(), "Song");
    ASSERT_EQ (track["arrangement_clips"].size(), 1);
    const auto placed = track["arrangement_clips"][0];
    EXPECT_EQ (placed["file_path"].toString(), audio.getFullPathName());
    EXPECT_TRUE ((bool) placed["warping"]);
    EXPECT_EQ ((int) placed["warp_mode"], 4);
    // The count must stop the test if it is wrong, because the loop indexes eight entries.
    ASSERT_EQ (placed["warp_markers"].size(), 8);

    for (int k = 0; k < 8; ++k)
    {
        EXPECT_DOUBLE_EQ ((double) placed["warp_markers"][k][0], c.markerTimes[(size_t) k]);
        EXPECT_DOUBLE_EQ ((double) placed["warp_markers"][k][1], c.markerBeats[(size_t) k]);
    }

    // The 1 lies three beats into the audio (1.5 s at 0.5 s a beat). With it on beat 4 of the
    // arrangement, the intro starts at 4 - 3 = beat 1, still after the start of the set.
    EXPECT_DOUBLE_EQ ((double) placed["one_at"], 4.0) << "the 1 after one whole lead-in bar";
    EXPECT_DOUBLE_EQ ((double) placed["start_marker"], -3.0) << "the intro is shown";
    EXPECT_EQ (juce::JSON::toString (set["signature"], true), "[4, 4]");
}

TEST_F (FakeLive, AWaltzSwitchesTheSetAndGoesOntoTheSelectedTrack)
{
    auto c = clip();
    c.beatsPerBar = 3;

    // The times stay 2 s apart while each bar now has three beats, so the markers describe 90 BPM
    // and end on beat 21.
    for (size_t k = 0; k < c.markerBeats.size(); ++k)
        c.markerBeats[k] = 3.0 * (double) k;

    const auto reply = tk::exchangeWithLive (tk::makeWarpRequest (c, 0.1, 3, true, true), 120000, port);
    ASSERT_EQ (reply.error, "");

    const auto outcome = tk::describeSendReply (reply, 3, nullptr);
    EXPECT_EQ (outcome.text, "In Live: on 1 Audio with 8 warp markers, the 1 on bar 1. The Live Set is now in 3/4.");
    EXPECT_EQ (outcome.level, 0);

    // The track count stays at two here, so the wait is for a clip on the first track.
    const auto set = setWhen ([] (const juce::var& s) { return s["tracks"][0]["arrangement_clips"].size() == 1; });
    EXPECT_EQ (set["tracks"].size(), 2) << "no new track";
    EXPECT_EQ (juce::JSON::toString (set["signature"], true), "[3, 4]");
    const auto placed = set["tracks"][0]["arrangement_clips"][0];
    EXPECT_DOUBLE_EQ ((double) placed["start_marker"], 0.0) << "the clip starts on the 1";
    EXPECT_DOUBLE_EQ ((double) placed["one_at"], 0.0);
    EXPECT_EQ (juce::JSON::toString (placed["signature"], true), "[3, 4]");
}

TEST_F (FakeLive, ABadRequestIsRefusedAndTheSetStaysAsItWas)
{
    auto c = clip();
    c.path = folder.getChildFile ("missing.wav").getFullPathName();
    const auto reply = tk::exchangeWithLive (tk::makeWarpRequest (c, 0.1, 0, false, false), 120000, port);
    // Connected together with an error means the script itself refused; a failure before sending
    // leaves connected false, as in AFailedWavCopySendsNothing.
    EXPECT_TRUE (reply.connected);
    EXPECT_TRUE (reply.error.startsWith ("Live can't find the audio file")) << reply.error;
    EXPECT_EQ (tk::describeSendReply (reply, 4, nullptr).level, 2);

    const auto hello = tk::helloLive (port);
    EXPECT_EQ (hello.error, "") << "the script goes on";
    // Read at once, without setWhen, since no change is awaited.
    EXPECT_EQ (juce::JSON::parse (state.loadFileAsString())["tracks"].size(), 2);
}

TEST_F (PlayingFakeLive, NothingIsSentWhileLivePlays)
{
    EXPECT_EQ (tk::readSignature (tk::helloLive (port)), "6/8");
    EXPECT_EQ (tk::signatureToSwitch (4, tk::readSignature (tk::helloLive (port))), "6/8");

    const auto reply = tk::exchangeWithLive (tk::makeWarpRequest (clip(), 0.1, 0, false, false), 120000, port);
    EXPECT_TRUE (reply.connected);
    // A refusal because of playback arrives in the reply's own field and is shown as level 1, not
    // as an error.
    EXPECT_EQ (reply.reply["refused"].toString(), "playing");

    const auto outcome = tk::describeSendReply (reply, 4, nullptr);
    EXPECT_EQ (outcome.text, "Nothing sent: Live is playing. Stop Live, click the bar on your track, then SEND again.");
    EXPECT_EQ (outcome.level, 1);
    EXPECT_EQ (juce::JSON::parse (state.loadFileAsString())["tracks"].size(), 2);
}

namespace
{
/** An analysed 4/4 track at 120 BPM in audio (20 s), its first 1 at 1.5 s, three beats of intro before. */
tk::Analysis steadyAnalysis (const juce::File& audio)
{
    tk::Analysis analysis;
    analysis.path = audio.getFullPathName();
    analysis.sampleRate = 8000.0;
    analysis.lengthInSamples = 20 * 8000;
    analysis.numChannels = 1;
    analysis.grid.tempo = 120.0;
    analysis.grid.beatsPerBar = 4;
    // An index into beats: beats[3] is 3 * 0.5 = 1.5 s, the same first 1 as in clip().
    analysis.grid.firstOne = 3;
    analysis.grid.firstSound = 0.1;

    // The beats run from 0 to 19.5 s, inside the 20 s length given above.
    for (int i = 0; i < 40; ++i)
        analysis.grid.beats.push_back (0.5 * i);

    return analysis;
}
} // namespace

TEST_F (FakeLive, SendToLiveBuildsTheClipAndLiveGetsIt)
{
    const auto analysis = steadyAnalysis (audio);
    const auto reply = tk::sendToLive (analysis, tk::MarkerSpacing::everyBar, 0, port, false, false);
    ASSERT_EQ (reply.error, "");
    EXPECT_EQ (tk::describeSendReply (reply, tk::sendMeter (analysis), &analysis.grid).level, 0);

    const auto set = setWhen ([] (const juce::var& s) { return s["tracks"].size() == 3; });
    const auto placed = lastTrack (set)["arrangement_clips"][0];
    ASSERT_GE (placed["warp_markers"].size(), 2);
    // Marker beats are the grid index minus firstOne: the first beat gives 0 - 3 = -3, the first 1
    // gives 3 - 3 = 0, and the next bar gives 7 - 3 = 4.
    EXPECT_DOUBLE_EQ ((double) placed["warp_markers"][0][1], -3.0) << "beats count from the first 1";
    EXPECT_DOUBLE_EQ ((double) placed["warp_markers"][1][1], 0.0) << "a marker on the first 1";
    EXPECT_DOUBLE_EQ ((double) placed["warp_markers"][2][1], 4.0) << "then one a bar";
    EXPECT_DOUBLE_EQ ((double) placed["one_at"], 4.0);
    EXPECT_EQ (placed["file_path"].toString(), audio.getFullPathName()) << "a WAV source is sent as it is";
}

TEST_F (FakeLive, AFailedWavCopySendsNothing)
{
    auto analysis = steadyAnalysis (folder.getChildFile ("gone.mp3"));
    // Asks for a copy of a file that was never written, so the send must end before a connection
    // is made.
    analysis.needsWavCopy = true;
    const auto reply = tk::sendToLive (analysis, tk::MarkerSpacing::everyBeat, 0, port, false, false);
    EXPECT_FALSE (reply.connected);
    EXPECT_TRUE (reply.error.isNotEmpty());
    const auto outcome = tk::describeSendReply (reply, 4, nullptr);
    EXPECT_EQ (outcome.level, 2);
    EXPECT_TRUE (outcome.text.startsWith ("Live: "));
    EXPECT_EQ (juce::JSON::parse (state.loadFileAsString())["tracks"].size(), 2);
}

TEST (SendMeterQuestion, OffersToKeepLivesSignatureOrSwitchToTheSongs)
{
    const auto waltz = tk::sendMeterQuestion (3, "4/4");
    EXPECT_EQ (waltz.title, "SEND TO ABLETON");
    EXPECT_EQ (waltz.message, "This song counts in 3 (a waltz). Your Live Set is in 4/4.\n\n"
                              "KEEP: the song plays in time in your set, its first 1 on a bar line. SWITCH: the whole Live Set goes to 3/4.");
    EXPECT_EQ (waltz.firstChoice, "KEEP 4/4");
    EXPECT_EQ (waltz.secondChoice, "SWITCH TO 3/4");
    EXPECT_EQ (waltz.cancel, "CANCEL");

    // The set's 6/8 is only quoted; the signature offered comes from the song's count, so 4 gives
    // 4/4.
    const auto four = tk::sendMeterQuestion (4, "6/8");
    EXPECT_TRUE (four.message.startsWith ("This song counts in 4 (4/4). Your Live Set is in 6/8."));
    EXPECT_TRUE (four.message.endsWith ("goes to 4/4."));
    EXPECT_EQ (four.secondChoice, "SWITCH TO 4/4");
}
