// The main window's smaller flows: marker spacing, NEXT, the keyboard table, CLEAR, settings, the
// hand-off of dropped files to the analysis or the batch window, and the quit question.

#include "core/Settings.h"
#include "live/ScriptInstaller.h"
#include "support/MainFlowFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace tk;
using tk::testing::runMessagesUntil;
using tk::testing::ScratchFolder;

//==============================================================================
TEST (MainFlows, SpacingCaptions)
{
    EXPECT_EQ (spacingCaption (0), "BEAT");
    EXPECT_EQ (spacingCaption (1), "BAR");
    EXPECT_EQ (spacingCaption (2), "8 BARS");
    // A number outside 0 to 2 falls back to the caption of spacing 0.
    EXPECT_EQ (spacingCaption (7), "BEAT");
}

TEST (MainFlows, AStraightGridIsOnLivesGridForEverySpacing)
{
    Grid grid;
    grid.beats = tk::testing::steadyBeats (120.0, 0.5, 40.0);
    grid.tempo = 120.0;
    // Indexed by the spacing number, so the order has to match markerSpacingFromInt: 0 beat, 1
    // bar, 2 eight bars.
    const char* expected[] = { "Every beat: ", "Every bar: ", "Every 8 bars: " };
    for (int spacing = 0; spacing < 3; ++spacing)
    {
        SCOPED_TRACE (spacing);
        const auto status = markerSpacingStatus (grid, markerSpacingFromInt (spacing), 40.0);
        // ASSERT stops the test here, because the lines below dereference the optional.
        ASSERT_TRUE (status.has_value());
        EXPECT_TRUE (status->text.startsWith (expected[spacing])) << status->text;
        EXPECT_TRUE (status->text.contains ("on Live's grid.")) << status->text;
        EXPECT_EQ (status->colour, statusColours::success);
    }

    // Type 2 is the speech result, which has no steady beat, so there is no spacing status to show
    // even though the beats are still in the grid.
    grid.type = 2;
    EXPECT_FALSE (markerSpacingStatus (grid, MarkerSpacing::everyBar, 40.0).has_value());
}

TEST (MainFlows, ADriftingGridBetweenBarMarkersIsReportedInMilliseconds)
{
    Grid grid;
    // The third beat of each bar comes 30 ms late: the first bar is 0.5, 1.0, 1.53, 2.0. Bar
    // markers sit on the beats where i % 4 is 0, which stay exactly 2 s apart, so the markers
    // themselves look straight and the drift lies only between them.
    for (int i = 0; i < 64; ++i)
        grid.beats.push_back (0.5 + 0.5 * i + ((i % 4 == 2) ? 0.03 : 0.0));
    grid.tempo = 120.0;
    const auto status = markerSpacingStatus (grid, MarkerSpacing::everyBar, 40.0);
    ASSERT_TRUE (status.has_value());
    EXPECT_TRUE (status->text.contains ("most beats sit within 30 ms")) << status->text;
    EXPECT_EQ (status->colour, statusColours::pointing);
}

TEST (MainFlows, ChoosingASpacingIsStoredAndShown)
{
    {
        MainComponent main;   // without a track: setting and caption only
        const auto before = main.getStatusText();
        main.setMarkerSpacing (2);
        // The setting holds a word and not the number: 2 is stored as "8bars", 1 as "bar" and 0 as
        // "beat".
        EXPECT_EQ (getSettings().getValue (settingKeys::markers), "8bars");
        EXPECT_EQ (main.getStatusText(), before);
        EXPECT_EQ (main.getMarkerSpacing(), MarkerSpacing::every8Bars);
    }

    ScratchFolder scratch;
    // Built after the first component is gone, so the spacing it starts with can only come from
    // the stored setting.
    MainComponent main;
    EXPECT_EQ (main.getMarkerSpacing(), MarkerSpacing::every8Bars);   // read back at start
    main.installAnalysis (tk::testing::clickAnalysis (scratch), nullptr);
    main.setMarkerSpacing (1);
    EXPECT_EQ (getSettings().getValue (settingKeys::markers), "bar");
    EXPECT_TRUE (main.getStatusText().startsWith ("Every bar: ")) << main.getStatusText();
    // Ends on spacing 0, so the stored setting is left at "beat" for whatever runs next.
    main.setMarkerSpacing (0);
    EXPECT_EQ (getSettings().getValue (settingKeys::markers), "beat");
}

