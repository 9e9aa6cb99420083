#include "window/editor/ImageEditorModel.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/metadata/ImageMetadata.h"
#include "TestHelpers.h"
#include "CliTestHelpers.h"
#include "MetadataFixtures.h"

#include <sys/stat.h>
#include <zlib.h>

#include <map>
#include <vector>

// exiv2 0.27's interface is built on std::auto_ptr. The tests use exiv2 to
// give fixtures a camera's full metadata and to read the results back.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

using namespace ochrella::imaging;
using namespace ochrella::batch;
using namespace ochrella::cli;
using namespace ochrella::window;
using namespace MetadataFixtures;

namespace
{
// An ICC profile as exiv2 accepts one (its size in its first four bytes);
// the rest is arbitrary, so that any change to it shows.
juce::MemoryBlock makeIccProfile()
{
    juce::MemoryOutputStream out;
    const int size = 3144;
    out.writeIntBigEndian (size);
    out.write ("none", 4);
    juce::Random random (42);
    while ((int) out.getDataSize() < size)
        out.writeByte ((char) random.nextInt (256));
    return out.getMemoryBlock();
}

//==============================================================================
// The ICC profile of a JPEG (its APP2 segments in order) or a PNG (its iCCP
// chunk, inflated), read without exiv2. Empty when there is none.
juce::MemoryBlock iccProfileIn (const juce::MemoryBlock& file)
{
    const auto* p = static_cast<const juce::uint8*> (file.getData());
    const auto size = file.getSize();
    juce::MemoryBlock profile;

    if (size > 8 && p[0] == 0x89 && p[1] == 'P')
    {
        for (size_t pos = 8; pos + 12 <= size;)
        {
            const auto length = (size_t) juce::ByteOrder::bigEndianInt (p + pos);
            if (pos + 12 + length > size)
                break;
            if (std::memcmp (p + pos + 4, "iCCP", 4) == 0)
            {
                const auto* data = p + pos + 8;
                const auto nameEnd = (size_t) (std::find (data, data + length, 0) - data);
                std::vector<Bytef> inflated (1 << 20);
                auto inflatedSize = (uLongf) inflated.size();
                if (uncompress (inflated.data(), &inflatedSize, data + nameEnd + 2, (uLong) (length - nameEnd - 2)) == Z_OK)
                    profile.append (inflated.data(), inflatedSize);
            }
            pos += 12 + length;
        }
    }
    else if (size > 4 && p[0] == 0xff && p[1] == 0xd8)
    {
        for (size_t pos = 2; pos + 4 <= size && p[pos] == 0xff && p[pos + 1] != 0xda;)
        {
            const auto length = (size_t) juce::ByteOrder::bigEndianShort (p + pos + 2);
            if (p[pos + 1] == 0xe2 && length > 16 && std::memcmp (p + pos + 4, "ICC_PROFILE", 12) == 0)
                profile.append (p + pos + 18, length - 16);
            pos += 2 + length;
        }
    }

    return profile;
}

//==============================================================================
// A camera's metadata, written with exiv2 into an encoded picture that is
// stored as the given Orientation says.
juce::MemoryBlock withCameraMetadata (const juce::MemoryBlock& file, int orientation, int storedWidth, int storedHeight,
                                      const juce::MemoryBlock& iccProfile = makeIccProfile())
{
    auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (file.getData()), (long) file.getSize());
    image->readMetadata();

    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "Canon EOS 5D Mark IV";
    exif["Exif.Image.Orientation"] = (uint16_t) orientation;
    exif["Exif.Image.DateTime"] = "2024:05:01 10:00:00";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 09:59:58";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational (1, 250);
    exif["Exif.Photo.FNumber"] = Exiv2::URational (28, 10);
    exif["Exif.Photo.ISOSpeedRatings"] = (uint16_t) 400;
    exif["Exif.Photo.LensModel"] = "EF24-70mm f/2.8L II USM";
    exif["Exif.Photo.PixelXDimension"] = (uint32_t) storedWidth;
    exif["Exif.Photo.PixelYDimension"] = (uint32_t) storedHeight;
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    latitude.read ("48/1 6/1 1234/100");
    exif.add (Exiv2::ExifKey ("Exif.GPSInfo.GPSLatitude"), &latitude);
    exif["Exif.Canon.OwnerName"] = "Ann Example";
    exif["Exif.Canon.FirmwareVersion"] = "Firmware Version 1.0.4";

