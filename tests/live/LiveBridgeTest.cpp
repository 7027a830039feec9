/*
 * Exercises the client side of a one-line JSON exchange with Live, together with the helpers that
 * judge what comes back. The pure helpers (signature parsing, text cleaning, nesting check) run on
 * tables of rows, where SCOPED_TRACE names the failing row. The exchange tests start a
 * ScriptedPeer on a loopback port, send a request through tk::exchangeWithLive or tk::helloLive,
 * and inspect the returned LiveReply. Three of its fields are judged separately: whether a
 * connection was made, the error text (empty means success), and the parsed reply. Several tests
 * also measure elapsed time, because a bounded wait is part of the contract.
 */
#include "live/LiveBridge.h"
#include "tests/live/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <string>

using tk::testing::ScriptedPeer;

namespace
{
juce::var helloRequest()
{
    return juce::JSON::parse (R"({"cmd": "hello"})");
}

// A peer accepts a single connection, so each exchange needs a ScriptedPeer of its own.
tk::LiveReply exchangeWith (ScriptedPeer& peer, int timeoutMs = 3000)
{
    return tk::exchangeWithLive (helloRequest(), timeoutMs, peer.port());
}
} // namespace

TEST (LiveSignature, NormalisesOnlyRealTimeSignatures)
{
    struct Row { const char* text; const char* expected; };
    // Outer spaces are trimmed and short leading zeros dropped, so " 3/4 " gives "3/4" and "04/4"
    // gives "4/4". A space inside, a sign, a third part or a missing part gives an empty string.
    // The numerator may reach 99 but not 100, and "00000004/4" is refused although its value is 4.
    const Row rows[] = {
        { " 3/4 ", "3/4" }, { "04/4", "4/4" }, { "12/8", "12/8" }, { "7/16", "7/16" }, { "99/1", "99/1" },
        { "3/3", "" }, { "100/4", "" }, { "0/4", "" }, { "4/4/4", "" }, { "/4", "" }, { "4/", "" },
        { "4:4", "" }, { "4 / 4", "" }, { "-3/4", "" }, { "00000004/4", "" }, { "", "" }, { "4/04", "4/4" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        EXPECT_EQ (tk::normaliseSignature (r.text), juce::String (r.expected));
    }
}

TEST (LiveSignature, SwitchIsOfferedOnlyWhenTheSetCountsOtherwise)
{
    struct Row { int meter; const char* live; const char* expected; };
    // The result is Live's own signature in normal form, or empty when there is nothing to offer.
    // Meter 4 against " 04/4" agrees once normalised, so it stays empty, while meter 4 against
    // "6/8" offers "6/8". Meters 0 and 5 get no offer even though Live's 4/4 differs from them.
    const Row rows[] = {
        { 3, "4/4", "4/4" }, { 3, "3/4", "" }, { 4, "6/8", "6/8" }, { 4, " 04/4", "" },
        { 0, "4/4", "" }, { 0, "3/4", "" }, { 4, "junk", "" }, { 5, "4/4", "" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.meter) + " " + r.live);
        EXPECT_EQ (tk::signatureToSwitch (r.meter, r.live), juce::String (r.expected));
    }
}

TEST (LiveSignature, ReadSignatureNeedsAWorkingReply)
{
    tk::LiveReply reply;
    reply.connected = true;
    reply.reply = juce::JSON::parse (R"({"ok": true, "signature": "06/8"})");
    EXPECT_EQ (tk::readSignature (reply), "6/8");

    // Each copy keeps the good JSON and spoils one field, so the empty result can only come from
    // that field.
    auto failed = reply;
    failed.error = "Live said no";
    EXPECT_EQ (tk::readSignature (failed), "");

    auto notConnected = reply;
    notConnected.connected = false;
    EXPECT_EQ (tk::readSignature (notConnected), "");

    // A number is not accepted as a signature, even in a reply that is otherwise a success.
    reply.reply = juce::JSON::parse (R"({"ok": true, "signature": 4})");
    EXPECT_EQ (tk::readSignature (reply), "");
}

