/*
 * Checks how images are recognised, decoded, refused and saved, judging results by pixels, by the
 * exact text of the reason and by what is left on disk. Helpers at the top supply the input,
 * either stored files below the source folder or PNGs assembled in memory, and the loading tests
 * pass it to load or loadFromMemory. The saving tests share a fixture with a temporary folder:
 * they make a save succeed or fail, then compare the destination's bytes and list the folder,
 * hidden names included, so that a leftover temporary file shows. Some tests change state outside
 * their own objects (mounts, folder flags and modes, the memory limit) and must put it back before
 * they end. Tests that need privileges or file system features skip where these are missing.
 */
#include "imaging/formats/ImageFileIO.h"
#include "imaging/files/PathNames.h"
#include "TestHelpers.h"

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ochrella::imaging;

namespace
{
// The multiplication sign as UTF-8 bytes with a space on each side. CharPointer_UTF8 makes the
// string decode the two bytes as one character.
const juce::String times (juce::CharPointer_UTF8 (" \xc3\x97 "));

juce::File sourceDir()           { return juce::File (OCHRELLA_SOURCE_DIR); }
juce::File fixtureFolder()       { return sourceDir().getChildFile ("tests/data/images"); }
juce::File corpusFolder()        { return sourceDir().getChildFile ("fuzz/corpus/ImageDecodeFuzzer"); }

// Sorted because a folder search promises no order: the files then run, and fail, in the same
// order on each machine.
juce::Array<juce::File> filesIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    files.sort();
    return files;
}

// The result of the load is not reported: a file that does not exist gives an empty block, which
// then fails the comparison with the expected bytes.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Decodes without a file, so neither a name nor a file's kind can influence the result. The
// default limit is the same cap that the tests of size check.
ImageFileIO::LoadResult loadBytes (const juce::MemoryBlock& bytes, juce::int64 limit = ImageFileIO::maxPixels)
{
    return ImageFileIO::loadFromMemory (bytes.getData(), bytes.getSize(), limit);
}

// A PNG built here, so that tests can state headers and data exactly.
juce::MemoryBlock makePng (juce::uint32 width, juce::uint32 height, int bitDepth, int colourType,
                           const juce::MemoryBlock& rawRows)
{
    // The caller passes the rows as PNG stores them before compression: each starts with a filter
    // byte, and its pixels are padded to whole bytes. Nothing checks that rawRows matches the
    // width, height and depth, so a test can state a header that its data does not fulfil.
    juce::MemoryOutputStream out;
    auto chunk = [&out] (const char* type, const void* data, size_t size)
    {
        out.writeIntBigEndian ((int) size);
        // The checksum covers the four type letters and the data but not the length, so type and
        // data are joined in one block first. The block takes exactly four characters and leaves
        // the string's terminator out.
        juce::MemoryBlock body (type, 4);
        body.append (data, size);
        out.write (body.getData(), body.getSize());
        out.writeIntBigEndian ((int) crc32 (0, static_cast<const Bytef*> (body.getData()), (uInt) body.getSize()));
    };

    const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    out.write (signature, sizeof (signature));

    juce::MemoryOutputStream header;
    header.writeIntBigEndian ((int) width);
    header.writeIntBigEndian ((int) height);
    header.writeByte ((char) bitDepth);
    header.writeByte ((char) colourType);
    // Three zero bytes complete the 13 bytes of the header: deflate compression, the standard
    // filter set and no interlacing.
    header.writeByte (0);
    header.writeByte (0);
    header.writeByte (0);
    chunk ("IHDR", header.getData(), header.getDataSize());

    // compressBound gives the largest size the compressed data can reach. compress2 then
    // overwrites the variable with the size it really used, and that is what goes into the chunk.
    auto compressedSize = compressBound ((uLong) rawRows.getSize());
    juce::HeapBlock<Bytef> compressed (compressedSize);
    compress2 (compressed, &compressedSize, static_cast<const Bytef*> (rawRows.getData()), (uLong) rawRows.getSize(), 9);
    chunk ("IDAT", compressed, compressedSize);
    chunk ("IEND", nullptr, 0);
    return out.getMemoryBlock();
}

// Builds the refusal exactly as the loader words it: tooLarge (65500, 65500) gives "the image is
// too large (65500 × 65500 pixels)".
juce::String tooLarge (int width, int height)
{
    return "the image is too large (" + juce::String (width) + times + juce::String (height) + " pixels)";
}

