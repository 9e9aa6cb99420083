#include "batch/BatchRunner.h"
#include "editor/SaveQueue.h"

BatchRunner::BatchRunner (juce::Array<BatchItem> itemsToRun, double red, double green, double blue, int jobs,
                          ItemDone itemDone, Processor processorToUse, int nicenessToUse)
    : items (std::move (itemsToRun)),
      numJobs (juce::jlimit (1, juce::jmax (1, items.size()), jobs)),
      niceness (nicenessToUse),
      onItemDone (std::move (itemDone)),
      processor (processorToUse != nullptr ? std::move (processorToUse)
                                           : Processor ([red, green, blue] (const BatchItem& item)
                                                        { return adjustAndSave (item, red, green, blue); }))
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

    for (int i = 0; i < numJobs; ++i)
        pool->add ([this] { runItems(); });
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

ImageEditorModel::SaveResult BatchRunner::adjustAndSave (const BatchItem& item, double red, double green, double blue)
{
    SaveQueue::Request request;
    request.source = item.source;
    request.destination = item.destination;
    request.sourceKnown = false;
    request.red = red;
    request.green = green;
    request.blue = blue;

    // The reader's own reason ("the file is damaged") tells more than the
    // window's short one, which suits a message about the current photo.
    juce::String readError;
    auto result = SaveQueue::perform (request, ImageEditorModel::writeImageFile, [&readError] (const juce::File& file)
    {
        auto loaded = SaveQueue::readSource (file);
        readError = loaded.error;
        return loaded;
    });

    if (! result.saved && readError.isNotEmpty())
        result.error = readError;

    return result;
}

// One worker: the next item while there is one and the batch goes on. An
// item's memory is gone before the worker takes the next.
void BatchRunner::runItems()
{
    int index = 0;

    while (takeNextItem (index))
    {
        const Outcome outcome { items.getReference (index), processSafely (items.getReference (index)) };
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
ImageEditorModel::SaveResult BatchRunner::processSafely (const BatchItem& item)
{
    try
    {
        return processor (item);
    }
    catch (const std::bad_alloc&)
    {
        ImageEditorModel::SaveResult failed;
        failed.error = "not enough memory";
        return failed;
    }
}
