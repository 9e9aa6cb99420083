// What every format keeps, checked for each in one table: a picture written
// comes back within the format's loss; files read as the format's own
// library or tool reads them; a file cut short gives a reason, never a
// picture; the pixel cap is checked from the header; metadata are carried
// where the format holds them; its extensions are listed in any letter case.
// What one format alone does stays in that format's own tests.
#include "CliTestHelpers.h"
#include "TestHelpers.h"
#include "imaging/export/ExportStep.h"
#include "imaging/files/PathNames.h"
#include "imaging/formats/FormatTable.h"
#include "imaging/formats/ImageFileIO.h"

#include <algorithm>

using namespace ochrella::imaging;

namespace
{
using Format = ImageFileIO::Format;

const juce::File sourceDir (OCHRELLA_SOURCE_DIR);
const juce::String times (juce::CharPointer_UTF8 (" \xc3\x97 "));
const juce::String incomplete = "the file is incomplete", damaged = "the file is damaged";

juce::File dataFile (const juce::String& relativePath) { return sourceDir.getChildFile (relativePath); }
juce::String quoted (const juce::File& file) { return file.getFullPathName().quoted(); }

bool run (const juce::String& command)
{
    return std::system ((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

ImageFileIO::LoadResult loadBytes (const juce::MemoryBlock& bytes, juce::int64 pixelLimit = ImageFileIO::maxPixels)
{
    return ImageFileIO::loadFromMemory (bytes.getData(), bytes.getSize(), pixelLimit);
}

juce::String tooLarge (juce::int64 width, juce::int64 height)
{
    return "the image is too large (" + juce::String (width) + times + juce::String (height) + " pixels)";
}

//==============================================================================
// How a format's reference decoder reads a file: the framework's own loader
// (for the formats it reads), or a tool of the format's library that writes
// the picture out as a PNG, which ImageMagick then reads.
enum class Reference
{
    frameworkLoader,
    imageMagick,
    dwebp,
    heifConvert,
    djxl
};

// What the framework's own loader makes of a file (safe on valid files only).
juce::Image frameworkLoad (const juce::MemoryBlock& bytes)
{
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
}

// The command with which a reference tool writes a file's picture out as a PNG.
juce::String writeOutCommand (Reference reference, const juce::String& in, const juce::String& out)
{
    switch (reference)
    {
        case Reference::imageMagick:
            return "convert " + in + " PNG:" + out;
        case Reference::dwebp:
            return "dwebp -quiet " + in + " -o " + out;
        case Reference::heifConvert:
            return "heif-convert " + in + " " + out;
        case Reference::djxl:
            return "djxl " + in + " " + out;
        case Reference::frameworkLoader:
            break;
    }

    return {};
}

// The reference tool's picture of a file, written out as a PNG; none when
// the tool failed.
juce::File writtenOutByReference (Reference reference, const juce::File& file, const juce::File& png)
{
    const auto command = writeOutCommand (reference, quoted (file), quoted (png));
    return command.isNotEmpty() && run (command) ? png : juce::File();
}

// A file's samples as the reference decoder gives them: R G B A at the
// given depth (alpha at its largest where the file has none). ImageMagick
// reads TIFF itself.
std::vector<juce::uint16> referenceSamples (Reference reference, const juce::File& file, int bits)
{
    TestHelpers::TempFolder temp;
    const auto decoded = reference == Reference::imageMagick ? file : writtenOutByReference (reference, file, temp / "out.png");

    if (! decoded.existsAsFile())
        return {};

    // ImageMagick gives 16 bits, an 8-bit v as v * 257; other depths are scaled alike.
    auto samples = TestHelpers::readWithImageMagick (decoded, "rgba");
    const auto maxValue = (juce::uint32) (1 << bits) - 1;

    for (auto& s : samples)
        s = (juce::uint16) (((juce::uint32) s * maxValue + 32767u) / 65535u);

    return samples;
}

// The picture the reference decoder shows: the framework loader's, or the
// tool's PNG read through the PNG decoder (which reads as that loader does).
juce::Image referencePicture (Reference reference, const juce::File& file)
{
    if (reference == Reference::frameworkLoader)
        return frameworkLoad (bytesOf (file));

    TestHelpers::TempFolder temp;
    const auto png = writtenOutByReference (reference, file, temp / "out.png");
    return png.existsAsFile() ? ImageFileIO::load (png).image : juce::Image();
}

// The same size and colours (RGB or ARGB alike), without drawing one into
// the other's format.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// The same file's samples as the program reads them for a save, at their
// own depth, as R G B A.
std::vector<juce::uint16> ownSamples (const juce::File& file, int& bits)
{
    const auto photo = ImageFileIO::read (PathNames::fromFile (file), ImageFileIO::Depth::deep);

    if (! photo.deep.isValid())
        return {};

    bits = photo.deep.bitsPerSample;
    const auto channels = (size_t) photo.deep.channels;
    std::vector<juce::uint16> rgba;

    for (size_t i = 0; i < photo.deep.samples.size(); i += channels)
    {
        const auto* p = photo.deep.samples.data() + i;
        const bool grey = channels < 3;
        rgba.insert (rgba.end(), { p[0], grey ? p[0] : p[1], grey ? p[0] : p[2],
                                   photo.deep.hasAlpha() ? p[channels - 1] : (juce::uint16) photo.deep.maxValue() });
    }

    return rgba;
}

//==============================================================================
// How a format's tools describe a file the program wrote, in one line.
juce::String identify (const juce::File& file)
{
    return TestHelpers::commandOutput ("identify -format '%m %z %wx%h' " + quoted (file)).trim();
}

juce::String identifyWithCompression (const juce::File& file)
{
    return TestHelpers::commandOutput ("identify -format '%m %z %C %wx%h' " + quoted (file)).trim();
}

juce::String heifInfo (const juce::File& file)
{
    const auto lines = juce::StringArray::fromLines (TestHelpers::commandOutput ("heif-info " + quoted (file)));
    return (lines[0] + ", " + lines[lines.indexOf ({}) + 1].upToFirstOccurrenceOf (" (", false, false)).trim();
}

juce::String jxlinfo (const juce::File& file)
{
    for (const auto& line : juce::StringArray::fromLines (TestHelpers::commandOutput ("jxlinfo " + quoted (file))))
        if (line.startsWith ("JPEG XL image"))
            return line.trim();

    return {};
}

//==============================================================================
// A file that declares more pixels than the cap allows, and the size it declares.
struct Oversized
{
    const char* file;
    juce::int64 width, height;
};

// A file that reads as the reference decoder reads it, with the depth and
// coding a save keeps (0 and -1: not checked). A path ending in "/*.ext"
// stands for that folder's files of the extension.
struct Decoded
{
    const char* file;
    int bits = 0;
    int lossless = -1;
};

// A file to cut short, and the shortest cut still known as the format (a
// shorter one is no file of any format).
struct Truncated
{
    const char* file;
    size_t signature;
};

// All of a file holds the picture, but the trailer after a GIF's first
// frame, and what follows a TIFF's directory entries (a white point, say).
size_t wholeFile (const juce::MemoryBlock& bytes) { return bytes.getSize(); }
size_t uptoGifTrailer (const juce::MemoryBlock& bytes) { return bytes.getSize() - 1; }

size_t uptoTiffDirectoryEntries (const juce::MemoryBlock& bytes)
{
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    const auto directory = (size_t) juce::ByteOrder::littleEndianInt (b + 4);
    return directory + 2 + 12 * (size_t) juce::ByteOrder::littleEndianShort (b + directory);
}

// One format's row: what the contract expects of it, and the files it is
// checked on (tests/data/images, made by scripts/make-damaged-images.py and
// scripts/make-format-fixtures.py; see tests/data/images/README.md).
struct FormatContract
{
    Format format;
    const char* testName;
    const char* name;                      // as messages give it
    std::vector<const char*> extensions;   // lower case
    bool listed;                           // in the folder's list, the dialogs and a batch
    bool writable;
    bool keepsAlpha;    // a written picture keeps its alpha
    double leastPsnr;   // a written picture's loss (0: none)
    Reference reference;
    juce::String (*describe) (const juce::File&);
    const char* describedAfterSave;                     // a 9 x 7 8-bit RGB PNG saved to the format
    std::vector<Decoded> decoded;                       // files that read as the reference decoder reads them
    int leastDecoded;                                   // at least so many of them (a folder's files)
    std::vector<Truncated> truncated;                   // files each cut of which gives a reason
    size_t (*neededBytes) (const juce::MemoryBlock&);   // how much of a file the picture needs
    juce::StringArray cutReasons;
    std::vector<const char*> capped;   // files opened at their own size as the cap
    Oversized oversized;
};

std::ostream& operator<< (std::ostream& out, const FormatContract& row) { return out << row.testName; }

// The facts of each format. The switch has no default, so a new format
// that ImageFileIO knows does not compile without its row here.
FormatContract contractFor (Format format)
{
    // A HEIF or AVIF cut just after its 'ftyp' box is refused as damaged; every
    // other cut of every format, as incomplete.
    const juce::StringArray either { incomplete, damaged }, cutShort { incomplete };

    // A row's facts stay grouped, a line for each check's.
    // clang-format off
    switch (format)
    {
        case Format::png:
            return { format, "Png", "PNG", { "png" }, true, true, true, 0.0, Reference::frameworkLoader, identify, "PNG 8 9x7",
                     { { "tests/data/images/*.png" } }, 60,
                     { { "tests/data/images/rgba8-interlaced.png", 4 }, { "tests/data/images/palette2.png", 4 } }, wholeFile, cutShort,
                     { "tests/data/images/rgb8.png", "tests/data/images/rgb8-interlaced.png" },
                     { "fuzz/corpus/ImageDecodeFuzzer/png-huge-header.png", 65500, 65500 } };
        case Format::jpeg:
            return { format, "Jpeg", "JPEG", { "jpg", "jpeg" }, true, true, false, 35.0, Reference::frameworkLoader, identify,
                     "JPEG 8 9x7",
                     { { "tests/data/images/*.jpg" } }, 17,
                     { { "tests/data/images/jpeg-progressive.jpg", 3 }, { "tests/data/images/im-rose-420.jpg", 3 },
                       { "tests/data/images/im-rose-arithmetic.jpg", 3 } }, wholeFile, cutShort,
                     { "tests/data/images/jpeg-baseline.jpg", "tests/data/images/im-rose-arithmetic.jpg" },
                     { "fuzz/corpus/ImageDecodeFuzzer/jpeg-huge-header.jpg", 65500, 65500 } };
        case Format::gif:
            return { format, "Gif", "GIF", { "gif" }, false, false, false, 0.0, Reference::frameworkLoader, nullptr, "",
                     { { "tests/data/images/*.gif" } }, 13,
                     { { "tests/data/images/gif-interlaced.gif", 3 } }, uptoGifTrailer, cutShort,
                     { "tests/data/images/gif-opaque.gif" },
                     { "fuzz/corpus/ImageDecodeFuzzer/gif-huge-frame.gif", 65535, 65535 } };
        case Format::tiff:
            return { format, "Tiff", "TIFF", { "tif", "tiff" }, true, true, true, 0.0, Reference::imageMagick,
                     identifyWithCompression, "TIFF 8 Zip 9x7",
                     { { "tests/data/images/formats/rose-rgba16-zip.tif", 16 }, { "tests/data/images/formats/rose-tiffcp-*.tif", 8 } }, 5,
                     { { "tests/data/images/formats/rose-rgba16-zip.tif", 4 } }, uptoTiffDirectoryEntries, cutShort,
                     { "tests/data/images/formats/rose-rgba16-zip.tif" },
                     { "tests/data/images/formats/oversized-100000x100000.tif", 100000, 100000 } };
        case Format::webp:
            return { format, "Webp", "WebP", { "webp" }, true, true, true, 0.0, Reference::dwebp, identify, "WEBP 8 9x7",
                     { { "tests/data/images/formats/rose-lossless.webp", 8, 1 }, { "tests/data/images/formats/rose-lossy.webp", 8, 0 },
                       { "/usr/share/gocode/src/golang.org/x/image/testdata/*.webp", 8 } }, 17,
                     { { "tests/data/images/formats/rose-lossless.webp", 12 }, { "tests/data/images/formats/rose-lossy.webp", 12 } },
                     wholeFile, cutShort,
                     { "tests/data/images/formats/rose-lossless.webp", "tests/data/images/formats/rose-lossy.webp" },
                     { "tests/data/images/formats/oversized-16384x16384.webp", 16384, 16384 } };
        case Format::heif:
            return { format, "Heif", "HEIF", { "heic", "heif" }, true, true, true, 31.0, Reference::heifConvert, heifInfo,
                     "MIME type: image/heic, image: 9x7",
                     { { "tests/data/images/formats/rose.heic", 8, 0 }, { "tests/data/images/formats/rose-heif-enc-*.heic", 8 },
                       { "tests/data/images/formats/gradient-grey.heic", 8 } }, 4,
                     { { "tests/data/images/formats/rose.heic", 12 } }, wholeFile, either,
                     { "tests/data/images/formats/rose.heic" },
                     { "tests/data/images/formats/oversized-20000x20000.heic", 20000, 20000 } };
        case Format::avif:
            return { format, "Avif", "AVIF", { "avif" }, true, true, true, 31.0, Reference::heifConvert, heifInfo,
                     "MIME type: image/avif, image: 9x7",
                     { { "tests/data/images/formats/rose.avif", 8, 0 }, { "tests/data/images/formats/sdl2-sample.avif", 8 },
                       { "tests/data/images/formats/rose-heif-enc-*.avif", 8 }, { "tests/data/images/formats/gradient-grey.avif", 8 } }, 5,
                     { { "tests/data/images/formats/rose.avif", 12 }, { "tests/data/images/formats/sdl2-sample.avif", 12 } },
                     wholeFile, either,
                     { "tests/data/images/formats/rose.avif", "tests/data/images/formats/sdl2-sample.avif" },
                     { "tests/data/images/formats/oversized-20000x20000.avif", 20000, 20000 } };
        case Format::jxl:
            return { format, "JpegXl", "JPEG XL", { "jxl" }, true, true, true, 0.0, Reference::djxl, jxlinfo,
                     "JPEG XL image, 9x7, (possibly) lossless, 8-bit RGB",
                     { { "tests/data/images/formats/rose.jxl", 8, 1 }, { "tests/data/images/formats/rose-container.jxl", 8, 0 },
                       // libjxl's own samples: a 16-bit grey PQ gradient, splines, an animation
                       // whose first frame is a crop of layers, a lossy picture in a container
                       // with extended box sizes, a recompressed JPEG with EXIF and XMP.
                       { "/usr/share/libjxl-testdata/jxl/pq_gradient.jxl", 16, 1 },
                       { "/usr/share/libjxl-testdata/jxl/splines.jxl", 8, 1 },
                       { "/usr/share/libjxl-testdata/jxl/spline_on_first_frame.jxl", 8, 1 },
                       { "/usr/share/libjxl-testdata/jxl/blending/cropped_traffic_light.jxl", 8, 1 },
                       { "/usr/share/libjxl-testdata/jxl/boxes/square-extended-size-container.jxl", 8, 0 },
                       { "/usr/share/libjxl-testdata/jxl/jpeg_reconstruction/1x1_exif_xmp.jxl", 8, 0 } }, 8,
                     { { "tests/data/images/formats/rose.jxl", 2 }, { "tests/data/images/formats/rose-container.jxl", 12 } },
                     wholeFile, cutShort,
                     { "tests/data/images/formats/rose.jxl", "tests/data/images/formats/rose-container.jxl" },
                     { "tests/data/images/formats/oversized-20000x20000.jxl", 20000, 20000 } };
        case Format::none:
        case Format::end:
            break;
    }
    // clang-format on

    return { Format::none, "None", "", {}, false, false, false, 0.0, Reference::frameworkLoader, nullptr, "", {}, 0, {}, wholeFile, {}, {}, { "", 0, 0 } };
}

// The formats under contract: every row of the format table.
std::vector<FormatContract> contractRows()
{
    std::vector<FormatContract> rows;

    for (const auto* format : FormatTable::rows())
        rows.push_back (contractFor (format->facts.id));

    return rows;
}

// A file a row names: below the source tree, or an absolute path (a Debian
// package's test data).
juce::File dataFileOrPackaged (const juce::String& path)
{
    return path.startsWith ("/") ? juce::File (path) : dataFile (path);
}

// The files a path names: itself, or for "folder/*.ext" that folder's files.
juce::Array<juce::File> filesFor (const juce::String& path)
{
    if (! path.contains ("*"))
        return { dataFileOrPackaged (path) };

    auto matching = dataFileOrPackaged (path.upToLastOccurrenceOf ("/", false, false))
                        .findChildFiles (juce::File::findFiles, false, path.fromLastOccurrenceOf ("/", false, false));
    matching.sort();
    return matching;
}

juce::Array<juce::File> filesOf (const std::vector<const char*>& paths)
{
    juce::Array<juce::File> files;

    for (const auto* path : paths)
        files.addArray (filesFor (path));

    return files;
}

std::vector<FormatContract> writableRows()
{
    auto rows = contractRows();
    rows.erase (std::remove_if (rows.begin(), rows.end(), [] (const FormatContract& row) { return ! row.writable; }), rows.end());
    return rows;
}

class FormatContractTest : public ::testing::TestWithParam<FormatContract>
{
protected:
    const FormatContract& row = GetParam();
    TestHelpers::TempFolder temp;
};

// The checks of what is written, for the formats that can be written.
class WritableFormatContractTest : public FormatContractTest
{
};
}   // namespace

//==============================================================================
// Each extension in any letter case (cameras write IMG_0042.JPG) is listed
// when the format is, names the format, and picks it for Save As; a format
// that cannot be written leaves the choice to the source's.
TEST_P (FormatContractTest, ExtensionsNameTheFormatInAnyLetterCase)
{
    EXPECT_EQ (ImageFileIO::formatName (row.format), row.name);
    const auto patterns = juce::StringArray::fromTokens (ImageFileIO::listedFilePatterns(), ";", "");

    // A format's extensions stand side by side in the dialogs' pattern.
    for (size_t i = 1; row.listed && i < row.extensions.size(); ++i)
    {
        EXPECT_EQ (patterns.indexOf ("*." + juce::String (row.extensions[i - 1])) + 1,
                   patterns.indexOf ("*." + juce::String (row.extensions[i])));
    }

    for (const juce::String extension : row.extensions)
    {
        EXPECT_EQ (patterns.contains ("*." + extension), row.listed) << extension;

        const auto mixed = extension.substring (0, 1).toUpperCase() + extension.substring (1);

        for (const auto& spelt : { extension, extension.toUpperCase(), mixed })
        {
            const auto name = ("photo." + spelt).toStdString();
            SCOPED_TRACE (name);
            EXPECT_EQ (ImageFileIO::hasListedExtension (name), row.listed);
            EXPECT_EQ (ImageFileIO::formatForPath (name), row.format);
            EXPECT_EQ (ImageFileIO::formatForFile (juce::File ("/p/" + juce::String (name))), row.format);
            EXPECT_EQ (ExportStep::formatFor ("photo.png", "copy." + spelt.toStdString()),
                       row.writable ? row.format : Format::png);
        }
    }
}

// Save As to a name with the extension (in capitals) writes the format, as
// the format's own tools see it, and so does ochrella-cli adjusting that file.
TEST_P (FormatContractTest, SaveAsToTheExtensionWritesTheFormat)
{
    const auto png = temp / "photo.png";
    CliTestHelpers::writeImage (png, TestHelpers::makeRandomImage (juce::Image::RGB, 9, 7, 3), Format::png);
    const auto saved = temp / ("photo." + juce::String (row.extensions.front()).toUpperCase());
    const auto result = ExportStep::adjustFile (PathNames::fromFile (png), PathNames::fromFile (saved), 10, 0, 0, {});

    if (! row.writable)
    {
        // Written in the source's format instead: the name does not choose one that cannot be written.
        ASSERT_TRUE (result.saved) << result.error;
        EXPECT_EQ (identify (saved), "PNG 8 9x7");

        juce::MemoryBlock bytes;
        juce::String error;
        EXPECT_FALSE (ImageFileIO::encode (TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), row.format, bytes, &error));
        EXPECT_EQ (error, juce::String (row.name) + " images cannot be saved");
        EXPECT_TRUE (bytes.isEmpty());
        return;
    }

    ASSERT_TRUE (result.saved) << result.error;
    EXPECT_EQ (row.describe (saved), row.describedAfterSave);

    const auto cli = CliTestHelpers::runCli ({ "--blue", "-10", saved.getFullPathName() });
    ASSERT_EQ (cli.status, 0) << cli.err;
    EXPECT_EQ (row.describe (temp / ("photo_adjusted." + juce::String (row.extensions.front()).toUpperCase())),
               row.describedAfterSave);
}

// A picture written in the format reads back as it was, within the format's
// loss (its alpha too, where it holds one), and reads as the format's
// reference decoder reads the file.
TEST_P (WritableFormatContractTest, WrittenPicturesReadBackWithinTheFormatsLoss)
{
    for (const bool photoLike : { false, true })
        for (const auto pixelFormat : { juce::Image::RGB, juce::Image::ARGB })
        {
            SCOPED_TRACE (juce::String (photoLike ? "photo-like " : "noise ") + (pixelFormat == juce::Image::RGB ? "RGB" : "ARGB"));
            const auto image = photoLike ? TestHelpers::makePhotoLikeImage (pixelFormat, 301, 97, 42)
                                         : TestHelpers::makeRandomImage (pixelFormat, 301, 97, 42);
            juce::MemoryBlock bytes;
            ASSERT_TRUE (ImageFileIO::encode (image, row.format, bytes));

            const auto loaded = loadBytes (bytes);
            ASSERT_TRUE (loaded.image.isValid()) << loaded.error;
            EXPECT_EQ (loaded.image.getBounds(), image.getBounds());
            EXPECT_EQ (loaded.image.hasAlphaChannel(), row.keepsAlpha && image.hasAlphaChannel());

            if (row.leastPsnr == 0.0)
            {
                // Nothing lost: an opaque picture's pixels exactly, and with
                // alpha each pixel's alpha exactly and its colour within what
                // premultiplying by that alpha loses.
                if (pixelFormat == juce::Image::RGB)
                {
                    EXPECT_TRUE (TestHelpers::imagesIdentical (loaded.image, image));
                }
                else
                {
                    for (int y = 0; y < image.getHeight(); ++y)
                        for (int x = 0; x < image.getWidth(); ++x)
                            ASSERT_EQ (loaded.image.getPixelAt (x, y).getAlpha(), image.getPixelAt (x, y).getAlpha()) << x << "," << y;

                    EXPECT_GE (TestHelpers::psnr (image, loaded.image), 45.0);
                }
            }
            else if (photoLike)
            {
                EXPECT_GE (TestHelpers::psnr (image, loaded.image), row.leastPsnr);
            }

            if (row.reference == Reference::frameworkLoader)
            {
                const auto expected = frameworkLoad (bytes);
                ASSERT_TRUE (expected.isValid());
                EXPECT_TRUE (TestHelpers::imagesIdentical (loaded.image, expected));
                continue;
            }

            const auto file = temp / ("written." + juce::String (row.extensions.front()));
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            int bits = 0;
            const auto own = ownSamples (file, bits);
            ASSERT_FALSE (own.empty());
            EXPECT_TRUE (own == referenceSamples (row.reference, file, bits));
        }
}

// Files the format's own tools or other programs wrote read as the format's
// reference decoder reads them: at their own depth and coding where a save
// keeps them, and the picture shown (upright, premultiplied) from the file
// and from memory alike.
TEST_P (FormatContractTest, FilesReadAsTheReferenceDecoderReadsThem)
{
    int count = 0;

    for (const auto& decoded : row.decoded)
        for (const auto& file : filesFor (decoded.file))
        {
            // The framework cannot decode CMYK JPEGs at all (ImageFileIOTests has their own case).
            if (file.getFileName().startsWith ("cmyk"))
                continue;

            SCOPED_TRACE (file.getFullPathName().toStdString());
            ++count;
            const auto bytes = bytesOf (file);
            const auto shown = ImageFileIO::load (file);
            ASSERT_TRUE (shown.image.isValid()) << shown.error;
            EXPECT_TRUE (shown.error.isEmpty()) << shown.error;
            EXPECT_TRUE (TestHelpers::imagesIdentical (loadBytes (bytes).image, shown.image));

            if (row.reference == Reference::frameworkLoader)
            {
                const auto expected = frameworkLoad (bytes);
                ASSERT_TRUE (expected.isValid());
                EXPECT_TRUE (TestHelpers::imagesIdentical (shown.image, expected));
                EXPECT_EQ ((bool) shown.image.getProperties()->getWithDefault ("originalImageHadAlpha", -1),
                           (bool) expected.getProperties()->getWithDefault ("originalImageHadAlpha", -2));
                continue;
            }

            const auto photo = ImageFileIO::read (PathNames::fromFile (file), ImageFileIO::Depth::deep);
            ASSERT_TRUE (photo.deep.isValid()) << photo.error;

            if (decoded.bits != 0)
            {
                EXPECT_EQ (photo.deep.bitsPerSample, decoded.bits);
            }

            if (decoded.lossless >= 0)
            {
                EXPECT_EQ (photo.encoding.lossless, decoded.lossless == 1);
            }

            int bits = 0;
            const auto own = ownSamples (file, bits);
            const auto expected = referenceSamples (row.reference, file, bits);
            ASSERT_EQ (own.size(), expected.size());
            EXPECT_TRUE (own == expected);
            EXPECT_EQ (shown.image.getWidth(), photo.deep.width);
            EXPECT_EQ (shown.image.getHeight(), photo.deep.height);

            // At 8 bits the picture shown is the reference's too (deeper
            // ones are narrowed, which no reference decoder does alike).
            if (bits == 8)
            {
                const auto reference = referencePicture (row.reference, file);
                ASSERT_EQ (reference.getBounds(), shown.image.getBounds());
                EXPECT_EQ (shown.image.hasAlphaChannel(), reference.hasAlphaChannel());
                EXPECT_TRUE (samePixels (shown.image, reference));
            }
        }

    EXPECT_GE (count, row.leastDecoded);
}

// A file cut short anywhere gives no picture, never the part that decoded,
// and says why; cut shorter than its signature, it is no file of the format.
TEST_P (FormatContractTest, EveryCutShortFileGivesAReasonAndNoPicture)
{
    const juce::String notAnImage = "not a PNG, JPEG, GIF, TIFF, WebP, HEIF, AVIF or JPEG XL image";

    for (const auto& truncated : row.truncated)
    {
        SCOPED_TRACE (truncated.file);
        const auto bytes = bytesOf (dataFile (truncated.file));
        ASSERT_TRUE (loadBytes (bytes).image.isValid());

        for (size_t size = 1; size < row.neededBytes (bytes); ++size)
        {
            const auto cut = ImageFileIO::loadFromMemory (bytes.getData(), size);
            ASSERT_FALSE (cut.image.isValid()) << size;

            if (size < truncated.signature)
                ASSERT_EQ (cut.error, notAnImage) << size;
            else
                ASSERT_TRUE (row.cutReasons.contains (cut.error)) << size << ": " << cut.error;
        }
    }
}

// The pixel cap is checked from the header: a file opens under a cap of
// its own size and not one pixel less, and one that declares more than the
// cap allows is refused with the size it declares.
TEST_P (FormatContractTest, PixelCapIsCheckedFromTheHeader)
{
    for (const auto& file : filesOf (row.capped))
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto bytes = bytesOf (file);
        const auto full = loadBytes (bytes);
        ASSERT_TRUE (full.image.isValid()) << full.error;
        const int w = full.image.getWidth(), h = full.image.getHeight();

        EXPECT_TRUE (loadBytes (bytes, (juce::int64) w * h).image.isValid());

        const auto refused = loadBytes (bytes, (juce::int64) w * h - 1);
        EXPECT_FALSE (refused.image.isValid());
        EXPECT_EQ (refused.error, tooLarge (w, h));
    }

    const auto oversized = dataFile (row.oversized.file);
    ASSERT_TRUE (oversized.existsAsFile()) << row.oversized.file;
    ASSERT_GT (row.oversized.width * row.oversized.height, ImageFileIO::maxPixels);
    const auto refused = ImageFileIO::load (oversized);
    EXPECT_FALSE (refused.image.isValid());
    EXPECT_EQ (refused.error, tooLarge (row.oversized.width, row.oversized.height));
}

// An ICC profile as the format's tools find it in a file: exiv2's, or for
// JPEG XL djxl's (a lossless file holds it in its codestream, where exiv2
// does not look).
juce::MemoryBlock profileOf (Reference reference, const juce::File& file)
{
    TestHelpers::TempFolder temp;
    const auto icc = temp / "profile.icc";
    const auto command = reference == Reference::djxl
                           ? "djxl " + quoted (file) + " " + quoted (temp / "out.png") + " --orig_icc_out=" + quoted (icc) + " >/dev/null 2>&1"
                           : "exiv2 -q -pC " + quoted (file) + " > " + quoted (icc) + " 2>/dev/null";
    return std::system (command.toRawUTF8()) == 0 ? bytesOf (icc) : juce::MemoryBlock();
}

// A photo turned by its EXIF Orientation 6, with XMP and an ICC profile, as
// a camera's JPEG and as a PNG tagged by exiftool, saved in the format keeps
// its metadata where other programs read them (exiv2, djxl), the picture
// turned upright and its Orientation 1, without a note that any went missing.
TEST_P (WritableFormatContractTest, MetadataAreCarriedWhereOtherProgramsReadThem)
{
    const juce::File adobe ("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"), srgb ("/usr/share/color/icc/sRGB.icc");
    ASSERT_TRUE (adobe.existsAsFile()) << "icc-profiles-free is not installed";
    ASSERT_TRUE (srgb.existsAsFile());

    const auto camera = temp / "camera.jpg", tagged = temp / "tagged.png", opaqueProfile = temp / "opaque-profile.jpg";
    CliTestHelpers::writeCameraJpeg (camera);
    ASSERT_TRUE (camera.copyFileTo (opaqueProfile));
    ASSERT_TRUE (run ("exiftool -q -overwrite_original '-ICC_Profile<=" + adobe.getFullPathName() + "' " + quoted (camera)));
    CliTestHelpers::writeImage (tagged, TestHelpers::makePhotoLikeImage (juce::Image::RGB, 64, 40, 5), Format::png);
    ASSERT_TRUE (run ("exiftool -q -overwrite_original -Orientation#=6 -Make=Ochre -XMP-dc:Title=Rose '-ICC_Profile<="
                      + srgb.getFullPathName() + "' " + quoted (tagged)));

    // The camera's profile as CliTestHelpers writes it is bytes no colour
    // engine reads: carried as they are, but not by JPEG XL, whose encoder
    // takes only a profile it can parse, and no reference decoder applies it.
    struct Source
    {
        juce::File file;
        const char* tags;
        juce::File profile;
        bool readable;
    };

    const auto opaqueIcc = temp / "opaque.icc";
    ASSERT_TRUE (opaqueIcc.replaceWithData (profileOf (Reference::imageMagick, opaqueProfile).getData(),
                                            profileOf (Reference::imageMagick, opaqueProfile).getSize()));

    for (const auto& source : { Source { opaqueProfile, "Canon\n1\nAnn Example\n", opaqueIcc, false },
                                Source { camera, "Canon\n1\nAnn Example\n", adobe, true },
                                Source { tagged, "Ochre\n1\nlang=\"x-default\" Rose\n", srgb, true } })
    {
        SCOPED_TRACE (source.file.getFileName());

        if (! source.readable && row.format == Format::jxl)
            continue;

        ASSERT_TRUE (profileOf (Reference::imageMagick, source.file) == bytesOf (source.profile));

        const auto saved = temp / ("saved." + juce::String (row.extensions.front()));
        const auto result = ExportStep::adjustFile (PathNames::fromFile (source.file), PathNames::fromFile (saved),
                                                    12.5, -33, 50, {});
        ASSERT_TRUE (result.saved) << result.error;
        EXPECT_EQ (result.metadataNote, "");

        EXPECT_EQ (TestHelpers::commandOutput ("exiv2 -q -Pv -K Exif.Image.Make -K Exif.Image.Orientation -K Xmp.dc.creator"
                                               " -K Xmp.dc.title "
                                               + quoted (saved)),
                   source.tags);
        EXPECT_TRUE (profileOf (row.reference, saved) == bytesOf (source.profile));

        // Turned upright once: Orientation 6 made the 64 x 40 picture 40 x 64,
        // as stored (the reference decoder does not turn it).
        if (source.readable)
        {
            EXPECT_EQ (referencePicture (row.reference, saved).getBounds(), juce::Rectangle<int> (40, 64));
        }

        const auto loaded = ImageFileIO::load (saved);
        ASSERT_TRUE (loaded.image.isValid()) << loaded.error;
        EXPECT_EQ (loaded.image.getBounds(), juce::Rectangle<int> (40, 64));
    }
}

const auto testName = [] (const ::testing::TestParamInfo<FormatContract>& row) { return std::string (row.param.testName); };

INSTANTIATE_TEST_SUITE_P (EveryFormat, FormatContractTest, ::testing::ValuesIn (contractRows()), testName);
INSTANTIATE_TEST_SUITE_P (EveryWritableFormat, WritableFormatContractTest, ::testing::ValuesIn (writableRows()), testName);