    // The thumbnail a camera embeds.
    const auto thumbnail = encoded (juce::Image (juce::Image::RGB, 16, 12, true), Format::jpeg);
    Exiv2::ExifThumb (exif).setJpegThumbnail (static_cast<const Exiv2::byte*> (thumbnail.getData()), (long) thumbnail.getSize());
    image->setExifData (exif);

    Exiv2::XmpData xmp;
    xmp["Xmp.dc.creator"] = "Ann Example";
    xmp["Xmp.xmp.Rating"] = "4";
    xmp["Xmp.tiff.Orientation"] = juce::String (orientation).toStdString();
    image->setXmpData (xmp);

    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Caption"] = "Harbour at dawn";
    iptc["Iptc.Application2.City"] = "Kiel";
    image->setIptcData (iptc);

    if (! iccProfile.isEmpty())
    {
        Exiv2::DataBuf profile (static_cast<const Exiv2::byte*> (iccProfile.getData()), (long) iccProfile.getSize());
        image->setIccProfile (profile);
    }

    image->writeMetadata();
    auto& io = image->io();
    io.open();
    juce::MemoryBlock result (io.size());
    io.read (static_cast<Exiv2::byte*> (result.getData()), (long) io.size());
    return result;
}

// Every EXIF, XMP and IPTC entry exiv2 finds, as "key" -> "value".
std::multimap<std::string, std::string> tagsIn (const juce::MemoryBlock& file)
{
    auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (file.getData()), (long) file.getSize());
    image->readMetadata();
    std::multimap<std::string, std::string> tags;

    for (const auto& d : image->exifData())   tags.emplace (d.key(), d.toString());
    for (const auto& d : image->xmpData())    tags.emplace (d.key(), d.toString());
    for (const auto& d : image->iptcData())   tags.emplace (d.key(), d.toString());

    return tags;
}

// Entries that must differ between a source and its saved copy: where the
// picture's parts sit in the file, which way up it is, its size and its thumbnail.
bool differsByDesign (const std::string& key)
{
    static const juce::StringArray keys { "Exif.Image.Orientation", "Xmp.tiff.Orientation",
                                          "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension",
                                          "Exif.Image.ExifTag", "Exif.Image.GPSTag", "Exif.MakerNote.Offset" };

    return keys.contains (key) || juce::String (key).startsWith ("Exif.Thumbnail.");
}

std::multimap<std::string, std::string> withoutDesignedDifferences (std::multimap<std::string, std::string> tags)
{
    for (auto i = tags.begin(); i != tags.end();)
        i = differsByDesign (i->first) ? tags.erase (i) : std::next (i);
    return tags;
}

