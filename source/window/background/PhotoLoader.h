#pragma once

#include "window/background/PhotoCache.h"
#include "imaging/work/WorkerPool.h"
#include <atomic>
#include <map>
#include <memory>

namespace ochrella::window
{

// Reads photos on worker threads for the message thread. The latest request
// wins: a photo that arrives after another was asked for is not handed out
// (it may still be kept if it is a neighbour). Once the current photo is
// ready, its neighbours in the folder are decoded into a small cache, so a
// step to one of them is served at once. Workers never touch this object;
// their results come back through the message queue.
class PhotoLoader
{
public:
    using Decoder = std::function<imaging::ImageFileIO::LoadResult (const juce::File&)>;
    using Receiver = std::function<void (const DecodedPhoto&)>;

    // Three photos: the current one and its two neighbours. 320 MB holds
    // three 24-megapixel photos (72 MB each as RGB, 96 MB with alpha) and
    // their view-sized copies.
    static constexpr int defaultMaxPhotos = 3;
    static constexpr juce::int64 defaultMaxBytes = (juce::int64) 320 * 1024 * 1024;

    // onCurrentReady is called on the message thread with each requested
    // photo that is still wanted when it is ready.
    explicit PhotoLoader (Receiver onCurrentReady,
                          Decoder decoder = [] (const juce::File& f) { return imaging::ImageFileIO::load (f); },
                          int numThreads = imaging::WorkerPool::defaultNumThreads(),
                          int maxPhotos = defaultMaxPhotos, juce::int64 maxBytes = defaultMaxBytes);
    ~PhotoLoader();

    // Makes file the wanted photo, with the neighbours to prepare after it.
    // A photo that is cached and unchanged on disk is handed to the receiver
    // before this returns (and true is returned); otherwise it is decoded on
    // a worker. Views are reduced to fitBox's size on the worker as well.
    bool request (const juce::File& file, const juce::Array<juce::File>& neighbours,
                  juce::Rectangle<int> fitBox);

    // Drops what is kept of file (it has just been written).
    void forget (const juce::File& file)          { cache.forget (file); }

    // True while the requested photo has not been handed out yet.
    bool isWaiting() const noexcept               { return ! currentDelivered; }
    const juce::File& getWanted() const noexcept  { return current; }

    PhotoCache& getCache() noexcept               { return cache; }
    int getNumDecodesStarted() const noexcept     { return decodesStarted; }

private:
    void startDecode (const juce::File& file, bool urgent);
    void decodeFinished (DecodedPhoto photo, bool skipped);
    void deliver (const DecodedPhoto& photo);
    void prefetchNeighbours();
    void cancelUnwanted();
    bool isWanted (const juce::File& file) const;

    Receiver receiver;
    Decoder decoder;
    PhotoCache cache;

    juce::File current;
    bool currentDelivered = true;
    juce::Array<juce::File> neighbours;
    juce::Rectangle<int> fitBox;
    int decodesStarted = 0;

    // Decodes queued or running, by path, each with the flag that tells a
    // job not started yet that it is no longer wanted.
    std::map<juce::String, std::shared_ptr<std::atomic<bool>>> inFlight;

    // Last, so it goes first: its destructor waits for the running jobs.
    std::unique_ptr<imaging::WorkerPool> pool;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PhotoLoader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhotoLoader)
};

} // namespace ochrella::window
