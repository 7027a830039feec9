/*
 * Checks how versions are compared, when a check is due, which links are kept, how a feed body is
 * parsed and how a feed is fetched. The functions that need no network are tested with tables of
 * rows. The fetching tests start a small server thread on the loopback address, which sends one
 * prepared reply to each connection and records the requests it gets. A direct fetch blocks until
 * it has its result, while a check answers through a callback on the message thread, so those
 * tests run the message loop as they wait. Destroying a server stops its thread, so it has to
 * outlive the request made to it.
 */
#include "ui/Updates.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using tk::updates::Release;

/** A one-connection-at-a-time HTTP server on 127.0.0.1 that answers every request with one reply. */
class FeedServer final : private juce::Thread
{
public:
    // What the server sends to each connection. The helper answer() fills these members by
    // position, so their order matters.
    struct Reply
    {
        juce::String status = "200 OK";
        // Kept as bytes, because Content-Length counts bytes and not characters.
        std::string body;
        juce::String extraHeaders;     // each line ending in \r\n
        bool sendsLength = true;       // false: the body ends when the connection closes
        bool stalls = false;           // true: read the request, then answer nothing until stopped
    };

    explicit FeedServer (Reply replyToSend)
        : juce::Thread ("feed server"), reply (std::move (replyToSend))
    {
        // Port 0 lets the system choose a free port, so servers in one test or in parallel runs do
        // not collide. The socket listens before the thread starts and before a test can ask for
        // the address.
        isListening = listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~FeedServer() override
    {
        // The thread uses the members, so it has to end before they are destroyed. Its waits for
        // connections and request data last at most 50 ms each, so it notices the signal quickly.
        signalThreadShouldExit();
        waitForThreadToExit (10000);
    }

    [[nodiscard]] bool listening() const noexcept { return isListening; }

    [[nodiscard]] juce::URL url() const
    {
        // The port is only known once the listener is bound, so this makes sense only while
        // listening() is true.
        return juce::URL ("http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/wp-json/drv/v1/latest");
    }

    [[nodiscard]] juce::StringArray requests() const
    {
        // The server thread adds to the list while a test reads it, so the test gets a copy made
        // under the lock.
        const juce::ScopedLock sl (lock);
        return received;
    }

    // Gives false when the time runs out. A successful wait uses up the signal, so a second call
    // waits for another request.
    [[nodiscard]] bool waitForRequest (int timeoutMs) { return requestArrived.wait (timeoutMs); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            // Waits in slices of 50 ms, so that the loop comes back to look at the exit flag when
            // nobody connects.
            if (listener.waitUntilReady (true, 50) != 1)
                continue;

            // The pointer owns the connection and closes it after serve() returns. That closing is
            // what ends a body sent without a length.
            if (std::unique_ptr<juce::StreamingSocket> client { listener.waitForNextConnection() })
                serve (*client);
        }
    }

    // Handles one connection: reads the request up to its blank line, records it, then sends the
    // prepared reply or stalls.
    void serve (juce::StreamingSocket& client)
    {
        std::string request;
        char buffer[2048];

        // An HTTP request without a body ends at the first blank line. The size limit and the exit
        // flag end the loop for a client that never sends one.
        while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536 && ! threadShouldExit())
        {
            const auto ready = client.waitUntilReady (true, 50);

            if (ready < 0)
                return;

            // Zero means that nothing came within 50 ms, so the loop goes round and checks the
            // exit flag again.
            if (ready == 0)
                continue;

            // The last argument asks for whatever has arrived. Waiting for a full buffer would
            // hang, as a short request never fills 2048 bytes.
            const auto got = client.read (buffer, (int) sizeof (buffer), false);

            // Zero means that the client closed the connection. An unfinished request is not
            // recorded, so the tests count complete ones only.
            if (got <= 0)
                return;

            request.append (buffer, (size_t) got);
        }

        {
            const juce::ScopedLock sl (lock);
            received.add (juce::String::fromUTF8 (request.data(), (int) request.size()));
        }
        // Signalled after the request is in the list, so a test that wakes up here finds it there.
        requestArrived.signal();

