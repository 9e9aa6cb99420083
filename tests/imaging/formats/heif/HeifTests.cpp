// HEIF (HEVC) and AVIF (AV1): read and written through libheif at 8, 10 and
// 12 bits. The sources are written, and the saved files read back, with
// libheif's own interface here in the test (or its tools heif-enc and
// heif-convert), never through the program's codec.
#include "TestHelpers.h"
#include "imaging/files/PathNames.h"
#include "imaging/export/ExportStep.h"
#include "imaging/formats/heif/HeifLayout.h"
#include "imaging/formats/ImageFileIO.h"

#include <libheif/heif.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

using namespace ochrella::imaging;

namespace
{
using TestHelpers::shiftedValue;
using TestHelpers::psnr;

constexpr double red = 12.5, green = -33.0, blue = 50.0;

// Samples as libheif holds them: interleaved R G B (A), 0 .. 2^bits - 1.
struct Samples
{
    int width = 0, height = 0, bits = 0, channels = 0;
    std::vector<juce::uint16> values;
};

struct ContextFree { void operator() (heif_context* c) const { heif_context_free (c); } };
struct HandleFree { void operator() (heif_image_handle* h) const { heif_image_handle_release (h); } };
struct ImageFree { void operator() (heif_image* i) const { heif_image_release (i); } };
struct EncoderFree { void operator() (heif_encoder* e) const { heif_encoder_release (e); } };

heif_chroma chromaFor (bool deep, bool alpha)
{
    return deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
}

// The primary image at its own depth, as libheif decodes it.
Samples readWithLibheif (const juce::File& file)
{
    Samples s;
    std::unique_ptr<heif_context, ContextFree> context (heif_context_alloc());

    if (heif_context_read_from_file (context.get(), file.getFullPathName().toRawUTF8(), nullptr).code != heif_error_Ok)
        return s;

    heif_image_handle* h = nullptr;
    heif_context_get_primary_image_handle (context.get(), &h);
    std::unique_ptr<heif_image_handle, HandleFree> handle (h);

    if (handle == nullptr)
        return s;

    const bool alpha = heif_image_handle_has_alpha_channel (handle.get()) != 0;
    const bool deep = heif_image_handle_get_luma_bits_per_pixel (handle.get()) > 8;
    heif_image* i = nullptr;
    heif_decode_image (handle.get(), &i, heif_colorspace_RGB, chromaFor (deep, alpha), nullptr);
    std::unique_ptr<heif_image, ImageFree> image (i);

    if (image == nullptr)
        return s;

    s.width = heif_image_get_width (image.get(), heif_channel_interleaved);
    s.height = heif_image_get_height (image.get(), heif_channel_interleaved);
    s.bits = heif_image_get_bits_per_pixel_range (image.get(), heif_channel_interleaved);
    s.channels = alpha ? 4 : 3;
    int stride = 0;
    const auto* plane = heif_image_get_plane_readonly (image.get(), heif_channel_interleaved, &stride);

    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width * s.channels; ++x)
        {
            const auto* p = plane + y * stride + (deep ? 2 * x : x);
            s.values.push_back ((juce::uint16) (deep ? p[0] | (p[1] << 8) : p[0]));
        }

    return s;
}

heif_error appendTo (heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<juce::MemoryOutputStream*> (userdata)->write (data, size);
    return { heif_error_Ok, heif_suberror_Unspecified, "" };
}