//==============================================================================
TEST (MainFlows, NextSpotSkipsTheSpotJustJumpedToAndWraps)
{
    // Each spot is a start and an end in seconds, in ascending order.
    const std::vector<Spot> spots { { 4.0, 6.0 }, { 10.0, 20.0 }, { 30.0, 31.0 } };
    struct Row { double playhead; int expected; const char* what; };
    // The next spot is the first whose start lies more than about 0.05 s after the playhead. At
    // 3.96 the first start is 0.04 s away and counts as reached, which gives 1; at 3.9 it is 0.1 s
    // away, which gives 0. When no start is left, as at 30.0 or 99.0, the search wraps to 0.
    const Row rows[] = {
        { 0.0, 0, "before the first" },
        { 4.0, 1, "on the first: it is skipped" },
        { 3.96, 1, "within 0.05 s before the first start" },
        { 3.9, 0, "further before it" },
        { 30.0, 0, "on the last: back to the first" },
        { 99.0, 0, "past the end" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (nextSpotIndex (spots, r.playhead), r.expected);
    }
    // Without spots there is nothing to wrap to, so the result is -1 and callers must check it
    // before using it as an index.
    EXPECT_EQ (nextSpotIndex ({}, 0.0), -1);
}

TEST (MainFlows, AShortSpotIsShownWithFourBars)
{
    Grid grid;
    grid.beats = tk::testing::steadyBeats (120.0, 0.5, 60.0);
    grid.tempo = 120.0;
    // The pair is the first bar, counted from 0, and the number of bars. Beats start at 0.5 s and
    // come every 0.5 s, so 8.5 s is beat 16, the start of bar 4. One second covers only two beats,
    // and the length is raised to 4 bars.
    EXPECT_EQ (spotBars (grid, 8.5, 9.5), (SpotBars { 4, 4 }));     // bar 4, two beats long
    // 24.5 s is beat 48, the start of bar 12, so the spot spans 12 - 4 = 8 bars and the minimum
    // does not apply.
    EXPECT_EQ (spotBars (grid, 8.5, 24.5), (SpotBars { 4, 8 }));
}

TEST (MainFlows, NextJumpsToASpotAndSaysWhichOne)
{
    ScratchFolder scratch;
    auto analysis = tk::testing::clickAnalysis (scratch);
    // The spots are replaced before the install, because the analysis is moved into the component
    // and can't be reached through this pointer afterwards.
    analysis->grid.spots = { { 4.5, 6.5 }, { 12.0, 14.0 } };
    MainComponent main;
    main.installAnalysis (std::move (analysis), nullptr);
    main.nextSpot();
    // The text counts from 1 while nextSpotIndex counts from 0: index 0 of two spots reads "Spot 1
    // of 2".
    EXPECT_EQ (main.getStatusText(), "Spot 1 of 2 at 0:04.5: press PLAY and listen with the METRONOME on.");
    EXPECT_DOUBLE_EQ (main.getWarpView().playhead, 4.5);
}

//==============================================================================
TEST (MainFlows, KeyTable)
{
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    // JUCE's commandModifier is Ctrl on Windows and Linux and Cmd on macOS, so the table holds for
    // each platform's own shortcut key.
    const int ctrl = M::commandModifier, shift = M::shiftModifier, alt = M::altModifier;
    // The three flags stand in the order in which keyCommandFor takes them after the key: a track
    // is loaded, the batch exists, a drag is running.
    struct Row { K key; bool track, batch, dragging; KeyCommand expected; const char* what; };
    // A KeyPress holds a key code, modifiers and the typed character. The rows with '=' typing '+'
    // and '-' typing '_' show that the character counts for zooming, since the key code alone
    // would not match. Settings, play, undo and redo work without a track, while zoom and next
    // spot need one. An extra modifier, as in Ctrl+Alt+Z, turns a shortcut into no command.
    const Row rows[] = {
        { K (',', ctrl, ','), false, false, false, KeyCommand::openSettings, "Ctrl+comma" },
        { K (',', ctrl | shift, ','), false, false, false, KeyCommand::none, "Ctrl+Shift+comma" },
        { K (K::spaceKey, 0, ' '), false, false, false, KeyCommand::togglePlay, "Space" },
        { K (K::spaceKey, ctrl, ' '), true, false, false, KeyCommand::none, "Ctrl+Space" },
        { K (K::escapeKey, 0, 0), true, false, true, KeyCommand::cancelDrag, "Esc in a drag" },
        { K (K::escapeKey, 0, 0), true, false, false, KeyCommand::none, "Esc without a drag" },
        { K ('Z', ctrl, 'z'), false, false, false, KeyCommand::undo, "Ctrl+Z" },
        { K ('Z', ctrl | shift, 'Z'), false, false, false, KeyCommand::redo, "Ctrl+Shift+Z" },
        { K ('Y', ctrl, 'y'), false, false, false, KeyCommand::redo, "Ctrl+Y" },
        { K ('Z', ctrl | alt, 'z'), true, false, false, KeyCommand::none, "Ctrl+Alt+Z" },
        { K ('B', 0, 'b'), false, true, false, KeyCommand::showBatch, "B with the batch open" },
        { K ('B', 0, 'b'), true, false, false, KeyCommand::none, "B with the batch closed" },
        { K ('=', 0, '+'), true, false, false, KeyCommand::zoomIn, "+" },
        { K ('=', 0, '='), true, false, false, KeyCommand::zoomIn, "=" },
        { K ('-', 0, '-'), true, false, false, KeyCommand::zoomOut, "-" },
        { K ('-', 0, '_'), true, false, false, KeyCommand::zoomOut, "_" },
        { K ('0', 0, '0'), true, false, false, KeyCommand::zoomToFit, "0" },
        { K ('N', 0, 'n'), true, false, false, KeyCommand::nextSpot, "n" },
        { K ('N', shift, 'N'), true, false, false, KeyCommand::nextSpot, "N" },
        { K ('N', 0, 'n'), false, false, false, KeyCommand::none, "n without a track" },
        { K ('0', 0, '0'), false, false, false, KeyCommand::none, "0 without a track" },
        { K ('Q', 0, 'q'), true, true, false, KeyCommand::none, "any other key" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (keyCommandFor (r.key, r.track, r.batch, r.dragging), r.expected);
    }
}

TEST (MainFlows, KeysReachTheirActions)
{
    ScratchFolder scratch;
    MainComponent main;
    // Without a track the key is not consumed, and returning false lets JUCE offer it to the
    // parent component.
    EXPECT_FALSE (main.keyPressed (juce::KeyPress ('N', 0, 'n')));
    main.installAnalysis (tk::testing::clickAnalysis (scratch), nullptr);

    // Undo is consumed even with an empty history; the status line then tells the user why nothing
    // changed.
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier, 'z')));
    EXPECT_EQ (main.getStatusText(), "Nothing to undo.");

    // Zooming in shows less time, so the visible width has to shrink. It is measured before the
    // key, since only the comparison matters and not the zoom factor.
    const double width = main.getWarpView().getViewEnd() - main.getWarpView().getViewStart();
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('=', 0, '+')));
    EXPECT_LT (main.getWarpView().getViewEnd() - main.getWarpView().getViewStart(), width);

    // Moves the first 1 from beat 0 to beat 1, which gives undo something to take back. Ctrl+Z
    // must bring back 0 and Ctrl+Y must bring 1 again.
    main.moveTheOne (1);
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier, 'z')));
    EXPECT_EQ (main.getAnalysis()->grid.firstOne, 0);
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('Y', juce::ModifierKeys::commandModifier, 'y')));
    EXPECT_EQ (main.getAnalysis()->grid.firstOne, 1);
}