        if (reply.stalls)
        {
            // The connection stays open without an answer, which keeps the client waiting until it
            // is cancelled or this server is destroyed.
            while (! threadShouldExit())
                wait (20);
            return;
        }

        // The extra headers are appended as they are, so each has to bring its own line end. One
        // connection carries one request, which the close header tells the client.
        auto head = "HTTP/1.1 " + reply.status + "\r\nContent-Type: application/json\r\nConnection: close\r\n"
                    + reply.extraHeaders;

        // Without this line the client cannot know the size beforehand and has to read until the
        // connection closes.
        if (reply.sendsLength)
            head << "Content-Length: " << (int) reply.body.size() << "\r\n";

        head << "\r\n";
        writeAll (client, head.toStdString());
        writeAll (client, reply.body);
    }

    // A socket may take only part of the data, so this goes on from what was sent. A body of
    // 200,039 bytes needs at least 13 calls of up to 16,384 bytes.
    static void writeAll (juce::StreamingSocket& client, const std::string& data)
    {
        for (size_t sent = 0; sent < data.size();)
        {
            const auto n = client.write (data.data() + sent, (int) juce::jmin<size_t> (data.size() - sent, 16384));

            // A client that gives up on a body closes early. That is expected in the tests with
            // huge bodies, so it ends the sending quietly.
            if (n <= 0)
                return;

            sent += (size_t) n;
        }
    }

    // Never changed after construction, so the server thread reads it without the lock.
    const Reply reply;
    juce::StreamingSocket listener;
    bool isListening = false;
    // Guards the list of received requests, which the server thread fills and the tests read.
    juce::CriticalSection lock;
    juce::StringArray received;
    juce::WaitableEvent requestArrived;
};

FeedServer::Reply answer (const juce::String& status, std::string body, const juce::String& extraHeaders = {},
                          bool sendsLength = true, bool stalls = false)
{
    return { status, std::move (body), extraHeaders, sendsLength, stalls };
}

// Built from the program's own domain, so the expected links stay right if that domain changes.
juce::String makersLink (const juce::String& path)
{
    return "https://" + tk::updates::makerDomain() + path;
}

// Builds a feed as JSON text. Note the order of the parameters: windows comes before mac here,
// while Release lists mac before windows.
std::string feedBody (const juce::String& version, const juce::String& page, const juce::String& windows,
                      const juce::String& mac = {})
{
    // JUCE's dynamic objects are reference counted, and the var made from each one below takes it
    // over, so nothing has to be deleted.
    auto* product = new juce::DynamicObject();
    product->setProperty ("version", version);
    product->setProperty ("page", page);
    product->setProperty ("mac", mac);
    product->setProperty ("windows", windows);

    auto* root = new juce::DynamicObject();
    root->setProperty ("tiklo", juce::var (product));
    // A second key whose value is a text and not an object. Parsing must pass over it, and asking
    // for it as the product must give an empty release.
    root->setProperty ("other", "ignored");
    return juce::JSON::toString (juce::var (root)).toStdString();
}