// True when the shell reports exit status 0. The text goes to a shell, so callers must quote
// paths; output is thrown away because failure is an expected answer on machines without the
// needed rights.
bool runCommand (const juce::String& command)
{
    return std::system ((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

// Lists files and folders in case-sensitive order, so the lists it is compared with must be
// written in that order too.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
        names.add (f.getFileName());

    // Hidden files too: the temporary file of a save is hidden.
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
        names.addIfNotAlreadyThere (f.getFileName());

    names.sort (false);
    return names;
}
} // namespace

//==============================================================================
TEST (ImageFileIOIdentity, PixelFormatFollowsAlphaAsTheFrameworkDoes)
{
    struct Case { const char* file; juce::Image::PixelFormat format; };
    // Depth and colour type do not matter to the expected format, transparency does: palette4.png
    // expects RGB, while palette4-trns.png, also a palette image, expects ARGB. Sixteen-bit and
    // grey files without transparency expect RGB as well.
    const Case cases[] = {
        { "rgb8.png", juce::Image::RGB },            { "rgba8.png", juce::Image::ARGB },
        { "grey16.png", juce::Image::RGB },          { "greyalpha8.png", juce::Image::ARGB },
        { "grey8-trns.png", juce::Image::ARGB },     { "palette4.png", juce::Image::RGB },
        { "palette4-trns.png", juce::Image::ARGB },  { "rgb16-trns-interlaced.png", juce::Image::ARGB },
        { "jpeg-baseline-grey.jpg", juce::Image::RGB }, { "im-rose-progressive.jpg", juce::Image::RGB },
        { "gif-opaque.gif", juce::Image::RGB },      { "gif-transparent.gif", juce::Image::ARGB },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto result = ImageFileIO::load (fixtureFolder().getChildFile (c.file));
        ASSERT_TRUE (result.image.isValid()) << result.error;
        EXPECT_EQ (result.image.getFormat(), c.format);
    }
}

// The framework's JPEG path crashes on CMYK; here it opens with plausible colours.
TEST (ImageFileIOIdentity, CmykJpegOpensWithTheColoursOfTheRgbOriginal)
{
    const auto cmyk = ImageFileIO::load (fixtureFolder().getChildFile ("cmyk-rose.jpg"));
    const auto rgb = ImageFileIO::load (fixtureFolder().getChildFile ("im-rose-48bit.png"));
    ASSERT_TRUE (cmyk.image.isValid()) << cmyk.error;
    // The loop below walks the bounds of the RGB picture and reads both images at the same place,
    // so a difference in size has to end the test here.
    ASSERT_EQ (cmyk.image.getBounds(), rgb.image.getBounds());
    EXPECT_EQ (cmyk.image.getFormat(), juce::Image::RGB);

    double difference = 0;

    for (int y = 0; y < rgb.image.getHeight(); ++y)
        for (int x = 0; x < rgb.image.getWidth(); ++x)
        {
            const auto a = cmyk.image.getPixelAt (x, y), b = rgb.image.getPixelAt (x, y);
            difference += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                        + std::abs (a.getBlue() - b.getBlue());
        }

    // The sum is divided by three channels times the number of pixels, giving the mean error per
    // channel on the scale of 0 to 255. If each channel of each pixel were off by 10, a pixel
    // would add 30 and the mean would be 10, which passes. A mean is used because CMYK conversion
    // and JPEG loss rule out exact equality.
    EXPECT_LT (difference / (3.0 * rgb.image.getWidth() * rgb.image.getHeight()), 12.0);
}

//==============================================================================
// Each kind of damage: no crash, no image, the reason. The files are the
// generated corpus (scripts/make-damaged-images.py).
TEST (ImageFileIODamaged, EachKindOfDamageGivesNoImageAndItsReason)
{
    const juce::String damaged = "the file is damaged", incomplete = "the file is incomplete";

    // The reasons separate data that ends too early from data that is wrong, and the pixel cap
    // from both. 65500 × 65500 is 4,290,250,000 pixels, far above the cap of 200 million and
    // beyond a signed 32-bit integer, so the product has to be formed in a wider type. Headers
    // below the cap that promise far more than the file can hold count as incomplete.
    const std::pair<const char*, juce::String> cases[] = {
        { "png-truncated-in-idat.png", incomplete },
        { "png-truncated-in-ihdr.png", incomplete },
        { "png-interlaced-truncated.png", incomplete },
        { "png-no-iend.png", incomplete },
        { "png-signature-only.png", incomplete },
        { "png-huge-chunk-length.png", incomplete },
        { "png-bad-idat-crc.png", damaged },
        { "png-bad-ihdr-crc.png", damaged },
        { "png-bit-flips.png", damaged },
        { "png-bad-signature.png", damaged },
        { "png-zero-width.png", damaged },
        { "png-bad-bit-depth.png", damaged },
        { "png-bad-zlib.png", damaged },
        { "png-too-little-data.png", damaged },
        { "png-bad-filter-type.png", damaged },
        { "png-palette-without-plte.png", damaged },
        { "png-idat-before-ihdr.png", damaged },
        { "png-huge-header.png", tooLarge (65500, 65500) },
        { "png-wide-1bit-header.png", incomplete },           // 100 MP is allowed, but not in 400 bytes
        { "gif-truncated-in-lzw.gif", incomplete },
        { "gif-truncated-in-header.gif", incomplete },
        { "gif-truncated-before-image.gif", incomplete },
        { "gif-lzw-end-code-at-once.gif", damaged },
        { "gif-lzw-code-beyond-table.gif", damaged },
        { "gif-lzw-min-code-size-12.gif", damaged },
        { "gif-lzw-no-clear-code.gif", damaged },
        { "gif-lzw-first-code-is-next-free.gif", damaged },
        { "gif-lzw-table-overflow.gif", damaged },
        { "gif-lzw-only-clear-codes.gif", damaged },
        { "gif-zero-size-frame.gif", damaged },
        { "gif-no-image.gif", damaged },
        { "gif-unknown-record.gif", damaged },
        { "gif-huge-frame.gif", tooLarge (65535, 65535) },
        { "gif-large-frame-tiny-data.gif", incomplete },
        { "jpeg-truncated-in-scan.jpg", incomplete },
        { "jpeg-truncated-in-header.jpg", incomplete },
        { "jpeg-no-eoi.jpg", incomplete },
        { "jpeg-soi-only.jpg", incomplete },
        { "jpeg-progressive-truncated.jpg", incomplete },
        { "jpeg-large-header-small-data.jpg", incomplete },  // 96 MP is allowed, but not in 700 bytes
        { "jpeg-bit-flips.jpg", damaged },
        { "jpeg-zero-height.jpg", damaged },
        { "jpeg-zero-components.jpg", damaged },
        { "jpeg-bad-sampling.jpg", damaged },
        { "jpeg-bad-quant-index.jpg", damaged },
        { "jpeg-bad-huffman-counts.jpg", damaged },
        { "jpeg-garbage-scan.jpg", damaged },
        { "jpeg-many-scans.jpg", damaged },                   // 379 scans
        { "jpeg-huge-header.jpg", tooLarge (65500, 65500) },
        { "jpeg-progressive-huge-header.jpg", tooLarge (65500, 65500) },
        { "empty.png", "the file is empty" },
        { "text-named-png.png", "not a PNG, JPEG, GIF, TIFF, WebP, HEIF, AVIF or JPEG XL image" },
        { "bmp-header.bmp", "not a PNG, JPEG, GIF, TIFF, WebP, HEIF, AVIF or JPEG XL image" },
        { "almost-png.png", incomplete },
        { "almost-gif.gif", incomplete },
    };

    for (const auto& [name, reason] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = corpusFolder().getChildFile (name);
        // Without this a file missing from the corpus would show up as a wrong reason ("the file
        // does not exist") instead of as a missing file.
        ASSERT_TRUE (file.existsAsFile());

        const auto fromFile = ImageFileIO::load (file);
        EXPECT_FALSE (fromFile.image.isValid());
        EXPECT_EQ (fromFile.error, reason);

        // The same bytes go in again without a file, since both entry points must agree on the
        // reason as well as on the refusal.
        const auto fromMemory = loadBytes (bytesOf (file));
        EXPECT_FALSE (fromMemory.image.isValid());
        EXPECT_EQ (fromMemory.error, reason);
    }
}

// Damage that the codec libraries tolerate without losing a pixel.
TEST (ImageFileIODamaged, HarmlessFlawsStillOpen)
{
    const char* names[] = {
        "png-too-much-data.png",          // extra compressed data after the last row
        "png-trns-too-long.png",          // a transparency chunk longer than the palette is dropped
        "png-palette-index-out-of-range.png",
        "png-many-text-chunks.png",       // past libpng's chunk cache only the text is dropped
        "png-ztxt-bomb.png",              // a 12 MB compressed comment is dropped, not expanded
        "gif-no-trailer.gif",             // only the first frame is read
        "gif-no-palette.gif",
        "gif-transparent-index-beyond-palette.gif",
        "jpeg-no-huffman-tables.jpg",     // libjpeg supplies the standard tables (as in Motion JPEG)
        "jpeg-repeated-scans.jpg",        // the same scans twice rewrite the same coefficients
    };

    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        const auto result = ImageFileIO::load (corpusFolder().getChildFile (name));
        EXPECT_TRUE (result.image.isValid());
        // An image alone is not enough: a tolerated flaw must not leave a reason behind, because
        // callers may show it.
        EXPECT_TRUE (result.error.isEmpty()) << result.error;
    }
}

