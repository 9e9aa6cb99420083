#pragma once

#include "batch/WorkerPool.h"
#include <juce_graphics/juce_graphics.h>
#include <atomic>
#include <functional>
#include <memory>

// Makes full-size adjusted images on a worker thread for the message thread
// (for a 24-megapixel photo, up to a few hundred milliseconds where fresh
// memory comes in 4 KB pages). The latest request wins: a result that finishes after
// another request, or after cancel, is dropped; a request that has not
// started when a newer one comes never runs. Results come back through the
// message queue.
class FullSizeAdjuster
{
public:
    using Adjust = std::function<juce::Image (const juce::Image&, double red, double green, double blue)>;
    using Receiver = std::function<void (const juce::Image&)>;

    // onReady is called on the message thread with each result still wanted.
    explicit FullSizeAdjuster (Receiver onReady, Adjust adjust = defaultAdjust());

    // Waits for an adjustment under way; its result is not handed out.
    ~FullSizeAdjuster();

    // Asks for source shifted by the slider values. The image is shared, not
    // copied: the caller must not write into it meanwhile (decoded photos
    // are never written into).
    void request (const juce::Image& source, double red, double green, double blue);

    // Nothing asked for so far is handed out.
    void cancel() noexcept                   { latest->store (latest->load() + 1); waiting = false; }

    // True from a request until its result has been handed out or cancelled.
    bool isWaiting() const noexcept          { return waiting; }

    // Another way to adjust, for requests from now on (tests hold the work with it).
    void setAdjust (Adjust newAdjust)        { adjust = std::move (newAdjust); }

    static Adjust defaultAdjust();

private:
    void finished (juce::uint64 number, const juce::Image& result);

    Receiver receiver;
    Adjust adjust;
    // The number of the newest request, shared with the jobs, so that one
    // overtaken before it starts is skipped.
    std::shared_ptr<std::atomic<juce::uint64>> latest = std::make_shared<std::atomic<juce::uint64>> (0);
    bool waiting = false;

    // Last, so it goes first: its destructor waits for the running job.
    std::unique_ptr<WorkerPool> pool = std::make_unique<WorkerPool> (1);

    JUCE_DECLARE_WEAK_REFERENCEABLE (FullSizeAdjuster)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullSizeAdjuster)
};
