// JPEG XL: read and written through libjxl. Sources are made by cjxl (libjxl's
// own encoder) from photos of libjxl's test data, or are that test data; the
// saves are read back by djxl and ImageMagick: neither side of a check is the
// program's own codec.
#include "CliTestHelpers.h"
#include "TestHelpers.h"
#include "files/PathNames.h"
#include "image/ExportStep.h"

#include <jxl/decode.h>
#include <jxl/encode.h>

#include <cmath>
#include <memory>

namespace
{
using TestHelpers::readWithImageMagick;
using TestHelpers::shiftedValue;

constexpr double red = 12.5, green = -33.0, blue = 50.0;   // fractions truncate; blue clips
constexpr int width = 160, height = 120;

const juce::File testData ("/usr/share/libjxl-testdata");

juce::File photo (bool alpha)
{
    return testData.getChildFile (alpha ? "external/wesaturate/500px/tmshre_riaphotographs_alpha.png"
                                        : "external/wesaturate/500px/u76c0g_bliznaca_srgb8.png");
}

bool run (const juce::String& command)
{
    return std::system ((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

juce::String quoted (const juce::File& f)   { return f.getFullPathName().quoted(); }

// jxlinfo's line about the picture: "JPEG XL image, 160x120, lossy, 8-bit RGB".
juce::String describe (const juce::File& file)
{
    const auto lines = juce::StringArray::fromLines (TestHelpers::commandOutput ("jxlinfo " + quoted (file)));

    for (const auto& line : lines)
        if (line.startsWith ("JPEG XL image") || line.startsWith ("JPEG XL animation"))
            return line.trim();

    return {};
}

// A file's RGBA as djxl decodes it, at the depth of its values (16-bit
// samples from ImageMagick shifted down for an 8-bit file).
std::vector<juce::uint16> djxlSamples (const juce::File& file, int bits)
{
    const auto png = file.getSiblingFile (file.getFileNameWithoutExtension() + "-djxl.png");

    if (! run ("djxl " + quoted (file) + " " + quoted (png)))
        return {};

    auto samples = readWithImageMagick (png, "rgba");

    if (bits == 8)
        for (auto& s : samples)
            s = (juce::uint16) (s / 257);

    return samples;
}

// A file's RGBA as libjxl's own interface decodes it (first frame, straight
// alpha), at the depth of its values. djxl 0.7 cannot write out a 16-bit
// file with 8-bit alpha (what cjxl makes of a 16-bit RGBA picture).
std::vector<juce::uint16> libjxlSamples (const juce::File& file, int bits)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    const std::unique_ptr<JxlDecoder, void (*) (JxlDecoder*)> decoder (JxlDecoderCreate (nullptr), JxlDecoderDestroy);
    JxlDecoderSubscribeEvents (decoder.get(), JXL_DEC_FULL_IMAGE);
    JxlDecoderSetUnpremultiplyAlpha (decoder.get(), JXL_TRUE);
    JxlDecoderSetInput (decoder.get(), static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize());
    JxlDecoderCloseInput (decoder.get());
    const JxlPixelFormat format { 4, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0 };
    std::vector<juce::uint16> samples;

    for (;;)
    {
        const auto status = JxlDecoderProcessInput (decoder.get());

        if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER)
        {
            size_t size = 0;
            JxlDecoderImageOutBufferSize (decoder.get(), &format, &size);
            samples.resize (size / 2);
            JxlDecoderSetImageOutBuffer (decoder.get(), &format, samples.data(), size);
        }
        else if (status == JXL_DEC_FULL_IMAGE)
        {
            break;
        }
        else
        {
            return {};
        }
    }

    if (bits == 8)
        for (auto& s : samples)
            s = (juce::uint16) ((s + 128) / 257);

    return samples;
}

std::vector<juce::uint16> shifted (std::vector<juce::uint16> rgba, int bits)
{
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
        rgba[i] = (juce::uint16) shiftedValue (rgba[i], red, bits);
        rgba[i + 1] = (juce::uint16) shiftedValue (rgba[i + 1], green, bits);
        rgba[i + 2] = (juce::uint16) shiftedValue (rgba[i + 2], blue, bits);
    }

    return rgba;
}

// PSNR over the colours (every fourth sample, alpha, left out).
double colourPsnr (const std::vector<juce::uint16>& a, const std::vector<juce::uint16>& b, int bits)
{
    double sum = 0, count = 0;

    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3)
        {
            sum += (double) (a[i] - b[i]) * (double) (a[i] - b[i]);
            ++count;
        }

    const double maxValue = (double) ((1 << bits) - 1);
    return sum == 0 ? 200.0 : 10.0 * std::log10 (maxValue * maxValue * count / sum);
}