// Every file of the fuzz corpus runs through the decoder on every test run.
TEST (ImageFileIODamaged, CorpusReplaysWithoutFault)
{
    const auto files = filesIn (corpusFolder());
    // A wrong path would give an empty list and a loop that checks nothing, so a minimum number of
    // files is required.
    ASSERT_GT (files.size(), 50);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto result = loadBytes (bytesOf (file));
        // Both sides are true or false, and they must differ: a result holds either an image or a
        // reason, not both and not neither.
        EXPECT_NE (result.image.isValid(), result.error.isNotEmpty());
        // Widened before multiplying so that the product cannot overflow an int. A refused file
        // has an image of size 0 × 0 and passes.
        EXPECT_LE ((juce::int64) result.image.getWidth() * result.image.getHeight(), ImageFileIO::maxPixels);
    }
}

//==============================================================================
TEST (ImageFileIOLimits, CapIsTwoHundredMegapixels)
{
    EXPECT_EQ (ImageFileIO::maxPixels, 200 * 1000 * 1000);

    // 14143 x 14142 is just over the cap: refused from the header alone.
    juce::MemoryBlock oneRow (1 + 14143 / 8 + 1);
    // 14143 × 14142 is 200,010,306 pixels, 10,306 over the cap. The data holds a single row of
    // 1769 bytes, the filter byte plus 14143 bits rounded up to 1768 bytes, so a loader that read
    // pixels before checking the size would give a different reason.
    const auto justOver = loadBytes (makePng (14143, 14142, 1, 0, oneRow));
    EXPECT_EQ (justOver.error, tooLarge (14143, 14142));
}