TEST (PeerText, ControlCharactersGoAndLongTextsAreCut)
{
    // Each control character becomes one space, so CR LF leaves two. Only the escape byte itself
    // goes; the printable "[31m" after it stays. The outer spaces are trimmed.
    EXPECT_EQ (tk::cleanPeerText ("  Bass\r\nline\x1b[31m  "), "Bass  line [31m");
    // The bytes are U+202E, the right-to-left override, which is replaced like a control
    // character. The literal is split because "b" is a hex digit and would otherwise be read as
    // part of the \xae escape.
    EXPECT_EQ (tk::cleanPeerText (juce::String::fromUTF8 ("a\xe2\x80\xae" "b")), "a b");
    EXPECT_EQ (tk::cleanPeerText (juce::String::repeatedString ("x", 500)).length(), tk::maxPeerTextLength);
    EXPECT_EQ (tk::cleanPeerText (juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9")), juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"));
}

TEST (PeerText, NestingDepthIsCountedOutsideStringsOnly)
{
    const auto deep = [] (int levels) { return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']'); };
    struct Row { std::string json; bool tooDeep; const char* what; };
    // The limit itself is allowed: 64 levels pass and 65 don't. Depth means brackets open at the
    // same time, so three runs of 30 side by side count as 30, not 90. Text that never closes its
    // brackets is still judged by how many it opened.
    const Row rows[] = {
        { deep (64), false, "64 levels" },
        { deep (65), true, "65 levels" },
        { "{\"a\": \"" + std::string (1000, '[') + "\"}", false, "brackets inside a string" },
        { "{\"a\": \"\\\"" + std::string (100, '{') + "\"}", false, "after an escaped quote" },
        { std::string (70, '{'), true, "never closed" },
        { deep (30) + deep (30) + deep (30), false, "side by side" },
        // JUCE's parser takes single-quoted strings too: a double quote inside one opens nothing.
        { "['\"'," + deep (100) + "]", true, "after a double quote in a single-quoted string" },
        { "{'a': '" + std::string (1000, '[') + "'}", false, "brackets inside a single-quoted string" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (tk::jsonNestsDeeperThan (r.json.data(), r.json.size(), tk::maxLiveReplyDepth), r.tooDeep);
    }
}

// Replies found by fuzzing: deep nesting hidden behind a single-quoted string overflowed the
// parser's stack, and a text of almost 1 MiB took seconds to clean.
TEST (LiveExchange, HostileRepliesEndWithinTheTimeout)
{
    const std::string deepLevels (100000, '[');
    ScriptedPeer deep ({ { "['\"'," + deepLevels + std::string (100000, ']') + "]\n" } });
    auto reply = tk::helloLive (deep.port());
    EXPECT_TRUE (reply.connected);
    // The connection worked, yet a reply nested too deeply is reported like no answer at all.
    EXPECT_EQ (reply.error, "Live didn't answer");

    // The text around the padding is 21 bytes with its line feed, so the whole line is 1048557
    // bytes, 19 short of 1 MiB. It is therefore accepted and has to be cleaned in full.
    ScriptedPeer big ({ { "{\"ok\":true,\"pad\":\"" + std::string (1048576 - 40, 'a') + "\"}\n" } });
    const auto started = juce::Time::getMillisecondCounterHiRes();
    reply = tk::helloLive (big.port());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 4000.0);
    EXPECT_TRUE (reply.connected);
    EXPECT_EQ (reply.reply.getProperty ("pad", {}).toString().length(), tk::maxPeerTextLength);
}

TEST (LiveExchange, NobodyListeningIsReportedQuickly)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto reply = tk::helloLive (tk::testing::unusedPort());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1500.0);
    EXPECT_FALSE (reply.connected);
    EXPECT_EQ (reply.error, "Live isn't listening");
    EXPECT_TRUE (reply.reply.isVoid());
}

