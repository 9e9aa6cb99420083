#include "batch/BatchRunner.h"

#include <sys/stat.h>

BatchRunner::BatchRunner (juce::Array<BatchItem> itemsToRun, double red, double green, double blue, int jobs,
                          ItemDone itemDone, Processor processorToUse, int nicenessToUse,
                          AtomicFileWriter::Rules writeRules, bool losslessJpeg, bool keepDates)
    : items (std::move (itemsToRun)),
      numJobs (juce::jlimit (1, juce::jmax (1, items.size()), jobs)),
      niceness (nicenessToUse),
      onItemDone (std::move (itemDone)),
      processor (processorToUse != nullptr ? std::move (processorToUse)
                                           : Processor ([red, green, blue, writeRules, losslessJpeg, keepDates] (const BatchItem& item)
                                                        { return adjustAndSave (item, red, green, blue, writeRules,
                                                                                losslessJpeg, keepDates); }))
{
}

BatchRunner::~BatchRunner()
{
    cancel();
    pool.reset();   // waits for the items in flight
}

void BatchRunner::start()
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (started || cancelled)
            return;

        started = true;
        workersRunning = numJobs;
    }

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
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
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
                                        AtomicFileWriter::Rules rules, bool losslessJpeg, bool keepDates)
{
    // The photo's own date (through a link, the file it names); a source
    // that cannot be looked at fails when it is read.
    struct stat info {};

    if (keepDates && ::stat (item.source.c_str(), &info) == 0)
        rules.modificationTime = info.st_mtim;

    return ExportStep::adjustFile (item.source, item.destination, red, green, blue, rules, losslessJpeg);
}

// One worker: the next item while there is one and the batch goes on. An
// item's memory is gone before the worker takes the next.
void BatchRunner::runItems (const Processor& work)
{
    int index = 0;

    while (takeNextItem (index))
    {
        const auto startTime = juce::Time::getMillisecondCounterHiRes();
        auto result = work (items.getReference (index));
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
        const Outcome outcome { items.getReference (index), std::move (result), seconds };
        const std::lock_guard<std::mutex> guard (reportLock);
        ++numFinished;

        if (onItemDone != nullptr)
            onItemDone (outcome);
    }

    const std::lock_guard<std::mutex> guard (lock);

    if (--workersRunning == 0)
        allDone.notify_all();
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
