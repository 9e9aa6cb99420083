// Real camera files' metadata through both saves: the ordinary one (the
// picture re-encoded, its metadata written anew by exiv2) and the one
// without re-compression (the source's segments kept as they are).
#include "CliTestHelpers.h"
#include "TestHelpers.h"
#include "imaging/files/PathNames.h"
#include "imaging/export/ExportStep.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/metadata/ImageMetadata.h"
#include "imaging/formats/jpeg/JpegSegments.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

// exiv2 0.27's interface is built on std::auto_ptr; the tests read results' metadata with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

using namespace ochrella::imaging;
using namespace ochrella::batch;
using namespace ochrella::cli;

namespace
{
    juce::File imageData (const char* name)
    {
        return juce::File (OCHRELLA_SOURCE_DIR).getChildFile ("tests/data/images").getChildFile (name);
    }

    std::unique_ptr<Exiv2::Image> openWithExiv2 (const juce::File& file)
    {
        auto image = Exiv2::ImageFactory::open (file.getFullPathName().toStdString());
        image->readMetadata();
        return std::unique_ptr<Exiv2::Image> (image.release());
    }

    // Every EXIF tag with its values, but those a save changes by design (the
    // thumbnail, the upright Orientation and sizes) and those that say where
    // something lies in the file.
    std::multimap<std::string, std::string> exifValues (const juce::File& file, bool lossless)
    {
        static const std::set<std::string> byDesign { "Exif.Image.Orientation", "Exif.Photo.PixelXDimension",
                                                      "Exif.Photo.PixelYDimension", "Exif.Image.ImageWidth",
                                                      "Exif.Image.ImageLength" };
        static const std::set<std::string> layout { "Exif.Image.ExifTag", "Exif.Image.GPSTag", "Exif.Photo.InteroperabilityTag",
                                                    "Exif.MakerNote.Offset", "Exif.Photo.MakerNote" };
        std::multimap<std::string, std::string> values;
        const auto image = openWithExiv2 (file);

        for (const auto& datum : image->exifData())
            if (datum.groupName() != "Thumbnail" && layout.count (datum.key()) == 0
                && (lossless || byDesign.count (datum.key()) == 0) && datum.typeId() != Exiv2::tiffIfd)
                values.emplace (datum.key(), datum.toString());

        return values;
    }

    // What exiftool reads of a file: the independent reader photographers use.
    juce::String exiftool (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        juce::StringArray command { "exiftool" };
        command.addArray (arguments);
        EXPECT_TRUE (process.start (command, juce::ChildProcess::wantStdOut)) << "exiftool is a test dependency";
        return process.readAllProcessOutput();
    }

    // Every tag exiftool reads, one line each with its group, but the file's
    // own (name, size, dates), what it derives, the thumbnail's directory,
    // and the JFIF header a JPEG encoder writes of its own.
    juce::StringArray exiftoolTags (const juce::File& file)
    {
        juce::StringArray all, lines;
        all.addLines (exiftool ({ "-a", "-G1", "-s", file.getFullPathName() }));
        all.removeEmptyStrings();

        for (const auto& line : all)
        {
            bool derived = false;

            for (auto group : { "[System]", "[File]", "[Composite]", "[IFD1]", "[ExifTool]", "[JFIF]" })
                derived = derived || line.startsWith (group);

            if (! derived)
                lines.add (line);
        }

        return lines;
    }

    bool isExifSegment (const juce::MemoryBlock& segment)
    {
        return segment.getSize() > 10 && std::memcmp (static_cast<const char*> (segment.getData()) + 1, "\xe1", 1) == 0
            && std::memcmp (static_cast<const char*> (segment.getData()) + 4, "Exif\0\0", 6) == 0;
    }
}

