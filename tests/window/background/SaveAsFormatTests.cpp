#include "CliTestHelpers.h"
#include "TestHelpers.h"
#include "window/editor/ImageEditorModel.h"
#include "imaging/export/ExportStep.h"
#include "window/background/SaveQueue.h"
#include "imaging/files/PathNames.h"

using namespace ochrella::imaging;
using namespace ochrella::batch;
using namespace ochrella::cli;
using namespace ochrella::window;

namespace
{
    juce::File wallpaper (const char* name)
    {
        return juce::File ("/usr/share/wallpapers").getChildFile (name);
    }

    double bitsPerPixel (const juce::File& file, const juce::Image& picture)
    {
        return (double) file.getSize() * 8.0 / ((double) picture.getWidth() * picture.getHeight());
    }

    // The three ways the window saves: from the photo it shows, from the
    // file while it is still loading, and its Adjust All in Folder's
    // (which ochrella-cli shares).
    enum class Way { shown, loading, batch };

    ImageEditorModel::SaveResult save (Way way, const juce::File& source, const juce::File& destination)
    {
        if (way == Way::batch)
            return ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (destination), 6, -4, 3, {});

        SaveQueue::Request request;
        request.source = source;
        request.destination = destination;
        request.sourceKnown = way == Way::shown;
        request.sourceImage = way == Way::shown ? ImageFileIO::load (source).image : juce::Image();
        request.red = 6;
        request.green = -4;
        request.blue = 3;
        return SaveQueue::perform (request, ImageEditorModel::writeImageFile, SaveQueue::readSource);
    }

    const char* nameOf (Way way)
    {
        return way == Way::shown ? "shown" : way == Way::loading ? "loading" : "batch";
    }
}

// Save As from a lossy source into another lossy format is lossy at about
// the source's bits per pixel (a camera JPEG does not become a lossless
// WebP five times its size), whichever way the window saves; a lossless
// source stays lossless.
TEST (SaveAs, ALossySourceIntoAnotherFormatKeepsAboutItsSize)
{
    TestHelpers::TempFolder temp;
    // A 4 MP camera photo (the window's way alone: the batch's reads it the
    // same way and is slow under the sanitizers), and a small one both ways.
    const juce::File photos[] = { wallpaper ("Kite/contents/images/2560x1600.jpg"),
                                  juce::File (OCHRELLA_SOURCE_DIR).getChildFile ("tests/data/images/im-logo-333x251.jpg") };

    for (const auto& source : photos)
    {
        const bool large = source.getSize() > 100000;
        ASSERT_TRUE (source.existsAsFile()) << source.getFullPathName();
        const auto picture = ImageFileIO::load (source).image;
        ASSERT_TRUE (picture.isValid());
        const auto sourceBits = bitsPerPixel (source, picture);

        for (const auto* extension : { ".webp", ".heic", ".avif", ".jxl" })
            for (const auto way : { Way::shown, Way::batch })
            {
                if (large && way == Way::batch)
                    continue;

                SCOPED_TRACE (source.getFullPathName() + " -> " + extension + " (" + nameOf (way) + ")");
                const auto saved = temp / (juce::String (nameOf (way)) + extension);
                ASSERT_TRUE (save (way, source, saved).saved);

                const auto read = ImageFileIO::read (PathNames::fromFile (saved), ImageFileIO::Depth::deep);
                ASSERT_TRUE (read.deep.isValid());
                EXPECT_FALSE (read.encoding.lossless);
                const auto ratio = bitsPerPixel (saved, picture) / sourceBits;
                std::cout << source.getFullPathName() << " " << extension << " " << nameOf (way) << ": "
                          << ratio << " times the source's bits per pixel" << std::endl;

                // What the README states (HEIF's quality search lands lower from a JPEG).
                const bool heif = juce::String (extension) == ".heic" || juce::String (extension) == ".avif";
                EXPECT_GE (ratio, heif ? 0.7 : 0.8);
                EXPECT_LE (ratio, heif ? 1.1 : 1.12);
            }
    }
}

TEST (SaveAs, ALosslessSourceIntoAnotherFormatStaysLossless)
{
    TestHelpers::TempFolder temp;
    const auto png = temp / "photo.png";
    CliTestHelpers::writeImage (png, TestHelpers::makePhotoLikeImage (juce::Image::RGB, 120, 80, 3), ImageFileIO::Format::png);
    const auto gif = juce::File (OCHRELLA_SOURCE_DIR).getChildFile ("tests/data/images/gif-opaque.gif");

    for (const auto& source : { png, gif })
        for (const auto* extension : { ".webp", ".heic", ".avif", ".jxl" })
            for (const auto way : { Way::shown, Way::loading, Way::batch })
            {
                SCOPED_TRACE (source.getFileName() + " -> " + extension + " (" + nameOf (way) + ")");
                const auto saved = temp / (juce::String (nameOf (way)) + extension);
                ASSERT_TRUE (save (way, source, saved).saved);
                const auto read = ImageFileIO::read (PathNames::fromFile (saved), ImageFileIO::Depth::deep);
                ASSERT_TRUE (read.deep.isValid());
                EXPECT_TRUE (read.encoding.lossless);
            }
}
