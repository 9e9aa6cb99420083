#pragma once

#include <juce_core/juce_core.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ochrella::imaging
{

// A few worker threads taking jobs from one queue. Unlike the framework's
// thread pool it never kills a thread that takes long: the destructor drops
// the jobs that have not started and waits for the running ones, so a job
// may hold on to files and memory until it returns on its own.
//
// The workers run at a lower scheduling priority (nice 10, and any thread a
// job starts inherits it): on a machine whose cores are all busy decoding
// and encoding, the message thread still gets a core as soon as an event
// comes in.
//
// When the system refuses threads, the pool works with those it got; when it
// got none (getNumThreads() is 0, getStartError() says why), jobs run on the
// caller's thread as they are added, so none is lost.
class WorkerPool
{
public:
    explicit WorkerPool (int numThreads, int niceness = defaultNiceness);

    static constexpr int defaultNiceness = 10;
    ~WorkerPool();

    // Queues a job behind the others.
    void add (std::function<void()> job);

    // Queues a job before all others that have not started yet.
    void addFirst (std::function<void()> job);

    // Blocks until no job is queued or running.
    void waitUntilIdle();

    int getNumThreads() const noexcept   { return (int) threads.size(); }

    // Why fewer threads than asked for started (the system's message); empty when all did.
    const juce::String& getStartError() const noexcept   { return startError; }

    // The cores this process may run on (a cluster job's allotment, taskset),
    // at least one.
    static int numCores();

    // One thread per core, at least two (a photo to show and one to read
    // ahead at once, even on one core).
    static int defaultNumThreads();

private:
    void enqueue (std::function<void()> job, bool first);
    void run (int niceness);
    static void runJob (const std::function<void()>& job) noexcept;

    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;
    int running = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
    juce::String startError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkerPool)
};

} // namespace ochrella::imaging
