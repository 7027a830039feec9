#include "app/Worker.h"

namespace tk
{

Worker::Worker (Job j) : juce::Thread ("Tiklo worker"), job (std::move (j)) {}

Worker::~Worker()
{
    // Owners stop the thread first. Should it still run, wait for it: never kill it, never
    // destroy the job under it.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void Worker::run()
{
    if (job != nullptr)
        job (*this);
}

bool stopWorker (Worker* worker, int timeoutMs)
{
    if (worker == nullptr)
        return true;
    // JUCE 7's stopThread kills a thread that misses its limit: signal and wait instead.
    worker->signalThreadShouldExit();
    worker->notify();
    return worker->waitForThreadToExit (timeoutMs);
}

bool stopAndDeleteWorker (std::unique_ptr<Worker>& worker, int timeoutMs)
{
    if (! stopWorker (worker.get(), timeoutMs))
        return false;
    worker.reset();
    return true;
}

} // namespace tk