//==============================================================================
// Olympus2.jpg (a µ760): exiv2 writes its maker note anew with another
// header, which it then cannot read back. OlympusE1's maker note, written
// anew, loses its serial number and lens. Both come out as the camera wrote
// them, in every save.
TEST (CameraMetadata, MakerNotesComeOutAsTheCameraWroteThem)
{
    struct Case { const char* source; const char* destination; bool lossless; double red, blue; };
    const Case cases[] = {
        { "exiftool-Olympus2.jpg",      "saved.jpg", false, -3, 2 },
        { "exiftool-Olympus2.jpg",      "saved.jpg", true,   0, 0 },   // any shift clips this picture
        { "exiftool-Olympus2.jpg",      "saved.png", false, -3, 2 },
        { "olympus-e1-tags-rose.jpg",   "saved.jpg", false, -3, 2 },
        { "olympus-e1-tags-rose.jpg",   "saved.jpg", true,  -3, 2 },
        { "olympus-e1-tags-rose.jpg",   "saved.png", false, -3, 2 },
        { "olympus-e1-tags-rose.jpg",   "saved.webp", false, -3, 2 },
        { "exiftool-Olympus2.jpg",      "saved.webp", false, -3, 2 },
        { "olympus-e1-tags-rose.jpg",   "saved.heic", false, -3, 2 },
        { "olympus-e1-tags-rose.jpg",   "saved.avif", false, -3, 2 },
        { "olympus-e1-tags-rose.jpg",   "saved.jxl",  false, -3, 2 },
    };

    TestHelpers::TempFolder temp;

    for (const auto& c : cases)
    {
        const auto what = juce::String (c.source) + " to " + c.destination + (c.lossless ? " without re-compression" : "");
        const auto destination = temp / c.destination;
        destination.deleteFile();
        const auto result = ExportStep::adjustFile (PathNames::fromFile (imageData (c.source)), PathNames::fromFile (destination),
                                                    c.red, 0, c.blue, {}, c.lossless);
        ASSERT_TRUE (result.saved) << what << ": " << result.error;
        EXPECT_EQ (ExportStep::savedNotes (result).joinIntoString ("; "), "") << what;

        const auto before = exifValues (imageData (c.source), c.lossless);
        EXPECT_GT (before.size(), 60u) << what;
        EXPECT_TRUE (exifValues (destination, c.lossless) == before) << what;

        if (juce::String (c.source).contains ("e1"))
        {
            EXPECT_EQ (exiftool ({ "-s3", "-SerialNumber", "-LensType", "-CameraType2", destination.getFullPathName() }),
                       "143008611\nOlympus Zuiko Digital 14-54mm F2.8-3.5\nE-1\n") << what;
        }
        else if (destination.hasFileExtension ("jpg"))
        {
            EXPECT_EQ (exiftoolTags (destination).size(), exiftoolTags (imageData (c.source)).size()) << what;
        }
    }
}

// A way of writing that fails before one that works leaves no reason behind:
// callers read one only on failure, and a written copy has none.
TEST (CameraMetadata, AWriteThatSucceedsAfterAnotherWayFailedGivesNoReason)
{
    const auto metadata = ImageMetadata::read (imageData ("exiftool-Olympus2.jpg"));
    ASSERT_TRUE (metadata.hasContents()) << metadata.getProblem();

    juce::MemoryBlock png;
    ASSERT_TRUE (ImageFileIO::encode (TestHelpers::makeRandomImage (juce::Image::RGB, 8, 6, 2), ImageFileIO::Format::png, png));
    juce::String reason, leftOut;
    EXPECT_TRUE (metadata.writeInto (png, 8, 6, reason, &leftOut));
    EXPECT_EQ (reason, "");
    EXPECT_EQ (leftOut, "");
}