std::string tagValue (const std::multimap<std::string, std::string>& tags, const std::string& key)
{
    const auto found = tags.find (key);
    return found != tags.end() ? found->second : "(none)";
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

//==============================================================================
// A source file with a camera's metadata, the upright picture loaded from it,
// and a save of that picture through the model.
class MetadataSave : public ::testing::Test
{
protected:
    TestHelpers::TempFolder temp;

    juce::File writeSource (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = temp / name;
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // A 40 x 24 stored picture with Orientation 6: upright it is 24 x 40.
    juce::File cameraSource (Format format)
    {
        const auto stored = TestHelpers::makeRandomImage (juce::Image::RGB, 40, 24, 5);
        return writeSource (juce::String ("camera.") + extensionFor (format),
                            withCameraMetadata (encoded (stored, format), 6, 40, 24));
    }

    ImageEditorModel::SaveResult save (const juce::File& source, const juce::File& destination)
    {
        const auto loaded = ImageFileIO::load (source);
        EXPECT_TRUE (loaded.image.isValid()) << loaded.error;
        return ImageEditorModel::writeImageFile (source, destination, loaded.image);
    }
};

TEST_F (MetadataSave, CameraMetadataAndProfileAreKeptAcrossFormats)
{
    const struct { Format from, to; } cases[] = {
        { Format::jpeg, Format::jpeg }, { Format::png, Format::png },
        { Format::jpeg, Format::png },  { Format::png, Format::jpeg },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (extensionFor (c.from)) + " to " + extensionFor (c.to));
        const auto source = cameraSource (c.from);
        const auto destination = temp / (juce::String ("saved.") + extensionFor (c.to));

        const auto result = save (source, destination);
        ASSERT_TRUE (result.saved) << result.error;
        EXPECT_EQ (result.metadataNote, "");
        EXPECT_EQ (result.metadataLeftOut, "");
        EXPECT_EQ (ImageEditorModel::saveMessageFor (destination, result), "Saved as " + destination.getFileName());

        const auto before = tagsIn (fileBytes (source));
        const auto after = tagsIn (fileBytes (destination));
        EXPECT_EQ (withoutDesignedDifferences (after), withoutDesignedDifferences (before));

        // Upright, at the upright size, without the old thumbnail.
        EXPECT_EQ (tagValue (after, "Exif.Image.Orientation"), "1");
        EXPECT_EQ (tagValue (after, "Xmp.tiff.Orientation"), "1");
        EXPECT_EQ (tagValue (after, "Exif.Photo.PixelXDimension"), "24");
        EXPECT_EQ (tagValue (after, "Exif.Photo.PixelYDimension"), "40");
        EXPECT_EQ (after.count ("Exif.Thumbnail.JPEGInterchangeFormat"), 0u);
        ASSERT_GT (before.count ("Exif.Thumbnail.JPEGInterchangeFormat"), 0u);
        // Camera, lens, exposure, dates, GPS, maker notes, XMP and IPTC.
        for (auto [key, value] : { std::pair ("Exif.Image.Model", "Canon EOS 5D Mark IV"),
                                   std::pair ("Exif.Photo.LensModel", "EF24-70mm f/2.8L II USM"),
                                   std::pair ("Exif.Photo.ExposureTime", "1/250"),
                                   std::pair ("Exif.Photo.DateTimeOriginal", "2024:05:01 09:59:58"),
                                   std::pair ("Exif.GPSInfo.GPSLatitude", "48/1 6/1 1234/100"),
                                   std::pair ("Exif.Canon.OwnerName", "Ann Example"),
                                   std::pair ("Xmp.dc.creator", "Ann Example"),
                                   std::pair ("Iptc.Application2.City", "Kiel") })
            EXPECT_EQ (tagValue (after, key), value) << key;

        // The profile's bytes, unchanged.
        EXPECT_EQ (iccProfileIn (fileBytes (destination)), makeIccProfile());

        // The saved file opens as saved: nothing turns it again.
        const auto reopened = ImageFileIO::load (destination).image;
        EXPECT_EQ (reopened.getWidth(), 24);
        EXPECT_EQ (reopened.getHeight(), 40);
        EXPECT_EQ (ImageFileIO::loadAsStored (destination).image.getWidth(), 24);
    }
}

// The other formats a save writes: their files hold their own structure
// beside the camera's tags, so the camera's tags are looked for one by one.
// Formats without a place for IPTC carry it as XMP.
TEST_F (MetadataSave, CameraMetadataAndProfileReachTheOtherFormats)
{
    const struct { const char* extension; bool iptcAsXmp; } destinations[] = {
        { "tif", false },
    };

    for (const auto& d : destinations)
        for (auto from : { Format::jpeg, Format::png })
        {
            SCOPED_TRACE (juce::String (extensionFor (from)) + " to " + d.extension);
            const auto source = cameraSource (from);
            const auto destination = temp / (juce::String ("saved.") + d.extension);

            const auto result = save (source, destination);
            ASSERT_TRUE (result.saved) << result.error;
            EXPECT_EQ (ImageEditorModel::saveMessageFor (destination, result), "Saved as " + destination.getFileName());

            const auto bytes = fileBytes (destination);
            const auto after = tagsIn (bytes);
            EXPECT_EQ (tagValue (after, "Exif.Image.Orientation"), "1");
            EXPECT_EQ (tagValue (after, "Xmp.tiff.Orientation"), "1");
            EXPECT_EQ (tagValue (after, "Exif.Photo.PixelXDimension"), "24");
            EXPECT_EQ (tagValue (after, "Exif.Photo.PixelYDimension"), "40");
            EXPECT_EQ (after.count ("Exif.Thumbnail.JPEGInterchangeFormat"), 0u);

            for (auto [key, value] : { std::pair ("Exif.Image.Model", "Canon EOS 5D Mark IV"),
                                       std::pair ("Exif.Photo.LensModel", "EF24-70mm f/2.8L II USM"),
                                       std::pair ("Exif.Photo.DateTimeOriginal", "2024:05:01 09:59:58"),
                                       std::pair ("Exif.GPSInfo.GPSLatitude", "48/1 6/1 1234/100"),
                                       std::pair ("Exif.Canon.OwnerName", "Ann Example"),
                                       std::pair ("Xmp.dc.creator", "Ann Example"),
                                       std::pair (d.iptcAsXmp ? "Xmp.photoshop.City" : "Iptc.Application2.City", "Kiel") })
                EXPECT_EQ (tagValue (after, key), value) << key;

            auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (bytes.getData()), (long) bytes.getSize());
            image->readMetadata();
            ASSERT_TRUE (image->iccProfileDefined());
            EXPECT_EQ (juce::MemoryBlock (image->iccProfile()->pData_, (size_t) image->iccProfile()->size_), makeIccProfile());

            const auto reopened = ImageFileIO::load (destination);
            EXPECT_EQ (reopened.image.getWidth(), 24) << reopened.error;
            EXPECT_EQ (reopened.image.getHeight(), 40);
        }
}

