// JPEG XL: read and written through libjxl. Sources are libjxl's test data,
// or are made from its photos by cjxl (libjxl's own encoder) or, where cjxl
// 0.7 cannot, through libjxl's interface here; the saves are read back by
// djxl (with ImageMagick) or libjxl's interface: neither side of a check is
// the program's own codec.
#include "TestHelpers.h"
#include "imaging/files/PathNames.h"
#include "imaging/export/ExportStep.h"
#include "imaging/formats/jxl/JxlThreadRunner.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace ochrella::imaging;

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
// file with 8-bit alpha (what cjxl makes of a 16-bit RGBA picture), nor
// give the right values of a 9- to 15-bit one (libjxl issue 1889).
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

    // libjxl gives 16-bit samples over the whole 0..65535 range.
    const auto maxValue = (juce::uint32) (1 << bits) - 1;

    for (auto& s : samples)
        s = (juce::uint16) (((juce::uint32) s * maxValue + 32767u) / 65535u);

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

struct Written
{
    JxlOrientation orientation = JXL_ORIENT_IDENTITY;
    juce::MemoryBlock exif;      // an Exif box's contents, when wanted
    bool displayP3 = false;      // Display P3 named (its primaries, sRGB's curve) rather than sRGB
};

// An RGB picture (samples at the given depth) written without loss through
// libjxl's own interface, as `how` says. cjxl 0.7 misreads 9- to 15-bit PPM
// files and writes no orientation of its own, so such sources are made
// this way.
bool writeWithLibjxl (const juce::File& file, int w, int h, int bits, const std::vector<juce::uint16>& samples,
                      const Written& how = {})
{
    const auto& exif = how.exif;
    const std::unique_ptr<JxlEncoder, void (*) (JxlEncoder*)> encoder (JxlEncoderCreate (nullptr), JxlEncoderDestroy);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo (&info);
    info.xsize = (juce::uint32) w;
    info.ysize = (juce::uint32) h;
    info.bits_per_sample = (juce::uint32) bits;
    info.uses_original_profile = JXL_TRUE;
    info.orientation = how.orientation;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB (&srgb, JXL_FALSE);

    if (how.displayP3)
        srgb.primaries = JXL_PRIMARIES_P3;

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

    // libjxl takes 16-bit samples over the whole 0..65535 range.
    const auto maxValue = (juce::uint32) (1 << bits) - 1;
    std::vector<juce::uint16> wide;

    for (auto v : samples)
        wide.push_back ((juce::uint16) (((juce::uint32) v * 65535u + maxValue / 2) / maxValue));

    const std::vector<juce::uint8> narrow (samples.begin(), samples.end());
    const JxlPixelFormat format { 3, bits == 8 ? JXL_TYPE_UINT8 : JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0 };
    auto* settings = JxlEncoderFrameSettingsCreate (encoder.get(), nullptr);

    if (JxlEncoderSetFrameLossless (settings, JXL_TRUE) != JXL_ENC_SUCCESS
         || JxlEncoderAddImageFrame (settings, &format, bits == 8 ? (const void*) narrow.data() : (const void*) wide.data(),
                                     bits == 8 ? narrow.size() : wide.size() * 2) != JXL_ENC_SUCCESS)
        return false;

    JxlEncoderCloseInput (encoder.get());
    std::vector<juce::uint8> out (1 << 16);
    size_t used = 0;

    for (;;)
    {
        auto* next = out.data() + used;
        auto available = out.size() - used;
        const auto status = JxlEncoderProcessOutput (encoder.get(), &next, &available);
        used = out.size() - available;

        if (status == JXL_ENC_SUCCESS)
            break;

        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return false;

        out.resize (out.size() * 2);
    }

    return file.replaceWithData (out.data(), used);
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
        {
            EXPECT_GE (alphaPsnr (ideal, got, c.bits), 40.0);
        }

        const auto ratio = (double) saved.getSize() / (double) source.getSize();
        EXPECT_GT (ratio, 0.8);
        EXPECT_LT (ratio, 1.2);
    }
}