TEST (MainFlows, TheKeysWorkWhenTheWindowAppearsAndWhenAFileOpens)
{
    if (! tk::testing::prepareDisplay())
        GTEST_SKIP() << "needs a display";
    ScratchFolder scratch;
    // A plain new, because setContentOwned hands the component to the window, which deletes it.
    // The pointer stays valid as long as the window lives and must not be deleted here.
    auto* main = new MainComponent();
    juce::DocumentWindow window ("Tiklo", juce::Colours::black, 0);
    window.setContentOwned (main, true);
    window.setVisible (true);
    ASSERT_TRUE (runMessagesUntil ([&] { return window.isShowing(); }, 5000));

    // A window made active gives the focus to itself first, as JUCE does when the system focuses it.
    ASSERT_TRUE (runMessagesUntil ([&] { window.grabKeyboardFocus(); return window.hasKeyboardFocus (true); }, 5000))
        << "the display gives no window the focus";
    // The argument false asks about the component itself. With true, focus on a child would count
    // as well, and a slider or button holding the keys would go unnoticed.
    EXPECT_TRUE (runMessagesUntil ([&] { return main->hasKeyboardFocus (false); }, 10000)) << "keys go nowhere after the start";

    // Another window has the keys when a file is handed over: opening it brings them back.
    juce::Component other;
    // Without this JUCE would not give the component the focus when it asks for it.
    other.setWantsKeyboardFocus (true);
    other.setSize (200, 100);
    other.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    other.setVisible (true);
    // The grab is repeated on each turn, because the window system grants focus in its own time
    // and a single request can come too early.
    ASSERT_TRUE (runMessagesUntil ([&] { other.grabKeyboardFocus(); return other.hasKeyboardFocus (false); }, 5000));
    // The condition is always false, so this simply runs messages for 100 ms. Focus changes still
    // under way land now, before the check that the main component has lost the keys. The result
    // is false by design and is ignored.
    runMessagesUntil ([] { return false; }, 100);
    ASSERT_FALSE (main->hasKeyboardFocus (false));

    main->installAnalysis (tk::testing::clickAnalysis (scratch), nullptr);
    EXPECT_TRUE (runMessagesUntil ([&] { return main->hasKeyboardFocus (false); }, 10000)) << "keys go nowhere after a file opens";
}

