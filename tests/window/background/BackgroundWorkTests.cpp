#include "WindowTestHelpers.h"
#include "window/background/FullSizeAdjuster.h"
#include "window/background/PhotoCache.h"
#include "window/background/PhotoLoader.h"
#include "window/background/SaveQueue.h"
#include "imaging/work/WorkerPool.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    // A colour of its own for every name, so a test can tell whose pixels it sees.
    juce::Colour colourFor (const juce::String& name)
    {
        const auto h = (juce::uint32) name.hashCode();
        return juce::Colour ((juce::uint8) (h & 0xff), (juce::uint8) ((h >> 8) & 0xff), (juce::uint8) ((h >> 16) & 0xff));
    }

    juce::Image solid (int w, int h, juce::Colour c)
    {
        juce::Image image (juce::Image::RGB, w, h, false);
        image.clear (image.getBounds(), c);
        return image;
    }

    using TestHelpers::Gates;

    // A decoder that takes as long as the test wants: each file waits at the
    // gate of its name, then "decodes" to an 8 x 8 image of its own colour.
    PhotoLoader::Decoder slowDecoder (std::shared_ptr<Gates> gates)
    {
        return [gates] (const juce::File& file)
        {
            gates->pass (file.getFileName());

            if (file.getFileName().startsWith ("broken"))
                return ImageFileIO::LoadResult { {}, "the file is damaged" };

            return ImageFileIO::LoadResult { solid (8, 8, colourFor (file.getFileName())), {} };
        };
    }
}

//==============================================================================
TEST (WorkerPool, RunsEveryJobAndUrgentOnesFirst)
{
    auto gates = std::make_shared<Gates>();
    std::mutex lock;
    juce::StringArray order;

    {
        WorkerPool pool (1);
        pool.add ([&] { gates->pass ("blocker"); });
        ASSERT_TRUE (gates->waitUntilStarted ("blocker"));

        for (auto name : { "a", "b" })
            pool.add ([&, name] { const std::lock_guard<std::mutex> g (lock); order.add (name); });
        pool.addFirst ([&] { const std::lock_guard<std::mutex> g (lock); order.add ("urgent"); });

        gates->openAll();
        pool.waitUntilIdle();
        EXPECT_EQ (order.joinIntoString (","), "urgent,a,b");
    }
}

// A job that runs out of memory ends there; the worker takes the next.
TEST (WorkerPool, AJobWithoutMemoryEndsAloneAndThePoolGoesOn)
{
    std::atomic<bool> nextRan { false };
    WorkerPool pool (1);
    pool.add ([] { throw std::bad_alloc(); });
    pool.add ([&] { nextRan = true; });
    pool.waitUntilIdle();
    EXPECT_TRUE (nextRan);
}

TEST (WorkerPool, DestructionDropsQueuedJobsAndWaitsForRunningOnes)
{
    auto gates = std::make_shared<Gates>();
    std::atomic<bool> runningFinished { false }, queuedRan { false }, queuedReleased { false };
    auto pool = std::make_unique<WorkerPool> (1);
    pool->add ([&] { gates->pass ("running"); runningFinished = true; });

    // The queued job holds a token that tells when the pool lets go of it:
    // it cannot run before the running one ends, so the first release is the
    // destruction dropping it.
    std::shared_ptr<void> token (nullptr, [&] (void*) { queuedReleased = true; });
    pool->add ([&queuedRan, token] { queuedRan = true; });
    token.reset();
    ASSERT_TRUE (gates->waitUntilStarted ("running"));

    // The running job is let go only once the destruction has dropped the
    // queued one: let go earlier, the worker would rightly take it.
    std::thread opener ([&]
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (! queuedReleased && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();

        gates->openGate ("running");
    });
    pool.reset();
    opener.join();
    EXPECT_TRUE (runningFinished);
    EXPECT_FALSE (queuedRan);
}