namespace
{
// A binary PPM's samples and its maximum value (2^bits - 1), as libjxl's
// flower is stored at 10 and 12 bits.
std::vector<juce::uint16> ppmSamples (const juce::File& file, int& maxValue)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    size_t pos = 0;
    juce::StringArray fields;

    while (fields.size() < 4 && pos < bytes.getSize())
    {
        juce::String field;

        while (pos < bytes.getSize() && ! juce::CharacterFunctions::isWhitespace ((char) b[pos]))
            field += (char) b[pos++];

        ++pos;   // the one whitespace after each field

        if (field.isNotEmpty())
            fields.add (field);
    }

    maxValue = fields[3].getIntValue();
    std::vector<juce::uint16> samples;

    for (; pos + (maxValue > 255 ? 1 : 0) < bytes.getSize(); pos += maxValue > 255 ? 2 : 1)
        samples.push_back ((juce::uint16) (maxValue > 255 ? (b[pos] << 8) | b[pos + 1] : b[pos]));

    return samples;
}
} // namespace

// Photos deeper than 8 bits kept without loss (libjxl's flower at 10 and 12
// bits, a camera's 16-bit picture made by cjxl) are saved at their own
// depth, each value the shift at that depth, as libjxl reads them back; djxl
// writes the 16-bit one out at 16 bits.
TEST (Jxl, DeepLosslessSourcesKeepTheirDepthAndValues)
{
    TestHelpers::TempFolder temp;
    const auto source = temp / "source.jxl", saved = temp / "saved.jxl";

    for (int bits : { 10, 12 })
    {
        SCOPED_TRACE (bits);
        int maxValue = 0;
        const auto rgb = ppmSamples (testData.getChildFile ("jxl/flower/flower_small.rgb.depth" + juce::String (bits) + ".ppm"), maxValue);
        ASSERT_EQ (maxValue, (1 << bits) - 1);
        ASSERT_EQ (rgb.size(), (size_t) 510 * 532 * 3);
        ASSERT_TRUE (writeWithLibjxl (source, 510, 532, bits, rgb));
        std::vector<juce::uint16> rgba;

        for (size_t i = 0; i < rgb.size(); i += 3)
            rgba.insert (rgba.end(), { rgb[i], rgb[i + 1], rgb[i + 2], (juce::uint16) maxValue });

        ASSERT_TRUE (libjxlSamples (source, bits) == rgba);

        ASSERT_TRUE (save (source, saved).saved);
        EXPECT_EQ (describe (saved), "JPEG XL image, 510x532, (possibly) lossless, " + juce::String (bits) + "-bit RGB");
        EXPECT_TRUE (libjxlSamples (saved, bits) == shifted (rgba, bits));
    }

    const auto png = temp / "camera.png";
    ASSERT_TRUE (run ("convert " + quoted (testData.getChildFile ("external/raw.pixls/DJI-FC6310-16bit_709_v4_krita.png"))
                      + " -define png:exclude-chunk=all " + quoted (png)));
    const auto original = readWithImageMagick (png, "rgba");
    ASSERT_TRUE (run ("cjxl " + quoted (png) + " " + quoted (source) + " -d 0"));
    ASSERT_EQ (describe (source), "JPEG XL image, 64x64, (possibly) lossless, 16-bit RGB");

    ASSERT_TRUE (save (source, saved).saved);
    EXPECT_EQ (describe (saved), "JPEG XL image, 64x64, (possibly) lossless, 16-bit RGB");
    const auto out = temp / "saved-djxl.png";
    ASSERT_TRUE (run ("djxl " + quoted (saved) + " " + quoted (out)));
    EXPECT_EQ (TestHelpers::commandOutput ("identify -format %z " + quoted (out)).trim(), "16");

    // Real 16-bit values, not 8-bit ones widened.
    EXPECT_TRUE (std::any_of (original.begin(), original.end(), [] (juce::uint16 v) { return v % 257 != 0; }));
    EXPECT_TRUE (readWithImageMagick (out, "rgba") == shifted (original, 16));
}

