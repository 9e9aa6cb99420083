#pragma once

#include "imaging/work/WorkerPool.h"
#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <memory>

namespace ochrella::window
{

// Work for the message thread done on a worker thread of its own, where the
// latest request wins: a result that finishes after another request, or
// after cancel, is dropped; a request that has not started when a newer one
// comes never runs. Results come back through the message queue, to a
// receiver that is still there.
template <typename Result>
class LatestJob
{
public:
    using Receiver = std::function<void (const Result&)>;

    // onReady is called on the message thread with each result still wanted.
    explicit LatestJob (Receiver onReady) : receiver (std::move (onReady)) {}

    // Waits for work under way; its result is not handed out.
    ~LatestJob()
    {
        masterReference.clear();
        pool.reset();
    }

    // Runs work on the worker. work must not touch a component.
    void request (std::function<Result()> work)
    {
        // Only the message thread changes the number; jobs only read it.
        const auto number = latest->load() + 1;
        latest->store (number);
        waiting = true;

        juce::WeakReference<LatestJob> weakThis (this);

        pool->add ([weakThis, newest = latest, number, work = std::move (work)]
        {
            if (newest->load() != number)
                return;   // overtaken before it started: no memory, no time

            auto result = work();

            juce::MessageManager::callAsync ([weakThis, number, result = std::move (result)]
            {
                if (auto* self = weakThis.get())
                    self->finished (number, result);
            });
        });
    }

    // Nothing asked for so far is handed out.
    void cancel() noexcept               { latest->store (latest->load() + 1); waiting = false; }

    // True from a request until its result has been handed out or cancelled.
    bool isWaiting() const noexcept      { return waiting; }

private:
    void finished (juce::uint64 number, const Result& result)
    {
        if (number != latest->load() || ! waiting)
            return;   // asked for again, or cancelled, meanwhile

        waiting = false;

        if (receiver != nullptr)
            receiver (result);
    }

    Receiver receiver;
    // The number of the newest request, shared with the jobs, so that one
    // overtaken before it starts is skipped.
    std::shared_ptr<std::atomic<juce::uint64>> latest = std::make_shared<std::atomic<juce::uint64>> (0);
    bool waiting = false;

    // Last, so it goes first: its destructor waits for the running job.
    std::unique_ptr<imaging::WorkerPool> pool = std::make_unique<imaging::WorkerPool> (1);

    JUCE_DECLARE_WEAK_REFERENCEABLE (LatestJob)
    JUCE_DECLARE_NON_COPYABLE (LatestJob)
};

} // namespace ochrella::window
