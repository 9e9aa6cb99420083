#include "batch/BatchRunner.h"
#include "editor/SaveQueue.h"

BatchRunner::BatchRunner (juce::Array<BatchItem> itemsToDo, double red, double green, double blue, int jobs,
                          ItemDone onDone, Processor processorToUse)
    : items (std::move (itemsToDo)), onItemDone (std::move (onDone)), processor (std::move (processorToUse)),
      pool (juce::jmax (1, jobs))
{
    if (processor == nullptr)
        processor = [red, green, blue] (const BatchItem& item)
        {
            SaveQueue::Request request;
            request.source = item.source;
            request.destination = item.destination;
            request.red = red; request.green = green; request.blue = blue;
            return SaveQueue::perform (request, ImageEditorModel::writeImageFile,
                                       [] (const juce::File& f) { return ImageFileIO::load (f); });
        };
}

BatchRunner::~BatchRunner()
{
    cancel();
    waitUntilDone();
}

void BatchRunner::start()
{
    for (const auto& item : items)
        pool.add ([this, item]
        {
            if (cancelled)
                return;

            ++started;
            Outcome outcome { item, processor (item) };
            const std::lock_guard<std::mutex> guard (doneLock);
            ++finished;
            onItemDone (outcome);
        });
}

void BatchRunner::cancel()      { cancelled = true; }
void BatchRunner::waitUntilDone() { pool.waitUntilIdle(); }
bool BatchRunner::isDone() const  { return finished.load() == (cancelled ? started.load() : items.size()); }