/** Runs the message loop until the flag is set or the time is up. */
bool pumpUntil (const std::atomic<bool>& flag, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Runs the loop in slices of 10 ms, so the wait ends soon after the flag is set instead of
    // using the whole time.
    while (! flag && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return flag;
}

class UpdateFeed : public testing::Test
{
protected:
    // Runs once before the first test of this group. The environment belongs to the whole process,
    // so the change stays in force for later tests as well.
    static void SetUpTestSuite()
    {
        // The loopback server must be reached directly, whatever proxy the machine is set up with.
        for (auto name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            unsetenv (name);
        setenv ("no_proxy", "127.0.0.1,localhost", 1);
    }
};
} // namespace

//==============================================================================
TEST (UpdateVersions, ComparesDottedNumbersAsNumbers)
{
    struct Row { const char* a; const char* b; int expected; };
    // Missing parts count as zero, so "1.5.0" equals "1.5". Parts are compared as numbers, so
    // "1.10" is above "1.9" because 10 is more than 9. What is not a digit adds nothing, so "1.x"
    // equals "1.0" and "-beta" makes no difference.
    const Row rows[] = {
        { "1.5.0", "1.5", 0 },
        { "1.5.0", "1.5.1", -1 },
        { "1.10", "1.9", 1 },
        { "2", "1.99", 1 },
        { "", "0.0.1", -1 },
        { "", "", 0 },
        { " 1.6.0 ", "1.6", 0 },
        { "1.5.", "1.5", 0 },
        { "1.5.0", "1.5.0-beta", 0 },
        { "1.x", "1.0", 0 },
        { "99999999999999999999999.1", "99999999999999999999998.1", 0 },  // both saturate, no overflow
        { "99999999999999999999999.1", "1.1", 1 },
        { "0.9.9.9", "1", -1 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.a) + " vs " + r.b);
        EXPECT_EQ (tk::updates::compareVersions (r.a, r.b), r.expected);
        // Swapping the two sides must turn the sign round, which checks each row in both
        // directions.
        EXPECT_EQ (tk::updates::compareVersions (r.b, r.a), -r.expected);
    }
}

TEST (UpdateVersions, OnlyPlainDottedNumbersAreVersions)
{
    struct Row { const char* text; bool isPlain; };
    // A plain version has two to four parts of one to nine digits each. So "16" has too few parts,
    // "1.2.3.4.5" too many, and "1234567890.0" one digit too many. Blanks are refused here, so a
    // caller has to trim first.
    const Row rows[] = {
        { "1.5.0", true }, { "1.6", true }, { "1.2.3.4", true }, { "123456789.0", true },
        { "16", false }, { "", false }, { "1.2.3.4.5", false }, { "1234567890.0", false },
        { "1..2", false }, { ".5", false }, { "1.5.", false }, { "1.6.0-beta", false }, { " 1.6.0", false },
        { "1.6;rm", false }, { "v1.6", false }, { "-1.6", false },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        EXPECT_EQ (tk::updates::isPlainVersion (r.text), r.isPlain);
    }
}

TEST (UpdateSchedule, CheckIsDueAfterADayOrOnAnyOddStoredTime)
{
    const juce::int64 now = 1767225600000;  // 2026-01-01
    struct Row { juce::String stored; bool isDue; };
    // A day is 86,400,000 ms. A check exactly that old is due, and one a millisecond younger is
    // not. A stored time ahead of now is due as well, or a clock once set wrong could hold checks
    // back for a long time.
    const Row rows[] = {
        { "", true },
        { "   ", true },
        { "0", true },
        { "-5", true },
        { juce::String (now + 1), true },
        { "1234567890123456", true },  // 16 digits
        { "12a", true },
        { "1.5", true },
        { juce::String (now - 86400000), true },
        { juce::String (now - 86399999), false },
        { " " + juce::String (now - 1000) + " ", false },
        { juce::String (now), false },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE ("'" + r.stored + "'");
        EXPECT_EQ (tk::updates::isCheckDue (r.stored, now), r.isDue);
    }
}

TEST (UpdateRelease, LinkToOpenPrefersWindowsThenPageThenHomePage)
{
    // An empty release still gives a link that can be opened, so callers need no case of their own
    // for it.
    Release release;
    EXPECT_EQ (release.linkToOpen(), tk::updates::homePage());

    release.page = makersLink ("/releases/1.6.0");
    EXPECT_EQ (release.linkToOpen(), release.page);

    release.windows = makersLink ("/get/Tiklo-1.6.0.exe");
    EXPECT_EQ (release.linkToOpen(), release.windows);

    // The download link does not depend on the page being there.
    release.page = {};
    EXPECT_EQ (release.linkToOpen(), release.windows);
}

