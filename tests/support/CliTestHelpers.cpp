/*
 * Helpers for the command line tests: they make fixture files, run the program's batch inside the
 * test process, and bring files and folders into forms that can be compared. writeCameraJpeg
 * builds its JPEG wholly in memory, adding metadata with exiv2 before the file is written. runCli
 * takes arguments through the parser to CliBatch and gathers both output streams and the status.
 * The JPEG segment helpers build on each other, from a file's bytes to its header segments to
 * those holding metadata.
 */
#include "CliTestHelpers.h"
#include "TestHelpers.h"
#include "imaging/formats/jpeg/JpegSegments.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

// exiv2 0.27's interface is built on std::auto_ptr; the tests use it to give
// a fixture a camera's metadata.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

using namespace ochrella::imaging;
using namespace ochrella::batch;
using namespace ochrella::cli;

namespace CliTestHelpers
{
    std::vector<std::string> argumentsOf (const juce::StringArray& args)
    {
        std::vector<std::string> bytes;

        for (const auto& a : args)
            bytes.push_back (a.toStdString());

        return bytes;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    std::vector<juce::MemoryBlock> jpegHeaderSegments (const juce::File& file)
    {
        const auto bytes = bytesOf (file);
        const auto* b = static_cast<const std::uint8_t*> (bytes.getData());
        std::vector<juce::MemoryBlock> segments;

        // Each segment is copied out, as b points into bytes, which is gone after the return.
        for (const auto& segment : JpegSegments::header (b, bytes.getSize()))
            segments.emplace_back (b + segment.start, segment.size);

        return segments;
    }

    std::vector<juce::MemoryBlock> jpegMetadataSegments (const juce::File& file)
    {
        auto segments = jpegHeaderSegments (file);
        segments.erase (std::remove_if (segments.begin(), segments.end(), [] (const juce::MemoryBlock& segment)
        {
            // The byte after a segment's leading 0xff is its marker. APP0 to APP15 (0xe0 to 0xef)
            // and comments (0xfe) are kept in file order; a quantisation table (0xdb), for one, is
            // dropped.
            const auto marker = static_cast<const juce::uint8*> (segment.getData())[1];
            return ! ((marker >= 0xe0 && marker <= 0xef) || marker == 0xfe);
        }), segments.end());
        return segments;
    }

    void writeImage (const juce::File& file, const juce::Image& image, ImageFileIO::Format format)
    {
        juce::String error;
        ASSERT_TRUE (ImageFileIO::write (file, image, format, &error)) << error;
    }

    void writeCameraJpeg (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (ImageFileIO::encode (TestHelpers::makePhotoLikeImage (juce::Image::RGB, 64, 40, 3),
                                          ImageFileIO::Format::jpeg, bytes));

        auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (bytes.getData()), (long) bytes.getSize());
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Canon";
        exif["Exif.Image.Model"] = "Canon EOS 5D Mark IV";
        // Orientation 6 means the stored 64 by 40 picture is shown as 40 by 64. The casts here and
        // below choose the Exif type, short or long.
        exif["Exif.Image.Orientation"] = (uint16_t) 6;
        exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 09:59:58";
        exif["Exif.Photo.PixelXDimension"] = (uint32_t) 64;
        exif["Exif.Photo.PixelYDimension"] = (uint32_t) 40;
        juce::MemoryBlock thumbnail;
        ASSERT_TRUE (ImageFileIO::encode (juce::Image (juce::Image::RGB, 16, 10, true), ImageFileIO::Format::jpeg, thumbnail));
        // The thumbnail is written into exif itself, so this has to come before setExifData copies
        // exif into the image.
        Exiv2::ExifThumb (exif).setJpegThumbnail (static_cast<const Exiv2::byte*> (thumbnail.getData()), (long) thumbnail.getSize());
        image->setExifData (exif);

        Exiv2::XmpData xmp;
        xmp["Xmp.dc.creator"] = "Ann Example";
        image->setXmpData (xmp);

        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.City"] = "Kiel";
        image->setIptcData (iptc);

        juce::MemoryOutputStream profile;
        // An ICC profile begins with its own length in big-endian order, so this number must equal
        // the size the loop fills up to.
        profile.writeIntBigEndian (1024);
        profile.write ("none", 4);
        // The filler depends only on the position, so the profile is the same on every run.
        while (profile.getDataSize() < 1024)
            profile.writeByte ((char) (profile.getDataSize() * 7));
        Exiv2::DataBuf icc (static_cast<const Exiv2::byte*> (profile.getData()), (long) profile.getDataSize());
        image->setIccProfile (icc);

        image->writeMetadata();
        auto& io = image->io();
        // Opening puts the position back at the start, so that the read takes the whole JPEG.
        io.open();
        juce::MemoryBlock result (io.size());
        io.read (static_cast<Exiv2::byte*> (result.getData()), (long) io.size());
        ASSERT_TRUE (file.replaceWithData (result.getData(), result.getSize()));
    }

    CliRunResult runCli (const juce::StringArray& args, bool showProgress)
    {
        CliRunResult r;
        const auto parsed = CliOptions::parse (argumentsOf (args), std::filesystem::current_path());
        // EXPECT, because gtest's ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ (parsed.error, "");

        // One lock guards both strings, so the callbacks may come from different threads.
        std::mutex lock;
        CliBatch::Output output;
        output.toStandardOutput = [&] (const juce::String& s) { const std::lock_guard<std::mutex> g (lock); r.out += s; };
        output.toStandardError = [&] (const juce::String& s) { const std::lock_guard<std::mutex> g (lock); r.err += s; };
        output.showProgress = showProgress;
        output.progressWidth = 4;

        r.status = CliBatch (parsed.options, output).run();
        return r;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());

        // findChildFiles promises no order, so the names are sorted, ignoring case, to compare
        // equal between runs.
        names.sort (true);
        return names;
    }
}

#pragma GCC diagnostic pop
