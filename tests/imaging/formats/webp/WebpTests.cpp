// WebP: read and written through libwebp. Sources are made by ImageMagick and
// libwebp's own tools (cwebp, img2webp) or come from a Debian package's test
// data; results are read back by dwebp and exiv2, so that neither side of a
// check is the program's own codec.
#include "TestHelpers.h"
#include "imaging/files/PathNames.h"
#include "imaging/export/ExportStep.h"

#include <cmath>
#include <cstring>

using namespace ochrella::imaging;

namespace
{
using TestHelpers::shiftedValue;

constexpr double red = 12.5, green = -33.0, blue = 50.0;   // a fraction that truncates; the last clips
constexpr int width = 256, height = 160;
constexpr const char* flowerPhoto = "/usr/share/libjxl-testdata/jxl/flower/flower.png";

juce::String quoted (const juce::File& file)   { return file.getFullPathName().quoted(); }

bool run (const juce::String& command)
{
    return std::system ((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

// A file's pixels as dwebp decodes them: R G B A, 8 bits each.
std::vector<juce::uint8> decodeWithDwebp (const juce::File& webp)
{
    TestHelpers::TempFolder temp;
    const auto pam = temp / "decoded.pam";
    juce::MemoryBlock bytes;

    if (! run ("dwebp -quiet -pam " + quoted (webp) + " -o " + quoted (pam)) || ! pam.loadFileAsData (bytes))
        return {};

    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const auto end = text.find ("ENDHDR\n");

    if (end == std::string::npos)
        return {};

    return { text.begin() + (std::ptrdiff_t) end + 7, text.end() };
}

// A smooth ramp with a little grain, as a photograph; alpha from clear
// (keeping its colour) to opaque across the picture.
std::vector<juce::uint16> photoSamples (int channels, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    std::vector<juce::uint16> samples;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
            {
                const double ramp = c == 3 ? (double) (x / 8) / (double) (width / 8 - 1)
                                           : (double) (x * (c + 1) + y * (3 - c)) / (double) (4 * width + 3 * height);
                const int grain = c == 3 ? 0 : random.nextInt (9) - 4;
                const int value = c == 3 ? (int) (ramp * 65535.0) : (int) (ramp * 60000.0) + 2000 + grain * 257;
                samples.push_back ((juce::uint16) juce::jlimit (0, 65535, value));
            }

    return samples;
}

// RGBA at 8 bits from 16-bit samples, scaled as a save to 8 bits scales them.
std::vector<juce::uint8> toEightBitRgba (const std::vector<juce::uint16>& samples, int channels)
{
    std::vector<juce::uint8> rgba;

    for (size_t i = 0; i < samples.size(); i += (size_t) channels)
        for (int c = 0; c < 4; ++c)
            rgba.push_back (c < channels ? (juce::uint8) ((samples[i + (size_t) c] * 255u + 32767u) / 65535u) : 255);

    return rgba;
}

// The shift at the given depth of R G B A pixels, each then scaled to 8 bits.
std::vector<juce::uint8> shiftedRgba (const std::vector<juce::uint16>& rgba, int bits)
{
    std::vector<juce::uint8> result;
    const double offsets[] = { red, green, blue };
    const auto maxValue = (juce::uint32) (1 << bits) - 1;

    for (size_t i = 0; i < rgba.size(); ++i)
    {
        const auto c = i % 4;
        const auto v = (juce::uint32) (c == 3 ? rgba[i] : shiftedValue (rgba[i], offsets[c], bits));
        result.push_back ((juce::uint8) ((v * 255u + maxValue / 2) / maxValue));
    }

    return result;
}

std::vector<juce::uint16> widened (const std::vector<juce::uint8>& rgba)
{
    return { rgba.begin(), rgba.end() };
}

// PSNR of b against a over R, G and B.
double psnr (const std::vector<juce::uint8>& a, const std::vector<juce::uint8>& b)
{
    double sum = 0;
    size_t count = 0;

    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3)
        {
            sum += (double) (a[i] - b[i]) * (double) (a[i] - b[i]);
            ++count;
        }

    return sum == 0 ? 200.0 : 10.0 * std::log10 (255.0 * 255.0 * (double) count / sum);
}

bool alphaEqual (const std::vector<juce::uint8>& a, const std::vector<juce::uint8>& b)
{
    for (size_t i = 3; i < a.size(); i += 4)
        if (a[i] != b[i])
            return false;

    return a.size() == b.size();
}

enum class Kind { png8, png16, webpLossless, webpLossy, jpeg };

struct Case
{
    Kind kind;
    bool alpha;

    const char* extension() const   { return kind == Kind::jpeg ? "jpg" : kind == Kind::png8 || kind == Kind::png16 ? "png" : "webp"; }
    bool lossless() const           { return kind != Kind::webpLossy && kind != Kind::jpeg; }

    juce::String name() const
    {
        const char* names[] = { "8-bit PNG", "16-bit PNG", "lossless WebP", "lossy WebP", "JPEG" };
        return juce::String (names[(int) kind]) + (alpha ? " with alpha" : "");
    }
};

// Writes the source and gives its R G B A pixels as an independent decoder
// reads them, at the source's own depth (16 bits for the 16-bit PNG, else 8).
std::vector<juce::uint16> makeSource (const Case& c, const juce::File& file)
{
    TestHelpers::TempFolder temp;
    const int channels = c.alpha ? 4 : 3;
    const auto samples = photoSamples (channels, 11);
    const auto map = c.alpha ? "rgba" : "rgb";
    const juce::String colourType = c.alpha ? "6" : "2";

    if (c.kind == Kind::png16)
    {
        if (! TestHelpers::writeWithImageMagick (file, width, height, map, samples,
                                                 "-define png:bit-depth=16 -define png:color-type=" + colourType))
            return {};

        std::vector<juce::uint16> rgba;

        for (size_t i = 0; i < samples.size(); i += (size_t) channels)
            for (int ch = 0; ch < 4; ++ch)
                rgba.push_back (ch < channels ? samples[i + (size_t) ch] : 65535);

        return rgba;
    }

    // The 8-bit picture, from which the other sources are made.
    const auto png = c.kind == Kind::png8 ? file : temp / "source.png";
    const auto eight = toEightBitRgba (samples, channels);
    std::vector<juce::uint16> held;

    for (size_t i = 0; i < eight.size(); ++i)
        if (c.alpha || i % 4 != 3)
            held.push_back ((juce::uint16) (eight[i] * 257));

    if (! TestHelpers::writeWithImageMagick (png, width, height, map, held,
                                             "-depth 8 -define png:bit-depth=8 -define png:color-type=" + colourType))
        return {};

    if (c.kind == Kind::png8)
        return widened (eight);

    // A camera's JPEG: part of a photograph (libjxl's test flower), since a
    // JPEG's size is only comparable on what JPEGs are made for.
    if (c.kind == Kind::jpeg)
    {
        const juce::String crop = juce::String (width) + "x" + juce::String (height) + "+900+600";

        if (! run ("convert " + juce::String (flowerPhoto).quoted() + " -crop " + crop + " +repage -strip -quality 90 " + quoted (file)))
            return {};

        std::vector<juce::uint16> rgba;

        for (auto v : TestHelpers::readWithImageMagick (file, "rgba"))
            rgba.push_back ((juce::uint16) (v >> 8));

        return rgba;
    }

    const auto how = c.kind == Kind::webpLossless ? "-lossless -exact" : "-q 80";
    return run (juce::String ("cwebp -quiet ") + how + " " + quoted (png) + " -o " + quoted (file))
             ? widened (decodeWithDwebp (file)) : std::vector<juce::uint16>();
}
} // namespace

// Every kind of source saved as WebP: a lossless source (PNG, lossless
// WebP) without loss - dwebp reads exactly the shift of each pixel, the
// colour under a clear pixel and the alpha included; a lossy one (lossy
// WebP, JPEG) lossy at about the source's size, within the loss of a JPEG
// at quality 85 of the ideal result, its alpha exact. A 16-bit source is
// shifted at 16 bits before it is scaled to the 8 bits WebP holds.
TEST (Webp, SavesKeepLosslessnessOrSizeAndShiftEveryPixel)
{
    const Case cases[] = {
        { Kind::png8, false },         { Kind::png8, true },
        { Kind::png16, false },        { Kind::png16, true },
        { Kind::webpLossless, false }, { Kind::webpLossless, true },
        { Kind::webpLossy, false },    { Kind::webpLossy, true },
        { Kind::jpeg, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name());
        TestHelpers::TempFolder temp;
        const auto source = temp / (juce::String ("source.") + c.extension());
        const auto saved = temp / "saved.WEBP";
        const auto pixels = makeSource (c, source);
        ASSERT_EQ (pixels.size(), (size_t) width * height * 4);

        const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (saved),
                                                    red, green, blue, {});
        ASSERT_TRUE (result.saved) << result.error;
        EXPECT_EQ (TestHelpers::commandOutput ("webpinfo " + quoted (saved)).contains ("Format: Lossless"), c.lossless());

        const auto expected = shiftedRgba (pixels, c.kind == Kind::png16 ? 16 : 8);
        const auto got = decodeWithDwebp (saved);
        ASSERT_EQ (got.size(), expected.size());

        if (c.lossless())
        {
            EXPECT_TRUE (got == expected);
            continue;
        }

        EXPECT_NEAR ((double) saved.getSize(), (double) source.getSize(), 0.1 * (double) source.getSize());
        EXPECT_TRUE (alphaEqual (got, expected));

        // The yardstick: the ideal result put through a JPEG at quality 85.
        const auto reference = temp / "reference.jpg";
        ASSERT_TRUE (TestHelpers::writeWithImageMagick (reference, width, height, "rgba", widened (expected), "-depth 8 -quality 85"));
        std::vector<juce::uint8> referencePixels;

        for (auto v : TestHelpers::readWithImageMagick (reference, "rgba"))
            referencePixels.push_back ((juce::uint8) (v >> 8));

        EXPECT_GE (psnr (expected, got), psnr (expected, referencePixels));
    }
}

// Pictures nobody here wrote (Go's image library's test data, as Debian
// packages it): each is lossless or not as it was coded, and a lossy one
// saved again keeps its size within 10 %.
TEST (Webp, FilesFromOtherEncodersKeepTheirCodingAndSize)
{
    const juce::File folder ("/usr/share/gocode/src/golang.org/x/image/testdata");
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.webp");
    ASSERT_GE (files.size(), 10) << "install golang-golang-x-image-dev (scripts/install-deps.sh --test)";
    TestHelpers::TempFolder temp;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto photo = ImageFileIO::read (PathNames::fromFile (file), ImageFileIO::Depth::deep);
        ASSERT_TRUE (photo.deep.isValid()) << photo.error;
        EXPECT_EQ (photo.encoding.lossless, file.getFileName().contains ("lossless"));

        if (! photo.encoding.lossless)
        {
            const auto saved = temp / file.getFileName();
            ASSERT_TRUE (ExportStep::adjustFile (PathNames::fromFile (file), PathNames::fromFile (saved), 5, 0, -5, {}).saved);
            EXPECT_NEAR ((double) saved.getSize(), (double) file.getSize(), 0.1 * (double) file.getSize());
        }
    }
}