//==============================================================================
TEST (PhotoCache, BoundsByCountAndBytesDroppingTheLeastRecentlyUsed)
{
    TestHelpers::TempFolder temp;
    auto photo = [&] (const char* name, int side)
    {
        const auto file = temp / name;
        EXPECT_TRUE (file.replaceWithText (name));
        DecodedPhoto p;
        p.file = file;
        p.stamp = FileStamp::of (file);
        p.loaded.image = solid (side, side, juce::Colours::red);
        return p;
    };

    const auto oneBytes = photo ("x", 100).bytes();
    ASSERT_GE (oneBytes, 100 * 100 * 3);

    PhotoCache cache (3, oneBytes * 3);
    for (auto name : { "a", "b", "c" })
        cache.insert (photo (name, 100));
    ASSERT_NE (cache.find (temp / "a"), nullptr);   // a is now the most recently used
    cache.insert (photo ("d", 100));
    EXPECT_EQ (cache.size(), 3);
    EXPECT_FALSE (cache.contains (temp / "b"));
    EXPECT_TRUE (cache.contains (temp / "a"));

    // A larger photo pushes out as many as the byte bound needs, oldest first.
    cache.insert (photo ("big", 120));
    EXPECT_LE (cache.bytesHeld(), oneBytes * 3);
    EXPECT_EQ (cache.size(), 2);
    EXPECT_TRUE (cache.contains (temp / "big"));
    EXPECT_TRUE (cache.contains (temp / "d"));

    // One larger than the whole bound is never kept.
    cache.insert (photo ("huge", 200));
    EXPECT_FALSE (cache.contains (temp / "huge"));
    EXPECT_LE (cache.bytesHeld(), oneBytes * 3);

    cache.keepOnly ({ temp / "big" });
    EXPECT_FALSE (cache.contains (temp / "d"));
    EXPECT_EQ (cache.size(), 1);
}

TEST (PhotoCache, AFileChangedOnDiskIsNotServed)
{
    TestHelpers::TempFolder temp;
    const auto file = temp / "p.png";

    struct Change { const char* what; std::function<void()> apply; };
    const Change changes[] = {
        { "size", [&] { ASSERT_TRUE (file.replaceWithText ("longer contents")); } },
        { "time only", [&] { ASSERT_TRUE (file.setLastModificationTime (juce::Time (2001, 1, 1, 0, 0))); } },
        { "replaced by a rename, same size", [&] {
              const auto other = temp / "other";
              ASSERT_TRUE (other.replaceWithText ("same"));
              ASSERT_TRUE (other.moveFileTo (file)); } },
        { "deleted", [&] { ASSERT_TRUE (file.deleteFile()); } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        ASSERT_TRUE (file.replaceWithText ("same"));
        PhotoCache cache (3, 1 << 20);
        DecodedPhoto p;
        p.file = file;
        p.stamp = FileStamp::of (file);
        p.loaded.image = solid (4, 4, juce::Colours::red);
        cache.insert (p);
        ASSERT_NE (cache.find (file), nullptr);

        change.apply();
        EXPECT_EQ (cache.find (file), nullptr);
        EXPECT_EQ (cache.size(), 0);
    }
}

//==============================================================================
class PhotoLoaderTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        for (int i = 1; i <= 5; ++i)
        {
            files.add (temp / (juce::String (i) + ".png"));
            ASSERT_TRUE (files.getLast().replaceWithText (juce::String (i)));
        }
    }

    void TearDown() override
    {
        gates->openAll();
        loader.reset();
    }

    void makeLoader (int threads)
    {
        loader = std::make_unique<PhotoLoader> ([this] (const DecodedPhoto& p) { delivered.add (p.file.getFileName()); shown = p; },
                                                slowDecoder (gates), threads);
    }

    bool request (int index, juce::Array<juce::File> neighbours = {})
    {
        return loader->request (files[index], neighbours, { 4, 4 });
    }

    TestHelpers::TempFolder temp;
    juce::Array<juce::File> files;
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();
    std::unique_ptr<PhotoLoader> loader;
    juce::StringArray delivered;
    DecodedPhoto shown;
};