// A 108-megapixel photo (12000 x 9000) opens: the cap is for absurd headers.
TEST (ImageFileIOLimits, HundredMegapixelImageOpens)
{
    const juce::uint32 width = 12000, height = 9000;
    // One bit per pixel: 12000 / 8 is exactly 1500, plus the filter byte makes 1501 bytes a row
    // and about 13.5 MB for all 9000 rows. A width that is not a multiple of 8 would need rounding
    // up. The block is zeroed, which means filter type 0 in each row and black pixels.
    const size_t rowBytes = 1 + width / 8;
    juce::MemoryBlock raw (rowBytes * height, true);
    auto* p = static_cast<juce::uint8*> (raw.getData());
    // The 1 steps over the row's filter byte. PNG puts the leftmost pixel in the highest bit, so
    // 0x80 sets x = 0 and leaves x = 1 to 7 black.
    p[rowBytes * 4500 + 1] = 0x80;   // one white pixel at (0, 4500)

    const auto result = loadBytes (makePng (width, height, 1, 0, raw));
    ASSERT_TRUE (result.image.isValid()) << result.error;
    EXPECT_EQ (result.image.getWidth(), (int) width);
    EXPECT_EQ (result.image.getHeight(), (int) height);
    EXPECT_EQ (result.image.getPixelAt (0, 4500), juce::Colours::white);
    // The neighbour shares its byte with the white pixel, so this catches bits unpacked in the
    // wrong order or a whole byte painted at once.
    EXPECT_EQ (result.image.getPixelAt (1, 4500), juce::Colours::black);
}

//==============================================================================
class ImageFileIOFiles : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so files made by one test are not seen
    // by the next.
    TestHelpers::TempFolder temp;
};

TEST_F (ImageFileIOFiles, FolderFifoAndDeviceAreNotRegularFiles)
{
    // Both the FIFO and the folder below carry image extensions, so a refusal has to come from the
    // kind of file and not from its name.
    const auto fifo = temp / "photo.png";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Nobody writes into the FIFO: opening it for reading would block for ever.
    EXPECT_EQ (ImageFileIO::load (fifo).error, "not a regular file");
    EXPECT_FALSE (ImageFileIO::load (fifo).image.isValid());

    const auto folder = temp / "folder.jpg";
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_EQ (ImageFileIO::load (folder).error, "not a regular file");

    // Reading this device never reaches an end, so it too has to be refused by its kind before its
    // content is read.
    EXPECT_EQ (ImageFileIO::load (juce::File ("/dev/zero")).error, "not a regular file");
}

TEST_F (ImageFileIOFiles, MissingAndEmptyFiles)
{
    EXPECT_EQ (ImageFileIO::load (temp / "nothing.png").error, "the file does not exist");
    // A missing parent folder and an empty path give the same reason as a missing file; the caller
    // does not have to tell them apart.
    EXPECT_EQ (ImageFileIO::load (temp / "nothing/below.png").error, "the file does not exist");
    EXPECT_EQ (ImageFileIO::load (juce::File()).error, "the file does not exist");

    const auto empty = temp / "empty.jpg";
    ASSERT_TRUE (empty.create().wasOk());
    EXPECT_EQ (ImageFileIO::load (empty).error, "the file is empty");
}

TEST_F (ImageFileIOFiles, ContentDecidesTheDecoderNotTheName)
{
    const auto source = fixtureFolder().getChildFile ("jpeg-baseline.jpg");
    const auto renamed = temp / "really-a-jpeg.png";
    ASSERT_TRUE (source.copyFileTo (renamed));
    const auto result = ImageFileIO::load (renamed);
    ASSERT_TRUE (result.image.isValid()) << result.error;
    const auto original = ImageFileIO::load (source);
    ASSERT_TRUE (original.image.isValid()) << original.error;
    // Both pictures come from the same decoder if the content decides, so they must match pixel
    // for pixel, although JPEG is lossy.
    EXPECT_TRUE (TestHelpers::imagesIdentical (result.image, original.image));
}

TEST (ImageFileIOFormat, FormatForFileFollowsTheExtension)
{
    using F = ImageFileIO::Format;
    // Letter case does not count, and what decides is the text after the last dot of the last path
    // component: "a.png.txt" is none, "a.tar.jpeg" is JPEG, and the dot in "/p.png/a" belongs to a
    // folder. The extension must match whole, so "heics" is not taken for "heic". A file named
    // just ".png" counts as PNG.
    const std::pair<const char*, F> cases[] = {
        { "/p/a.png", F::png },   { "/p/a.PNG", F::png },    { "/p/a.jpg", F::jpeg },
        { "/p/a.JPG", F::jpeg },  { "/p/a.jpeg", F::jpeg },  { "/p/a.JPEG", F::jpeg },
        { "/p/a.gif", F::gif },   { "/p/a.GIF", F::gif },    { "/p/a.bmp", F::none },
        { "/p/a.tif", F::tiff },  { "/p/a.TIFF", F::tiff },  { "/p/a.WebP", F::webp },
        { "/p/a.heic", F::heif }, { "/p/a.HEIF", F::heif },  { "/p/a.avif", F::avif },
        { "/p/a.JXL", F::jxl },   { "/p/a.heics", F::none },
        { "/p/a", F::none },      { "/p/photo.", F::none },  { "/p/png", F::none },
        { "/p/.png", F::png },    { "/p/a.png.txt", F::none }, { "/p/a.tar.jpeg", F::jpeg },
        { "/p.png/a", F::none },
    };

    for (const auto& [path, format] : cases)
        EXPECT_EQ (ImageFileIO::formatForFile (juce::File (path)), format) << path;
}