TEST (MainFlows, CtrlCommaOpensTheSettingsOnce)
{
    if (! tk::testing::prepareDisplay())
        GTEST_SKIP() << "needs a display";
    MainComponent main;
    EXPECT_FALSE (main.isSettingsOpen());
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (',', juce::ModifierKeys::commandModifier, ',')));
    ASSERT_TRUE (main.isSettingsOpen());
    // Counted with the settings already open. A second openSettings must leave the number as it is
    // instead of adding another window.
    const auto windows = juce::TopLevelWindow::getNumTopLevelWindows();
    main.openSettings();
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windows);
}

//==============================================================================
TEST (MainFlows, ClearTakesTheTrackAndItsHistoryOut)
{
    ScratchFolder scratch;
    MainComponent main;
    main.installAnalysis (tk::testing::clickAnalysis (scratch), nullptr);
    // Puts one step into the history, so that the check after clearTrack proves it was emptied and
    // not just empty from the start.
    main.moveTheOne (1);
    ASSERT_TRUE (main.getUndoManager().canUndo());

    main.clearTrack();
    EXPECT_FALSE (main.hasTrack());
    EXPECT_FALSE (main.getUndoManager().canUndo());
    // The view has its own pointer to a grid, which has to be null once the track is gone, or
    // painting could reach a grid that no longer exists.
    EXPECT_EQ (main.getWarpView().map.grid, nullptr);
    EXPECT_FALSE (main.getWarpView().isVisible());
    EXPECT_EQ (main.getStatusText(), "Drop a track or an acapella.");
}

