// The Live lamp's poll against a stand-in for Live's script on loopback.

#include "app/LivePoll.h"

#include <gtest/gtest.h>

using namespace tk;

namespace
{
/** Answers every connection on 127.0.0.1:port with one "ok" line, until destroyed. */
class AnsweringScript final : private juce::Thread
{
public:
    explicit AnsweringScript (int port) : juce::Thread ("fake Live script")
    {
        // The listener opens before the thread starts, so the result can be read as soon as the
        // constructor returns.
        listening = listener.createListener (port, "127.0.0.1");
        startThread();
    }
    ~AnsweringScript() override
    {
        // The order matters: the flag is set first, then closing the listener ends the wait for a
        // connection, and the thread sees the flag and leaves.
        signalThreadShouldExit();
        listener.close();
        waitForThreadToExit (5000);
    }

    bool listening = false;

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> peer (listener.waitForNextConnection());
            if (peer == nullptr)
                continue;
            // What was asked is read but ignored; every peer gets the same answer.
            char request[4096] {};
            if (peer->waitUntilReady (true, 2000) == 1)
                (void) peer->read (request, sizeof (request) - 1, false);
            const juce::String answer ("{\"ok\": true, \"signature\": \"4/4\"}\n");
            (void) peer->write (answer.toRawUTF8(), (int) answer.getNumBytesAsUTF8());
            // Gives the peer time to read the answer before the socket closes.
            juce::Thread::sleep (50);
        }
    }

    juce::StreamingSocket listener;
};

// Port 0 lets the system choose. The probe closes on return, so connections to that port are
// refused until the script listens there. 0 means failure.
int freeLoopbackPort()
{
    juce::StreamingSocket probe;
    if (! probe.createListener (0, "127.0.0.1"))
        return 0;
    return probe.getBoundPort();
}

bool waitFor (const std::atomic<int>& status, int expected, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        if (status == expected)
            return true;
        juce::Thread::sleep (10);
    }
    // One last look, for a change during the final sleep.
    return status == expected;
}
} // namespace

TEST (LivePoll, TheLampGoesOfflineWithoutLiveAndOnlineWithinAPollWhenTheScriptAnswers)
{
    const int port = freeLoopbackPort();
    ASSERT_GT (port, 0);
    std::atomic<int> status { 0 };
    // The worker refers to the port and status, so both are declared before it.
    auto worker = std::make_unique<Worker> ([&] (Worker& self) { pollLive (self, port, status); });
    worker->startThread();

    EXPECT_TRUE (waitFor (status, -1, 6000)) << "refused connections read as offline";

    {
        AnsweringScript script (port);
        ASSERT_TRUE (script.listening);
        EXPECT_TRUE (waitFor (status, 1, 3800)) << "online within one poll of 3 s";

        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Stopped between polls, the worker must wake from its wait instead of sitting it out.
        EXPECT_TRUE (stopAndDeleteWorker (worker, 3000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << "the 3 s wait ends at once";
    }
}
