#pragma once

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <winsock2.h>
#else
 #include <sys/socket.h>
#endif

#include <cerrno>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tk::testing
{

/** A local stand-in for the script on a free loopback port: it accepts one connection, reads the
    request line, then sends the given pieces with pauses between them, and afterwards either closes
    the connection or holds it open, silent, until it is destroyed. */
class ScriptedPeer final
{
public:
    struct Piece
    {
        std::string bytes;
        int pauseBeforeMs = 0;
    };

    explicit ScriptedPeer (std::vector<Piece> pieces, bool holdOpen = false)
        : script (std::move (pieces)), shouldHoldOpen (holdOpen)
    {
        listener.createListener (0, "127.0.0.1");
        thread = std::thread ([this] { serve(); });
    }

    ~ScriptedPeer()
    {
        stopping = true;
        listener.close();
        thread.join();
    }

    int port() const { return listener.getBoundPort(); }

    /** What the peer read up to and including the request's line feed (valid once the exchange is over). */
    std::string request() const
    {
        const juce::ScopedLock sl (lock);
        return received;
    }

private:
    void serve()
    {
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        if (connection == nullptr)
            return;

        char buffer[4096];

        while (! stopping)
        {
            if (connection->waitUntilReady (true, 50) != 1)
                continue;

            const auto got = connection->read (buffer, (int) sizeof (buffer), false);

            if (got <= 0)
                break;

            const juce::ScopedLock sl (lock);
            received.append (buffer, (size_t) got);

            if (received.find ('\n') != std::string::npos)
                break;
        }

        for (const auto& piece : script)
        {
            for (int waited = 0; waited < piece.pauseBeforeMs && ! stopping; waited += 10)
                juce::Thread::sleep (10);

            for (size_t sent = 0; sent < piece.bytes.size() && ! stopping;)
            {
                // Not JUCE's write(): its plain send() raises SIGPIPE when the client has hung up already.
               #if JUCE_WINDOWS
                const auto n = ::send ((SOCKET) connection->getRawSocketHandle(), piece.bytes.data() + sent,
                                       (int) (piece.bytes.size() - sent), 0);
                const bool wouldBlock = n < 0 && WSAGetLastError() == WSAEWOULDBLOCK;
               #else
                const auto n = ::send (connection->getRawSocketHandle(), piece.bytes.data() + sent,
                                       piece.bytes.size() - sent, MSG_NOSIGNAL);
                const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
               #endif

                if (wouldBlock)
                {
                    // JUCE's non-blocking read left the socket non-blocking.
                    connection->waitUntilReady (false, 50);
                    continue;
                }

                if (n <= 0)
                    return;

                sent += (size_t) n;
            }
        }

        while (shouldHoldOpen && ! stopping)
            juce::Thread::sleep (10);
    }

    std::vector<Piece> script;
    bool shouldHoldOpen = false;
    juce::StreamingSocket listener;
    std::atomic<bool> stopping { false };
    juce::CriticalSection lock;
    std::string received;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptedPeer)
};

/** A loopback port with nothing listening on it (free a moment ago). */
inline int unusedPort()
{
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    const auto port = probe.getBoundPort();
    probe.close();
    return port;
}

} // namespace tk::testing