TEST_F (PhotoLoaderTest, LatestRequestWinsAndStaleResultsAreDropped)
{
    makeLoader (2);
    EXPECT_FALSE (request (0));
    ASSERT_TRUE (gates->waitUntilStarted ("1.png"));
    EXPECT_FALSE (request (1));
    ASSERT_TRUE (gates->waitUntilStarted ("2.png"));
    EXPECT_FALSE (request (2));   // queued behind the two running decodes

    // The newest finishes first, then the older ones come in late.
    gates->openGate ("3.png");
    gates->openGate ("2.png");
    gates->openGate ("1.png");
    ASSERT_TRUE (pumpUntil ([&] { return ! loader->isWaiting(); }));
    pump (50);   // the stale results are delivered to the loader too

    EXPECT_EQ (delivered.joinIntoString (","), "3.png");
    EXPECT_EQ (shown.loaded.image.getPixelAt (0, 0), colourFor ("3.png"));
    EXPECT_TRUE (shown.fitted.isValid());
}

TEST_F (PhotoLoaderTest, QueuedDecodesNoLongerWantedNeverRun)
{
    makeLoader (1);
    request (0);
    ASSERT_TRUE (gates->waitUntilStarted ("1.png"));
    request (1);
    request (2);
    request (3);   // 2 and 3 are queued, then no longer wanted

    gates->openAll();
    ASSERT_TRUE (pumpUntil ([&] { return ! loader->isWaiting(); }));
    EXPECT_EQ (delivered.joinIntoString (","), "4.png");
    EXPECT_EQ (gates->startedSoFar().joinIntoString (","), "1.png,4.png");
}

TEST_F (PhotoLoaderTest, NeighboursArePreparedAndServedAtOnce)
{
    makeLoader (2);
    gates->openAll();
    EXPECT_FALSE (request (1, { files[2], files[0] }));
    ASSERT_TRUE (pumpUntil ([&] { return loader->getCache().contains (files[2]) && loader->getCache().contains (files[0]); }));
    EXPECT_EQ (delivered.joinIntoString (","), "2.png");
    const int decodes = loader->getNumDecodesStarted();
    EXPECT_EQ (decodes, 3);

    // A step to a neighbour is handed out before request returns, without decoding.
    EXPECT_TRUE (request (2, { files[3], files[1] }));
    EXPECT_EQ (delivered.joinIntoString (","), "2.png,3.png");
    EXPECT_EQ (shown.loaded.image.getPixelAt (0, 0), colourFor ("3.png"));
    EXPECT_TRUE (shown.fitted.isValid());

    // The photo left behind stays (it is a neighbour now), the one two away goes.
    ASSERT_TRUE (pumpUntil ([&] { return loader->getCache().contains (files[3]); }));
    EXPECT_TRUE (loader->getCache().contains (files[1]));
    EXPECT_FALSE (loader->getCache().contains (files[0]));
    EXPECT_LE (loader->getCache().size(), PhotoLoader::defaultMaxPhotos);
    EXPECT_EQ (loader->getNumDecodesStarted(), decodes + 1);
}

TEST_F (PhotoLoaderTest, AFileChangedSinceItWasPreparedIsReadAgain)
{
    makeLoader (2);
    gates->openAll();
    request (0, { files[1] });
    ASSERT_TRUE (pumpUntil ([&] { return loader->getCache().contains (files[1]); }));

    ASSERT_TRUE (files[1].replaceWithText ("rewritten, longer"));
    EXPECT_FALSE (request (1, { files[0] }));
    ASSERT_TRUE (pumpUntil ([&] { return ! loader->isWaiting(); }));
    EXPECT_EQ (delivered.joinIntoString (","), "1.png,2.png");
    EXPECT_EQ (loader->getNumDecodesStarted(), 3);
}