TEST (MainFlows, ADroppedFolderWithOneFileIsAnalysed)
{
    ScratchFolder scratch;
    const auto folder = scratch.file ("one");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("only.wav").replaceWithText ("not audio"));

    MainComponent main;
    main.filesDropped ({ folder.getFullPathName() }, 10, 10);
    // No message has been dispatched since the drop, so the text is still the one set by the drop
    // itself; the scan's result can only change it once the loop runs.
    EXPECT_EQ (main.getStatusText(), "Looking for audio files...");
    ASSERT_TRUE (runMessagesUntil ([&] { return main.isAnalysing() || main.getStatusText().startsWith ("Listening"); }, 10000));
    // One file found in a folder goes straight to the analysis, as if it had been dropped itself,
    // and no batch is opened.
    EXPECT_EQ (main.getBatchPanel(), nullptr);
    // Lets the analysis run out before the component and the scratch folder are destroyed. How it
    // ends doesn't matter here, so the result is not checked.
    runMessagesUntil ([&] { return ! main.isAnalysing(); }, 20000);
}

TEST (MainFlows, ADroppedFolderWithoutAudioSaysSo)
{
    ScratchFolder scratch;
    ASSERT_TRUE (scratch.file ("readme.txt").replaceWithText ("hello"));
    MainComponent main;
    main.filesDropped ({ scratch.folder.getFullPathName() }, 10, 10);
    // Waits for the scanning text to go away instead of for the expected one, so a wrong text
    // fails at once in the next line and is printed there.
    ASSERT_TRUE (runMessagesUntil ([&] { return main.getStatusText() != "Looking for audio files..."; }, 10000));
    EXPECT_EQ (main.getStatusText(), "No audio files there (WAV, AIFF, FLAC or MP3).");
}

TEST (MainFlows, SeveralFilesGoToTheBatchWindowAndQuittingAsksFirst)
{
    if (! tk::testing::prepareDisplay())
        GTEST_SKIP() << "needs a display";
    ScratchFolder scratch;
    // The files only have to exist with an audio extension; routing and counting are tested, not
    // the warping.
    for (const auto* name : { "a.wav", "b.wav" })
        ASSERT_TRUE (scratch.file (name).replaceWithText ("not audio"));

    MainComponent main;
    int quits = 0;
    main.confirmQuit ([&] { ++quits; });
    EXPECT_EQ (quits, 1);   // no batch: at once

    main.filesDropped ({ scratch.file ("a.wav").getFullPathName(), scratch.file ("b.wav").getFullPathName() }, 10, 10);
    ASSERT_TRUE (runMessagesUntil ([&] { return main.getBatchPanel() != nullptr; }, 10000));
    EXPECT_EQ (main.getBatchPanel()->getNumTracks(), 2);
    EXPECT_EQ (main.getStatusText(), "2 tracks in the BATCH window: they warp one after another.");
    EXPECT_FALSE (main.isAnalysing());

    // With tracks in the batch the callback is held back until the question is answered. Neither
    // call may run it, so the count stays at the 1 from before.
    main.confirmQuit ([&] { ++quits; });
    main.confirmQuit ([&] { ++quits; });   // the question is already up
    EXPECT_EQ (quits, 1);
    ASSERT_NE (dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()), nullptr);

    tk::testing::dismissModal();   // KEEP THE BATCH
    // Dismissing the question counts as staying: the callback is dropped and the batch panel is
    // still there.
    EXPECT_EQ (quits, 1);
    EXPECT_NE (main.getBatchPanel(), nullptr);
}

TEST (MainFlows, QuitAndBatchTextsCountTheTracks)
{
    EXPECT_EQ (quitQuestionText (1, false), "The track in the BATCH window is forgotten (the file itself stays where it is).");
    // Two things vary independently: a running batch puts its own paragraph in front, and the
    // count switches the whole sentence between singular and plural.
    EXPECT_EQ (quitQuestionText (3, true), "The batch is still working: quitting stops that.\n\n"
                                           "The 3 tracks in the BATCH window are forgotten (the files themselves stay where they are).");
    EXPECT_EQ (batchCountStatus (1).text, "1 track in the BATCH window.");
    EXPECT_EQ (batchCountStatus (4).text, "4 tracks in the BATCH window: they warp one after another.");
}