// A source file, written by libheif: without loss (RGB coded as it is, so
// that its samples are exactly these) or lossy at the quality given.
bool writeWithLibheif (const juce::File& file, const Samples& s, bool av1, bool lossless, int quality = 80,
                       const char* chroma = "420", heif_orientation orientation = heif_orientation_normal,
                       const juce::MemoryBlock& exif = {})
{
    const bool alpha = s.channels == 4;
    heif_image* i = nullptr;
    const bool deep = s.bits > 8;
    heif_image_create (s.width, s.height, heif_colorspace_RGB, chromaFor (deep, alpha), &i);
    std::unique_ptr<heif_image, ImageFree> image (i);
    heif_image_add_plane (image.get(), heif_channel_interleaved, s.width, s.height, s.bits);
    int stride = 0;
    auto* plane = heif_image_get_plane (image.get(), heif_channel_interleaved, &stride);

    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width * s.channels; ++x)
        {
            const auto v = s.values[(size_t) (y * s.width * s.channels + x)];

            if (deep)
            {
                plane[y * stride + 2 * x] = (juce::uint8) (v & 0xff);
                plane[y * stride + 2 * x + 1] = (juce::uint8) (v >> 8);
            }
            else
            {
                plane[y * stride + x] = (juce::uint8) v;
            }
        }

    std::unique_ptr<heif_context, ContextFree> context (heif_context_alloc());
    heif_encoder* e = nullptr;
    heif_context_get_encoder_for_format (context.get(), av1 ? heif_compression_AV1 : heif_compression_HEVC, &e);
    std::unique_ptr<heif_encoder, EncoderFree> encoder (e);
    auto* options = heif_encoding_options_alloc();
    auto* nclx = heif_nclx_color_profile_alloc();

    if (lossless)
    {
        heif_encoder_set_lossless (encoder.get(), 1);
        heif_encoder_set_parameter (encoder.get(), "chroma", "444");
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile (image.get(), nclx);
        options->macOS_compatibility_workaround_no_nclx_profile = 0;   // the matrix named in a colour box
    }
    else
    {
        heif_encoder_set_lossy_quality (encoder.get(), quality);
        heif_encoder_set_parameter (encoder.get(), "chroma", chroma);
    }

    options->image_orientation = orientation;
    heif_image_handle* h = nullptr;
    auto encoded = heif_context_encode_image (context.get(), image.get(), encoder.get(), options, &h);
    std::unique_ptr<heif_image_handle, HandleFree> handle (h);

    if (encoded.code == heif_error_Ok && ! exif.isEmpty())
        encoded = heif_context_add_exif_metadata (context.get(), handle.get(), exif.getData(), (int) exif.getSize());

    heif_encoding_options_free (options);
    heif_nclx_color_profile_free (nclx);
    juce::MemoryOutputStream bytes;
    heif_writer writer { 1, appendTo };

    return encoded.code == heif_error_Ok && heif_context_write (context.get(), &writer, &bytes).code == heif_error_Ok
        && file.replaceWithData (bytes.getData(), bytes.getDataSize());
}

// Smooth shading with grain, as in a photograph, and alpha over its whole range.
Samples photoLike (int width, int height, int bits, bool alpha, juce::uint32 seed)
{
    Samples s { width, height, bits, alpha ? 4 : 3, {} };
    juce::Random random ((juce::int64) seed);
    const int maxValue = (1 << bits) - 1;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < s.channels; ++c)
            {
                const double ramp = 0.5 + 0.4 * std::sin ((x * (c + 1) + y * (3 - c % 3)) * 0.05 + c);
                const int grain = random.nextInt (9) - 4;
                s.values.push_back ((juce::uint16) juce::jlimit (0, maxValue, (int) (ramp * maxValue) + grain * (maxValue / 255)));
            }

    return s;
}

// The saved picture, computed on its own: each colour shifted at the depth, alpha kept.
std::vector<juce::uint16> shifted (const Samples& s)
{
    std::vector<juce::uint16> result = s.values;
    const double percentages[] = { red, green, blue };

    for (size_t i = 0; i < result.size(); ++i)
        if (const auto c = (int) (i % (size_t) s.channels); c < 3)
            result[i] = (juce::uint16) shiftedValue (result[i], percentages[c], s.bits);

    return result;
}

// The yardstick for a lossy save: the ideal picture through a JPEG at quality 85.
double jpegReferencePsnr (const TestHelpers::TempFolder& temp, const Samples& s, const std::vector<juce::uint16>& ideal)
{
    const int maxValue = (1 << s.bits) - 1;
    std::vector<juce::uint16> rgb, sixteen;

    for (size_t i = 0; i < ideal.size(); ++i)
        if (i % (size_t) s.channels < 3)
            rgb.push_back (ideal[i]), sixteen.push_back ((juce::uint16) (ideal[i] * 65535 / maxValue));

    const auto reference = temp / "reference.jpg";
    EXPECT_TRUE (TestHelpers::writeWithImageMagick (reference, s.width, s.height, "rgb", sixteen, "-quality 85"));
    auto back = TestHelpers::readWithImageMagick (reference, "rgb");

    for (auto& v : back)
        v = (juce::uint16) std::lround (v * (double) maxValue / 65535.0);

    return psnr (rgb, back, maxValue);
}