TEST_F (PhotoLoaderTest, ARequestForAPhotoBeingPreparedWaitsForThatDecode)
{
    makeLoader (2);
    gates->openGate ("1.png");
    request (0, { files[1] });
    // The neighbour's decode starts once 1.png has been handed out, and stays running.
    ASSERT_TRUE (pumpUntil ([&] { return gates->startedSoFar().contains ("2.png"); }));

    EXPECT_FALSE (request (1, { files[0] }));
    gates->openAll();
    ASSERT_TRUE (pumpUntil ([&] { return ! loader->isWaiting(); }));
    EXPECT_EQ (delivered.joinIntoString (","), "1.png,2.png");
    EXPECT_EQ (loader->getNumDecodesStarted(), 2);
}

TEST_F (PhotoLoaderTest, AFailedDecodeIsHandedOutWithItsReason)
{
    makeLoader (1);
    gates->openAll();
    const auto broken = temp / "broken.png";
    ASSERT_TRUE (broken.replaceWithText ("x"));
    loader->request (broken, {}, { 4, 4 });
    ASSERT_TRUE (pumpUntil ([&] { return ! loader->isWaiting(); }));
    EXPECT_FALSE (shown.loaded.image.isValid());
    EXPECT_EQ (shown.loaded.error, "the file is damaged");
}

TEST_F (PhotoLoaderTest, DestroyedWhileDecodingWaitsAndDeliversNothing)
{
    makeLoader (2);
    request (0, { files[1] });
    ASSERT_TRUE (gates->waitUntilStarted ("1.png"));

    std::thread opener ([this] { gates->waitUntilStarted ("1.png"); gates->openAll(); });
    loader.reset();
    opener.join();
    pump (50);
    EXPECT_TRUE (delivered.isEmpty());
}

//==============================================================================
class FullSizeAdjusterTest : public MessageLoopTest
{
protected:
    // Each adjustment waits at the gate named after its red value, then adjusts for real.
    void makeAdjuster()
    {
        adjuster = std::make_unique<FullSizeAdjuster> ([this] (const juce::Image& image) { delivered.add (image); },
                                                       [g = gates] (const juce::Image& image, double r, double gr, double b)
                                                       {
                                                           g->pass (juce::String ((int) r));
                                                           return ColourAdjust::adjust (image, r, gr, b);
                                                       });
    }

    juce::Image source = solid (40, 30, juce::Colour (100, 100, 100));
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();
    juce::Array<juce::Image> delivered;
    std::unique_ptr<FullSizeAdjuster> adjuster;
};

TEST_F (FullSizeAdjusterTest, LatestRequestWinsAndOvertakenOnesNeverRun)
{
    makeAdjuster();
    adjuster->request (source, 10, 0, 0);
    ASSERT_TRUE (gates->waitUntilStarted ("10"));
    adjuster->request (source, 20, 0, 0);   // queued behind the first, then overtaken
    adjuster->request (source, 30, 0, 0);
    EXPECT_TRUE (adjuster->isWaiting());

    gates->openAll();
    ASSERT_TRUE (pumpUntil ([this] { return ! adjuster->isWaiting(); }));
    pump (30);   // the first one's result, dropped, has come back too

    ASSERT_EQ (delivered.size(), 1);
    EXPECT_EQ (delivered[0].getBounds(), source.getBounds());
    EXPECT_TRUE (TestHelpers::imagesIdentical (delivered[0], ColourAdjust::adjust (source, 30, 0, 0)));
    EXPECT_EQ (gates->startedSoFar().joinIntoString (","), "10,30");
}