//==============================================================================
juce::TextButton* sendButton (MainComponent& main)
{
    // Finds the button by its caption among the direct children only. The result is null when none
    // matches, so callers must check it before the click, and a changed caption breaks the lookup.
    for (auto* child : main.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "SEND TO ABLETON")
            return button;
    return nullptr;
}

//==============================================================================
// The hello of SEND waits up to 4 s for Live: it runs on a worker, and the status line says so
// while the window goes on working.
TEST (MainFlows, SendAsksLiveOffTheMessageThread)
{
    if (! tk::testing::prepareDisplay())
        GTEST_SKIP() << "needs a display";
    ScratchFolder scratch;
    MainComponent main;
    main.installAnalysis (tk::testing::clickAnalysis (scratch), nullptr);

    auto* send = sendButton (main);
    ASSERT_NE (send, nullptr);

    // Calls the handler directly, without mouse events, so it has run to its end on this thread
    // when the status is read.
    send->onClick();
    EXPECT_EQ (main.getStatusText(), "Asking Live...");
    send->onClick();   // a second click while asking starts nothing more

    // Whatever answers on the port (nobody, as a rule), the flow goes on from the answer, and the
    // status line no longer says it asks.
    EXPECT_TRUE (runMessagesUntil ([&main] { return main.getStatusText() != "Asking Live..."; }, 10000));
    // The flow may have ended in a dialog. It is closed here so that no modal window is left over
    // for the next test.
    tk::testing::dismissModal();
}

namespace
{
/** A stand-in for Live's script on a loopback port: it answers hello once released (with the
    program's own script version and a 4/4 set) and notes every other request, answering ok. */
class HeldLive final
{
public:
    HeldLive()
    {
        // Port 0 lets the system pick a free port, so parallel runs don't collide; port() tells
        // which one it became.
        listener.createListener (0, "127.0.0.1");
        // Started in the constructor body, when the listener is open and all members, including
        // those declared later, are built.
        acceptor = std::thread ([this]
        {
            // waitForNextConnection blocks until a client comes or the listener is closed. Closing
            // makes it return null, and the loop then sees the stopping flag and ends. Each
            // connection gets its own thread, so a held hello doesn't keep later requests from
            // being accepted.
            while (! stopping)
                if (auto* connection = listener.waitForNextConnection())
                    handlers.emplace_back ([this, connection] { serve (std::unique_ptr<juce::StreamingSocket> (connection)); });
        });
    }

    ~HeldLive()
    {
        // The order matters. The flag is set first so that the acceptor ends once its wait
        // returns, and closing the listener makes that wait return. Only after the acceptor is
        // joined can the list of handlers no longer grow, so only then is it walked and joined.
        stopping = true;
        listener.close();
        acceptor.join();
        for (auto& h : handlers)
            h.join();
    }

    int port() const { return listener.getBoundPort(); }
    // Stays set from then on: a hello held so far is answered within about 5 ms, and a later one
    // without waiting.
    void release() { released = true; }
    int hellos() const { return helloCount; }