//==============================================================================
TEST (ImageFileIOEncode, JpegUsesTheFrameworksDefaultQuality)
{
    const auto image = TestHelpers::makeRandomImage (juce::Image::RGB, 64, 48, 3);
    juce::MemoryBlock ours;
    ASSERT_TRUE (ImageFileIO::encode (image, ImageFileIO::Format::jpeg, ours));

    // Another codec library than the framework's, so other bytes, but the
    // same quantisation tables: the same quality.
    juce::MemoryOutputStream framework;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.85f);
    jpeg.writeImageToStream (image, framework);
    // encode takes no quality argument, so this comparison is what pins its JPEG quality to 0.85.
    // A change of quality alters the quantisation tables and fails here.
    EXPECT_EQ (TestHelpers::jpegCodingTables (ours), TestHelpers::jpegCodingTables (framework.getMemoryBlock()));
}

TEST (ImageFileIOEncode, RefusesWhatCannotBeWritten)
{
    // One block and one error string serve all the refusals in turn. Each refusal must replace the
    // previous reason, and the check at the end shows that none of them left bytes behind.
    const auto image = TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1);
    juce::MemoryBlock bytes;
    juce::String error;

    EXPECT_FALSE (ImageFileIO::encode (image, ImageFileIO::Format::gif, bytes, &error));
    EXPECT_EQ (error, "GIF images cannot be saved");
    EXPECT_FALSE (ImageFileIO::encode (image, ImageFileIO::Format::none, bytes, &error));
    EXPECT_EQ (error, "no image format for this file name");
    EXPECT_FALSE (ImageFileIO::encode ({}, ImageFileIO::Format::png, bytes, &error));
    EXPECT_EQ (error, "there is no image to save");
    // One pixel past the longest side of 65500 that libjpeg accepts. The other side is 1, so it is
    // the length of a side and not the number of pixels that is refused.
    EXPECT_FALSE (ImageFileIO::encode (juce::Image (juce::Image::RGB, 65501, 1, true), ImageFileIO::Format::jpeg, bytes, &error));
    EXPECT_EQ (error, "the image is too large to save");
    // WebP stores a side in 14 bits, which allows 16383 at most; 16384 is the first height that
    // does not fit.
    EXPECT_FALSE (ImageFileIO::encode (juce::Image (juce::Image::RGB, 1, 16384, true), ImageFileIO::Format::webp, bytes, &error));
    EXPECT_EQ (error, "the image is too large to save");
    EXPECT_TRUE (bytes.isEmpty());
}

TEST (ImageFileIOEncode, SingleChannelImagesAreWrittenAsTheyLook)
{
    juce::Image mask (juce::Image::SingleChannel, 5, 4, true);
    // A single-channel image keeps just the alpha of the colour it is given, here 200, and the
    // rest stays at the cleared 0. Reading both values back as alpha shows that the mask was saved
    // as transparency and not as grey.
    mask.setPixelAt (2, 1, juce::Colours::white.withAlpha ((juce::uint8) 200));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (ImageFileIO::encode (mask, ImageFileIO::Format::png, bytes));

    const auto back = loadBytes (bytes).image;
    ASSERT_TRUE (back.isValid());
    EXPECT_EQ (back.getPixelAt (2, 1).getAlpha(), 200);
    EXPECT_EQ (back.getPixelAt (0, 0).getAlpha(), 0);
}

//==============================================================================
class ImageFileIOWrite : public ::testing::Test
{
protected:
    static juce::MemoryBlock encoded (const juce::Image& image, ImageFileIO::Format format)
    {
        juce::MemoryBlock bytes;
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // do not compile in a function that returns one.
        EXPECT_TRUE (ImageFileIO::encode (image, format, bytes));
        return bytes;
    }

    TestHelpers::TempFolder temp;
    juce::Image image = TestHelpers::makeRandomImage (juce::Image::ARGB, 40, 30, 7);
    juce::String error;
};

TEST_F (ImageFileIOWrite, WritesTheEncodedBytesAndNothingElse)
{
    const auto destination = temp / "out.png";
    ASSERT_TRUE (ImageFileIO::write (destination, image, ImageFileIO::Format::png, &error)) << error;
    // The image is encoded a second time for the comparison, so this relies on the encoder giving
    // the same bytes for the same pixels and settings.
    EXPECT_EQ (bytesOf (destination), encoded (image, ImageFileIO::Format::png));
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("out.png"));
}