// A photo of libjxl's test data scaled down to a PNG of the given depth,
// and its RGBA at that depth (alpha at its maximum when it has none). For
// cjxl a 16-bit alpha is kept to 8-bit steps: cjxl 0.7 stores alpha at 8
// bits in such a file.
std::vector<juce::uint16> makePhotoPng (const juce::File& png, int bits, bool alpha, bool eightBitAlpha)
{
    const auto scaled = png.getSiblingFile ("scaled.png");

    if (! run ("convert " + quoted (photo (alpha)) + " -resize " + juce::String (width) + "x" + juce::String (height)
               + "! -depth 16 -define png:exclude-chunk=all " + quoted (scaled)))
        return {};

    auto rgba = readWithImageMagick (scaled, "rgba");

    for (size_t i = 0; i < rgba.size(); ++i)
        if (bits == 8 || (eightBitAlpha && i % 4 == 3))
            rgba[i] = (juce::uint16) ((rgba[i] + 128) / 257 * 257);

    if (! TestHelpers::writeWithImageMagick (png, width, height, alpha ? "rgba" : "rgb",
                                            alpha ? rgba : [&rgba]
                                            {
                                                std::vector<juce::uint16> rgb;

                                                for (size_t i = 0; i < rgba.size(); ++i)
                                                    if (i % 4 != 3)
                                                        rgb.push_back (rgba[i]);

                                                return rgb;
                                            }(),
                                            "-depth " + juce::String (bits) + " -define png:exclude-chunk=all"))
        return {};

    if (bits == 8)
        for (auto& s : rgba)
            s = (juce::uint16) (s / 257);

    return rgba;
}

enum class Source { png, losslessJxl, lossyJxl };

struct Case
{
    int bits;
    bool alpha;
    Source source;

    juce::String name() const
    {
        return juce::String (bits) + "-bit " + (alpha ? "RGBA " : "RGB ")
                 + (source == Source::png ? "PNG" : source == Source::losslessJxl ? "lossless JXL" : "lossy JXL");
    }
};

ExportResult save (const juce::File& source, const juce::File& destination)
{
    return ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (destination), red, green, blue, {});
}

double alphaPsnr (const std::vector<juce::uint16>& a, const std::vector<juce::uint16>& b, int bits)
{
    double sum = 0;

    for (size_t i = 3; i < a.size(); i += 4)
        sum += (double) (a[i] - b[i]) * (double) (a[i] - b[i]);

    const double maxValue = (double) ((1 << bits) - 1);
    return sum == 0 ? 200.0 : 10.0 * std::log10 (maxValue * maxValue * (double) (a.size() / 4) / sum);
}

//==============================================================================
// A codestream's first bytes claiming width x height (each at most 2^30),
// 8-bit sRGB: enough for libjxl to report the size, no picture behind it.
juce::MemoryBlock headerClaiming (juce::uint32 w, juce::uint32 h)
{
    std::vector<juce::uint8> bytes { 0xff, 0x0a };
    int bit = 0;

    auto put = [&] (juce::uint32 value, int count)
    {
        for (int i = 0; i < count; ++i, ++bit)
        {
            if (bit % 8 == 0)
                bytes.push_back (0);

            bytes.back() = (juce::uint8) (bytes.back() | (((value >> i) & 1u) << (bit % 8)));
        }
    };

    put (0, 1);                  // not the small form
    put (3, 2); put (h - 1, 30); // height in 30 bits
    put (0, 3);                  // no fixed aspect ratio
    put (3, 2); put (w - 1, 30); // width in 30 bits
    put (1, 1);                  // all default metadata
    bytes.resize (bytes.size() + 16, 0);
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

// A picture written through libjxl's own interface with a codestream
// orientation (and, when given, an EXIF block saying the same), lossless.
bool writeOriented (const juce::File& file, int w, int h, const std::vector<juce::uint8>& rgb, JxlOrientation orientation,
                    const juce::MemoryBlock& exif)
{
    const std::unique_ptr<JxlEncoder, void (*) (JxlEncoder*)> encoder (JxlEncoderCreate (nullptr), JxlEncoderDestroy);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo (&info);
    info.xsize = (juce::uint32) w;
    info.ysize = (juce::uint32) h;
    info.bits_per_sample = 8;
    info.uses_original_profile = JXL_TRUE;
    info.orientation = orientation;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB (&srgb, JXL_FALSE);
    const JxlPixelFormat format { 3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0 };

    if (! exif.isEmpty() && (JxlEncoderUseContainer (encoder.get(), JXL_TRUE) != JXL_ENC_SUCCESS
                              || JxlEncoderUseBoxes (encoder.get()) != JXL_ENC_SUCCESS))
        return false;

    if (JxlEncoderSetBasicInfo (encoder.get(), &info) != JXL_ENC_SUCCESS
         || JxlEncoderSetColorEncoding (encoder.get(), &srgb) != JXL_ENC_SUCCESS)
        return false;

    if (! exif.isEmpty()
         && JxlEncoderAddBox (encoder.get(), "Exif", static_cast<const juce::uint8*> (exif.getData()), exif.getSize(), JXL_FALSE)
              != JXL_ENC_SUCCESS)
        return false;

    auto* settings = JxlEncoderFrameSettingsCreate (encoder.get(), nullptr);

    if (JxlEncoderSetFrameLossless (settings, JXL_TRUE) != JXL_ENC_SUCCESS
         || JxlEncoderAddImageFrame (settings, &format, rgb.data(), rgb.size()) != JXL_ENC_SUCCESS)
        return false;

    JxlEncoderCloseInput (encoder.get());
    std::vector<juce::uint8> out (64 * 1024);
    auto* next = out.data();
    auto available = out.size();

    if (JxlEncoderProcessOutput (encoder.get(), &next, &available) != JXL_ENC_SUCCESS)
        return false;

    return file.replaceWithData (out.data(), out.size() - available);
}

// EXIF as a JPEG XL box holds it: the offset of the TIFF header (0), then a
// little-endian TIFF with one entry, Orientation.
juce::MemoryBlock exifBoxWithOrientation (int orientation)
{
    const juce::uint8 bytes[] = { 0, 0, 0, 0,
                                  'I', 'I', 42, 0, 8, 0, 0, 0,
                                  1, 0,
                                  0x12, 0x01, 3, 0, 1, 0, 0, 0, (juce::uint8) orientation, 0, 0, 0,
                                  0, 0, 0, 0 };
    return juce::MemoryBlock (bytes, sizeof (bytes));
}
} // namespace