// Of an animation, its first frame is the picture (and a save keeps that one).
TEST (Webp, AnAnimationOpensAsItsFirstFrame)
{
    TestHelpers::TempFolder temp;
    const auto first = temp / "first.png", second = temp / "second.png", animation = temp / "animation.webp";
    const auto pixels = makeSource ({ Kind::png8, false }, first);
    ASSERT_TRUE (run ("convert " + quoted (first) + " -negate " + quoted (second)));
    ASSERT_TRUE (run ("img2webp -lossless " + quoted (first) + " " + quoted (second) + " -o " + quoted (animation)));
    ASSERT_TRUE (TestHelpers::commandOutput ("webpinfo " + quoted (animation)).contains ("Animation: 1"));

    const auto photo = ImageFileIO::read (PathNames::fromFile (animation), ImageFileIO::Depth::deep);
    ASSERT_TRUE (photo.deep.isValid()) << photo.error;
    EXPECT_TRUE (photo.encoding.lossless);
    std::vector<juce::uint16> rgba;

    for (size_t i = 0; i < photo.deep.samples.size(); ++i)
    {
        rgba.push_back (photo.deep.samples[i]);

        if (! photo.deep.hasAlpha() && i % 3 == 2)
            rgba.push_back (255);
    }

    EXPECT_TRUE (rgba == pixels);
}