TEST_F (ImageFileIOWrite, ReplacesALongerFileWhole)
{
    const auto destination = temp / "out.jpg";
    // Far longer than the JPEG of a 40 × 30 image. Writing over the old file without cutting it
    // would leave a tail of 0xab bytes, which the comparison of whole files would catch.
    juce::MemoryBlock junk (500000);
    junk.fillWith (0xab);
    ASSERT_TRUE (destination.replaceWithData (junk.getData(), junk.getSize()));

    ASSERT_TRUE (ImageFileIO::write (destination, image, ImageFileIO::Format::jpeg, &error)) << error;
    EXPECT_EQ (bytesOf (destination), encoded (image, ImageFileIO::Format::jpeg));
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("out.jpg"));
}

TEST_F (ImageFileIOWrite, KeepsTheModeOfTheFileItReplaces)
{
    const auto destination = temp / "private.png";
    ASSERT_TRUE (destination.replaceWithText ("old"));
    ASSERT_EQ (::chmod (destination.getFullPathName().toRawUTF8(), 0600), 0);

    ASSERT_TRUE (ImageFileIO::write (destination, image, ImageFileIO::Format::png, &error)) << error;
    struct stat info {};
    ASSERT_EQ (::stat (destination.getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps the permission, set-id and sticky bits and drops the file type that st_mode
    // also holds.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
}

// The unnamed temporary file (O_TMPFILE) and the named one that stands in
// where a file system has no unnamed files keep the same promises: a new
// file, a longer one replaced whole with its mode kept, a link replaced as a
// link (its target untouched). AtomicFileWriter's tests cover the rest.
TEST_F (ImageFileIOWrite, BothKindsOfTemporaryFileReplaceAndCreateAlike)
{
    using Kind = ImageFileIO::TemporaryFile;
    const auto bytes = encoded (image, ImageFileIO::Format::png);
    juce::MemoryBlock longer (300000);
    longer.fillWith (0xab);

    // namedOnly forces the fallback, so that it is tested even where the file system does offer
    // unnamed files.
    for (const auto kind : { Kind::unnamedWhenPossible, Kind::namedOnly })
    {
        SCOPED_TRACE (kind == Kind::namedOnly ? "named temporary file" : "unnamed temporary file");
        // A new folder for each kind: otherwise the second round would find the files of the
        // first, and new.png would no longer be new.
        TestHelpers::TempFolder folder;
        const auto fresh = folder / "new.png", old = folder / "old.png", real = folder / "real.png", link = folder / "link.png";
        ASSERT_TRUE (old.replaceWithData (longer.getData(), longer.getSize()));
        ASSERT_EQ (::chmod (old.getFullPathName().toRawUTF8(), 0640), 0);
        ASSERT_TRUE (real.replaceWithText ("old"));
        ASSERT_TRUE (real.createSymbolicLink (link, true));

        for (const auto& destination : { fresh, old, link })
            EXPECT_TRUE (ImageFileIO::writeBytes (destination, bytes, &error, kind)) << destination.getFileName() << ": " << error;

        EXPECT_EQ (bytesOf (fresh), bytes);
        EXPECT_EQ (bytesOf (old), bytes);
        // Reading through a link gives the target's bytes, so the link's content alone proves
        // nothing. The target must still hold its old text and the link must have become a regular
        // file.
        EXPECT_EQ (real.loadFileAsString(), "old");
        EXPECT_EQ (bytesOf (link), bytes);
        EXPECT_FALSE (link.isSymbolicLink());

        struct stat info {};
        ASSERT_EQ (::stat (old.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, 0640u);
        EXPECT_EQ (namesIn (folder.folder), juce::StringArray ("link.png", "new.png", "old.png", "real.png"));
    }
}

// A process killed while writing (here by the kernel, when the file outgrows
// the process's file size limit) leaves neither a partial result nor a
// temporary file: the file being written has no name yet.
TEST_F (ImageFileIOWrite, ProcessKilledMidWriteLeavesNoFileBehind)
{
    // 4 MB against the 64 KB that the child is allowed, so the limit strikes well before the write
    // is complete.
    juce::MemoryBlock large (4 * 1024 * 1024);
    large.fillWith (0x3c);
    const auto old = encoded (image, ImageFileIO::Format::jpeg);

    for (const bool replacing : { false, true })
    {
        SCOPED_TRACE (replacing ? "replacing a file" : "a new file");
        TestHelpers::TempFolder folder;

        // Support for O_TMPFILE depends on the file system, so the probe opens one in the very
        // folder that the test uses. Closing the descriptor is enough to remove the file, which
        // has no name.
        if (const int probe = ::open (folder.folder.getFullPathName().toRawUTF8(), O_TMPFILE | O_WRONLY, 0600); probe >= 0)
            ::close (probe);
        else
            GTEST_SKIP() << "this file system makes no unnamed files: " << std::strerror (errno);
        const auto destination = folder / "photo_adjusted.jpg";

        if (replacing)
        {
            ASSERT_TRUE (destination.replaceWithData (old.getData(), old.getSize()));
        }

        const auto child = ::fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            // The limit holds for the child alone, since it is set after the fork. The default
            // action of SIGXFSZ is restored because an ignored signal would be inherited, and the
            // write would then fail with an error instead of killing the process.
            const struct rlimit limit { 64 * 1024, 64 * 1024 };
            ::setrlimit (RLIMIT_FSIZE, &limit);
            ::signal (SIGXFSZ, SIG_DFL);
            // The kernel should end the child inside this call. If it returns, _exit leaves at
            // once without running destructors or the test framework's cleanup, so the child
            // cannot delete the folder that the parent still examines.
            ImageFileIO::writeBytes (destination, large);
            ::_exit (0);
        }

        int status = 0;
        // Waiting first makes sure that the child is gone before the folder is listed. The status
        // must then name SIGXFSZ, as a child that exited normally would have tested nothing.
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ) << "status " << status;

        // A new file must leave the folder empty, a replacement just the old name. Hidden names
        // are in the list, so a temporary file would show in either case.
        EXPECT_EQ (namesIn (folder.folder).joinIntoString (", "), replacing ? "photo_adjusted.jpg" : "");

        if (replacing)
        {
            EXPECT_EQ (bytesOf (destination), old);
        }
    }
}

TEST_F (ImageFileIOWrite, FailuresLeaveTheDestinationAlone)
{
    const auto destination = temp / "keep.png";
    ASSERT_TRUE (destination.replaceWithText ("the old file"));

    struct Case { juce::Image image; ImageFileIO::Format format; const char* reason; };
    const Case cases[] = {
        { image, ImageFileIO::Format::gif, "GIF images cannot be saved" },
        { image, ImageFileIO::Format::none, "no image format for this file name" },
        { {}, ImageFileIO::Format::png, "there is no image to save" },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (ImageFileIO::write (destination, c.image, c.format, &error));
        EXPECT_EQ (error, c.reason);
        // Checked after each refusal, so a case that damages the file is reported itself and not
        // hidden by a later one.
        EXPECT_EQ (destination.loadFileAsString(), "the old file");
    }

    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("keep.png"));

    EXPECT_FALSE (ImageFileIO::write (temp.folder, image, ImageFileIO::Format::png, &error));
    EXPECT_EQ (error, "the destination is a folder");
    EXPECT_FALSE (ImageFileIO::write (temp / "missing/out.png", image, ImageFileIO::Format::png, &error));
    EXPECT_EQ (error, "the folder does not exist");
    // The list also shows that the failed save into "missing" did not create that folder.
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("keep.png"));
}