// The preview's picture with a white balance: balanced before the shift,
// and a request like any other for which one is the latest.
TEST_F (FullSizeAdjusterTest, AWhiteBalancedRequestIsBalancedAndOvertakesLikeAnyOther)
{
    makeAdjuster();
    const auto warm = solid (40, 30, juce::Colour (150, 128, 100));
    const WhiteBalanceKernel kernel ({ 3200.0, 3.2 }, PhotoColourSpace::srgbSpace());

    adjuster->request (warm, 10, 0, 0);
    ASSERT_TRUE (gates->waitUntilStarted ("10"));
    adjuster->request (warm, 5, 0, 0, kernel);
    gates->openAll();
    ASSERT_TRUE (pumpUntil ([this] { return ! adjuster->isWaiting(); }));
    pump (30);

    ASSERT_EQ (delivered.size(), 1);
    EXPECT_TRUE (TestHelpers::imagesIdentical (delivered[0], ColourAdjust::adjust (warm, 5, 0, 0, kernel)));
    const auto c = delivered[0].getPixelAt (3, 3);
    // The shift alone leaves blue 62 below red; balanced, the card is near grey.
    EXPECT_GT (c.getBlue() - c.getRed(), -40);

    // The identity kernel is the plain request, through the adjuster's own work.
    adjuster->request (warm, 20, 0, 0, WhiteBalanceKernel());
    ASSERT_TRUE (gates->waitUntilStarted ("20"));
    gates->openAll();
    ASSERT_TRUE (pumpUntil ([this] { return ! adjuster->isWaiting(); }));
}

TEST_F (FullSizeAdjusterTest, CancelledOrDestroyedWhileAdjustingHandsOutNothing)
{
    makeAdjuster();
    adjuster->request (source, 10, 0, 0);
    ASSERT_TRUE (gates->waitUntilStarted ("10"));
    adjuster->cancel();
    EXPECT_FALSE (adjuster->isWaiting());
    gates->openAll();
    pump (50);
    EXPECT_TRUE (delivered.isEmpty());

    // Destroyed with an adjustment under way: it waits for it, and its result finds nobody.
    gates = std::make_shared<Gates>();
    makeAdjuster();
    adjuster->request (source, 40, 0, 0);
    ASSERT_TRUE (gates->waitUntilStarted ("40"));
    std::thread opener ([g = gates] { g->openAll(); });
    adjuster.reset();
    opener.join();
    pump (50);
    EXPECT_TRUE (delivered.isEmpty());
}

//==============================================================================
class SaveQueueTest : public MessageLoopTest
{
protected:
    void TearDown() override
    {
        gates->openAll();
        queue.reset();
    }

    // A writer that waits at the gate named after its destination and counts
    // how many writes run at once.
    SaveQueue::Writer gatedWriter()
    {
        return [this] (const juce::File&, const juce::File& destination, const juce::Image& image)
        {
            const int now = ++writing;
            maxWriting = juce::jmax (maxWriting.load(), now);
            gates->pass (destination.getFileName());
            --writing;
            ImageEditorModel::SaveResult result;
            result.saved = image.isValid();
            return result;
        };
    }

    SaveQueue::Request requestFor (const juce::String& destination, juce::Colour colour = juce::Colours::grey)
    {
        SaveQueue::Request r;
        r.source = temp / "source.png";
        r.destination = temp / destination;
        r.sourceImage = solid (4, 4, colour);
        r.sourceKnown = true;
        return r;
    }

    TestHelpers::TempFolder temp;
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();
    std::atomic<int> writing { 0 }, maxWriting { 0 };
    std::unique_ptr<SaveQueue> queue;
};