TEST (UpdateRelease, AnnouncesOnlyNewerVersionsAndHonoursTheSkipOnAutomaticChecks)
{
    struct Row { const char* version; const char* skipped; bool manual; bool expected; const char* what; };
    // The running version is 1.5.0 in each row. The skipped version is compared as a version and
    // not as text, so skipping "1.6" also covers "1.6.0". Asking by hand overrides the skip, but
    // never the rule that the release must be newer.
    const Row rows[] = {
        { "1.6.0", "", false, true, "newer, nothing skipped" },
        { "1.5.0", "", true, false, "the running version itself" },
        { "1.5", "", true, false, "the running version written shorter" },
        { "1.4.9", "", true, false, "older" },
        { "", "", true, false, "no usable version" },
        { "1.6.0", "1.6.0", false, false, "skipped" },
        { "1.6.0", "1.6", false, false, "skipped, written shorter" },
        { "1.6.0", "1.6.0", true, true, "skipped, but asked for" },
        { "1.6.1", "1.6.0", false, true, "a newer one than the skipped" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        Release release;
        release.version = r.version;
        EXPECT_EQ (tk::updates::shouldAnnounce (release, "1.5.0", r.skipped, r.manual), r.expected);
    }
}

TEST (UpdateLinks, OnlyHttpsLinksOnTheMakersHostAreKept)
{
    const auto host = tk::updates::makerDomain();
    // With an empty domain the links below would have no host, and the rows would prove nothing.
    ASSERT_TRUE (host.isNotEmpty());

    struct Row { juce::String link; bool isKept; const char* what; };
    // The host must be the maker's domain itself or end in a dot and that domain, so a longer name
    // with the same ending is refused. Text before an @ is a user name, and the real host follows
    // it. An ampersand is refused even though URLs allow it, so a kept link cannot carry two query
    // parameters joined by one.
    const Row rows[] = {
        { "https://" + host + "/releases/1.6.0", true, "a page" },
        { "https://" + host.toUpperCase() + "/x", true, "host letter case" },
        { "https://downloads." + host + "/Tiklo-1.6.0.exe", true, "a subdomain" },
        { "https://" + host + ":443/x?os=win#top", true, "port, query and fragment" },
        { "https://" + host, true, "no path" },
        { "http://" + host + "/x", false, "plain http" },
        { "file:///etc/passwd", false, "a file" },
        { "javascript:alert(1)", false, "script" },
        { "ftp://" + host + "/x", false, "another scheme" },
        { "https://" + host + "/x;rm -rf ~", false, "shell metacharacters and a blank" },
        { "https://" + host + "/$(reboot)", false, "command substitution" },
        { "https://" + host + "/a`id`", false, "backticks" },
        { "https://" + host + "/a&b", false, "an ampersand" },
        { "https://" + host + "/a|b", false, "a pipe" },
        { "https://" + host + "/a\nb", false, "a line break" },
        { "https://" + host + "/\"a\"", false, "quotes" },
        { "https://evil.example/x", false, "another host" },
        { "https://" + host + ".evil.example/x", false, "the maker's name as a subdomain of another" },
        { "https://evil" + host + "/x", false, "a longer name ending in the maker's" },
        { "https://" + host + "@evil.example/x", false, "a user name" },
        { "https://" + host + ":x/", false, "a port that is no number" },
        { "https://" + host + "/" + juce::String::repeatedString ("a", 3000), false, "too long" },
        { "", false, "empty" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (tk::updates::isMakersLink (r.link), r.isKept);
    }
}

TEST (UpdateParsing, ReadsTheProductObjectAndDropsWhatIsUnsafe)
{
    const auto page = makersLink ("/releases/1.6.0");
    const auto windows = makersLink ("/get/Tiklo-1.6.0.exe");
    const auto mac = makersLink ("/get/Tiklo-1.6.0.dmg");

    // The version arrives with blanks around it and must come out trimmed, since isPlainVersion
    // would refuse it otherwise.
    const auto good = tk::updates::parseRelease (feedBody ("  1.6.0 ", page, windows, mac), "tiklo");
    EXPECT_EQ (good, (Release { "1.6.0", page, mac, windows }));

    EXPECT_EQ (tk::updates::parseRelease (feedBody ("1.6.0-beta", page, windows), "tiklo").version, "");
    EXPECT_EQ (tk::updates::parseRelease (feedBody ("16", page, windows), "tiklo").version, "");
    // The value under "other" is a text, so there is no object to read a release from.
    EXPECT_EQ (tk::updates::parseRelease (feedBody ("1.6.0", page, windows), "other"), Release {});

    // Each field is judged on its own: all three links are dropped here, yet the version is kept.
    const auto unsafe = tk::updates::parseRelease (feedBody ("1.6.0", "https://evil.example/", "file:///bin/sh",
                                                             makersLink ("/x;reboot")), "tiklo");
    EXPECT_EQ (unsafe, (Release { "1.6.0", {}, {}, {} }));
    EXPECT_EQ (unsafe.linkToOpen(), tk::updates::homePage());

    // Numbers are read as their decimal text.
    EXPECT_EQ (tk::updates::parseRelease (R"({"tiklo":{"version":1.5}})", "tiklo").version, "1.5");
}

TEST (UpdateParsing, BadBodiesGiveAnEmptyRelease)
{
    // Nesting this deep could exhaust the stack of a parser that calls itself for each level, so
    // it has to be refused and must not crash.
    const auto deep = std::string (20000, '[') + std::string (20000, ']');
    // Holds 200 opening brackets inside a text, far more than the levels refused below, to show
    // that only real nesting is counted.
    const auto deepInString = R"({"tiklo":{"version":"1.6.0","page":")" + std::string (200, '[') + R"("}})";

    struct Row { std::string body; const char* what; };
    // Several rows would be good feeds but for one flaw. The last one is valid JSON after its
    // leading blanks, so nothing but its length can make it fail.
    const Row rows[] = {
        { "", "empty" },
        { "not json at all", "not JSON" },
        { R"({"tiklo": {"version": "1.6.0")", "cut short" },
        { R"(["tiklo"])", "an array at the root" },
        { R"({"tiklo": "1.6.0"})", "the product is not an object" },
        { R"({"Tiklo": {"version": "1.6.0"}})", "the key's letter case" },
        { R"({"tiklo": )" + deep + "}", "nested far too deep" },
        { R"({"tiklo": {"version": "1.6.0", "x": )" + std::string (70, '[') + std::string (70, ']') + "}}", "65 levels and more" },
        { std::string (tk::updates::maxBodyBytes + 1, ' ') + R"({"tiklo":{"version":"1.6.0"}})", "longer than the cap" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (tk::updates::parseRelease (juce::String::fromUTF8 (r.body.data(), (int) r.body.size()), "tiklo"), Release {});
    }

    // Brackets inside a text do not count as nesting.
    EXPECT_EQ (tk::updates::parseRelease (juce::String (deepInString), "tiklo").version, "1.6.0");
}

//==============================================================================
TEST_F (UpdateFeed, AGoodReleaseIsFetchedWithAJsonRequest)
{
    const auto page = makersLink ("/releases/1.6.0");
    const auto windows = makersLink ("/get/Tiklo-1.6.0.exe");
    FeedServer server (answer ("200 OK", feedBody ("1.6.0", page, windows)));
    // Stops here if the port could not be opened, so that this does not look like a failed fetch.
    ASSERT_TRUE (server.listening());

    Release release;
    ASSERT_TRUE (tk::updates::fetchLatest (release, server.url()));
    EXPECT_EQ (release, (Release { "1.6.0", page, {}, windows }));

    const auto requests = server.requests();
    // Has to stop the test when it fails, because the next lines read the first entry.
    ASSERT_EQ (requests.size(), 1);
    EXPECT_TRUE (requests[0].startsWith ("GET /wp-json/drv/v1/latest HTTP/1.1\r\n"));
    // Header names may come in any letter case. The line ends on both sides make sure that the
    // whole header line is matched.
    EXPECT_TRUE (requests[0].containsIgnoreCase ("\r\nAccept: application/json\r\n"));
}

TEST_F (UpdateFeed, FetchedVersionsCompareWithTheRunningOne)
{
    struct Row { const char* version; int expected; };
    const Row rows[] = { { "1.4.2", -1 }, { "1.5.0", 0 }, { "1.5", 0 }, { "1.6.0", 1 }, { "1.10.0", 1 } };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.version);
        // A server's reply is fixed when it is made, so each row gets a server of its own.
        FeedServer server (answer ("200 OK", feedBody (r.version, {}, {})));
        Release release;
        ASSERT_TRUE (tk::updates::fetchLatest (release, server.url()));
        // The version is passed on as written: "1.5" is not lengthened to "1.5.0", though the two
        // compare as equal.
        EXPECT_EQ (release.version, r.version);
        EXPECT_EQ (tk::updates::compareVersions (release.version, "1.5.0"), r.expected);
    }
}

TEST_F (UpdateFeed, AnswersThatAreNoFeedFail)
{
    // A usable feed, sent with the error answers so that only their status can make the fetch
    // fail.
    const auto good = feedBody ("1.6.0", makersLink ("/x"), {});
    const auto huge = R"({"tiklo":{"version":"1.6.0","page":")" + std::string (200000, 'a') + R"("}})";

    struct Row { FeedServer::Reply reply; const char* what; };
    // The redirect leads back to the same server, so following it would show up as a second
    // request. The huge body is sent both ways because a stated length can be refused at once,
    // while without one the bytes have to be counted as they arrive.
    const Row rows[] = {
        { answer ("404 Not Found", good), "not found" },
        { answer ("500 Internal Server Error", good), "server error" },
        { answer ("302 Found", good, "Location: /wp-json/drv/v1/latest\r\n"), "a redirect, not followed" },
        { answer ("200 OK", ""), "an empty body" },
        { answer ("200 OK", huge), "a huge body with its length" },
        { answer ("200 OK", huge, {}, false), "a huge body without a length" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        FeedServer server (r.reply);
        // Filled beforehand to prove that a failed fetch clears the release and does not leave old
        // values for the caller to use.
        Release release { "9.9", "stale", "stale", "stale" };
        EXPECT_FALSE (tk::updates::fetchLatest (release, server.url()));
        EXPECT_EQ (release, Release {});
        EXPECT_EQ (server.requests().size(), 1) << "exactly one request, no redirect followed";
    }
}

// A fetch succeeds as soon as a body arrives with status 200 and within the size limit. Whether it
// holds a release shows only in the version, so callers have to look at both.
TEST_F (UpdateFeed, ABodyThatIsNoReleaseIsFetchedButEmpty)
{
    struct Row { std::string body; const char* what; };
    const Row rows[] = {
        { "{ this is not json", "malformed JSON" },
        { R"({"other":{"version":"1.6.0"}})", "no tiklo object" },
        { feedBody ("1.6.0-beta", {}, {}), "an unusable version" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        FeedServer server (answer ("200 OK", r.body));
        Release release;
        EXPECT_TRUE (tk::updates::fetchLatest (release, server.url()));
        EXPECT_TRUE (release.version.isEmpty());
    }

    // Links with a shell metacharacter or another scheme are dropped; the home page is opened instead.
    FeedServer server (answer ("200 OK", feedBody ("1.6.0", makersLink ("/notes;reboot"), "javascript:alert(1)",
                                                   "file:///Applications")));
    Release release;
    ASSERT_TRUE (tk::updates::fetchLatest (release, server.url()));
    // All three links are dropped and the version stays, so a newer version can still be
    // announced.
    EXPECT_EQ (release, (Release { "1.6.0", {}, {}, {} }));
    EXPECT_EQ (release.linkToOpen(), tk::updates::homePage());
}

TEST (UpdateLinks, TheFeedIsTheMakersLatestReleaseOverHttps)
{
    const auto feed = tk::updates::feedAddress();
    EXPECT_TRUE (feed.toString (false).startsWith ("https://"));
    // getSubPath gives the path without its leading slash, so one is put in front to compare it
    // with the path the test server uses.
    EXPECT_EQ ("/" + feed.getSubPath(), juce::String ("/wp-json/drv/v1/latest"));
    EXPECT_TRUE (feed.getDomain().isNotEmpty());
}

TEST_F (UpdateFeed, NoServerOrAForbiddenAddressFails)
{
    // Opens a port only to learn a free number and closes it again, so that the connection below
    // meets nobody listening.
    juce::StreamingSocket unused;
    ASSERT_TRUE (unused.createListener (0, "127.0.0.1"));
    const auto port = unused.getBoundPort();
    unused.close();

    Release release;
    EXPECT_FALSE (tk::updates::fetchLatest (release, juce::URL ("http://127.0.0.1:" + juce::String (port) + "/x")));

    // Plain http is only for the loopback interface; other schemes are never requested.
    EXPECT_FALSE (tk::updates::fetchLatest (release, juce::URL ("http://updates.tiklo.invalid/x")));
    EXPECT_FALSE (tk::updates::fetchLatest (release, juce::URL ("file:///etc/hostname")));
    // None of the three failures may have left anything in the release.
    EXPECT_EQ (release, Release {});
}

TEST_F (UpdateFeed, CheckAnswersOnTheMessageThread)
{
    FeedServer server (answer ("200 OK", feedBody ("1.6.0", {}, {})));
    std::atomic<bool> isDone { false };
    bool wasOk = false, wasOnMessageThread = false;
    Release delivered;

    // The callback writes to locals of this test by reference, so the test must not go on before
    // it has run.
    tk::updates::check ([&] (bool ok, const Release& release)
    {
        wasOk = ok;
        delivered = release;
        wasOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        // Set last, so that the other values are complete once the waiting loop sees the flag.
        isDone = true;
    }, server.url());

    ASSERT_TRUE (pumpUntil (isDone, 20000));
    EXPECT_TRUE (wasOk);
    EXPECT_TRUE (wasOnMessageThread);
    EXPECT_EQ (delivered.version, "1.6.0");

    // A failed check answers too, with ok false.
    FeedServer failing (answer ("503 Service Unavailable", ""));
    // Has to be cleared before the second check, or the wait below would end at once with the
    // first answer.
    isDone = false;
    tk::updates::check ([&] (bool ok, const Release&) { wasOk = ok; isDone = true; }, failing.url());
    ASSERT_TRUE (pumpUntil (isDone, 20000));
    EXPECT_FALSE (wasOk);
}

TEST_F (UpdateFeed, CancelledChecksStopSoonAndAnswerNothing)
{
    FeedServer server (answer ("200 OK", {}, {}, true, true));
    std::atomic<bool> wasCalled { false };

    tk::updates::check ([&] (bool, const Release&) { wasCalled = true; }, server.url());
    // Waits until the request has reached the server, so that the cancelling meets a fetch in
    // progress and not one still to start.
    ASSERT_TRUE (server.waitForRequest (10000));

    const auto start = juce::Time::getMillisecondCounter();
    // The argument is the longest time to wait for running checks to end, and true means that they
    // ended within it.
    EXPECT_TRUE (tk::updates::cancelChecks (8000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 4000u) << "the stalled request was cancelled, not waited out";

    // Runs the loop a little longer, because an answer already queued for the message thread would
    // only be delivered now. The result is ignored, as running out of time is the expected case.
    pumpUntil (wasCalled, 300);
    EXPECT_FALSE (wasCalled);

    // Later checks run as usual.
    FeedServer next (answer ("200 OK", feedBody ("1.6.0", {}, {})));
    std::atomic<bool> isDone { false };
    // Cancelling must not leave a lasting stop behind, so a new check on a fresh server has to
    // answer with success.
    tk::updates::check ([&] (bool ok, const Release&) { EXPECT_TRUE (ok); isDone = true; }, next.url());
    EXPECT_TRUE (pumpUntil (isDone, 20000));
}