// Damaged or hostile: a reason, never a picture or a crash.
TEST (Webp, DamagedAndHostileFilesGiveTheirReason)
{
    TestHelpers::TempFolder temp;
    const juce::String times (juce::CharPointer_UTF8 (" \xc3\x97 "));

    for (const auto& c : { Case { Kind::webpLossless, true }, Case { Kind::webpLossy, true } })
    {
        SCOPED_TRACE (c.name());
        const auto file = temp / "good.webp";
        ASSERT_FALSE (makeSource (c, file).empty());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        ASSERT_TRUE (ImageFileIO::loadFromMemory (bytes.getData(), bytes.getSize()).image.isValid());

        // Random bytes after the signature and its length.
        auto noise = bytes;
        juce::Random random (5);

        for (size_t i = 12; i < noise.getSize(); ++i)
            noise[i] = (char) random.nextInt (256);

        const auto damaged = ImageFileIO::loadFromMemory (noise.getData(), noise.getSize());
        EXPECT_FALSE (damaged.image.isValid());
        EXPECT_EQ (damaged.error, "the file is damaged");
    }

    // An animation's canvas is the picture's size: 20000 x 15000 around
    // frames of a few pixels.
    const auto frame = temp / "frame.png", animation = temp / "animation.webp";
    const auto other = temp / "other.png";
    ASSERT_TRUE (run ("convert -size 4x4 xc:red " + quoted (frame) + " && convert -size 4x4 xc:blue " + quoted (other)));
    ASSERT_TRUE (run ("img2webp " + quoted (frame) + " " + quoted (other) + " -o " + quoted (animation)));
    juce::MemoryBlock canvas;
    ASSERT_TRUE (animation.loadFileAsData (canvas));
    auto* v = static_cast<juce::uint8*> (canvas.getData());
    ASSERT_EQ (std::memcmp (v + 12, "VP8X", 4), 0);

    for (int i = 0; i < 3; ++i)
    {
        v[24 + i] = (juce::uint8) ((19999 >> (8 * i)) & 0xff);
        v[27 + i] = (juce::uint8) ((14999 >> (8 * i)) & 0xff);
    }

    EXPECT_EQ (ImageFileIO::loadFromMemory (canvas.getData(), canvas.getSize()).error,
               "the image is too large (20000" + times + "15000 pixels)");
}