std::vector<juce::uint16> coloursOf (const Samples& s, const std::vector<juce::uint16>& values)
{
    std::vector<juce::uint16> rgb;

    for (size_t i = 0; i < values.size(); ++i)
        if (i % (size_t) s.channels < 3)
            rgb.push_back (values[i]);

    return rgb;
}

// The same size and colours (RGB or ARGB alike), without drawing one into
// the other's format.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

juce::String extensionFor (bool av1)   { return av1 ? ".avif" : ".heic"; }

struct Case
{
    bool av1;
    int bits;
    bool alpha;
    bool lossless;

    juce::String name() const
    {
        return juce::String (av1 ? "AVIF " : "HEIC ") + juce::String (bits) + "-bit" + (alpha ? " RGBA " : " RGB ")
                 + (lossless ? "lossless" : "lossy");
    }
};
} // namespace

// Every depth, with and without alpha, with and without loss: saved at the
// source's own depth, its alpha straight, each sample the shift computed at
// that depth (exactly without loss; with loss at least as close as a
// quality-85 JPEG of the ideal result, and about as large as the source).
TEST (Heif, RoundTripsEveryDepthAlphaAndLossAtTheSourcesOwnDepth)
{
    TestHelpers::TempFolder temp;

    for (bool av1 : { false, true })
        for (int bits : { 8, 10, 12 })
            for (bool alpha : { false, true })
                for (bool lossless : { true, false })
                {
                    // libheif 1.15's AV1 encoder writes 10 bits only as 4:2:2 colours
                    // without alpha (it fails or stops the program on others), so no
                    // lossless or alpha 10-bit source can be made; a 10-bit picture is
                    // saved as a 12-bit AVIF.
                    if (av1 && bits == 10 && (lossless || alpha))
                        continue;

                    const int savedBits = av1 && bits == 10 ? 12 : bits;
                    const Case c { av1, bits, alpha, lossless };
                    SCOPED_TRACE (c.name());
                    const auto source = temp / ("source" + extensionFor (av1));
                    const auto saved = temp / ("saved" + extensionFor (av1));
                    const auto written = photoLike (96, 64, bits, alpha, 5);
                    ASSERT_TRUE (writeWithLibheif (source, written, av1, lossless, 80, av1 && bits == 10 ? "422" : "420"));
                    const auto original = readWithLibheif (source);
                    ASSERT_EQ (original.bits, bits);

                    if (lossless)
                    {
                        ASSERT_TRUE (original.values == written.values);
                    }

                    const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (saved),
                                                                red, green, blue, {});
                    ASSERT_TRUE (result.saved) << result.error;
                    const auto got = readWithLibheif (saved);
                    ASSERT_EQ (got.bits, savedBits);
                    ASSERT_EQ (got.channels, original.channels);
                    ASSERT_EQ (got.width, 96);
                    ASSERT_EQ (got.height, 64);
                    auto ideal = shifted (original);

                    for (auto& v : ideal)
                        v = (juce::uint16) std::lround (v * (double) ((1 << savedBits) - 1) / (double) ((1 << bits) - 1));

                    auto atSavedDepth = original;
                    atSavedDepth.bits = savedBits;

                    if (lossless)
                    {
                        EXPECT_TRUE (got.values == ideal);
                        continue;
                    }

                    EXPECT_GE (psnr (coloursOf (original, ideal), coloursOf (got, got.values), (1 << savedBits) - 1),
                               jpegReferencePsnr (temp, atSavedDepth, ideal));
                    const auto ratio = (double) saved.getSize() / (double) source.getSize();
                    EXPECT_GT (ratio, 0.8);
                    EXPECT_LT (ratio, 1.25);
                }
}