// A TIFF copy holds the EXIF in its own first directory, where the source's
// bytes cannot go as they are, and exiv2 writes the E-1's maker note anew:
// the values exiftool reads are then not the camera's, and the message says so.
TEST (CameraMetadata, AMakerNoteThatCannotBeCarriedUnchangedIsNamed)
{
    TestHelpers::TempFolder temp;
    const auto destination = temp / "saved.tif";
    const auto result = ExportStep::adjustFile (PathNames::fromFile (imageData ("olympus-e1-tags-rose.jpg")),
                                                PathNames::fromFile (destination), -3, 0, 2, {});
    ASSERT_TRUE (result.saved) << result.error;

    const auto read = exiftool ({ "-s3", "-SerialNumber", "-LensType", "-CameraType2", destination.getFullPathName() });
    const bool carried = read == "143008611\nOlympus Zuiko Digital 14-54mm F2.8-3.5\nE-1\n";
    EXPECT_EQ (result.metadataLeftOut.contains ("the maker note could not be carried unchanged"), ! carried)
        << read << " [" << result.metadataLeftOut << "]";
}

//==============================================================================
// Photos edited in digiKam hold XMP that exiv2 cannot parse ("Duplicate
// property or field node"); plasma-workspace-wallpapers' Kite is one. Saved
// without re-compression, every segment stays as it was but the EXIF, which
// loses only its thumbnail, and the message names the damaged XMP.
TEST (CameraMetadata, ADamagedXmpLeavesEveryOtherSegmentOfALosslessSaveAsItWas)
{
    const juce::File kite ("/usr/share/wallpapers/Kite/contents/images/2560x1600.jpg");
    ASSERT_TRUE (kite.existsAsFile()) << "plasma-workspace-wallpapers is a test dependency";

    TestHelpers::TempFolder temp;
    const auto destination = temp / "kite.jpg";
    const auto result = ExportStep::adjustFile (PathNames::fromFile (kite), PathNames::fromFile (destination), 4, 0, -3, {}, true);
    ASSERT_TRUE (result.saved) << result.error;
    EXPECT_EQ (ExportStep::saveMessageFor ("kite.jpg", result), "Saved as kite.jpg (the XMP is damaged and kept as it was)");

    const auto before = CliTestHelpers::jpegMetadataSegments (kite), after = CliTestHelpers::jpegMetadataSegments (destination);
    ASSERT_EQ (after.size(), before.size());
    int exifSegments = 0;

    for (size_t i = 0; i < before.size(); ++i)
    {
        if (isExifSegment (before[i]))
        {
            ++exifSegments;
            EXPECT_LT (after[i].getSize(), before[i].getSize());
        }
        else
        {
            EXPECT_TRUE (after[i] == before[i]) << "segment " << (int) i;
        }
    }

    EXPECT_EQ (exifSegments, 1);
    EXPECT_TRUE (exifValues (destination, true) == exifValues (kite, true));
    EXPECT_FALSE (Exiv2::ExifThumbC (openWithExiv2 (destination)->exifData()).copy().size_ > 0);

    // exiftool finds every tag it found in the source, the thumbnail's directory aside.
    const auto tagsBefore = exiftoolTags (kite);
    EXPECT_GT (tagsBefore.size(), 100);
    EXPECT_EQ (exiftoolTags (destination), tagsBefore);
}

