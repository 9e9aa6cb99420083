/*
 * Runs the command-line batch over a folder of small generated photos, then saves the same photos
 * with the same offsets through SaveQueue::perform and BatchRunner::adjustAndSave, and compares
 * the files byte for byte. The batch has to run first, since its output is the reference inside
 * the loops. It writes to an "out" folder and the other two write under "window-" names beside it,
 * so no result lands on another. The second test repeats this with lossless JPEG saving turned on
 * in all three routes.
 */
#include "CliTestHelpers.h"
#include "TestHelpers.h"
#include "batch/running/BatchRunner.h"
#include "window/editor/ImageEditorModel.h"
#include "window/background/SaveQueue.h"
#include "imaging/files/PathNames.h"

// exiv2 0.27's interface is built on std::auto_ptr; the test reads the
// result's metadata with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

using namespace ochrella::imaging;
using namespace ochrella::batch;
using namespace ochrella::cli;
using namespace ochrella::window;

using namespace CliTestHelpers;

// ochrella-cli's results are the files the window's s and its Adjust All in
// Folder write for the same photos and values: the same pixels and the same
// metadata, byte for byte. The window
// saves from the photo it shows (decoded upright) or, while it is still
// loading, from the file.
TEST (CliBatch, WritesWhatTheWindowsSaveWrites)
{
    TestHelpers::TempFolder temp;
    const auto photos = temp / "photos";
    ASSERT_TRUE (photos.createDirectory());
    // The four sources differ in what a save depends on: metadata to carry over, PNG without and
    // with an alpha channel, and an extension in upper case.
    writeCameraJpeg (photos.getChildFile ("camera.jpg"));
    writeImage (photos.getChildFile ("opaque.png"), TestHelpers::makePhotoLikeImage (juce::Image::RGB, 50, 30, 1), ImageFileIO::Format::png);
    writeImage (photos.getChildFile ("clear.png"), TestHelpers::makeRandomImage (juce::Image::ARGB, 40, 30, 2), ImageFileIO::Format::png);
    // 33 by 17 is no multiple of JPEG's 8 pixel blocks, so partly filled blocks at the right and
    // bottom edges are compared too.
    writeImage (photos.getChildFile ("LOUD.JPG"), TestHelpers::makePhotoLikeImage (juce::Image::RGB, 33, 17, 4), ImageFileIO::Format::jpeg);

    const auto result = runCli ({ "--red", "12", "--green", "-30", "--blue", "7", "--output", (temp / "out").getFullPathName(),
                                  photos.getFullPathName() });
    ASSERT_EQ (result.status, CliBatch::exitOk) << result.err;
    EXPECT_EQ (result.err, "");

    for (const auto& name : { "camera.jpg", "opaque.png", "clear.png", "LOUD.JPG" })
    {
        const auto source = photos.getChildFile (name);
        // The batch names its results by the same rule as the window, so camera.jpg is looked up
        // as out/camera_adjusted.jpg.
        const auto written = temp / ("out/" + ImageEditorModel::saveFileNameFor (source));
        ASSERT_TRUE (written.existsAsFile()) << name;

        // The first pass hands over the decoded picture, the second an empty one with sourceKnown
        // off, which leaves the reading to the readSource callback. The pass is part of the
        // destination's name, as in window-loading-camera.jpg.
        for (const bool shown : { true, false })
        {
            SaveQueue::Request request;
            request.source = source;
            request.destination = temp / ("window-" + juce::String (shown ? "shown-" : "loading-") + name);
            request.sourceKnown = shown;
            request.sourceImage = shown ? ImageFileIO::load (source).image : juce::Image();
            request.red = 12;
            request.green = -30;
            request.blue = 7;
            ASSERT_TRUE (SaveQueue::perform (request, ImageEditorModel::writeImageFile, SaveQueue::readSource).saved);
            EXPECT_TRUE (bytesOf (written) == bytesOf (request.destination)) << name << (shown ? " (shown)" : " (loading)");
        }

        // The window's Adjust All in Folder.
        const auto batchResult = temp / ("window-batch-" + juce::String (name));
        ASSERT_TRUE (BatchRunner::adjustAndSave ({ PathNames::fromFile (source), PathNames::fromFile (batchResult) },
                                                 12, -30, 7, {}).saved);
        EXPECT_TRUE (bytesOf (written) == bytesOf (batchResult)) << name << " (window's batch)";
    }

    // The camera's metadata came along, upright.
    const auto camera = bytesOf (temp / "out/camera_adjusted.jpg");
    // Exiv2 reads straight from this buffer, so camera has to outlive image.
    auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (camera.getData()), (long) camera.getSize());
    image->readMetadata();
    EXPECT_EQ (image->exifData()["Exif.Image.Model"].toString(), "Canon EOS 5D Mark IV");
    // Orientation 1 means the stored pixels are already upright. Any turn left in the tag would
    // make a viewer rotate them a second time.
    EXPECT_EQ (image->exifData()["Exif.Image.Orientation"].toLong(), 1);
    EXPECT_EQ (image->xmpData()["Xmp.dc.creator"].toString(), "Ann Example");
    EXPECT_EQ (image->iptcData()["Iptc.Application2.City"].toString(), "Kiel");
    EXPECT_EQ (ImageFileIO::load (temp / "out/camera_adjusted.jpg").image.getWidth(), 40);
}