// As root, permission bits do not stop writing, so the folder is made
// immutable (or, failing that, a read-only mount) for this test.
TEST_F (ImageFileIOWrite, ReadOnlyFolderKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const auto folder = temp / "locked";
    ASSERT_TRUE (folder.createDirectory());
    const auto destination = folder.getChildFile ("photo_adjusted.png");
    juce::MemoryBlock old (3000);
    old.fillWith (0x5a);
    ASSERT_TRUE (destination.replaceWithData (old.getData(), old.getSize()));

    // Quoted because the path becomes part of shell commands below.
    const auto path = folder.getFullPathName().quoted();
    bool immutable = false, mounted = false;
    ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

    // Tries the real thing instead of reading mode bits, which do not bind root. The probe is
    // deleted again, as it would otherwise appear in the list of names at the end.
    auto writable = [&] { return folder.getChildFile ("probe").create().wasOk() && folder.getChildFile ("probe").deleteFile(); };

    // The mode set above is enough for an ordinary user, and this step is then passed over. A
    // successful chattr does not count by itself: the folder must also turn out to be unwritable.
    if (writable())
        immutable = runCommand ("chattr +i " + path) && ! writable();

    if (! immutable && writable())
    {
        // Bind the folder onto itself and make that mount read-only.
        mounted = runCommand ("mount --bind " + path + " " + path)
               && runCommand ("mount -o remount,bind,ro " + path);

        if (! mounted || writable())
        {
            // The mount and the mode are undone before skipping, or the temporary folder could not
            // be cleaned up.
            runCommand ("umount " + path);
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
            GTEST_SKIP() << "cannot make a folder read-only here (no chattr, no mount)";
        }
    }

    const bool written = ImageFileIO::write (destination, image, ImageFileIO::Format::png, &error);
    // Names and bytes are collected while the folder is still locked and judged after it is
    // unlocked, so a failed check cannot leave the lock in place.
    const auto namesAfter = namesIn (folder);
    const auto bytesAfter = bytesOf (destination);

    // The flag and the mount have to go before the mode is restored: Linux refuses to change the
    // mode of an immutable folder or of one on a read-only mount.
    if (immutable)  runCommand ("chattr -i " + path);
    if (mounted)    runCommand ("umount " + path);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

    EXPECT_FALSE (written);
    // The reason depends on which lock took hold: the mode and the immutable flag deny permission,
    // while the bind mount reports a read-only file system.
    EXPECT_TRUE (error == "no permission to write there" || error == "the disk is read-only") << error;
    EXPECT_EQ (bytesAfter, old);
    EXPECT_EQ (namesAfter, juce::StringArray ("photo_adjusted.png"));
}