// The codestream's orientation is applied by libjxl, and only once: an EXIF
// Orientation saying the same is not applied again. The save is upright with
// both orientations 1.
TEST (Jxl, OrientationIsAppliedOnce)
{
    TestHelpers::TempFolder temp;
    const auto source = temp / "turned.jxl";
    std::vector<juce::uint16> rgb;

    for (int i = 0; i < 3 * 2; ++i)
        rgb.insert (rgb.end(), { (juce::uint16) (40 * i), (juce::uint16) (200 - 30 * i), (juce::uint16) (17 * i) });

    Written how;
    how.orientation = JXL_ORIENT_ROTATE_90_CW;
    how.exif = exifBoxWithOrientation (6);
    ASSERT_TRUE (writeWithLibjxl (source, 3, 2, 8, rgb, how));
    ASSERT_TRUE (TestHelpers::commandOutput ("exiv2 -g Orientation -Pv " + quoted (source)).trim() == "6");

    const auto expected = djxlSamples (source, 8);   // djxl turns it by the codestream alone
    ASSERT_EQ (expected.size(), (size_t) 2 * 3 * 4);
    const auto loaded = ImageFileIO::load (source);
    ASSERT_TRUE (loaded.image.isValid()) << loaded.error;
    ASSERT_EQ (loaded.image.getWidth(), 2);
    ASSERT_EQ (loaded.image.getHeight(), 3);

    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
        {
            const auto p = loaded.image.getPixelAt (x, y);
            const auto* e = expected.data() + (y * 2 + x) * 4;
            EXPECT_EQ (juce::String (p.getRed()) + " " + juce::String (p.getGreen()) + " " + juce::String (p.getBlue()),
                       juce::String (e[0]) + " " + juce::String (e[1]) + " " + juce::String (e[2])) << x << "," << y;
        }

    const auto saved = temp / "saved.jxl";
    ASSERT_TRUE (save (source, saved).saved);
    EXPECT_TRUE (TestHelpers::commandOutput ("jxlinfo -v " + quoted (saved)).contains ("Orientation: 1 (Normal)"));
    EXPECT_EQ (TestHelpers::commandOutput ("exiv2 -g Orientation -Pv " + quoted (saved)).trim(), "1");
    EXPECT_TRUE (djxlSamples (saved, 8) == shifted (expected, 8));
}