TEST (LiveExchange, SendsOneLineOfJsonAndReadsTheAnswer)
{
    ScriptedPeer peer ({ { "{\"ok\": true, \"version\": \"1.0\", \"signature\": \"3/4\"}\n" } });
    // The var shares ownership of this reference-counted object, so nothing deletes it here, and
    // properties set later through the pointer still appear in the request.
    auto* object = new juce::DynamicObject();
    const juce::var request (object);
    object->setProperty ("cmd", "hello");
    // This line feed has to travel escaped, because a raw one would end the request line early.
    object->setProperty ("text", "two\nlines");
    object->setProperty ("x", 0.1 + 0.2);

    const auto reply = tk::exchangeWithLive (request, 3000, peer.port());
    EXPECT_TRUE (reply.connected);
    EXPECT_EQ (reply.error, "");
    EXPECT_EQ (tk::readSignature (reply), "3/4");
    EXPECT_EQ (reply.reply["version"].toString(), "1.0");

    // The peer answers only after reading a line feed, so after a successful exchange the request
    // is complete.
    const auto sent = peer.request();
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.back(), '\n');
    EXPECT_EQ (sent.find ('\n'), sent.size() - 1) << "one line";
    EXPECT_EQ (sent.find ("\"cmd\""), 1u) << "cmd comes first";
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (sent.data(), (int) sent.size()));
    EXPECT_EQ (parsed["text"].toString(), "two\nlines");
    EXPECT_NEAR ((double) parsed["x"], 0.3, 1.0e-14);
}