// A profile carried into a PNG from a file of another format is named, as
// libpng requires: without a name ImageMagick, GIMP and the other programs
// built on libpng show the picture without it.
TEST_F (MetadataSave, AProfileFromAnotherFormatIsReadableInThePng)
{
    const juce::File profile ("/usr/share/color/icc/sRGB.icc");
    ASSERT_TRUE (profile.existsAsFile()) << "icc-profiles-free is not installed";
    const auto source = temp / "camera.jpg";
    const auto plain = temp / "plain.jpg";
    CliTestHelpers::writeImage (plain, TestHelpers::makeRandomImage (juce::Image::RGB, 20, 12, 3), Format::jpeg);
    ASSERT_EQ (std::system (("convert " + plain.getFullPathName().quoted() + " -profile " + profile.getFullPathName().quoted()
                             + " " + source.getFullPathName().quoted()).toRawUTF8()), 0);

    const auto destination = temp / "camera.png";
    ASSERT_TRUE (save (source, destination).saved);
    const auto extracted = temp / "carried.icc";
    const auto log = TestHelpers::commandOutput ("convert " + destination.getFullPathName().quoted() + " "
                                                 + extracted.getFullPathName().quoted() + " 2>&1");
    EXPECT_FALSE (log.contains ("bad keyword")) << log;
    juce::MemoryBlock carried, original;
    ASSERT_TRUE (extracted.loadFileAsData (carried)) << log;
    ASSERT_TRUE (profile.loadFileAsData (original));
    EXPECT_TRUE (carried == original);
}

TEST_F (MetadataSave, SavedPixelsAreTheUprightPicture)
{
    const auto stored = blocksOf ("CF/BE/AD");
    const auto source = writeSource ("photo.png", withCameraMetadata (encoded (stored, Format::png), 6, 32, 48));

    ASSERT_TRUE (save (source, temp / "photo_adjusted.png").saved);
    EXPECT_TRUE (TestHelpers::imagesIdentical (ImageFileIO::loadAsStored (temp / "photo_adjusted.png").image,
                                               blocksOf ("ABC/DEF")));
}

