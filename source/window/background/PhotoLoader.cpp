/*
 * Takes a photo request through the cache, the worker pool and the message queue. request records
 * what is wanted, flags the other jobs as cancelled, and either delivers a cached photo at once or
 * sees that a decode is under way. A worker's result comes back to decodeFinished, which caches it
 * and delivers it if it is the current photo. Delivery in turn starts the neighbours, so they do
 * not compete with the photo being waited for.
 */
#include "window/background/PhotoLoader.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/metadata/ImageMetadata.h"

using namespace ochrella::imaging;

namespace ochrella::window
{

PhotoLoader::PhotoLoader (Receiver onCurrentReady, Decoder decoderToUse, int numThreads,
                          int maxPhotos, juce::int64 maxBytes)
    : receiver (std::move (onCurrentReady)),
      decoder (std::move (decoderToUse)),
      cache (maxPhotos, maxBytes),
      pool (std::make_unique<WorkerPool> (numThreads))
{
}

PhotoLoader::~PhotoLoader()
{
    // Jobs that have not started see the flag and skip the decode, so the wait below is only for
    // those already past their check.
    for (auto& job : inFlight)
        job.second->store (true);

    // Results still on their way find no loader.
    masterReference.clear();
    pool.reset();
}

bool PhotoLoader::request (const juce::File& file, const juce::Array<juce::File>& newNeighbours,
                           juce::Rectangle<int> newFitBox)
{
    // Set before the calls below, because isWanted judges by current and neighbours.
    current = file;
    neighbours = newNeighbours;
    fitBox = newFitBox;
    currentDelivered = false;

    cancelUnwanted();

    auto keep = neighbours;
    keep.add (current);
    cache.keepOnly (keep);

    if (auto* cached = cache.find (file))
    {
        // A copy, because the receiver may call back into the loader and change the cache, which
        // would leave the pointer dangling.
        const auto photo = *cached;
        deliver (photo);
        return true;
    }

    const auto running = inFlight.find (file.getFullPathName());

    if (running != inFlight.end())
        running->second->store (false);   // its result will be handed out
    else
        startDecode (file, true);

    return false;
}

void PhotoLoader::startDecode (const juce::File& file, bool urgent)
{
    // Shared by the map and the job, so the worker reads its flag without touching the map, which
    // belongs to the message thread.
    auto cancelled = std::make_shared<std::atomic<bool>> (false);
    inFlight[file.getFullPathName()] = cancelled;
    ++decodesStarted;

    juce::WeakReference<PhotoLoader> weakThis (this);

    auto job = [weakThis, file, cancelled, decode = decoder, box = fitBox]
    {
        DecodedPhoto photo;
        photo.file = file;
        // Read once: a cancel after this point does not stop the decode, and skipped tells
        // decodeFinished whether the file was read at all.
        const bool skipped = cancelled->load();

        if (! skipped)
        {
            // The stamp comes first: a file that changes while it is read is
            // read again next time.
            photo.stamp = FileStamp::of (file);
            photo.loaded = decode (file);

            // Read here, off the message thread, for the white balance.
            if (photo.loaded.image.isValid())
                photo.colourSpace = PhotoColourSpace::fromProfile (ImageMetadata::read (file).getIccProfile());

            if (photo.loaded.image.isValid() && ! box.isEmpty())
            {
                photo.fitted = ColourAdjust::fitToBox (photo.loaded.image, box);
                photo.fitBox = box;
            }
        }

        juce::MessageManager::callAsync ([weakThis, photo = std::move (photo), skipped]() mutable
        {
            if (auto* loader = weakThis.get())
                loader->decodeFinished (std::move (photo), skipped);
        });
    };

    if (urgent)
        pool->addFirst (std::move (job));
    else
        pool->add (std::move (job));
}

void PhotoLoader::decodeFinished (DecodedPhoto photo, bool skipped)
{
    // Erased first, because a restart below registers the same path again.
    inFlight.erase (photo.file.getFullPathName());

    if (! isWanted (photo.file))
        return;   // stale: another photo was asked for meanwhile

    if (skipped)
    {
        // Cancelled before it started, then wanted again.
        if (! cache.contains (photo.file))
            startDecode (photo.file, photo.file == current);
        return;
    }

    // Failed loads are kept too. The cache may refuse a photo that is too large, so the delivery
    // below uses the photo itself and not the cache's entry.
    cache.insert (photo);

    if (photo.file == current && ! currentDelivered)
        deliver (photo);
}

void PhotoLoader::deliver (const DecodedPhoto& photo)
{
    // Set before the receiver runs: a request made from inside it resets the flag for its own
    // photo, and nothing here may overwrite that afterwards.
    currentDelivered = true;
    prefetchNeighbours();

    if (receiver != nullptr)
        receiver (photo);
}

void PhotoLoader::prefetchNeighbours()
{
    // After a step from B to C with neighbours B and D, B is normally still cached, so only D is
    // decoded.
    for (auto& file : neighbours)
        if (file != current && ! cache.contains (file) && inFlight.count (file.getFullPathName()) == 0)
            startDecode (file, false);
}

void PhotoLoader::cancelUnwanted()
{
    // The entry stays in the map until its result returns, so request can still find the job and
    // clear its flag.
    for (auto& job : inFlight)
        if (! isWanted (juce::File (job.first)))
            job.second->store (true);
}

bool PhotoLoader::isWanted (const juce::File& file) const
{
    return file == current || neighbours.contains (file);
}

} // namespace ochrella::window