// A lossy photo large enough that its quality is found on a sample of it:
// the copy comes out about as large as the source.
TEST (Heif, LossyPhotoIsSavedAtAboutItsSourcesSize)
{
    TestHelpers::TempFolder temp;

    for (bool av1 : { false, true })
        for (int quality : { 30, 50, 80 })
        {
            SCOPED_TRACE (juce::String (av1 ? "AVIF" : "HEIC") + " quality " + juce::String (quality));
            // Plasma enlarged, with grain: the detail of a photograph, as the benchmarks make it.
            const auto png = temp / "photo.png";
            ASSERT_EQ (std::system (("convert -size 400x300 -seed 5 plasma:fractal -resize '1600x1200!' -attenuate 0.25 "
                                     "+noise Gaussian -depth 8 " + png.getFullPathName().quoted()).toRawUTF8()), 0);
            const auto source = temp / ("photo" + extensionFor (av1));
            ASSERT_EQ (std::system (("heif-enc -q " + juce::String (quality) + (av1 ? " -A" : "") + " -o "
                                     + source.getFullPathName().quoted() + " " + png.getFullPathName().quoted()
                                     + " > /dev/null").toRawUTF8()), 0);
            const auto saved = temp / ("saved" + extensionFor (av1));
            const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (saved), 5, -5, 2, {});
            ASSERT_TRUE (result.saved) << result.error;
            const auto ratio = (double) saved.getSize() / (double) source.getSize();
            EXPECT_GT (ratio, 0.85) << source.getSize() << " -> " << saved.getSize();
            EXPECT_LT (ratio, 1.15) << source.getSize() << " -> " << saved.getSize();
        }
}

// A camera's HEIC is stored turned, with 'irot' to turn it upright and an
// EXIF Orientation that says the same: it is turned once, as libheif's own
// converter turns it, not a second time for the EXIF tag.
TEST (Heif, TurnedOnceByItsOwnRotationNotAgainByExif)
{
    TestHelpers::TempFolder temp;

    // A big-endian TIFF structure with one tag: Orientation 6 (turn 90 degrees clockwise).
    static constexpr juce::uint8 orientationSix[] = { 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                                       0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0 };
    const juce::MemoryBlock exif (orientationSix, sizeof (orientationSix));

    for (bool av1 : { false, true })
    {
        SCOPED_TRACE (av1 ? "AVIF" : "HEIC");
        const auto file = temp / ("turned" + extensionFor (av1));
        ASSERT_TRUE (writeWithLibheif (file, photoLike (64, 32, 8, false, 2), av1, true, 80, "444",
                                       heif_orientation_rotate_90_cw, exif));
        const auto converted = temp / "converted.png";
        ASSERT_EQ (std::system (("heif-convert " + file.getFullPathName().quoted() + " "
                                 + converted.getFullPathName().quoted() + " > /dev/null").toRawUTF8()), 0);
        // The converter copies the EXIF into its PNG: its pixels are wanted as stored.
        const auto expected = ImageFileIO::loadAsStored (converted).image;
        const auto loaded = ImageFileIO::load (file);
        ASSERT_TRUE (loaded.image.isValid()) << loaded.error;
        ASSERT_EQ (expected.getWidth(), 32);
        EXPECT_TRUE (samePixels (loaded.image, expected));
    }
}

// Saves on several threads at once (as a batch runs them) each give the
// file one save alone gives.
TEST (Heif, SavesOnSeveralThreadsAtOnceGiveWhatOneGives)
{
    DeepImage picture;
    ASSERT_TRUE (picture.allocate (80, 48, 4, 10));
    const auto samples = photoLike (80, 48, 10, true, 8);
    picture.samples = samples.values;
    SourceEncoding lossy;
    lossy.bitsPerPixel = 2.0;

    for (auto format : { ImageFileIO::Format::heif, ImageFileIO::Format::avif })
    {
        juce::MemoryBlock alone;
        ASSERT_TRUE (ImageFileIO::encodeDeep (picture, format, alone, nullptr, lossy));
        const auto aloneDecoded = ImageFileIO::loadFromMemory (alone.getData(), alone.getSize()).image;
        std::vector<juce::MemoryBlock> results (4);
        std::vector<std::thread> threads;

        for (auto& result : results)
            threads.emplace_back ([&] { ImageFileIO::encodeDeep (picture, format, result, nullptr, lossy); });

        for (auto& thread : threads)
            thread.join();

        for (const auto& result : results)
            EXPECT_TRUE (TestHelpers::imagesIdentical (ImageFileIO::loadFromMemory (result.getData(), result.getSize()).image,
                                                       aloneDecoded));
    }
}

