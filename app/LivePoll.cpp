/*
 * Polls Live until asked to exit, testing again after each reply so that a late answer leaves the
 * status alone.
 */
#include "app/LivePoll.h"

#include "live/LiveBridge.h"

namespace tk
{

void pollLive (Worker& self, int port, std::atomic<int>& status)
{
    while (! self.threadShouldExit())
    {
        const auto reply = helloLive (port);
        if (self.threadShouldExit())
            break;
        status = reply.connected && reply.error.isEmpty() ? 1 : -1;
        self.wait (3000);
    }
}

} // namespace tk