// EXIF (Make, Orientation 1), XMP and the ICC profile of a lossless and a
// lossy source go into the saved file: exiv2 reads the EXIF and XMP from the
// container's boxes, djxl gives back the profile byte for byte.
TEST (Jxl, MetadataAndProfileAreCarried)
{
    TestHelpers::TempFolder temp;
    const juce::File profile ("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    ASSERT_TRUE (profile.existsAsFile()) << "icc-profiles-free is not installed";

    for (const char* extension : { "png", "jpg" })
    {
        SCOPED_TRACE (extension);
        const auto source = temp / ("tagged." + juce::String (extension));
        const auto plain = temp / "plain.png";
        ASSERT_TRUE (run ("convert " + quoted (photo (false)) + " -resize 96x64! -define png:exclude-chunk=all " + quoted (plain)));
        ASSERT_TRUE (run ("convert " + quoted (plain) + " -profile " + quoted (profile) + " -quality 90 " + quoted (source)));
        ASSERT_TRUE (run ("exiv2 -M'set Exif.Image.Make Ochre Test Camera' -M'set Exif.Image.Orientation 1'"
                          " -M'set Xmp.dc.title lang=x-default Ochre evening' " + quoted (source)));

        const auto saved = temp / ("tagged-" + juce::String (extension) + ".jxl");
        const auto result = save (source, saved);
        ASSERT_TRUE (result.saved) << result.error;
        EXPECT_TRUE (result.metadataNote.isEmpty()) << result.metadataNote;
        EXPECT_TRUE (describe (saved).contains (juce::String (extension) == "png" ? "lossless" : "lossy")) << describe (saved);

        const auto tags = TestHelpers::commandOutput ("exiv2 -pa " + quoted (saved));
        EXPECT_TRUE (tags.contains ("Exif.Image.Make")) << tags;
        EXPECT_TRUE (tags.contains ("Ochre Test Camera"));
        EXPECT_TRUE (tags.contains ("Xmp.dc.title"));
        EXPECT_TRUE (tags.contains ("Ochre evening"));
        EXPECT_EQ (TestHelpers::commandOutput ("exiv2 -g Exif.Image.Orientation -Pv " + quoted (saved)).trim(), "1");

        const auto metadata = ImageMetadata::read (saved);
        EXPECT_TRUE (metadata.hasContents());
        EXPECT_TRUE (metadata.getProblem().isEmpty()) << metadata.getProblem();

        // The profile itself, as cjxl keeps it from the same source.
        const auto reference = temp / "reference.jxl";
        ASSERT_TRUE (run ("cjxl " + quoted (source) + " " + quoted (reference)));
        const auto colourSpace = [] (const juce::File& f)
        {
            return TestHelpers::commandOutput ("jxlinfo " + quoted (f) + " | grep 'Color space'").trim();
        };
        EXPECT_TRUE (colourSpace (reference).startsWith ("Color space: 580-byte ICC profile")) << colourSpace (reference);
        EXPECT_EQ (colourSpace (saved), colourSpace (reference));
        const auto icc = temp / "saved.icc";
        ASSERT_TRUE (run ("djxl " + quoted (saved) + " " + quoted (temp / "out.png") + " --orig_icc_out=" + quoted (icc)));
        juce::MemoryBlock written, original;
        ASSERT_TRUE (icc.loadFileAsData (written));
        ASSERT_TRUE (profile.loadFileAsData (original));
        EXPECT_TRUE (written == original);

        // The lossless file's profile, held in its codestream where exiv2
        // does not look, goes on to the next copy (a PNG here).
        if (juce::String (extension) == "png")
        {
            const auto again = temp / "again.png";
            ASSERT_TRUE (save (saved, again).saved);
            const auto extracted = temp / "again.icc";
            EXPECT_TRUE (run ("convert " + quoted (again) + " " + quoted (extracted))) << TestHelpers::commandOutput ("exiv2 -pS " + quoted (again));
            juce::MemoryBlock carried;
            ASSERT_TRUE (extracted.loadFileAsData (carried));
            EXPECT_TRUE (carried == original) << carried.getSize() << " " << TestHelpers::commandOutput ("identify -verbose " + quoted (again) + " | grep -i -A2 profile");
        }
    }
}

// An 8-bit RGBA picture through a JPEG at quality 85 (ImageMagick's), the
// yardstick of the quality rule.
std::vector<juce::uint16> jpegAt85 (const TestHelpers::TempFolder& temp, const std::vector<juce::uint16>& rgba, int w, int h)
{
    const auto reference = temp / "reference.jpg";
    auto wide = rgba;
    std::transform (wide.begin(), wide.end(), wide.begin(), [] (juce::uint16 v) { return (juce::uint16) (v * 257); });

    if (! TestHelpers::writeWithImageMagick (reference, w, h, "rgba", wide, "-quality 85"))
        return {};

    auto jpeg = readWithImageMagick (reference, "rgba");
    std::transform (jpeg.begin(), jpeg.end(), jpeg.begin(), [] (juce::uint16 v) { return (juce::uint16) (v / 257); });
    return jpeg;
}

// A Display P3 profile as lcms2 makes it (sRGB's curve, P3's primaries):
// no Debian package ships one.
bool writeDisplayP3Profile (const juce::File& file)
{
    const cmsCIExyY d65 { 0.3127, 0.3290, 1.0 };
    const cmsCIExyYTRIPLE p3 { { 0.680, 0.320, 1.0 }, { 0.265, 0.690, 1.0 }, { 0.150, 0.060, 1.0 } };
    const cmsFloat64Number srgbCurve[5] = { 2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045 };
    auto* curve = cmsBuildParametricToneCurve (nullptr, 4, srgbCurve);
    cmsToneCurve* curves[3] = { curve, curve, curve };
    auto* profile = cmsCreateRGBProfile (&d65, &p3, curves);
    const bool saved = profile != nullptr && cmsSaveProfileToFile (profile, file.getFullPathName().toRawUTF8());

    if (profile != nullptr)
        cmsCloseProfile (profile);

    cmsFreeToneCurve (curve);
    return saved;
}

// A wide-gamut JPEG XL keeps its colour space and its own values: cjxl
// names Display P3 in a lossy file and keeps a profile as it is in a
// lossless one, or in a lossy one it cannot name (Adobe RGB's here). Read,
// it gives the values of the picture it was made from (not those turned
// into sRGB); saved, it keeps the colour space and those values, shifted;
// saved as a PNG, a profile describing them goes along.
TEST (Jxl, WideGamutFilesKeepTheirColourSpaceAndValues)
{
    TestHelpers::TempFolder temp;
    const auto p3 = temp / "p3.icc";
    const juce::File adobe ("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    ASSERT_TRUE (writeDisplayP3Profile (p3));
    ASSERT_TRUE (adobe.existsAsFile()) << "icc-profiles-free is not installed";

    // Saturated colours, which sRGB's values would change the most; the
    // noise seeded, so that every run measures the same picture.
    const auto plain = temp / "plain.png";
    ASSERT_TRUE (run ("convert -size 96x64 gradient:red-blue \\( -size 64x96 gradient:lime-yellow -rotate 90 \\) -compose blend"
                      " -define compose:args=50 -composite -seed 1 -attenuate 0.2 +noise Gaussian -depth 8 " + quoted (plain)));
    const auto values = readWithImageMagick (plain, "rgba");
    std::vector<juce::uint16> original (values.size());
    std::transform (values.begin(), values.end(), original.begin(), [] (juce::uint16 v) { return (juce::uint16) (v / 257); });

    // RGBA as the program reads them, at 8 bits (the values cjxl was given
    // are the reference).
    const auto ownValues = [] (const juce::File& file)
    {
        const auto read = ImageFileIO::read (PathNames::fromFile (file), ImageFileIO::Depth::deep);
        std::vector<juce::uint16> rgba (read.deep.samples.size() / 3 * 4, 255);

        for (size_t p = 0; p < rgba.size() / 4; ++p)
            std::copy_n (read.deep.samples.begin() + (std::ptrdiff_t) (p * 3), 3, rgba.begin() + (std::ptrdiff_t) (p * 4));

        return rgba;
    };

    struct Case { const char* name; juce::File profile; const char* cjxl; const char* colourSpace; double least; };
    const Case cases[] = {
        { "lossy P3", p3, "-d 1", "Color space: RGB, D65, P3 primaries, sRGB transfer function", 34.0 },
        { "lossy Adobe RGB", adobe, "-d 1", "Color space: 580-byte ICC profile", 28.0 },
        { "lossless P3", p3, "-d 0", "-byte ICC profile", 90.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tagged = temp / "tagged.png", source = temp / "source.jxl";
        ASSERT_TRUE (run ("convert " + quoted (plain) + " -profile " + quoted (c.profile) + " " + quoted (tagged)));
        ASSERT_TRUE (run ("cjxl " + quoted (tagged) + " " + quoted (source) + " -e 7 " + c.cjxl));
        const auto colourSpace = [] (const juce::File& f)
        {
            return TestHelpers::commandOutput ("jxlinfo " + quoted (f) + " | grep 'Color space'").trim();
        };
        ASSERT_TRUE (colourSpace (source).contains (c.colourSpace)) << colourSpace (source);

        EXPECT_GE (colourPsnr (ownValues (source), original, 8), c.least);

        const auto saved = temp / "saved.jxl";
        ASSERT_TRUE (save (source, saved).saved);
        EXPECT_EQ (colourSpace (saved), colourSpace (source));
        EXPECT_GE (colourPsnr (ownValues (saved), shifted (original, 8), 8), c.least - 4.5);

        const auto png = temp / "saved.png";
        ASSERT_TRUE (save (source, png).saved);
        auto pngValues = readWithImageMagick (png, "rgba");
        std::transform (pngValues.begin(), pngValues.end(), pngValues.begin(), [] (juce::uint16 v) { return (juce::uint16) (v / 257); });
        EXPECT_GE (colourPsnr (pngValues, shifted (original, 8), 8), c.least - 0.5);
        EXPECT_TRUE (TestHelpers::commandOutput ("identify -verbose " + quoted (png)).contains ("Profile-icc"));
    }

    // A lossless file that names Display P3 (cjxl keeps a profile instead).
    std::vector<juce::uint16> rgb;

    for (size_t i = 0; i < original.size(); ++i)
        if (i % 4 != 3)
            rgb.push_back (original[i]);

    const auto named = temp / "named.jxl", saved = temp / "named-saved.jxl", png = temp / "named-saved.png";
    Written how;
    how.displayP3 = true;
    ASSERT_TRUE (writeWithLibjxl (named, 96, 64, 8, rgb, how));
    const auto colourSpace = TestHelpers::commandOutput ("jxlinfo " + quoted (named) + " | grep 'Color space'").trim();
    ASSERT_TRUE (colourSpace.contains ("P3 primaries")) << colourSpace;
    EXPECT_TRUE (ownValues (named) == original);
    ASSERT_TRUE (save (named, saved).saved);
    EXPECT_EQ (TestHelpers::commandOutput ("jxlinfo " + quoted (saved) + " | grep 'Color space'").trim(), colourSpace);
    EXPECT_TRUE (ownValues (saved) == shifted (original, 8));
    ASSERT_TRUE (save (named, png).saved);
    EXPECT_TRUE (TestHelpers::commandOutput ("identify -verbose " + quoted (png)).contains ("Profile-icc"));
}

// A JPEG XL that carries no metadata (a bare codestream, or a container
// with none) is saved without a note, whether read from its file or from
// memory (as a save that keeps JPEGs' compression reads it).
TEST (Jxl, AFileWithoutMetadataIsSavedWithoutANote)
{
    TestHelpers::TempFolder temp;
    const auto plain = temp / "plain.png";
    ASSERT_TRUE (run ("convert " + quoted (photo (false)) + " -resize 64x48! -define png:exclude-chunk=all " + quoted (plain)));

    for (const char* container : { "0", "1" })
    {
        const auto source = temp / ("source-" + juce::String (container) + ".jxl");
        ASSERT_TRUE (run ("cjxl " + quoted (plain) + " " + quoted (source) + " --container=" + container));

        for (const bool losslessJpeg : { false, true })
        {
            SCOPED_TRACE (juce::String (*container == '1' ? "container" : "bare codestream") + (losslessJpeg ? ", lossless JPEG saves" : ""));
            const auto saved = temp / "saved.jxl";
            const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (saved),
                                                        red, green, blue, {}, losslessJpeg);
            ASSERT_TRUE (result.saved) << result.error;
            EXPECT_EQ (result.metadataNote, "");
            EXPECT_EQ (result.metadataLeftOut, "");
        }
    }
}

// Damaged or hostile: a reason, never a picture or a crash.
TEST (Jxl, DamagedAndHostileFilesGiveTheirReason)
{
    TestHelpers::TempFolder temp;
    const auto times = juce::String (juce::CharPointer_UTF8 (" \xc3\x97 "));

    // Sizes no file should claim, refused from the header before anything is allocated.
    struct Claim { juce::uint32 w, h; };

    for (const auto& claim : { Claim { 1u << 30, 1u << 30 }, Claim { 1000001, 8 } })
    {
        const auto header = headerClaiming (claim.w, claim.h);
        EXPECT_EQ (ImageFileIO::loadFromMemory (header.getData(), header.getSize()).error,
                   "the image is too large (" + juce::String (claim.w) + times + juce::String (claim.h) + " pixels)");
    }

    // A decompression bomb: a few kilobytes for 16 megapixels, refused
    // under a smaller cap and opened under the usual one.
    const auto flat = temp / "flat.png", bomb = temp / "bomb.jxl";
    ASSERT_TRUE (run ("convert -size 4000x4000 xc:'#c08040' " + quoted (flat) + " && cjxl " + quoted (flat) + " "
                      + quoted (bomb) + " -d 0 -e 2"));
    juce::MemoryBlock bombBytes;
    ASSERT_TRUE (bomb.loadFileAsData (bombBytes));
    EXPECT_LT (bombBytes.getSize(), 4000u);
    EXPECT_EQ (ImageFileIO::loadFromMemory (bombBytes.getData(), bombBytes.getSize(), 1000000).error,
               "the image is too large (4000" + times + "4000 pixels)");
    EXPECT_TRUE (ImageFileIO::loadFromMemory (bombBytes.getData(), bombBytes.getSize()).image.isValid());

    // Random bytes after each signature.
    juce::Random random (25);
    const juce::uint8 container[] = { 0, 0, 0, 0x0c, 'J', 'X', 'L', ' ', 0x0d, 0x0a, 0x87, 0x0a };

    for (int round = 0; round < 20; ++round)
    {
        juce::MemoryBlock bytes;

        if (round % 2 == 0)
            bytes.append ("\xff\x0a", 2);
        else
            bytes.append (container, sizeof (container));

        for (int i = 0; i < 300; ++i)
        {
            const auto b = (juce::uint8) random.nextInt (256);
            bytes.append (&b, 1);
        }

        const auto loaded = ImageFileIO::loadFromMemory (bytes.getData(), bytes.getSize());
        EXPECT_FALSE (loaded.image.isValid()) << round;
        // A random header may claim more pixels, or more channels, than can be had.
        EXPECT_TRUE (loaded.error == "the file is damaged" || loaded.error == "the file is incomplete"
                       || loaded.error.startsWith ("the image is too large")
                       || loaded.error.startsWith ("the image needs about")) << round << " " << loaded.error;
    }

    // The inputs that once broke libjxl's own decoder: a picture or a reason, never a crash.
    for (const auto& file : testData.getChildFile ("oss-fuzz").findChildFiles (juce::File::findFiles, false))
    {
        const auto loaded = ImageFileIO::load (file);
        EXPECT_NE (loaded.image.isValid(), loaded.error.isNotEmpty()) << file.getFileName();
    }
}

// The size rule on real photos: a lossy source made by cjxl at several
// distances is saved about as large as it was; and the quality rule, as
// far as a tenth more bytes hold it: a copy further from the ideal shifted
// picture than a JPEG at quality 85 of it has spent more than its source.
TEST (Jxl, LossySaveKeepsAboutTheSourcesSize)
{
    TestHelpers::TempFolder temp;

    for (const char* name : { "u76c0g_bliznaca_srgb8.png", "cvo9xd_keong_macan_srgb8.png", "tmshre_riaphotographs_alpha.png" })
        for (const char* distance : { "0.7", "1.5", "3" })
        {
            SCOPED_TRACE (juce::String (name) + " at distance " + distance);
            const auto source = temp / "source.jxl", saved = temp / "saved.jxl";
            ASSERT_TRUE (run ("cjxl " + quoted (testData.getChildFile ("external/wesaturate/500px").getChildFile (name))
                              + " " + quoted (source) + " -e 7 -d " + distance));
            ASSERT_TRUE (save (source, saved).saved);
            const auto ratio = (double) saved.getSize() / (double) source.getSize();
            EXPECT_GT (ratio, 0.85) << saved.getSize() << " from " << source.getSize();
            EXPECT_LT (ratio, 1.15) << saved.getSize() << " from " << source.getSize();

            const auto ideal = shifted (libjxlSamples (source, 8), 8);
            const auto got = libjxlSamples (saved, 8);
            ASSERT_EQ (got.size(), ideal.size());
            const auto ours = colourPsnr (ideal, got, 8), theirs = colourPsnr (ideal, jpegAt85 (temp, ideal, 500, 500), 8);
            std::cout << name << " at distance " << distance << ": " << ratio << " times the size, "
                      << ours << " dB against " << theirs << " dB" << std::endl;
            EXPECT_TRUE (ours >= theirs || ratio > 1.0) << ours << " dB against " << theirs << " dB";
        }
}

// The quality rule on real photos as another program saves them (vips at
// its quality 85, libvips-tools): saved again, each is at least as close to
// its ideal shifted picture as a JPEG at quality 85 of that ideal.
TEST (Jxl, LossySaveIsAtLeastAsCloseAsAJpegAtQuality85)
{
    TestHelpers::TempFolder temp;
    const juce::File photos[] = { testData.getChildFile ("external/wesaturate/500px/cvo9xd_keong_macan_srgb8.png"),
                                  testData.getChildFile ("external/wesaturate/500px/tmshre_riaphotographs_srgb8.png"),
                                  testData.getChildFile ("external/wesaturate/500px/u76c0g_bliznaca_srgb8.png") };

    for (const auto& photo : photos)
    {
        SCOPED_TRACE (photo.getFullPathName());
        const auto source = temp / "source.jxl", saved = temp / "saved.jxl";
        ASSERT_TRUE (run ("vips jxlsave " + quoted (photo) + " " + quoted (source) + " --Q 85"));
        const auto ideal = shifted (libjxlSamples (source, 8), 8);
        ASSERT_TRUE (save (source, saved).saved);
        const auto got = libjxlSamples (saved, 8);
        ASSERT_EQ (got.size(), ideal.size());

        const auto picture = ImageFileIO::load (source).image;
        const auto jpeg = jpegAt85 (temp, ideal, picture.getWidth(), picture.getHeight());
        ASSERT_EQ (jpeg.size(), ideal.size());

        const auto ours = colourPsnr (ideal, got, 8), theirs = colourPsnr (ideal, jpeg, 8);
        std::cout << photo.getFileName() << ": " << ours << " dB against " << theirs << " dB, "
                  << (double) saved.getSize() / (double) source.getSize() << " times the size" << std::endl;
        EXPECT_GE (ours, theirs);
    }
}

// A libjxl task that cannot get its memory fails the run, on whichever
// thread it ran, and every other task stops being started: libjxl is told,
// the process goes on.
TEST (JxlThreadRunner, ATaskWithoutMemoryFailsTheRunNotTheProcess)
{
    for (const size_t threads : { (size_t) 1, (size_t) 4 })
    {
        SCOPED_TRACE ("threads " + juce::String ((int) threads));
        JxlThreadRunner runner (threads);
        const auto init = [] (void*, size_t) { return 0; };

        // The failure ends the run. On one thread no task after it begins;
        // on several, the others stop once it is caught, and how many ran
        // meanwhile depends on when it got its turn (all of them, on a busy
        // machine), so only the one thread's count is exact.
        std::atomic<int> begun { 0 };
        const auto task = [] (void* opaque, uint32_t value, size_t)
        {
            ++*static_cast<std::atomic<int>*> (opaque);

            if (value == 3)
                throw std::bad_alloc();
        };

        EXPECT_EQ (JxlThreadRunner::run (&runner, &begun, init, task, 0, 100000), JXL_PARALLEL_RET_RUNNER_ERROR);

        if (threads == 1)
        {
            EXPECT_EQ (begun.load(), 4);
        }

        std::atomic<int> ran { 0 };
        const auto whole = [] (void* opaque, uint32_t, size_t) { ++*static_cast<std::atomic<int>*> (opaque); };
        EXPECT_EQ (JxlThreadRunner::run (&runner, &ran, init, whole, 0, 1000), 0);
        EXPECT_EQ (ran.load(), 1000);
    }
}