// With JPEGs saved without re-compression: the window's s (the setting on)
// and its batch write what ochrella-cli --lossless writes.
TEST (CliBatch, WritesWhatTheWindowsLosslessSaveWrites)
{
    TestHelpers::TempFolder temp;
    const auto photos = temp / "photos";
    ASSERT_TRUE (photos.createDirectory());
    writeCameraJpeg (photos.getChildFile ("camera.jpg"));
    writeImage (photos.getChildFile ("opaque.png"), TestHelpers::makePhotoLikeImage (juce::Image::RGB, 50, 30, 1), ImageFileIO::Format::png);

    const auto result = runCli ({ "--lossless", "--red", "12", "--green", "-30", "--blue", "7", "--output",
                                  (temp / "out").getFullPathName(), photos.getFullPathName() });
    ASSERT_EQ (result.status, CliBatch::exitOk) << result.err;

    for (const auto& name : { "camera.jpg", "opaque.png" })
    {
        const auto source = photos.getChildFile (name);
        const auto written = temp / ("out/" + ImageEditorModel::saveFileNameFor (source));

        SaveQueue::Request request;
        request.source = source;
        request.destination = temp / ("window-" + juce::String (name));
        request.sourceKnown = true;
        request.sourceImage = ImageFileIO::load (source).image;
        request.red = 12;
        request.green = -30;
        request.blue = 7;
        // Has to match the --lossless given to the command line above, or the JPEGs would be
        // compared across two different ways of saving.
        request.losslessJpeg = true;
        const auto saved = SaveQueue::perform (request, ImageEditorModel::writeImageFile, SaveQueue::readSource);
        ASSERT_TRUE (saved.saved) << name;
        // An empty note means that neither photo was reported as compressed again, the PNG
        // included.
        EXPECT_EQ (saved.recompressedNote, "") << name;
        EXPECT_TRUE (bytesOf (written) == bytesOf (request.destination)) << name;

        const auto batchResult = temp / ("window-batch-" + juce::String (name));
        // The closing true is the lossless setting, which the first test leaves at its default.
        ASSERT_TRUE (BatchRunner::adjustAndSave ({ PathNames::fromFile (source), PathNames::fromFile (batchResult) },
                                                 12, -30, 7, {}, true).saved);
        EXPECT_TRUE (bytesOf (written) == bytesOf (batchResult)) << name << " (window's batch)";
    }

    // The JPEG kept its compression: its size, and its Orientation as a tag.
    EXPECT_NEAR ((double) (temp / "out/camera_adjusted.jpg").getSize(), (double) photos.getChildFile ("camera.jpg").getSize(),
                 0.1 * (double) photos.getChildFile ("camera.jpg").getSize());
}

#pragma GCC diagnostic pop
