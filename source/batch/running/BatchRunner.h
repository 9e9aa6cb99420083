#pragma once

#include "batch/planning/BatchPlan.h"
#include "imaging/work/WorkerPool.h"
#include "imaging/export/ExportStep.h"
#include "imaging/work/ThreadBudget.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace ochrella::batch
{

// Applies one set of slider values to many photos on worker threads, each
// photo read, adjusted and written exactly as s saves it.
//
// A worker takes the next photo only when it is free, so at most `jobs`
// photos are in memory at any moment, however many the batch holds. Cancel
// drops the photos not started; those in flight are finished (every file is
// written whole or not at all).
//
// When the system refuses every worker thread, no photo is started: each is
// reported as failed with the reason ("cannot start a worker thread (...)").
//
// Photos are also admitted within a memory budget (by default what the
// system lets this process take, less some headroom: see MemoryBudget), each
// by what it needs (by default PhotoMemoryEstimate, from its header): a
// photo waits, and those after it with it, while the photos in flight and it
// would need more than the budget. A photo that needs more than the whole
// budget is worked on alone. A photo that cannot get its memory all the same
// fails alone ("not enough memory"); the batch goes on.
//
// While the batch runs its workers share the cores (ThreadBudget): each
// photo's codec takes max(1, cores / jobs) threads, and more as the last
// photos remain (cores / those left).
class BatchRunner
{
public:
    struct Outcome
    {
        BatchItem item;
        imaging::ExportResult result;
        double seconds = 0.0;   // the photo's own work, from start to its file in place
    };

    using Processor = std::function<imaging::ExportResult (const BatchItem&)>;

    // The bytes a photo needs while it is worked on.
    using MemoryNeed = std::function<juce::int64 (const BatchItem&)>;

    // Called on a worker thread, one call at a time (serialised), once per
    // item that was started, after its file has been written (or has failed);
    // getNumFinished counts the item already.
    using ItemDone = std::function<void (const Outcome&)>;

    // processor defaults to exactly what the window's s writes for one photo
    // with these values (ExportStep::adjustFile), under writeRules: whether
    // existing results are replaced, and the files never replaced (the
    // plan's sources). jobs below 1 counts as 1; no more workers start than
    // there are items. The workers run at the given niceness (see WorkerPool).
    // With losslessJpeg the default processor saves JPEGs without
    // re-compression where it can (ExportStep::adjustFile's option); with
    // keepDates each result gets its source's modification time. The white
    // balance comes before the offsets (neutral: none), one value for every
    // photo or each photo's own, measured at the same area.
    BatchRunner (juce::Array<BatchItem> items, double red, double green, double blue, int jobs,
                 ItemDone onItemDone, Processor processor = {},
                 int niceness = imaging::WorkerPool::defaultNiceness,
                 imaging::AtomicFileWriter::Rules writeRules = {},
                 bool losslessJpeg = false, bool keepDates = false,
                 const imaging::WhiteBalanceSetting& whiteBalance = {});

    // Cancels and waits for the items in flight.
    ~BatchRunner();

    // Another budget and estimate than the system's (before start).
    void setMemoryBudget (juce::int64 bytes, MemoryNeed need);

    // Starts the workers (once; later calls do nothing).
    void start();

    // Items not started are dropped; items in flight finish. May be called
    // from any thread, at any time, more than once.
    void cancel();

    // Blocks until every started item has finished and no more will start
    // (at once when the batch was never started).
    void waitUntilDone();

    // True once waitUntilDone would not block on a started batch.
    bool isDone() const;

    bool wasCancelled() const;
    int getNumFinished() const noexcept   { return numFinished.load(); }
    int getNumItems() const noexcept      { return items.size(); }

    // How many photos a batch works on at once unless told: one per core
    // this process may run on (the window's batch and ochrella-cli alike).
    static int defaultJobs()   { return imaging::WorkerPool::numCores(); }

    // The default processor.
    static imaging::ExportResult adjustAndSave (const BatchItem& item, double red, double green, double blue,
                                               imaging::AtomicFileWriter::Rules rules, bool losslessJpeg = false, bool keepDates = false,
                                               const imaging::WhiteBalanceSetting& whiteBalance = {});

private:
    void runItems (const Processor& work);
    void failEveryItem (const juce::String& reason);
    bool takeNextItem (int& index);
    juce::int64 needOf (const BatchItem& item) const noexcept;
    bool admit (int index, juce::int64 need);
    void release (juce::int64 need);
    imaging::ExportResult processSafely (const BatchItem& item);

    const juce::Array<BatchItem> items;
    const int numJobs, niceness;
    const ItemDone onItemDone;
    const Processor processor;

    juce::int64 memoryBudget = 0;   // 0: the system's, worked out at start
    MemoryNeed memoryNeed;

    mutable std::mutex lock;
    std::condition_variable allDone, admission;
    int nextItem = 0, workersRunning = 0;
    int nextToAdmit = 0, numAdmitted = 0;   // photos are admitted in the order they were taken
    int numUnfinished = 0;
    juce::int64 admittedNeed = 0;
    bool started = false, cancelled = false;
    std::unique_ptr<imaging::ThreadBudget::Share> coresShared;
    std::atomic<int> numFinished { 0 };

    std::mutex reportLock;   // serialises onItemDone

    // Last, so that its threads are joined before anything they use goes.
    std::unique_ptr<imaging::WorkerPool> pool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchRunner)
};

} // namespace ochrella::batch