TEST_F (SaveQueueTest, SavesRunOneAtATimeAndFinishInOrder)
{
    queue = std::make_unique<SaveQueue> (gatedWriter());
    juce::StringArray finished;
    auto record = [&] (const SaveQueue::Request& r, const ImageEditorModel::SaveResult& result)
    {
        EXPECT_TRUE (result.saved);
        finished.add (r.destination.getFileName());
    };

    // Three saves of one file between saves of others.
    for (auto name : { "a.png", "same.png", "b.png", "same.png", "same.png" })
        queue->add (requestFor (name), record);
    EXPECT_EQ (queue->getNumPending(), 5);

    ASSERT_TRUE (gates->waitUntilStarted ("a.png"));
    // Later saves wait even when the earlier one is stuck.
    gates->openGate ("same.png");
    gates->openGate ("b.png");
    pump (30);
    EXPECT_EQ (gates->startedSoFar().joinIntoString (","), "a.png");

    gates->openAll();
    ASSERT_TRUE (pumpUntil ([&] { return queue->getNumPending() == 0; }));
    EXPECT_EQ (finished.joinIntoString (","), "a.png,same.png,b.png,same.png,same.png");
    EXPECT_EQ (maxWriting.load(), 1);
}

// A save that cannot get its memory says so and the queue goes on with the next.
TEST_F (SaveQueueTest, ASaveWithoutMemoryFailsWithThatReasonAndTheNextIsDone)
{
    queue = std::make_unique<SaveQueue> ([] (const juce::File&, const juce::File& destination, const juce::Image&)
    {
        if (destination.getFileName() == "huge.png")
            throw std::bad_alloc();

        ImageEditorModel::SaveResult result;
        result.saved = true;
        return result;
    });
    juce::StringArray outcomes;
    auto record = [&] (const SaveQueue::Request& r, const ImageEditorModel::SaveResult& result)
    {
        outcomes.add (r.destination.getFileName() + (result.saved ? " saved" : ": " + result.error));
    };

    queue->add (requestFor ("huge.png"), record);
    queue->add (requestFor ("next.png"), record);
    ASSERT_TRUE (pumpUntil ([&] { return queue->getNumPending() == 0; }));
    EXPECT_EQ (outcomes.joinIntoString (", "), "huge.png: not enough memory, next.png saved");
}

TEST_F (SaveQueueTest, WritesTheAdjustmentTakenWhenTheSaveWasAsked)
{
    queue = std::make_unique<SaveQueue>();
    auto request = requestFor ("out.png", juce::Colour (100, 100, 100));
    juce::MemoryBlock sourceBytes;   // a source without metadata: nothing to carry, nothing to say
    ASSERT_TRUE (ImageFileIO::encode (request.sourceImage, ImageFileIO::Format::png, sourceBytes));
    ASSERT_TRUE (request.source.replaceWithData (sourceBytes.getData(), sourceBytes.getSize()));
    request.red = 20.0;   // + 51
    request.blue = -20.0;
    ImageEditorModel::SaveResult result;
    queue->add (request, [&] (const SaveQueue::Request&, const ImageEditorModel::SaveResult& r) { result = r; });

    // Whatever the caller changes afterwards belongs to another save.
    request.red = 0.0;
    request.sourceImage = solid (4, 4, juce::Colours::black);

    ASSERT_TRUE (pumpUntil ([&] { return queue->getNumPending() == 0; }));
    ASSERT_TRUE (result.saved) << result.error;
    EXPECT_EQ (ImageEditorModel::saveMessageFor (temp / "out.png", result), "Saved as out.png");
    const auto saved = ImageFileIO::load (temp / "out.png").image;
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ (saved.getPixelAt (1, 1), juce::Colour (151, 100, 49));
}