    juce::StringArray requests() const
    {
        // The list is copied under the lock, because handler threads may add to it while the test
        // is polling.
        const std::lock_guard<std::mutex> hold (lock);
        return others;
    }

private:
    void serve (std::unique_ptr<juce::StreamingSocket> connection)
    {
        std::string line;
        char buffer[4096];
        // A request is one line of JSON. It may arrive in several pieces, so reading goes on until
        // the newline is there.
        while (! stopping && line.find ('\n') == std::string::npos)
        {
            // Waits at most 50 ms at a time, so a silent client can't keep the thread from
            // noticing the stopping flag.
            if (connection->waitUntilReady (true, 50) != 1)
                continue;
            // The false tells JUCE not to wait until all 4096 bytes are there; it returns with
            // whatever has arrived, and a short request would otherwise block.
            const auto got = connection->read (buffer, (int) sizeof (buffer), false);
            // Zero or less means the client hung up or the read failed, so there is no one to
            // answer and nothing is noted.
            if (got <= 0)
                return;
            line.append (buffer, (size_t) got);
        }

        // Text that is not valid JSON parses to an empty value. Its cmd then reads as an empty
        // string, and the line is noted like any other request.
        const auto request = juce::JSON::parse (juce::String::fromUTF8 (line.data(), (int) line.size()));
        juce::String reply = "{\"ok\": true}";
        if (request.getProperty ("cmd", {}).toString() == "hello")
        {
            // Counted before the wait, so the test can see that a hello has come in while its
            // answer is still held back.
            ++helloCount;
            while (! released && ! stopping)
                juce::Thread::sleep (5);
            reply = "{\"ok\": true, \"version\": " + juce::JSON::toString (scriptSourceVersion()) + ", \"signature\": \"4/4\"}";
        }
        else
        {
            // The raw line is noted before the answer is written, so once the program has its ok
            // the request is already in the list.
            const std::lock_guard<std::mutex> hold (lock);
            others.add (juce::String::fromUTF8 (line.data(), (int) line.size()));
        }
        reply << "\n";
        // The length is given in bytes of UTF-8 and not in characters, which would cut off a reply
        // with non-ASCII text.
        connection->write (reply.toRawUTF8(), (int) reply.getNumBytesAsUTF8());
        connection->waitUntilReady (true, 2000);   // until the program has read it and hung up
    }

    juce::StreamingSocket listener;
    std::atomic<bool> stopping { false }, released { false };
    std::atomic<int> helloCount { 0 };
    // Mutable, so that the const requests() can lock it.
    mutable std::mutex lock;
    juce::StringArray others;
    std::vector<std::thread> handlers;   // touched by the acceptor only, until it is joined
    std::thread acceptor;
};
} // namespace

// Live answers the hello up to 4 s after the click: what goes to Live is the track SEND was clicked
// for, even when another one has been installed meanwhile.
TEST (MainFlows, SendSendsTheTrackItWasClickedFor)
{
    if (! tk::testing::prepareDisplay())
        GTEST_SKIP() << "needs a display";
    // Two folders with different names: the path inside the request then tells which of the two
    // tracks was sent.
    ScratchFolder clickedFor, installedLater;
    // Declared before the component, so it is destroyed after it and keeps answering while the
    // component shuts down.
    HeldLive live;
    MainComponent main;
    // Has to come before the click, so that the hello reaches this listener and not the usual
    // port.
    main.setLivePort (live.port());
    main.installAnalysis (tk::testing::clickAnalysis (clickedFor), nullptr);

    auto* send = sendButton (main);
    ASSERT_NE (send, nullptr);

    send->onClick();
    // Once the hello is counted, the click is being worked on and its answer is still held. This
    // fixes the order: the second track is installed between question and answer, not by luck of
    // timing.
    ASSERT_TRUE (runMessagesUntil ([&live] { return live.hellos() >= 1; }, 10000));
    main.installAnalysis (tk::testing::clickAnalysis (installedLater), nullptr);
    live.release();

    ASSERT_TRUE (runMessagesUntil ([&live] { return ! live.requests().isEmpty(); }, 20000)) << main.getStatusText();
    // Hellos are not in this list, so the first entry is the request that carries the track.
    const auto request = live.requests()[0];
    // Compares the folder's name and not its full path, because JSON escapes backslashes and a
    // Windows path would not be found as it stands.
    EXPECT_TRUE (request.contains (clickedFor.folder.getFileName())) << request;
    EXPECT_FALSE (request.contains (installedLater.folder.getFileName())) << request;
    // Waits for the sending to end, so that the component is not taken down in the middle of it.
    EXPECT_TRUE (runMessagesUntil ([&main] { return main.getStatusText() != "Sending to Live..."; }, 20000));
    tk::testing::dismissModal();
}
