/*
 * Threads take jobs from the front of one shared queue, and a single mutex guards the queue, the
 * running count and the stop flag. wake announces work or the end, idle that nothing is queued or
 * running. Destruction drops jobs not yet started, so an owner that needs them calls waitUntilIdle
 * first.
 */
#include "editor/WorkerPool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

WorkerPool::WorkerPool (int numThreads, int niceness)
{
    for (int i = 0; i < juce::jmax (1, numThreads); ++i)
        threads.emplace_back ([this, niceness] { run (niceness); });
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock, or a worker about to sleep could miss the wake-up and never be
        // joined.
        stopping = true;
        jobs.clear();
    }

    wake.notify_all();

    for (auto& t : threads)
        t.join();
}

void WorkerPool::add (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        jobs.push_back (std::move (job));
    }

    wake.notify_one();
}

void WorkerPool::addFirst (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        jobs.push_front (std::move (job));
    }

    wake.notify_one();
}

void WorkerPool::waitUntilIdle()
{
    std::unique_lock<std::mutex> guard (lock);
    // Must not be called from a job, which would wait for itself.
    idle.wait (guard, [this] { return jobs.empty() && running == 0; });
}

int WorkerPool::defaultNumThreads()
{
    // hardware_concurrency may return 0 when the number is unknown.
    return juce::jmax (2, (int) std::thread::hardware_concurrency());
}

void WorkerPool::run (int niceness)
{
    // Linux schedules threads as tasks of their own: this lowers only this thread.
    if (niceness != 0)
        (void) ::setpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid), niceness);

    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! jobs.empty(); });

        if (stopping)
            return;

        auto job = std::move (jobs.front());
        jobs.pop_front();
        // Raised under the same lock as the removal, so the pool never looks idle with a job in
        // hand.
        ++running;

        guard.unlock();
        // A job must not throw: an exception leaving the thread ends the program.
        job();
        job = nullptr;   // whatever the job holds goes before the pool counts it done
        guard.lock();

        --running;

        if (jobs.empty() && running == 0)
            idle.notify_all();
    }
}