//==============================================================================
namespace
{
    // A motion photo's layout: the picture, then a video; the XMP says how
    // far from the file's end the video starts.
    juce::MemoryBlock motionPhoto (const juce::MemoryBlock& video)
    {
        juce::MemoryBlock bytes;
        ImageMetadata::readFromMemory ("", 1);   // exiv2 made ready for threads, as the program does it
        EXPECT_TRUE (ImageFileIO::encode (TestHelpers::makePhotoLikeImage (juce::Image::RGB, 64, 40, 4),
                                          ImageFileIO::Format::jpeg, bytes));
        Exiv2::XmpProperties::registerNs ("http://ns.google.com/photos/1.0/camera/", "GCamera");
        auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (bytes.getData()), (long) bytes.getSize());
        image->readMetadata();
        Exiv2::XmpData xmp;
        xmp["Xmp.GCamera.MicroVideo"] = "1";
        xmp["Xmp.GCamera.MicroVideoOffset"] = std::to_string (video.getSize());
        image->setXmpData (xmp);
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Google";
        image->setExifData (exif);
        image->writeMetadata();
        auto& io = image->io();
        io.open();
        juce::MemoryBlock file ((size_t) io.size());
        io.read (static_cast<Exiv2::byte*> (file.getData()), (long) file.getSize());
        file.append (video.getData(), video.getSize());
        return file;
    }

    // An MP4's first boxes, and bytes standing for its frames.
    juce::MemoryBlock videoLike()
    {
        juce::MemoryOutputStream video;
        video.writeIntBigEndian (24);
        video.write ("ftypmp42\0\0\0\0mp42isom", 20);
        video.writeIntBigEndian (8 + 3000);
        video.write ("mdat", 4);
        juce::Random random (7);

        for (int i = 0; i < 3000; ++i)
            video.writeByte ((char) (i % 5 == 0 ? 0xff : random.nextInt (256)));   // 0xFF 0xD9 among them too

        video.writeByte ((char) 0xff);
        video.writeByte ((char) 0xd9);
        return video.getMemoryBlock();
    }

    juce::int64 microVideoOffset (const juce::File& file)
    {
        Exiv2::XmpProperties::registerNs ("http://ns.google.com/photos/1.0/camera/", "GCamera");
        const auto image = openWithExiv2 (file);
        const auto found = image->xmpData().findKey (Exiv2::XmpKey ("Xmp.GCamera.MicroVideoOffset"));
        return found == image->xmpData().end() ? -1 : (juce::int64) found->toLong();
    }
}

TEST (DataAfterThePicture, AMotionPhotosVideoFollowsTheSavedPictureOrTheMessageSaysItCannot)
{
    TestHelpers::TempFolder temp;
    const auto video = videoLike();
    const auto source = temp / "motion.jpg";
    ASSERT_TRUE (source.replaceWithData (motionPhoto (video).getData(), motionPhoto (video).getSize()));

    struct Case { const char* destination; bool lossless; const char* leftOut; };
    const Case cases[] = {
        { "ordinary.jpg", false, "" },
        { "lossless.jpg", true,  "" },
        { "saved.png",    false, "the data after the JPEG's end (3.0 KB) cannot go into this format" },
        { "saved.webp",   false, "the data after the JPEG's end (3.0 KB) cannot go into this format" },
    };

    for (const auto& c : cases)
    {
        const auto destination = temp / c.destination;
        const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (destination), 5, 0, -2, {}, c.lossless);
        ASSERT_TRUE (result.saved) << c.destination << ": " << result.error;
        EXPECT_EQ (result.recompressedNote, "") << c.destination;
        EXPECT_EQ (result.metadataLeftOut, c.leftOut) << c.destination;

        if (*c.leftOut != 0)
            continue;

        // The video's bytes, where the XMP says they start.
        const auto saved = CliTestHelpers::bytesOf (destination);
        const auto offset = microVideoOffset (destination);
        ASSERT_EQ (offset, (juce::int64) video.getSize()) << c.destination;
        ASSERT_GT (saved.getSize(), video.getSize()) << c.destination;
        EXPECT_EQ (std::memcmp (static_cast<const char*> (saved.getData()) + saved.getSize() - video.getSize(), video.getData(), video.getSize()), 0)
            << c.destination;

        // And the picture ends right before them.
        const auto* b = static_cast<const std::uint8_t*> (saved.getData());
        EXPECT_EQ (JpegSegments::endOfImage (b, saved.getSize()), saved.getSize() - video.getSize()) << c.destination;
        EXPECT_TRUE (ImageFileIO::loadFromMemory (saved.getData(), saved.getSize()).image.isValid()) << c.destination;
    }
}

namespace
{
    // The second picture exiftool finds through a file's multi-picture index.
    juce::MemoryBlock secondPictureOf (const juce::File& file)
    {
        juce::ChildProcess process;
        EXPECT_TRUE (process.start (juce::StringArray { "exiftool", "-b", "-MPImage2", file.getFullPathName() },
                                    juce::ChildProcess::wantStdOut));
        juce::MemoryOutputStream picture;
        char buffer[4096];

        for (int n; (n = process.readProcessOutput (buffer, (int) sizeof (buffer))) > 0;)
            picture.write (buffer, (size_t) n);

        return picture.getMemoryBlock();
    }

