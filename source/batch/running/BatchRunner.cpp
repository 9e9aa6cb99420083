#include "batch/running/BatchRunner.h"

#include "batch/running/AllocatorArenas.h"
#include "batch/planning/MemoryBudget.h"
#include "batch/planning/PhotoMemoryEstimate.h"
#include "imaging/work/SystemMemory.h"

#include <sys/stat.h>

using namespace ochrella::imaging;

namespace ochrella::batch
{

BatchRunner::BatchRunner (juce::Array<BatchItem> itemsToRun, double red, double green, double blue, int jobs,
                          ItemDone itemDone, Processor processorToUse, int nicenessToUse,
                          AtomicFileWriter::Rules writeRules, bool losslessJpeg, bool keepDates,
                          const WhiteBalanceSetting& whiteBalance)
    : items (std::move (itemsToRun)),
      numJobs (juce::jlimit (1, juce::jmax (1, items.size()), jobs)),
      niceness (nicenessToUse),
      onItemDone (std::move (itemDone)),
      processor (processorToUse != nullptr ? std::move (processorToUse)
                                           : Processor ([red, green, blue, writeRules, losslessJpeg, keepDates, whiteBalance] (const BatchItem& item)
                                                        { return adjustAndSave (item, red, green, blue, writeRules,
                                                                                losslessJpeg, keepDates, whiteBalance); }))
{
}

BatchRunner::~BatchRunner()
{
    cancel();
    pool.reset();   // waits for the items in flight
}

void BatchRunner::setMemoryBudget (juce::int64 bytes, MemoryNeed need)
{
    const std::lock_guard<std::mutex> guard (lock);
    memoryBudget = juce::jmax<juce::int64> (1, bytes);
    memoryNeed = std::move (need);
}

void BatchRunner::start()
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (started || cancelled)
            return;

        started = true;
        workersRunning = numJobs;

        if (memoryBudget <= 0)
            memoryBudget = MemoryBudget::forBatch();

        if (memoryNeed == nullptr)
            memoryNeed = [] (const BatchItem& item) { return PhotoMemoryEstimate::forPhoto (item.source); };

        coresShared = std::make_unique<ThreadBudget::Share> (numJobs);
        numUnfinished = items.size();
    }

    // Where an allocation can fail, the allocator's arenas for every thread
    // the batch may run are made while memory is there: one made later, once
    // memory has run out, would end the process instead of failing a photo.
    // (Elsewhere each would only cost its pages for nothing.)
    if (SystemMemory::allocationsCanFail())
        AllocatorArenas::prepare (numJobs + ThreadBudget::numCores() + 4);

    pool = std::make_unique<WorkerPool> (numJobs, niceness);

    // Without a single worker the items would run on this thread, which may
    // be the window's: none starts, and each says why.
    if (pool->getNumThreads() == 0)
    {
        failEveryItem ("cannot start a worker thread (" + pool->getStartError() + ")");
        return;
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        workersRunning = pool->getNumThreads();
    }

    for (int i = 0; i < pool->getNumThreads(); ++i)
        pool->add ([this] { runItems ([this] (const BatchItem& item) { return processSafely (item); }); });
}

void BatchRunner::failEveryItem (const juce::String& reason)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        workersRunning = 1;   // this thread, as the only one
    }

    runItems ([&reason] (const BatchItem&)
    {
        ExportResult failed;
        failed.error = reason;
        return failed;
    });
}

void BatchRunner::cancel()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        cancelled = true;
    }

    admission.notify_all();
}

void BatchRunner::waitUntilDone()
{
    std::unique_lock<std::mutex> guard (lock);
    allDone.wait (guard, [this] { return workersRunning == 0; });
}

bool BatchRunner::isDone() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (started || cancelled) && workersRunning == 0;
}

bool BatchRunner::wasCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

ExportResult BatchRunner::adjustAndSave (const BatchItem& item, double red, double green, double blue,
                                        AtomicFileWriter::Rules rules, bool losslessJpeg, bool keepDates,
                                        const WhiteBalanceSetting& whiteBalance)
{
    // The photo's own date (through a link, the file it names); a source
    // that cannot be looked at fails when it is read.
    struct stat info {};

    if (keepDates && ::stat (item.source.c_str(), &info) == 0)
        rules.modificationTime = info.st_mtim;

    return ExportStep::adjustFile (item.source, item.destination, red, green, blue, rules, losslessJpeg, whiteBalance);
}

// One worker: the next item while there is one and the batch goes on. An
// item's memory is gone before the worker takes the next.
void BatchRunner::runItems (const Processor& work)
{
    int index = 0;

    while (takeNextItem (index))
    {
        const auto need = needOf (items.getReference (index));

        if (! admit (index, need))
            break;

        const auto startTime = juce::Time::getMillisecondCounterHiRes();
        auto result = work (items.getReference (index));
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
        release (need);

        const Outcome outcome { items.getReference (index), std::move (result), seconds };
        const std::lock_guard<std::mutex> guard (reportLock);
        ++numFinished;

        if (onItemDone != nullptr)
            onItemDone (outcome);
    }

    const std::lock_guard<std::mutex> guard (lock);

    if (--workersRunning == 0)
    {
        coresShared.reset();
        allDone.notify_all();
    }
}

juce::int64 BatchRunner::needOf (const BatchItem& item) const noexcept
{
    // Failing every item at once (no worker thread) admits them all as they come.
    if (memoryNeed == nullptr)
        return 0;

    try
    {
        return juce::jmax<juce::int64> (0, memoryNeed (item));
    }
    catch (...)
    {
        return 0;   // the photo itself fails when it is read, alone
    }
}

// Waits for the photo's turn and for the memory it needs: the photos are
// admitted in the order taken (a large one is not passed over for ever by
// small ones behind it), and one needing more than the whole budget when
// no other is in flight. False when the batch is cancelled meanwhile.
bool BatchRunner::admit (int index, juce::int64 need)
{
    std::unique_lock<std::mutex> guard (lock);
    admission.wait (guard, [&]
    {
        return cancelled || (nextToAdmit == index && (numAdmitted == 0 || admittedNeed + need <= memoryBudget));
    });

    if (cancelled)
        return false;

    ++nextToAdmit;
    ++numAdmitted;
    admittedNeed += need;
    guard.unlock();
    admission.notify_all();   // the next photo may fit too
    return true;
}

void BatchRunner::release (juce::int64 need)
{
    bool photosWait = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        --numAdmitted;
        admittedNeed -= need;
        photosWait = nextToAdmit < nextItem;

        // The photos still to finish share the cores: fewer than the jobs
        // at the end, each taking more threads.
        if (--numUnfinished < numJobs && coresShared != nullptr)
            coresShared->setPhotos (numUnfinished);
    }

    // The memory the photo freed is counted as there for the next: it must be.
    if (photosWait)
        AllocatorArenas::releaseFreed();

    admission.notify_all();
}

bool BatchRunner::takeNextItem (int& index)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (cancelled || nextItem >= items.size())
        return false;

    index = nextItem++;
    return true;
}

// A photo too large for the memory left fails alone; the batch goes on.
ExportResult BatchRunner::processSafely (const BatchItem& item)
{
    try
    {
        return processor (item);
    }
    catch (const std::bad_alloc&)
    {
        ExportResult failed;
        failed.error = "not enough memory";
        return failed;
    }
}

} // namespace ochrella::batch