// Files without metadata load and save exactly as before.
TEST_F (MetadataSave, FilesWithoutMetadataSaveAsThePlainEncoding)
{
    const auto picture = TestHelpers::makeRandomImage (juce::Image::RGB, 33, 17, 9);

    for (auto format : { Format::jpeg, Format::png })
    {
        SCOPED_TRACE (extensionFor (format));
        const auto source = writeSource (juce::String ("plain.") + extensionFor (format), encoded (picture, format));
        EXPECT_FALSE (ImageMetadata::read (source).hasContents());
        EXPECT_EQ (ImageMetadata::read (source).getProblem(), "");
        EXPECT_TRUE (TestHelpers::imagesIdentical (ImageFileIO::load (source).image, ImageFileIO::loadAsStored (source).image));

        const auto destination = temp / (juce::String ("out.") + extensionFor (format));
        const auto result = ImageEditorModel::writeImageFile (source, destination, picture);
        ASSERT_TRUE (result.saved);
        EXPECT_EQ (result.metadataNote, "");
        EXPECT_EQ (fileBytes (destination), encoded (picture, format));
    }
}

// Damaged or hostile metadata: the picture is saved with every block that is
// intact (the colour profile, a good EXIF beside damaged XMP), and the message
// names what was left out; with nothing intact, with none of them.
TEST_F (MetadataSave, DamagedMetadataAreLeftOutAndTheMessageSaysSo)
{
    const auto xmpNamespace = bytesOf ("http://ns.adobe.com/xap/1.0/\0", 29);
    const auto badXmp = concat ({ xmpNamespace, bytesOf ("<x:xmpmeta><rdf:RDF", 19) });
    // unreadable: exiv2 gives up on the file's metadata as a whole.
    const struct { const char* what; juce::MemoryBlock tiff; int shownOrientation; bool unreadable; } exifCases[] = {
        { "IFD0 beyond the block",   bytesOf ("II*\0\xff\xff\0\0garbage", 15), 1, true },
        { "IFD0 of 60000 entries",   tiffWith ({ { 0x0112, shortType, 1, 6 } }, 0, 60000), 1, false },
        { "IFD1 is IFD0 again",      tiffWith ({ { 0x0112, shortType, 1, 6 } }, 8), 6, false },
        { "Exif IFD is IFD0 again",  tiffWith ({ { 0x0112, shortType, 1, 6 }, { 0x8769, longType, 1, 8 } }), 6, false },
    };

    const auto stored = blocksOf ("CF/BE/AD");
    const auto profile = makeIccProfile();

    for (auto format : { Format::jpeg, Format::png })
    {
        const auto plain = encoded (stored, format);
        const auto withProfile = format == Format::jpeg
            ? jpegWithSegment (plain, 0xe2, concat ({ bytesOf ("ICC_PROFILE\0\1\1", 14), profile }))
            : plain;

        // What is carried: the profile (a JPEG's), the good EXIF's Make.
        struct Source { juce::String what; juce::MemoryBlock bytes; const char* note; const char* leftOut; bool profile; const char* make; };
        std::vector<Source> sources;
        for (const auto& c : exifCases)
            sources.push_back (format == Format::jpeg && ! c.unreadable
                                 ? Source { c.what, withExif (withProfile, format, c.tiff), "", "the EXIF is damaged", true, "(none)" }
                                 : Source { c.what, withExif (withProfile, format, c.tiff), "the metadata are damaged", "", false, "(none)" });
        if (format == Format::jpeg)
        {
            const auto goodExif = tiffWith ({ { 0x010f, asciiType, 4, 0x00434241 } });   // Make "ABC"
            sources.push_back ({ "XMP that is not XML", jpegWithSegment (withProfile, 0xe1, badXmp),
                                 "", "the XMP is damaged", true, "(none)" });
            sources.push_back ({ "a good EXIF, XMP that is not XML", jpegWithSegment (withExif (plain, format, goodExif), 0xe1, badXmp),
                                 "", "the XMP is damaged", false, "ABC" });
            sources.push_back ({ "damaged EXIF and XMP, nothing else", jpegWithSegment (withExif (plain, format, exifCases[1].tiff), 0xe1, badXmp),
                                 "the metadata are damaged", "", false, "(none)" });
        }

        for (const auto& src : sources)
        {
            SCOPED_TRACE (juce::String (extensionFor (format)) + ": " + src.what);
            const auto source = writeSource (juce::String ("hostile.") + extensionFor (format), src.bytes);
            const auto loaded = ImageFileIO::load (source);
            ASSERT_TRUE (loaded.image.isValid());

            const auto destination = temp / (juce::String ("hostile_adjusted.") + extensionFor (format));
            const auto result = ImageEditorModel::writeImageFile (source, destination, loaded.image);
            ASSERT_TRUE (result.saved) << result.error;
            EXPECT_EQ (result.metadataNote, src.note);
            EXPECT_EQ (result.metadataLeftOut, src.leftOut);
            EXPECT_EQ (ImageEditorModel::saveMessageFor (destination, result),
                       "Saved as " + destination.getFileName()
                         + (juce::String (src.note).isNotEmpty() ? " (without its metadata: " + juce::String (src.note) + ")"
                                                                 : " (without part of its metadata: " + juce::String (src.leftOut) + ")"));

            const auto written = fileBytes (destination);
            if (juce::String (src.note).isNotEmpty())
            {
                EXPECT_EQ (written, encoded (loaded.image, format));   // nothing of the source's
            }
            EXPECT_EQ (iccProfileIn (written) == profile, src.profile);
            const auto tags = tagsIn (written);
            EXPECT_EQ (tagValue (tags, "Exif.Image.Make"), src.make);
            EXPECT_EQ (tags.count ("Xmp.tiff.Orientation"), 0u);
        }
    }

    // The Orientation of a directory that was read still counts.
    for (const auto& c : exifCases)
    {
        SCOPED_TRACE (c.what);
        const auto loaded = loadBytes (withExif (encoded (stored, Format::png), Format::png, c.tiff));
        EXPECT_EQ (layoutOf (loaded.image), c.shownOrientation == 6 ? "ABC/DEF" : "CF/BE/AD");
    }
}