//==============================================================================
namespace
{
juce::String loadError (const juce::MemoryBlock& bytes, juce::int64 pixelLimit = ImageFileIO::maxPixels)
{
    const auto result = ImageFileIO::loadFromMemory (bytes.getData(), bytes.getSize(), pixelLimit);
    return result.image.isValid() ? juce::String ("opened") : result.error;
}

// The 'ispe' box's width and height, set to others (the coded picture stays).
juce::MemoryBlock withSize (juce::MemoryBlock bytes, juce::uint32 width, juce::uint32 height)
{
    auto* b = static_cast<juce::uint8*> (bytes.getData());

    for (size_t i = 0; i + 16 <= bytes.getSize(); ++i)
        if (std::memcmp (b + i, "ispe", 4) == 0)
            for (int k = 0; k < 4; ++k)
            {
                b[i + 8 + (size_t) k] = (juce::uint8) (width >> (24 - 8 * k));
                b[i + 12 + (size_t) k] = (juce::uint8) (height >> (24 - 8 * k));
            }

    return bytes;
}
} // namespace

// Damaged, cut-short and hostile files give their reason and no picture.
TEST (Heif, DamagedAndHostileFilesGiveTheirReasonAndNoPicture)
{
    TestHelpers::TempFolder temp;

    for (bool av1 : { false, true })
    {
        SCOPED_TRACE (av1 ? "AVIF" : "HEIC");
        const auto file = temp / ("valid" + extensionFor (av1));
        ASSERT_TRUE (writeWithLibheif (file, photoLike (64, 48, 8, false, 3), av1, false));
        juce::MemoryBlock valid;
        ASSERT_TRUE (file.loadFileAsData (valid));
        ASSERT_EQ (loadError (valid), "opened");

        for (auto keep : { (size_t) 40, valid.getSize() / 3, valid.getSize() / 2, valid.getSize() - 10, valid.getSize() - 1 })
        {
            SCOPED_TRACE ("cut to " + juce::String ((int) keep));
            const juce::MemoryBlock cut (valid.getData(), keep);
            const auto error = loadError (cut);
            EXPECT_EQ (error, "the file is incomplete");
        }

        // Sides no picture has.
        EXPECT_EQ (loadError (withSize (valid, 2000000, 8)), juce::String::fromUTF8 ("the image is too large (2000000 \xc3\x97 8 pixels)"));
        // Sides whose product is beyond 64 signed bits (found by the fuzz target).
        EXPECT_EQ (loadError (withSize (valid, 3774048229u, 2558271392u)),
                   juce::String::fromUTF8 ("the image is too large (3774048229 \xc3\x97 2558271392 pixels)"));
        // A header that does not match the coded picture.
        EXPECT_EQ (loadError (withSize (valid, 640, 480)), "the file is damaged");

        // Random bytes after a valid signature.
        juce::MemoryBlock noise (valid.getData(), 24);
        juce::Random random (11);

        for (int i = 0; i < 2000; ++i)
        {
            const auto byte = (juce::uint8) random.nextInt (256);
            noise.append (&byte, 1);
        }

        EXPECT_EQ (loadError (noise), "the file is damaged");
    }

    // Real camera HEICs cut short (as go4's tests keep only their first bytes).
    for (const char* name : { "park.heic", "rotate.heic" })
    {
        const juce::File cameraFile (juce::String ("/usr/share/gocode/src/go4.org/media/heif/testdata/") + name);
        ASSERT_TRUE (cameraFile.existsAsFile()) << "install golang-go4-dev (scripts/install-deps.sh --test)";
        EXPECT_EQ (ImageFileIO::load (cameraFile).error, "the file is incomplete") << name;
    }
}

