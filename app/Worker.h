#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tk
{

/** A thread named "Tiklo worker" that runs one job once. The job gets the thread, so it can ask
    threadShouldExit() and stop early; a new job means a new Worker.

    The owner starts it right after making it and stops it with stopWorker() before deleting it. */
class Worker final : public juce::Thread
{
public:
    using Job = std::function<void (Worker&)>;

    explicit Worker (Job job);
    ~Worker() override;

    /** @internal */
    void run() override;

private:
    Job job;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Worker)
};

/** Asks the worker to exit, wakes it from a wait() and waits up to timeoutMs for it; the thread is
    never killed. True when it has ended (or there was none). Message thread; null-safe. */
bool stopWorker (Worker* worker, int timeoutMs);

/** The same, then deletes the worker when it has ended. A worker that is still running after the
    limit is kept (so no running thread is ever deleted) and false comes back. */
bool stopAndDeleteWorker (std::unique_ptr<Worker>& worker, int timeoutMs);

} // namespace tk