//==============================================================================
// Every depth, with and without alpha, from a lossless and a lossy source:
// the saved file keeps the source's depth and coding, and its pixels, as
// djxl decodes them, are the shift computed at that depth - exactly when
// lossless; when lossy at least as close to it as a quality-85 JPEG of the
// ideal, and about as large as the source.
TEST (Jxl, RoundTripsEveryDepthAndCodingAtItsOwnDepth)
{
    ASSERT_TRUE (testData.isDirectory()) << "libjxl-testdata is not installed";
    TestHelpers::TempFolder temp;
    std::vector<Case> cases;

    for (int bits : { 8, 16 })
        for (bool alpha : { false, true })
            for (auto source : { Source::losslessJxl, Source::lossyJxl })
                cases.push_back ({ bits, alpha, source });

    // Another format's lossless source is saved without loss too.
    cases.push_back ({ 16, true, Source::png });
    cases.push_back ({ 8, false, Source::png });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name());
        const auto png = temp / "source.png";
        auto ideal = shifted (makePhotoPng (png, c.bits, c.alpha, c.source != Source::png), c.bits);
        auto source = png;

        if (c.source != Source::png)
        {
            source = temp / "source.jxl";
            ASSERT_TRUE (run ("cjxl " + quoted (png) + " " + quoted (source) + " -e 7 -d "
                              + (c.source == Source::lossyJxl ? "1.5" : "0")));
        }

        // A lossy source's ideal is its own picture shifted.
        if (c.source == Source::lossyJxl)
            ideal = shifted (libjxlSamples (source, c.bits), c.bits);

        ASSERT_EQ (ideal.size(), (size_t) width * height * 4);

        const auto saved = temp / "saved.jxl";
        const auto result = save (source, saved);
        ASSERT_TRUE (result.saved) << result.error;

        const bool lossless = c.source != Source::lossyJxl;
        EXPECT_EQ (describe (saved), "JPEG XL image, 160x120, " + juce::String (lossless ? "(possibly) lossless" : "lossy")
                                       + ", " + juce::String (c.bits) + "-bit " + (c.alpha ? "RGBA" : "RGB"));

        const auto got = libjxlSamples (saved, c.bits);
        ASSERT_EQ (got.size(), ideal.size());

        if (lossless)
        {
            EXPECT_TRUE (got == ideal);
            continue;
        }

        // The yardstick: the ideal result put through a JPEG at quality 85.
        const auto reference = temp / "reference.jpg";
        auto ideal16 = ideal;

        if (c.bits == 8)
            for (auto& s : ideal16)
                s = (juce::uint16) (s * 257);

        ASSERT_TRUE (TestHelpers::writeWithImageMagick (reference, width, height, "rgba", ideal16, "-quality 85"));
        auto jpeg = readWithImageMagick (reference, "rgba");

        if (c.bits == 8)
            for (auto& s : jpeg)
                s = (juce::uint16) (s / 257);

        EXPECT_GE (colourPsnr (ideal, got, c.bits), colourPsnr (ideal, jpeg, c.bits));

        if (c.alpha)
            EXPECT_GE (alphaPsnr (ideal, got, c.bits), 40.0);

        const auto ratio = (double) saved.getSize() / (double) source.getSize();
        EXPECT_GT (ratio, 0.8);
        EXPECT_LT (ratio, 1.2);
    }
}