// The sizes the decoder checks before libheif decodes, read from the bytes,
// are those libheif itself finds in files other tools wrote: no declared
// size smaller than the picture its handle gives, a grid (heif-enc codes a
// tiny picture as one of a single larger tile) of the handle's size, and
// coded pictures no larger than the picture libheif decodes but for the
// codec's alignment (HEVC codes whole 8 x 8 blocks; aom gives AV1's largest
// frame as the frame itself).
TEST (Heif, TheSizesReadBeforeDecodingAreThoseLibheifFinds)
{
    TestHelpers::TempFolder temp;
    juce::Array<juce::File> files;
    files.add (juce::File ("/usr/libexec/installed-tests/SDL2_image/sample.avif"));

    for (auto size : { juce::Point<int> (1, 1), { 17, 9 }, { 333, 251 }, { 64, 64 }, { 1000, 3 } })
    {
        const auto png = temp / ("p" + juce::String (size.x) + "x" + juce::String (size.y) + ".png");
        ASSERT_TRUE (ImageFileIO::write (png, TestHelpers::makePhotoLikeImage (juce::Image::RGB, size.x, size.y, 2), ImageFileIO::Format::png));

        for (const char* options : { "-q 60", "-A -q 60" })
        {
            const auto made = png.withFileExtension (juce::String (options).contains ("-A") ? "avif" : "heic");
            ASSERT_EQ (std::system (("heif-enc " + juce::String (options) + " -o " + made.getFullPathName().quoted() + " "
                                     + png.getFullPathName().quoted() + " > /dev/null").toRawUTF8()), 0);
            files.add (made);
        }
    }

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));

        std::unique_ptr<heif_context, decltype (&heif_context_free)> context (heif_context_alloc(), heif_context_free);
        ASSERT_EQ (heif_context_read_from_memory_without_copy (context.get(), bytes.getData(), bytes.getSize(), nullptr).code,
                   heif_error_Ok);
        heif_image_handle* rawHandle = nullptr;
        ASSERT_EQ (heif_context_get_primary_image_handle (context.get(), &rawHandle).code, heif_error_Ok);
        std::unique_ptr<heif_image_handle, decltype (&heif_image_handle_release)> handle (rawHandle, heif_image_handle_release);
        const juce::int64 handleWidth = heif_image_handle_get_ispe_width (handle.get());
        const juce::int64 handleHeight = heif_image_handle_get_ispe_height (handle.get());

        const HeifLayout layout (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize());
        const auto declared = layout.declaredSizes();
        EXPECT_GE (declared.largestWidth, handleWidth);
        EXPECT_GE (declared.largestHeight, handleHeight);

        juce::int64 width = 0, height = 0;

        if (layout.gridSize (width, height))
        {
            EXPECT_EQ (width, handleWidth);
            EXPECT_EQ (height, handleHeight);
            continue;
        }

        heif_image* rawImage = nullptr;
        ASSERT_EQ (heif_decode_image (handle.get(), &rawImage, heif_colorspace_undefined, heif_chroma_undefined, nullptr).code,
                   heif_error_Ok);
        std::unique_ptr<heif_image, decltype (&heif_image_release)> image (rawImage, heif_image_release);
        const juce::int64 decodedWidth = heif_image_get_primary_width (image.get());
        const juce::int64 decodedHeight = heif_image_get_primary_height (image.get());
        const auto alignedTo8 = [] (juce::int64 v) { return (v + 7) / 8 * 8; };

        if (file.hasFileExtension ("heic"))
        {
            ASSERT_TRUE (layout.largestHevcCodedSize (width, height));
            EXPECT_TRUE (width >= decodedWidth && width <= alignedTo8 (decodedWidth)) << width << " for " << decodedWidth;
            EXPECT_TRUE (height >= decodedHeight && height <= alignedTo8 (decodedHeight)) << height << " for " << decodedHeight;
        }
        else
        {
            ASSERT_TRUE (layout.primaryAv1CodedSize (width, height));
            EXPECT_EQ (width, decodedWidth);
            EXPECT_EQ (height, decodedHeight);
        }
    }
}