// s and Save As on a 16-bit PNG: the window holds the 8-bit picture shown,
// so the save reads the source again and writes the shift of its 16 bits.
TEST_F (SaveQueueTest, ASixteenBitSourceIsSavedAtItsOwnDepth)
{
    queue = std::make_unique<SaveQueue>();
    const auto samples = TestHelpers::randomSamples (6 * 4 * 3, 7);
    auto request = requestFor ("deep_adjusted.png");
    request.source = temp / "deep.png";
    ASSERT_TRUE (TestHelpers::writeWithImageMagick (request.source, 6, 4, "rgb", samples, "-define png:bit-depth=16"));
    request.sourceImage = ImageFileIO::load (request.source).image;
    request.red = 12.5;
    request.blue = -7.0;
    ImageEditorModel::SaveResult result;
    queue->add (request, [&] (const SaveQueue::Request&, const ImageEditorModel::SaveResult& r) { result = r; });

    ASSERT_TRUE (pumpUntil ([&] { return queue->getNumPending() == 0; }));
    ASSERT_TRUE (result.saved) << result.error;
    EXPECT_EQ (TestHelpers::commandOutput ("identify -format %z " + request.destination.getFullPathName().quoted()), "16");

    std::vector<juce::uint16> expected;

    for (size_t i = 0; i < samples.size(); ++i)
        expected.push_back ((juce::uint16) TestHelpers::shiftedValue (samples[i], i % 3 == 0 ? 12.5 : i % 3 == 2 ? -7.0 : 0.0, 16));

    EXPECT_TRUE (TestHelpers::readWithImageMagick (request.destination, "rgb") == expected);
}

TEST_F (SaveQueueTest, ASourceStillLoadingIsReadByTheSaveItself)
{
    const auto source = temp / "source.png";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (ImageFileIO::encode (solid (6, 6, juce::Colour (10, 20, 30)), ImageFileIO::Format::png, bytes));
    ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));

    queue = std::make_unique<SaveQueue>();
    auto request = requestFor ("out.png");
    request.sourceImage = {};
    request.sourceKnown = false;
    request.green = 10.0;
    ImageEditorModel::SaveResult result;
    queue->add (request, [&] (const SaveQueue::Request&, const ImageEditorModel::SaveResult& r) { result = r; });
    ASSERT_TRUE (pumpUntil ([&] { return queue->getNumPending() == 0; }));
    ASSERT_TRUE (result.saved) << result.error;
    EXPECT_EQ (ImageFileIO::load (temp / "out.png").image.getPixelAt (0, 0), juce::Colour (10, 45, 30));

    // An unreadable source: nothing written, and the reason.
    ASSERT_TRUE (source.replaceWithText ("not an image"));
    auto unreadable = requestFor ("none.png");
    unreadable.sourceKnown = false;
    queue->add (unreadable, [&] (const SaveQueue::Request&, const ImageEditorModel::SaveResult& r) { result = r; });
    ASSERT_TRUE (pumpUntil ([&] { return queue->getNumPending() == 0; }));
    EXPECT_EQ (ImageEditorModel::saveMessageFor (temp / "none.png", result),
               "Could not save none.png: the image could not be read");
}

TEST_F (SaveQueueTest, QuittingDuringASaveFinishesItFirst)
{
    const auto source = temp / "source.png";
    ASSERT_TRUE (source.replaceWithText ("placeholder"));

    // The source is read inside the save, and that read is held at a gate.
    auto decoder = [this] (const juce::File&)
    {
        gates->pass ("decode");
        return ImageFileIO::LoadResult { solid (64, 48, juce::Colour (1, 2, 3)), {} };
    };

    queue = std::make_unique<SaveQueue> (ImageEditorModel::writeImageFile, decoder);
    for (auto name : { "first.png", "second.png" })
    {
        auto request = requestFor (name);
        request.sourceKnown = false;
        queue->add (request, nullptr);
    }
    ASSERT_TRUE (gates->waitUntilStarted ("decode"));

    // Quit: the queue goes while the first save is still running.
    std::atomic<bool> gone { false };
    std::thread quitting ([&] { queue.reset(); gone = true; });
    EXPECT_FALSE (gone.load());
    EXPECT_FALSE ((temp / "first.png").exists());
    gates->openAll();
    quitting.join();

    for (auto name : { "first.png", "second.png" })
    {
        const auto saved = ImageFileIO::load (temp / name).image;
        ASSERT_TRUE (saved.isValid()) << name;
        EXPECT_EQ (saved.getPixelAt (63, 47), juce::Colour (1, 2, 3));
    }

    // Nothing but the source and the two saves: no temporary file left.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*") , 3);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 3);
}
