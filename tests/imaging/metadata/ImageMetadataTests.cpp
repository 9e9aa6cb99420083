// What a load reads of a photo's metadata: the Orientation that turns it
// upright (and the damaged or foreign tags that must not), and from which
// file it is read.
#include "imaging/formats/ImageFileIO.h"
#include "imaging/metadata/ImageMetadata.h"
#include "MetadataFixtures.h"
#include "TestHelpers.h"

#include <fcntl.h>
#include <unistd.h>

using namespace ochrella::imaging;
using namespace MetadataFixtures;

namespace
{
    juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }
}

//==============================================================================
TEST (ImageOrientationOnLoad, EveryOrientationOfAJpegAndAPngLoadsUpright)
{
    TestHelpers::TempFolder temp;

    for (auto format : { Format::jpeg, Format::png })
        for (const auto& c : storedLayouts)
        {
            SCOPED_TRACE (juce::String (extensionFor (format)) + " orientation " + juce::String (c.orientation));
            const auto stored = blocksOf (c.stored);
            const auto file = withExif (encoded (stored, format), format, tiffWithOrientation ((juce::uint32) c.orientation));

            const auto fromMemory = loadBytes (file);
            ASSERT_TRUE (fromMemory.image.isValid()) << fromMemory.error;
            EXPECT_EQ (layoutOf (fromMemory.image), "ABC/DEF");

            const auto path = temp / (juce::String ("photo.") + extensionFor (format));
            ASSERT_TRUE (path.replaceWithData (file.getData(), file.getSize()));
            const auto fromFile = ImageFileIO::load (path);
            EXPECT_TRUE (TestHelpers::imagesIdentical (fromFile.image, fromMemory.image));
            EXPECT_EQ (layoutOf (ImageFileIO::loadAsStored (path).image), c.stored);

            if (format == Format::png)   // lossless: exactly the upright picture
            {
                EXPECT_TRUE (TestHelpers::imagesIdentical (fromMemory.image, blocksOf ("ABC/DEF")));
            }
        }
}

// Anything but a single integer from 1 to 8 in IFD0 leaves the picture as stored.
TEST (ImageOrientationOnLoad, MissingMalformedOrOutOfRangeTagsMeanUpright)
{
    const struct { const char* what; juce::MemoryBlock tiff; } cases[] = {
        { "no Orientation",   tiffWith ({ { 0x010f, asciiType, 4, 0x00636241 } }) },
        { "zero",             tiffWithOrientation (0) },
        { "nine",             tiffWithOrientation (9) },
        { "65535",            tiffWithOrientation (65535) },
        { "text",             tiffWith ({ { 0x0112, asciiType, 2, 0x0036 } }) },
        { "two values",       tiffWith ({ { 0x0112, shortType, 2, 0x00060006 } }) },
        { "no values",        tiffWith ({ { 0x0112, shortType, 0, 6 } }) },
        { "value elsewhere",  tiffWith ({ { 0x0112, shortType, 3, 0x7fffff00 } }) },
        { "IFD0 of 60000 entries", tiffWith ({ { 0x0112, shortType, 1, 6 } }, 0, 60000) },
        { "not TIFF",         bytesOf ("MM\0+garbage", 11) },
    };

    const auto stored = blocksOf ("CF/BE/AD");

    for (auto format : { Format::jpeg, Format::png })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (extensionFor (format)) + ": " + c.what);
            const auto loaded = loadBytes (withExif (encoded (stored, format), format, c.tiff));
            ASSERT_TRUE (loaded.image.isValid()) << loaded.error;
            EXPECT_EQ (layoutOf (loaded.image), "CF/BE/AD");
        }

    // A long value is still a single integer.
    const auto asLong = loadBytes (withExif (encoded (stored, Format::png), Format::png,
                                             tiffWith ({ { 0x0112, longType, 1, 6 } })));
    EXPECT_EQ (layoutOf (asLong.image), "ABC/DEF");
}

// The Orientation comes from the file that was opened, not from whatever has
// its name by the time the metadata are read: a file put in its place
// meanwhile cannot turn the picture.
TEST (ImageMetadata, MetadataAreReadFromTheOpenFileNotItsName)
{
    TestHelpers::TempFolder temp;
    const auto stored = encoded (TestHelpers::makeRandomImage (juce::Image::RGB, 8, 4, 6), Format::jpeg);
    const auto file = writeFile (temp / "swap.jpg", withExif (stored, Format::jpeg, tiffWithOrientation (6)));
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);

    const auto replacement = writeFile (temp / "other.jpg", withExif (stored, Format::jpeg, tiffWithOrientation (3)));
    ASSERT_TRUE (replacement.moveFileTo (file));

    EXPECT_EQ (ImageMetadata::readFromDescriptor (fd).getOrientation(), 6);
    EXPECT_EQ (ImageMetadata::read (file).getOrientation(), 3);
    ::close (fd);
}