    void putLittleEndian (juce::MemoryOutputStream& out, juce::uint32 v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.writeByte ((char) (v >> (8 * i)));
    }

    // A camera's or phone's multi-picture file: the first picture indexes
    // the second, appended after its end, in an APP2 "MPF" segment by its
    // offset from that segment's TIFF header.
    juce::MemoryBlock multiPictureFile (const juce::MemoryBlock& second)
    {
        juce::MemoryBlock primary;
        EXPECT_TRUE (ImageFileIO::encode (TestHelpers::makePhotoLikeImage (juce::Image::RGB, 96, 64, 6),
                                          ImageFileIO::Format::jpeg, primary));
        const auto* p = static_cast<const std::uint8_t*> (primary.getData());
        const auto segments = JpegSegments::header (p, primary.getSize());
        const auto insertAt = segments.front().start + segments.front().size;   // after the JFIF header

        constexpr juce::uint32 tiffSize = 82, segmentSize = 2 + 2 + 4 + tiffSize;
        const auto tiffStart = (juce::uint32) insertAt + 8;
        const auto primarySize = (juce::uint32) primary.getSize() + segmentSize;

        juce::MemoryOutputStream index;
        index.write ("\xff\xe2", 2);
        index.writeShortBigEndian ((short) (segmentSize - 2));
        index.write ("MPF\0II*\0", 8);
        putLittleEndian (index, 8, 4);
        putLittleEndian (index, 3, 2);
        putLittleEndian (index, 0xb000, 2); putLittleEndian (index, 7, 2); putLittleEndian (index, 4, 4); index.write ("0100", 4);
        putLittleEndian (index, 0xb001, 2); putLittleEndian (index, 4, 2); putLittleEndian (index, 1, 4); putLittleEndian (index, 2, 4);
        putLittleEndian (index, 0xb002, 2); putLittleEndian (index, 7, 2); putLittleEndian (index, 32, 4); putLittleEndian (index, 50, 4);
        putLittleEndian (index, 0, 4);
        for (auto [attributes, size, offset] : { std::tuple (0x030000u, primarySize, 0u),
                                                 std::tuple (0u, (juce::uint32) second.getSize(), primarySize - tiffStart) })
        {
            putLittleEndian (index, attributes, 4);
            putLittleEndian (index, size, 4);
            putLittleEndian (index, offset, 4);
            putLittleEndian (index, 0, 4);
        }

        juce::MemoryBlock file;
        file.append (p, insertAt);
        file.append (index.getData(), index.getDataSize());
        file.append (p + insertAt, primary.getSize() - insertAt);
        file.append (second.getData(), second.getSize());
        return file;
    }
}

// Saved without re-compression, the first picture changes size by the codes
// its shift rewrites: the index of a multi-picture file still finds the
// second picture, which exiftool extracts whole.
TEST (DataAfterThePicture, AMultiPictureIndexStillFindsItsSecondPicture)
{
    TestHelpers::TempFolder temp;
    juce::MemoryBlock second;
    ASSERT_TRUE (ImageFileIO::encode (TestHelpers::makePhotoLikeImage (juce::Image::RGB, 32, 20, 9), ImageFileIO::Format::jpeg, second));
    const auto source = temp / "pictures.jpg";
    const auto bytes = multiPictureFile (second);
    ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (secondPictureOf (source) == second) << "the fixture's index is not read as such";

    const auto destination = temp / "saved.jpg";
    const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (destination), 8, 0, -6, {}, true);
    ASSERT_TRUE (result.saved) << result.error;
    ASSERT_EQ (result.recompressedNote, "");
    const auto saved = CliTestHelpers::bytesOf (destination);
    ASSERT_NE (saved.getSize(), bytes.getSize()) << "the shift left the first picture's size as it was";

    EXPECT_TRUE (secondPictureOf (destination) == second);
}

#pragma GCC diagnostic pop