// A JPEG segment holds at most 64 KB, and exiv2 cannot read back the PNG text
// chunk it writes EXIF of that size into: EXIF that only a PNG's eXIf chunk
// can hold is left out of both copies, and the message says so.
TEST_F (MetadataSave, MetadataTooLargeToCarryAreLeftOut)
{
    const auto stored = TestHelpers::makeRandomImage (juce::Image::RGB, 20, 10, 3);
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Canon";
    // exiv2 leaves out a single tag too large for a JPEG segment by itself
    // (and keeps the rest); many medium ones it cannot.
    for (int i = 0; i < 30; ++i)
    {
        const Exiv2::AsciiValue text (std::string (3000, (char) ('a' + i)));
        exif.add (Exiv2::ExifKey ("Exif.Image.0x" + juce::String::toHexString (0xc100 + i).toStdString()), &text);
    }
    Exiv2::Blob tiff;
    Exiv2::ExifParser::encode (tiff, Exiv2::littleEndian, exif);
    const auto source = writeSource ("big.png", pngWithChunk (encoded (stored, Format::png), "eXIf",
                                                              juce::MemoryBlock (tiff.data(), tiff.size())));
    ASSERT_TRUE (ImageMetadata::read (source).hasContents());

    const struct { const char* name; Format format; const char* note; } cases[] = {
        { "big.jpg",          Format::jpeg, "the metadata are too large for a JPEG file" },
        { "big_adjusted.png", Format::png,  "the metadata could not be written" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = ImageEditorModel::writeImageFile (source, temp / c.name, stored);
        ASSERT_TRUE (result.saved) << result.error;
        EXPECT_EQ (result.metadataNote, c.note);
        EXPECT_EQ (fileBytes (temp / c.name), encoded (stored, c.format));
    }
}

// EXIF of 70 KB cannot go into a JPEG segment whole: exiv2 drops its large
// tags to make the rest fit, and the message names them.
TEST_F (MetadataSave, LargeExifTagsLeftOutOfAJpegAreNamed)
{
    const auto stored = TestHelpers::makeRandomImage (juce::Image::RGB, 20, 10, 3);

    // Written by hand: exiv2 itself would not write such a block. IFD0 with
    // Make "ABC" and 14 texts of 5000 bytes each, 70 KB in all.
    constexpr int numTexts = 14, textSize = 5000;
    juce::MemoryOutputStream tiff;
    tiff.write ("II*\0", 4);
    tiff.writeInt (8);
    tiff.writeShort ((short) (1 + numTexts));
    const int dataStart = 8 + 2 + 12 * (1 + numTexts) + 4;
    tiff.writeShort ((short) 0x010f); tiff.writeShort ((short) asciiType); tiff.writeInt (4); tiff.writeInt (0x00434241);
    for (int i = 0; i < numTexts; ++i)
    {
        tiff.writeShort ((short) (0xc100 + i)); tiff.writeShort ((short) asciiType);
        tiff.writeInt (textSize); tiff.writeInt (dataStart + i * textSize);
    }
    tiff.writeInt (0);
    for (int i = 0; i < numTexts; ++i)
        tiff.writeRepeatedByte ((juce::uint8) ('a' + i), textSize - 1), tiff.writeByte (0);
    const auto source = writeSource ("huge.png", pngWithChunk (encoded (stored, Format::png), "eXIf", tiff.getMemoryBlock()));

    const auto destination = temp / "as.jpg";
    const auto result = ImageEditorModel::writeImageFile (source, destination, stored);
    ASSERT_TRUE (result.saved) << result.error;
    EXPECT_EQ (result.metadataNote, "");
    const juce::String leftOut ("14 EXIF tags are too large to carry (Exif.Image.0xc100, Exif.Image.0xc101, Exif.Image.0xc102, ...)");
    EXPECT_EQ (result.metadataLeftOut, leftOut);
    EXPECT_EQ (ImageEditorModel::saveMessageFor (destination, result),
               "Saved as as.jpg (without part of its metadata: " + leftOut + ")");
    EXPECT_EQ (tagValue (tagsIn (fileBytes (destination)), "Exif.Image.Make"), "ABC");
}

// exiv2 passes over a PNG colour profile it cannot inflate (here 20 MB, as
// a hostile file's 400 MB one): the copy says it has no profile.
TEST_F (MetadataSave, AProfileTooLargeToReadIsNamedNotDroppedSilently)
{
    const auto stored = TestHelpers::makeRandomImage (juce::Image::RGB, 4, 4, 5);
    const std::vector<Bytef> profile (20 * 1024 * 1024, 0);
    auto compressedSize = compressBound ((uLong) profile.size());
    std::vector<Bytef> compressed (compressedSize);
    ASSERT_EQ (compress2 (compressed.data(), &compressedSize, profile.data(), (uLong) profile.size(), 9), Z_OK);
    const auto chunk = concat ({ bytesOf ("huge\0\0", 6), juce::MemoryBlock (compressed.data(), compressedSize) });
    const auto source = writeSource ("huge.png", pngWithChunk (encoded (stored, Format::png), "iCCP", chunk));

    const auto result = ImageEditorModel::writeImageFile (source, temp / "huge_adjusted.png", stored);
    ASSERT_TRUE (result.saved) << result.error;
    EXPECT_EQ (result.metadataNote, "the colour profile is too large or damaged");
}

TEST_F (MetadataSave, ASourceThatIsGoneStillSavesWithoutMetadata)
{
    const auto source = cameraSource (Format::jpeg);
    const auto picture = ImageFileIO::load (source).image;
    ASSERT_TRUE (source.deleteFile());

    const auto result = ImageEditorModel::writeImageFile (source, temp / "out.jpg", picture);
    ASSERT_TRUE (result.saved);
    EXPECT_EQ (result.metadataNote, "the source file cannot be read");
    EXPECT_EQ (fileBytes (temp / "out.jpg"), encoded (picture, Format::jpeg));
}

//==============================================================================
// Save As writes what the name says; other names keep the current image's format.
// The window's s writes beside the source through the same step as
// ochrella-cli: a link at the result's name is replaced as a link (the photo
// it points at keeps its bytes), and a private photo's result is private.
TEST_F (MetadataSave, SReplacesALinkAsALinkAndKeepsAPrivatePhotoPrivate)
{
    const auto stored = TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 7);
    const auto source = writeSource ("private.png", encoded (stored, Format::png));
    ASSERT_EQ (::chmod (source.getFullPathName().toRawUTF8(), 0600), 0);
    const auto sourceBytes = fileBytes (source);
    const auto destination = temp / "private_adjusted.png";
    ASSERT_TRUE (source.createSymbolicLink (destination, true));

    const auto result = ImageEditorModel::writeImageFile (source, destination, stored);
    ASSERT_TRUE (result.saved) << result.error;
    EXPECT_EQ (fileBytes (source), sourceBytes);
    EXPECT_FALSE (destination.isSymbolicLink());
    struct stat info {};
    ASSERT_EQ (::stat (destination.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

TEST (SaveFormat, TheDestinationsExtensionDecidesWhenItNamesAFormat)
{
    const struct { const char* source; const char* destination; Format expected; } cases[] = {
        { "a.jpg",  "b.png",   Format::png },
        { "a.JPG",  "b.PNG",   Format::png },
        { "a.png",  "b.jpg",   Format::jpeg },
        { "a.png",  "b.jpeg",  Format::jpeg },
        { "a.gif",  "b.png",   Format::png },
        { "a.jpeg", "b",       Format::jpeg },
        { "a.png",  "b.tif",   Format::tiff },
        { "a.png",  "b.bmp",   Format::png },
        { "a.png",  "b.gif",   Format::png },
        { "a.gif",  "b.gif",   Format::gif },
        { "a.txt",  "b",       Format::none },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ImageEditorModel::saveFormatFor (juce::File ("/x/" + juce::String (c.source)),
                                                    juce::File ("/y/" + juce::String (c.destination))), c.expected)
            << c.source << " -> " << c.destination;
}

TEST (SaveFormat, WrittenBytesAreTheNamedFormat)
{
    TestHelpers::TempFolder temp;
    const auto picture = TestHelpers::makeRandomImage (juce::Image::RGB, 12, 9, 1);
    const auto jpegSource = temp / "photo.jpg";
    ASSERT_TRUE (ImageFileIO::write (jpegSource, picture, Format::jpeg));
    const auto pngSource = temp / "photo.png";
    ASSERT_TRUE (ImageFileIO::write (pngSource, picture, Format::png));

    const struct { juce::File source; const char* name; Format written; } cases[] = {
        { jpegSource, "out.png", Format::png }, { pngSource, "out.jpg", Format::jpeg },
        { jpegSource, "out", Format::jpeg },    { pngSource, "out.bmp", Format::png },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source.getFileName() + " -> " + c.name);
        const auto result = ImageEditorModel::writeImageFile (c.source, temp / c.name, picture);
        ASSERT_TRUE (result.saved);
        EXPECT_EQ (fileBytes (temp / c.name), encoded (picture, c.written));
        (temp / c.name).deleteFile();
    }
}

TEST (SaveFormat, Messages)
{
    const juce::File destination ("/x/photo_adjusted.jpg");
    ImageEditorModel::SaveResult saved, savedBare, failed;
    saved.saved = savedBare.saved = true;
    savedBare.metadataNote = "the metadata are damaged";
    failed.error = "the disk is full";

    EXPECT_EQ (ImageEditorModel::saveMessageFor (destination, saved), "Saved as photo_adjusted.jpg");
    EXPECT_EQ (ImageEditorModel::saveMessageFor (destination, savedBare),
               "Saved as photo_adjusted.jpg (without its metadata: the metadata are damaged)");
    EXPECT_EQ (ImageEditorModel::saveMessageFor (destination, failed), "Could not save photo_adjusted.jpg: the disk is full");
}

#pragma GCC diagnostic pop
