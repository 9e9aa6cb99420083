/*
 * Runs a processor over planned items on a worker pool and gives the callback an Outcome that
 * pairs an item with its save result. Progress is an atomic count, so it can be polled from
 * another thread without a lock.
 */
#pragma once

#include "batch/BatchPlan.h"
#include "editor/ImageEditorModel.h"
#include "editor/WorkerPool.h"
#include <atomic>

class BatchRunner
{
public:
    struct Outcome { BatchItem item; ImageEditorModel::SaveResult result; };
    using Processor = std::function<ImageEditorModel::SaveResult (const BatchItem&)>;
    using ItemDone = std::function<void (const Outcome&)>;

    BatchRunner (juce::Array<BatchItem> items, double red, double green, double blue, int jobs,
                 ItemDone onItemDone, Processor processor = {});
    ~BatchRunner();

    void start();
    void cancel();
    void waitUntilDone();
    bool isDone() const;
    int getNumFinished() const  { return finished.load(); }
    int getNumItems() const     { return items.size(); }

private:
    juce::Array<BatchItem> items;
    ItemDone onItemDone;
    Processor processor;
    std::mutex doneLock;
    std::atomic<int> finished { 0 }, started { 0 };
    std::atomic<bool> cancelled { false };
    /* Declared last so that it is destroyed first: the items and callbacks outlive it. */
    WorkerPool pool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchRunner)
};