TEST (LiveExchange, RepliesAreJudgedByTheirOkAndError)
{
    struct Row { std::string line; const char* error; const char* what; };
    // Only a boolean true in "ok" counts as success. A failure shows the peer's own error text if
    // it is a string with something left after cleaning; otherwise the fixed "Live said no" stands
    // in, so the error is never empty on these failures.
    const Row rows[] = {
        { R"({"ok": true})", "", "success" },
        { R"({"ok": false, "error": "No audio file"})", "No audio file", "the script's own text" },
        { R"({"ok": false})", "Live said no", "no text" },
        { R"({"ok": false, "error": "  "})", "Live said no", "an empty text is no success" },
        { R"({"ok": false, "error": {"deep": 1}})", "Live said no", "an error that is no text" },
        { R"({"ok": 1})", "Live said no", "ok must be true, not 1" },
        { R"({"ok": "true"})", "Live said no", "nor a string" },
        { R"(["ok", true])", "Live said no", "not an object" },
        { "this is no JSON", "Live said no", "not JSON" },
        { "{\"ok\": false, \"error\": \"bad\\u0007\\nthing\"}", "bad  thing", "control characters go" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        ScriptedPeer peer ({ { r.line + "\n" } });
        const auto reply = exchangeWith (peer);
        EXPECT_TRUE (reply.connected);
        EXPECT_EQ (reply.error, juce::String (r.error));
    }
}

TEST (LiveExchange, BrokenUtf8IsNoCrashAndNoSuccess)
{
    ScriptedPeer peer ({ { "{\"ok\": false, \"error\": \"bad \xff\xfe\xc3 bytes\"}\n" } });
    const auto reply = exchangeWith (peer);
    EXPECT_TRUE (reply.error.isNotEmpty());

    // The length is given because the text contains a zero byte, where a plain C string would end:
    // 4 bytes, 8 of " garbage" and the line feed make 13.
    ScriptedPeer binary ({ { std::string ("\xff\xfe\x00\x01 garbage\n", 13) } });
    EXPECT_EQ (exchangeWith (binary).error, "Live said no");
}

TEST (LiveExchange, RefusalsKeepTheirReply)
{
    ScriptedPeer peer ({ { R"({"ok": false, "refused": "playing", "error": "Live is playing."})" "\n" } });
    const auto reply = exchangeWith (peer);
    EXPECT_EQ (reply.error, "Live is playing.");
    EXPECT_EQ (reply.reply["refused"].toString(), "playing");
}

TEST (LiveExchange, PiecesAreJoinedAndWhatFollowsTheLineIsIgnored)
{
    // The cuts fall inside the word true and inside the version string, so parsing has to wait for
    // the whole line. The second line says false and must not affect the result.
    ScriptedPeer peer ({ { "{\"ok\": tr" }, { "ue, \"version\": \"2.", 100 }, { "5\"}\n{\"ok\": false}\ngarbage", 100 } });
    const auto reply = exchangeWith (peer);
    EXPECT_EQ (reply.error, "");
    EXPECT_EQ (reply.reply["version"].toString(), "2.5");
}

TEST (LiveExchange, ALineWithoutLineFeedCountsWhenThePeerCloses)
{
    // The peer closes after its last piece, and that close ends the line in place of a line feed.
    ScriptedPeer peer ({ { R"({"ok": true, "version": "3"})" } });
    const auto reply = exchangeWith (peer);
    EXPECT_EQ (reply.error, "");
    EXPECT_EQ (reply.reply["version"].toString(), "3");
}

TEST (LiveExchange, PeersThatGiveNoUsableAnswer)
{
    const auto deep = std::string (100000, '[') + std::string (100000, ']') + "\n";
    const auto deepObject = [] { std::string s; for (int i = 0; i < 65; ++i) s += "{\"a\":"; s += "1";
                                 s += std::string (65, '}'); return s + "\n"; }();
    struct Row { std::vector<ScriptedPeer::Piece> pieces; const char* what; };
    // In each row the connection succeeds, so the error must be about the answer and not about
    // reaching Live. The padded row is valid JSON and fails by its size alone; the 65 nested
    // objects are one level above the limit.
    const Row rows[] = {
        { { { std::string (1048576 + 5000, 'x') } }, "more than 1 MiB without line feed" },
        { { { "{\"ok\": true, \"pad\": \"" + std::string (1100000, 'a') + "\"}\n" } }, "a line above 1 MiB" },
        { { { deep } }, "nested arrays" },
        { { { deepObject } }, "nested objects, 65 levels" },
        { {}, "closed without a word" },
        { { { "\n" } }, "an empty line" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        ScriptedPeer peer (r.pieces);
        const auto reply = exchangeWith (peer, 5000);
        EXPECT_TRUE (reply.connected);
        EXPECT_EQ (reply.error, "Live didn't answer");
        EXPECT_FALSE (reply.cancelled);
    }
}

TEST (LiveExchange, ASilentPeerTimesOut)
{
    // Held open, the peer never ends its half line, so only the timeout can finish the exchange.
    // The lower bound below leaves 50 ms of slack under the 600 ms asked for.
    ScriptedPeer peer ({ { "{\"ok\": true" } }, true);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto reply = exchangeWith (peer, 600);
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_EQ (reply.error, "Live didn't answer");
    EXPECT_GE (took, 550.0);
    EXPECT_LT (took, 1500.0);
}

TEST (LiveExchange, AThreadAskedToExitStopsWaitingAndSaysSo)
{
    ScriptedPeer peer ({}, true);
    tk::LiveReply reply;

    // Runs the exchange on a juce::Thread without passing it any stop flag, so the exchange has to
    // notice the thread's exit request itself. The 120-second timeout can't be what ends it within
    // the test.
    struct Sender final : juce::Thread
    {
        Sender (int p, tk::LiveReply& r) : juce::Thread ("send"), port (p), result (r) {}
        void run() override { result = tk::exchangeWithLive (juce::JSON::parse (R"({"cmd": "warp"})"), 120000, port); }
        int port;
        tk::LiveReply& result;
    };

    Sender sender (peer.port(), reply);
    sender.startThread();
    // Gives the thread time to connect and start waiting, so that the signal interrupts a wait in
    // progress.
    juce::Thread::sleep (300);
    const auto asked = juce::Time::getMillisecondCounterHiRes();
    sender.signalThreadShouldExit();
    // The thread writes into reply by reference, so reply may be read only once the thread has
    // ended.
    ASSERT_TRUE (sender.waitForThreadToExit (3000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - asked, 1000.0);
    EXPECT_TRUE (reply.cancelled);
    EXPECT_TRUE (reply.error.isNotEmpty()) << "a cancel never reads as success";
}
