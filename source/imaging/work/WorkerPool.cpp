#include "imaging/work/WorkerPool.h"

#include "imaging/work/ThreadBudget.h"

#include <cstring>
#include <system_error>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ochrella::imaging
{

WorkerPool::WorkerPool (int numThreads, int niceness)
{
    // The system may refuse threads (a low ulimit -u, a container's pid
    // limit): the pool then works with those it got.
    try
    {
        for (int i = 0; i < juce::jmax (1, numThreads); ++i)
            threads.emplace_back ([this, niceness] { run (niceness); });
    }
    catch (const std::system_error& e)
    {
        startError = juce::String (std::strerror (e.code().value()));
    }
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        jobs.clear();
    }

    wake.notify_all();

    for (auto& t : threads)
        t.join();
}

void WorkerPool::add (std::function<void()> job)
{
    enqueue (std::move (job), false);
}

void WorkerPool::addFirst (std::function<void()> job)
{
    enqueue (std::move (job), true);
}

void WorkerPool::enqueue (std::function<void()> job, bool first)
{
    if (threads.empty())
    {
        job();
        return;
    }

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (first)
            jobs.push_front (std::move (job));
        else
            jobs.push_back (std::move (job));
    }

    wake.notify_one();
}

void WorkerPool::waitUntilIdle()
{
    std::unique_lock<std::mutex> guard (lock);
    idle.wait (guard, [this] { return jobs.empty() && running == 0; });
}

int WorkerPool::numCores()
{
    return ThreadBudget::numCores();
}

int WorkerPool::defaultNumThreads()
{
    return juce::jmax (2, numCores());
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
        ++running;

        guard.unlock();
        runJob (job);
        job = nullptr;   // whatever the job holds goes before the pool counts it done
        guard.lock();

        --running;

        if (jobs.empty() && running == 0)
            idle.notify_all();
    }
}

// A job that cannot get its memory ends there, not the process; it is the
// job's to say what it could not do (a batch's photo fails alone).
void WorkerPool::runJob (const std::function<void()>& job) noexcept
{
    try
    {
        job();
    }
    catch (const std::bad_alloc&)
    {
    }
}

} // namespace ochrella::imaging
