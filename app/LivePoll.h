#pragma once

#include "app/Worker.h"

#include <atomic>

namespace tk
{

/** The job of the Live lamp's worker: until the worker is asked to exit, asks Live's script whether it
    answers (hello, up to 4 s) and stores 1 when it did and said ok, -1 for anything else (refused,
    timed out, said no); then waits 3 s on the worker's own event, which stopWorker() wakes, so the
    job ends within about 200 ms of the request. The status is the only thing it writes. */
void pollLive (Worker& self, int port, std::atomic<int>& status);

} // namespace tk