// A 64 KB file system: the new file does not fit, the old one survives.
TEST_F (ImageFileIOWrite, FullFileSystemKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const auto mountPoint = temp / "small";
    ASSERT_TRUE (mountPoint.createDirectory());
    const auto path = mountPoint.getFullPathName();

    if (::mount ("tmpfs", path.toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror (errno);

    // Unmounts on each way out, including a failed ASSERT. As a local object it is destroyed
    // before the fixture's temporary folder, which could not be removed with a file system mounted
    // in it. MNT_DETACH lets the unmount succeed even if something there is still open.
    struct Unmount { juce::String p; ~Unmount() { ::umount2 (p.toRawUTF8(), MNT_DETACH); } } unmount { path };

    const auto destination = mountPoint.getChildFile ("photo_adjusted.png");
    const auto old = encoded (TestHelpers::makeRandomImage (juce::Image::RGB, 30, 30, 1), ImageFileIO::Format::png);
    ASSERT_TRUE (destination.replaceWithData (old.getData(), old.getSize()));

    // Random pixels hardly compress: 200 × 200 × 3 is 120,000 bytes, against 65,536 on the whole
    // file system. The old 30 × 30 picture has 2,700 bytes of pixels and fits easily.
    const auto large = TestHelpers::makeRandomImage (juce::Image::RGB, 200, 200, 9);   // ~120 KB as PNG
    EXPECT_FALSE (ImageFileIO::write (destination, large, ImageFileIO::Format::png, &error));
    EXPECT_EQ (error, "the disk is full");
    EXPECT_EQ (bytesOf (destination), old);
    // A leftover would also hold on to the space, and the smaller save below, with 10,800 bytes of
    // pixels, has to fit beside the old file before it can replace it.
    EXPECT_EQ (namesIn (mountPoint), juce::StringArray ("photo_adjusted.png"));

    // Once there is room again, the same save succeeds.
    EXPECT_TRUE (ImageFileIO::write (destination, TestHelpers::makeRandomImage (juce::Image::RGB, 60, 60, 2),
                                     ImageFileIO::Format::png, &error)) << error;
}

// The memory limit, checked from the header before any pixel is allocated:
// a photo of every kind that needs more than it is refused with about how
// much it needs (memoryToOpen says at least the picture's size beforehand),
// and opens once the limit allows it.
TEST (ImageFileIOMemory, APhotoBeyondTheLimitIsRefusedWithWhatItNeeds)
{
    TestHelpers::TempFolder temp;
    const auto picture = TestHelpers::makePhotoLikeImage (juce::Image::RGB, 3000, 2000, 7);
    // The limit is shared by all users of ImageFileIO, so it is kept here and set back within each
    // round; a low limit left behind would make later saves and tests fail.
    const auto previous = ImageFileIO::memoryLimit();

    for (const auto format : { ImageFileIO::Format::png, ImageFileIO::Format::jpeg, ImageFileIO::Format::tiff,
                               ImageFileIO::Format::webp, ImageFileIO::Format::heif, ImageFileIO::Format::avif,
                               ImageFileIO::Format::jxl })
    {
        const auto name = ImageFileIO::formatName (format);
        // For the other formats the lower-case name also serves as the extension, as "JPEG" gives
        // "jpeg". The name of jxl does not, so its extension is spelled out.
        const auto file = temp / ("photo." + juce::String (format == ImageFileIO::Format::jxl ? "jxl" : name.toLowerCase()));
        ASSERT_TRUE (ImageFileIO::write (file, picture, format)) << name;

        // The picture alone is 18 MB as the window holds it, 36 MB at its own depth.
        const auto path = PathNames::fromFile (file);
        const auto needed = ImageFileIO::memoryToOpen (path);
        // 3000 × 2000 × 3 is 18,000,000 bytes, the decoded picture at 8 bits per channel. This is
        // a lower bound because the need differs between formats.
        EXPECT_GE (needed, (juce::int64) 3000 * 2000 * 3) << name;

        ImageFileIO::setMemoryLimit (ImageFileIO::minMemoryLimit);
        const auto refused = ImageFileIO::read (path);
        // read can return the picture in two forms, and a refusal must leave both empty.
        EXPECT_FALSE (refused.image.isValid() || refused.deep.isValid()) << name;
        // The number in the middle differs between formats, so just the words around it are
        // compared.
        EXPECT_TRUE (refused.error.startsWith ("the image needs about ") && refused.error.endsWith (" MB to open"))
            << name << ": " << refused.error;

        ImageFileIO::setMemoryLimit (previous);
        // The same file opens under the earlier limit, which proves that the refusal came from the
        // limit and not from the file.
        EXPECT_TRUE (ImageFileIO::read (path).image.isValid()) << name;
    }

    struct Case { juce::int64 bytes; const char* reason; };

    // Units are steps of 1024: 4500 MB / 1024 is 4.39 and reads "4.4 GB", while 700 MB stays below
    // one GB and keeps its unit. The cast comes before the shift because 16 << 30 does not fit in
    // a 32-bit int.
    for (const auto& c : { Case { (juce::int64) 16 << 30, "the image needs about 16 GB to open" },
                           Case { (juce::int64) 4500 << 20, "the image needs about 4.4 GB to open" },
                           Case { (juce::int64) 700 << 20, "the image needs about 700 MB to open" } })
        EXPECT_EQ (ImageFileIO::needsMemoryReason (c.bytes), c.reason);
}
