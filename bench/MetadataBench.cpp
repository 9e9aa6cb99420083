// What reading the Orientation and carrying the metadata add to opening and
// saving a 24-megapixel camera JPEG: the same load and save with and without
// those steps, in one run.
#include "BenchPhotos.h"
#include <benchmark/benchmark.h>
#include "window/editor/ImageEditorModel.h"
#include "imaging/formats/ImageFileIO.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    struct TemporaryFile
    {
        juce::File file;
        ~TemporaryFile() { file.deleteFile(); }
    };

    // A 6000 x 4000 photo-like JPEG with what a camera writes: EXIF with a
    // maker note, GPS and a thumbnail, XMP, IPTC and a 3 KB ICC profile.
    juce::File makeCameraJpeg (int orientation)
    {
        const auto image = BenchPhotos::makeBandedWithGrain();

        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("ochrella-bench-camera", ".jpg", false);
        ImageFileIO::write (file, image, ImageFileIO::Format::jpeg);

        auto photo = Exiv2::ImageFactory::open (file.getFullPathName().toStdString());
        photo->readMetadata();

        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Canon";
        exif["Exif.Image.Model"] = "Canon EOS 5D Mark IV";
        exif["Exif.Image.Orientation"] = (uint16_t) orientation;
        exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 09:59:58";
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational (1, 250);
        exif["Exif.Photo.FNumber"] = Exiv2::URational (28, 10);
        exif["Exif.Photo.LensModel"] = "EF24-70mm f/2.8L II USM";
        exif["Exif.Photo.PixelXDimension"] = (uint16_t) 6000;
        exif["Exif.Photo.PixelYDimension"] = (uint16_t) 4000;
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        exif["Exif.Canon.OwnerName"] = "Ann Example";
        exif["Exif.Canon.FirmwareVersion"] = "Firmware Version 1.0.4";

        juce::MemoryBlock thumbnail;
        ImageFileIO::encode (image.rescaled (160, 120), ImageFileIO::Format::jpeg, thumbnail);
        Exiv2::ExifThumb (exif).setJpegThumbnail (static_cast<const Exiv2::byte*> (thumbnail.getData()),
                                                  (long) thumbnail.getSize());
        photo->setExifData (exif);

        Exiv2::XmpData xmp;
        xmp["Xmp.dc.creator"] = "Ann Example";
        xmp["Xmp.xmp.Rating"] = "4";
        photo->setXmpData (xmp);

        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.City"] = "Kiel";
        photo->setIptcData (iptc);

        std::vector<Exiv2::byte> profile (3144);
        juce::Random random (7);
        for (auto& b : profile)
            b = (Exiv2::byte) random.nextInt (256);
        const Exiv2::byte size[] = { 0, 0, 0x0c, 0x48 };   // its size, 3144, as exiv2 checks
        std::copy (std::begin (size), std::end (size), profile.begin());
        Exiv2::DataBuf icc (profile.data(), (long) profile.size());
        photo->setIccProfile (icc);

        photo->writeMetadata();
        return file;
    }

    const juce::File& cameraJpeg (int orientation)
    {
        static const TemporaryFile upright { makeCameraJpeg (1) };
        static const TemporaryFile sideways { makeCameraJpeg (6) };
        return orientation == 1 ? upright.file : sideways.file;
    }

    const juce::File& destination()
    {
        static const TemporaryFile saved { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                               .getNonexistentChildFile ("ochrella-bench-saved", ".jpg", false) };
        return saved.file;
    }
}

// Load and save as they were without these steps: decode only, encode and write.
static void BM_LoadSaveCameraJpegPlain (benchmark::State& state)
{
    const auto& source = cameraJpeg (1);

    for (auto _ : state)
    {
        const auto loaded = ImageFileIO::loadAsStored (source);
        juce::MemoryBlock bytes;
        ImageFileIO::encode (loaded.image, ImageFileIO::Format::jpeg, bytes);
        ImageFileIO::writeBytes (destination(), bytes);
    }
}
BENCHMARK (BM_LoadSaveCameraJpegPlain)->Unit (benchmark::kMillisecond)->Iterations (5);

// The program's load (reading the Orientation) and save (carrying the
// metadata); state.range (0) is the file's Orientation (6 adds the turn).
static void BM_LoadSaveCameraJpegWithMetadata (benchmark::State& state)
{
    const auto& source = cameraJpeg ((int) state.range (0));

    for (auto _ : state)
    {
        const auto loaded = ImageFileIO::load (source);
        const auto result = ImageEditorModel::writeImageFile (source, destination(), loaded.image);

        if (! result.saved || result.metadataNote.isNotEmpty())
            state.SkipWithError ("the metadata were not carried");
    }
}
BENCHMARK (BM_LoadSaveCameraJpegWithMetadata)->Arg (1)->Arg (6)->Unit (benchmark::kMillisecond)->Iterations (5);

#pragma GCC diagnostic pop