// A grid's tiles are pasted into a picture of the grid's own size before
// the part shown is cropped from it: a 9600 x 9600 grid of 12-bit tiles
// shown as 64 x 64 needs at least that picture's planes (tests/data/images/
// bombs/cropped-grid.heic, made by scripts/make-memory-bombs.py).
TEST (Heif, ACroppedGridNeedsTheMemoryOfTheWholeGrid)
{
    const auto file = juce::File (OCHRELLA_SOURCE_DIR).getChildFile ("tests/data/images/bombs/cropped-grid.heic");
    const juce::int64 side = 9600, planes = side * side * 3 / 2 * 2;   // 4:2:0, two bytes a sample

    for (auto depth : { DecodedImage::Depth::eightBits, DecodedImage::Depth::deep })
        EXPECT_GE (ImageFileIO::memoryToOpen (PathNames::fromFile (file), depth), planes);
}

// Four letters in a picture's data, or in a box no item refers to, are not
// a property: a small HEIC carrying a large one's HEVC configuration (and an
// AV1 one) in a 'free' box opens as the HEIC it is.
TEST (Heif, ConfigurationBytesOutsideTheItemPropertiesDescribeNothing)
{
    TestHelpers::TempFolder temp;
    const auto small = temp / "small.png", large = temp / "large.png";
    ASSERT_TRUE (ImageFileIO::write (small, TestHelpers::makePhotoLikeImage (juce::Image::RGB, 64, 48, 2), ImageFileIO::Format::png));
    ASSERT_TRUE (ImageFileIO::write (large, TestHelpers::makePhotoLikeImage (juce::Image::RGB, 2000, 1500, 2), ImageFileIO::Format::png));

    for (const char* name : { "small", "large" })
        for (const char* options : { "-q 60", "-A -q 60" })
        {
            const auto made = temp / (juce::String (name) + (juce::String (options).contains ("-A") ? ".avif" : ".heic"));
            ASSERT_EQ (std::system (("heif-enc " + juce::String (options) + " -o " + made.getFullPathName().quoted() + " "
                                     + (temp / (juce::String (name) + ".png")).getFullPathName().quoted() + " > /dev/null").toRawUTF8()), 0);
        }

    // The configuration boxes of the large files, as their bytes.
    const auto boxOf = [] (const juce::File& file, const char* type)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());

        for (size_t i = 4; i + 4 <= bytes.getSize(); ++i)
            if (std::memcmp (b + i, type, 4) == 0)
                return juce::MemoryBlock (b + i - 4, juce::ByteOrder::bigEndianInt (b + i - 4));

        return juce::MemoryBlock();
    };

    juce::MemoryBlock stray;

    for (const auto& box : { boxOf (temp / "large.heic", "hvcC"), boxOf (temp / "large.avif", "av1C") })
        stray.append (box.getData(), box.getSize());
    ASSERT_GT (stray.getSize(), 16u);

    juce::MemoryBlock file;
    (temp / "small.heic").loadFileAsData (file);
    juce::uint8 header[8];
    const auto boxSize = (juce::uint32) (stray.getSize() + 8);
    header[0] = (juce::uint8) (boxSize >> 24); header[1] = (juce::uint8) (boxSize >> 16);
    header[2] = (juce::uint8) (boxSize >> 8);  header[3] = (juce::uint8) boxSize;
    std::memcpy (header + 4, "free", 4);
    file.append (header, 8);
    file.append (stray.getData(), stray.getSize());

    const HeifLayout layout (static_cast<const juce::uint8*> (file.getData()), file.getSize());
    juce::int64 width = 0, height = 0;
    ASSERT_TRUE (layout.largestHevcCodedSize (width, height));
    EXPECT_LE (juce::jmax (width, height), 64);   // its own, in whole 64-pixel blocks at most, not 2000 x 1500
    EXPECT_FALSE (layout.codecConfiguration().av1);
    EXPECT_EQ (layout.codecConfiguration().chromaSubsampling, 420);

    const auto carrying = temp / "carrying.heic";
    ASSERT_TRUE (carrying.replaceWithData (file.getData(), file.getSize()));
    const auto loaded = ImageFileIO::load (carrying);
    ASSERT_TRUE (loaded.image.isValid()) << loaded.error;
    EXPECT_EQ (loaded.image.getBounds(), juce::Rectangle<int> (64, 48));
}
