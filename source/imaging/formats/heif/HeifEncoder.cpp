#include "imaging/formats/heif/HeifEncoder.h"
#include "imaging/formats/heif/HeifContext.h"
#include "imaging/formats/QualityBracket.h"
#include "imaging/formats/SizeSearch.h"
#include "imaging/work/SystemMemory.h"
#include "imaging/work/ThreadBudget.h"
#include "imaging/pixels/DeepImageConversion.h"
#include "imaging/pixels/SampleMosaic.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace ochrella::imaging
{

namespace
{
struct ImageRelease { void operator() (heif_image* i) const noexcept { heif_image_release (i); } };
struct HandleRelease { void operator() (heif_image_handle* h) const noexcept { heif_image_handle_release (h); } };
struct EncoderRelease { void operator() (heif_encoder* e) const noexcept { heif_encoder_release (e); } };
struct OptionsRelease { void operator() (heif_encoding_options* o) const noexcept { heif_encoding_options_free (o); } };
struct NclxRelease { void operator() (heif_color_profile_nclx* n) const noexcept { heif_nclx_color_profile_free (n); } };

using Image = std::unique_ptr<heif_image, ImageRelease>;

bool ok (const heif_error& error) noexcept   { return error.code == heif_error_Ok; }

// How one encoding is made.
struct Settings
{
    bool av1 = false;
    bool lossless = false;
    int quality = 90;
    int chroma = 420;
};

// A picture given to the high default quality when nothing is known of its
// source: about what a camera's own HEIC or AVIF spends.
constexpr int defaultQuality = 90;

//==============================================================================
// The samples as libheif's interleaved RGB(A) plane: bytes at 8 bits,
// little-endian 16-bit words at 10 and 12.
Image makeImage (const DeepImage& source, int x0, int y0, int width, int height)
{
    const bool deep = source.bitsPerSample > 8;
    const auto chroma = deep ? (source.hasAlpha() ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                             : (source.hasAlpha() ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* made = nullptr;

    if (! ok (heif_image_create (width, height, heif_colorspace_RGB, chroma, &made)))
        return {};

    Image image (made);

    if (! ok (heif_image_add_plane (image.get(), heif_channel_interleaved, width, height, source.bitsPerSample)))
        return {};

    int stride = 0;
    auto* plane = heif_image_get_plane (image.get(), heif_channel_interleaved, &stride);

    if (plane == nullptr)
        return {};

    const auto count = (size_t) width * (size_t) source.channels;

    for (int y = 0; y < height; ++y)
    {
        const auto* from = source.line (y0 + y) + (size_t) x0 * (size_t) source.channels;
        auto* to = plane + (size_t) y * (size_t) stride;

        if (deep)
            for (size_t i = 0; i < count; ++i)
            {
                to[2 * i] = (juce::uint8) (from[i] & 0xff);
                to[2 * i + 1] = (juce::uint8) (from[i] >> 8);
            }
        else
            for (size_t i = 0; i < count; ++i)
                to[i] = (juce::uint8) from[i];
    }

    return image;
}

// A smaller picture of the same kind to measure sizes on; a picture of a
// few megapixels or less is measured whole.
DeepImage sampleOf (const DeepImage& image)
{
    auto mosaic = SampleMosaic::spreadOver (image, 128, 5);
    return mosaic.isValid() ? mosaic : image;
}

//==============================================================================
heif_error appendTo (heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<juce::MemoryBlock*> (userdata)->append (data, size);
    return { heif_error_Ok, heif_suberror_Unspecified, "" };
}

std::unique_ptr<heif_encoder, EncoderRelease> makeEncoder (heif_context* context, const Settings& settings)
{
    heif_encoder* made = nullptr;

    if (! ok (heif_context_get_encoder_for_format (context, settings.av1 ? heif_compression_AV1 : heif_compression_HEVC, &made)))
        return {};

    std::unique_ptr<heif_encoder, EncoderRelease> encoder (made);
    const auto chroma = juce::String (settings.lossless ? 444 : settings.chroma);

    if (! ok (heif_encoder_set_parameter (encoder.get(), "chroma", chroma.toRawUTF8())))
        return {};

    // The codec's threads are the photo's share of the cores. x265's pool
    // gives the same file with any number of them, and one picture keeps no
    // more than one frame thread busy; aom codes a picture differently on
    // one thread than on two or more (which all agree), so it has two at least.
    const auto threads = ThreadBudget::perPhoto();
    const auto threadsOk = settings.av1
        ? ok (heif_encoder_set_parameter_integer (encoder.get(), "threads", juce::jlimit (2, 4, threads)))
        : ok (heif_encoder_set_parameter_string (encoder.get(), "x265:pools", juce::String (threads).toRawUTF8()))
            && ok (heif_encoder_set_parameter_string (encoder.get(), "x265:frame-threads", "1"));

    if (! threadsOk)
        return {};

    if (settings.lossless)
    {
        if (! ok (heif_encoder_set_lossless (encoder.get(), 1)))
            return {};
    }
    else if (! ok (heif_encoder_set_lossy_quality (encoder.get(), settings.quality)))
    {
        return {};
    }

    return encoder;
}

bool encodePicture (heif_context* context, const heif_image* image, const Settings& settings, heif_image_handle** handle)
{
    // x265 ends the process when it cannot get its memory, and waits for
    // ever for a thread the system refused: it is not called when what the
    // codecs take (measured: about 14 bytes a pixel, and each thread's
    // stack and buffers) is not there.
    SystemMemory::require ((juce::int64) heif_image_get_primary_width (image) * heif_image_get_primary_height (image) * 20
                             + (juce::int64) (ThreadBudget::perPhoto() + 4) * (16 << 20));

    const auto encoder = makeEncoder (context, settings);
    const std::unique_ptr<heif_encoding_options, OptionsRelease> options (heif_encoding_options_alloc());

    if (encoder == nullptr || options == nullptr)
        return false;

    options->save_alpha_channel = 1;

    // A picture whose size is not a whole number of the codec's blocks is
    // cropped by a 'clap' box, not wrapped in a one-tile grid: exiv2 (0.27)
    // cannot find the metadata of a file whose item locations include the
    // grid's inline data.
    options->macOS_compatibility_workaround = 0;

    // The identity matrix goes into a colour box too, beside a profile, so
    // that a reader can tell the file was coded without loss.
    if (settings.lossless)
    {
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
        options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    }

    return ok (heif_context_encode_image (context, image, encoder.get(), options.get(), handle));
}

bool addMetadata (heif_context* context, heif_image_handle* handle, const MetadataBlocks& metadata)
{
    // libheif puts the 4-byte offset to the TIFF header before the block itself.
    if (! metadata.exif.isEmpty()
         && ! ok (heif_context_add_exif_metadata (context, handle, metadata.exif.getData(), (int) metadata.exif.getSize())))
        return false;

    return metadata.xmp.isEmpty()
        || ok (heif_context_add_XMP_metadata (context, handle, metadata.xmp.getData(), (int) metadata.xmp.getSize()));
}

// One whole file in memory.
bool encodeFile (const heif_image* image, const Settings& settings, const MetadataBlocks& metadata, juce::MemoryBlock& bytes)
{
    HeifContext context;
    heif_image_handle* encoded = nullptr;

    if (context.get() == nullptr || ! encodePicture (context.get(), image, settings, &encoded))
        return false;

    const std::unique_ptr<heif_image_handle, HandleRelease> handle (encoded);

    if (handle == nullptr || ! addMetadata (context.get(), handle.get(), metadata))
        return false;

    heif_writer writer {};
    writer.writer_api_version = 1;
    writer.write = appendTo;
    bytes.reset();
    return ok (heif_context_write (context.get(), &writer, &bytes)) && ! bytes.isEmpty();
}

// The bytes of the coded picture: the payload of the top-level 'mdat' box
// of a file just written (all of it when there is none).
size_t codedBytesIn (const juce::MemoryBlock& file)
{
    const auto* b = static_cast<const juce::uint8*> (file.getData());
    const auto bigEndian = [b] (size_t at, int count)
    {
        juce::uint64 v = 0;

        for (int i = 0; i < count; ++i)
            v = (v << 8) | b[at + (size_t) i];

        return v;
    };

    for (size_t at = 0; at + 8 <= file.getSize();)
    {
        auto size = bigEndian (at, 4);
        size_t header = 8;

        if (size == 1 && at + 16 <= file.getSize())
            size = bigEndian (at + 8, 8), header = 16;
        else if (size == 0)
            size = file.getSize() - at;

        if (size < header || size > file.getSize() - at)
            break;

        if (std::memcmp (b + at + 4, "mdat", 4) == 0)
            return (size_t) size - header;

        at += (size_t) size;
    }

    return file.getSize();
}

//==============================================================================
using Point = QualityBracket::Point;

// libheif gives x265 a rate factor of half of 100 less the quality, in whole
// steps: an odd quality codes as the even one above it (measured with
// libheif 1.15), so only even ones are tried: of the two around an odd one
// the one above, else the one below; none when both are ends of the bracket.
std::optional<int> distinct (std::optional<int> quality, const QualityBracket& bracket, bool av1)
{
    if (! quality || av1 || *quality % 2 == 0)
        return quality;

    for (const auto even : { juce::jmin (100, *quality + 1), *quality - 1 })
        if (even >= 2 && even != bracket.low.quality && even != bracket.high.quality)
            return even;

    return std::nullopt;
}

// The quality at which the picture comes out at about the source's bits per
// pixel: a few encodings of a sample of it, each quality interpolated
// between the two that bracket the size, until one is within 4 %.
int qualityFor (const DeepImage& image, const Settings& base, double targetBitsPerPixel, size_t metadataBytes)
{
    const auto sample = sampleOf (image);
    const auto sampleImage = sample.isValid() ? makeImage (sample, 0, 0, sample.width, sample.height) : Image();

    if (sampleImage == nullptr)
        return defaultQuality;

    // What is measured is the coded picture alone (the boxes around it do
    // not grow with the picture); the target is what the source spent, less
    // those boxes and the metadata, which the copy carries as well.
    const auto pixels = (double) sample.width * (double) sample.height;
    size_t boxes = 0;
    bool failed = false;

    const auto measure = [&] (int quality)
    {
        auto settings = base;
        settings.quality = quality;
        juce::MemoryBlock bytes;
        failed = failed || ! encodeFile (sampleImage.get(), settings, {}, bytes);
        const auto coded = codedBytesIn (bytes);
        boxes = bytes.getSize() - coded;
        return Point { quality, std::log (juce::jmax<double> (1.0, (double) coded) * 8.0 / pixels) };
    };

    // The middle quality first: a source coded at libheif's default lands
    // within the aim at once. Only a miss takes a second try, on the aim's
    // side, to bracket it.
    const auto middle = measure (50);
    const auto targetBits = targetBitsPerPixel * (double) image.width * (double) image.height
                              - 8.0 * (double) (boxes + metadataBytes);
    const auto target = std::log (juce::jmax (1.0, targetBits) / ((double) image.width * (double) image.height));
    const auto tolerance = std::log (1.04);
    const auto missOf = [target] (const Point& p) { return std::abs (p.logBits - target); };

    if (failed)
        return defaultQuality;

    if (missOf (middle) <= tolerance)
        return middle.quality;

    const auto other = measure (middle.logBits < target ? 80 : 20);

    if (failed)
        return defaultQuality;

    QualityBracket bracket = other.quality > middle.quality ? QualityBracket { middle, other } : QualityBracket { other, middle };
    const auto first = missOf (bracket.low) < missOf (bracket.high) ? bracket.low : bracket.high;

    const auto outcome = SizeSearch::closest (first, tolerance, 6, missOf,
                                              [&] { return distinct (bracket.next (target), bracket, base.av1); },
                                              [&] (int quality) -> std::optional<Point>
                                              {
                                                  const auto point = measure (quality);

                                                  if (failed)
                                                      return std::nullopt;

                                                  bracket.take (point, target);
                                                  return point;
                                              });

    return outcome.failed ? defaultQuality : outcome.closest.quality;
}

// Without loss the colours must be coded as they are (the identity matrix,
// full range): libheif's YCbCr would round them.
bool codeColoursAsTheyAre (heif_image* image)
{
    const std::unique_ptr<heif_color_profile_nclx, NclxRelease> nclx (heif_nclx_color_profile_alloc());

    if (nclx == nullptr)
        return false;

    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    nclx->full_range_flag = 1;
    return ok (heif_image_set_nclx_color_profile (image, nclx.get()));
}

// The depth the codec is given: libheif 1.15's AV1 encoder stops the program
// at 10 bits (aom asserts, or crashes, for 4:2:0 and 4:4:4), so a 10-bit
// picture is written as an AVIF of 12, which holds every value it had.
DeepImage atCodedDepth (const DeepImage& image, bool av1)
{
    return av1 && image.bitsPerSample == 10 ? DeepImageConversion::withDepth (image, 12) : DeepImage();
}
} // namespace

//==============================================================================
namespace HeifEncoder
{
    bool encode (const DeepImage& given, const SourceEncoding& sourceEncoding, const MetadataBlocks& metadata,
                 juce::MemoryBlock& result, bool av1)
    {
        // The codecs hold 8, 10 and 12 bits (aom stops the program on others).
        if (! given.isValid() || (given.bitsPerSample != 8 && given.bitsPerSample != 10 && given.bitsPerSample != 12))
            return false;

        const auto converted = atCodedDepth (given, av1);
        const auto& image = converted.isValid() ? converted : given;

        if (! image.isValid() || (av1 && image.bitsPerSample == 10))
            return false;

        Settings settings;
        settings.av1 = av1;
        settings.lossless = sourceEncoding.lossless;
        settings.chroma = sourceEncoding.chromaSubsampling == 422 || sourceEncoding.chromaSubsampling == 444 ? sourceEncoding.chromaSubsampling : 420;

        if (! settings.lossless && sourceEncoding.bitsPerPixel > 0)
            settings.quality = qualityFor (image, settings, sourceEncoding.bitsPerPixel,
                                           metadata.exif.getSize() + metadata.xmp.getSize() + metadata.icc.getSize());

        const auto picture = makeImage (image, 0, 0, image.width, image.height);

        if (picture == nullptr || (settings.lossless && ! codeColoursAsTheyAre (picture.get())))
            return false;

        if (! metadata.icc.isEmpty()
             && ! ok (heif_image_set_raw_color_profile (picture.get(), "prof", metadata.icc.getData(), metadata.icc.getSize())))
            return false;

        juce::MemoryBlock bytes;

        if (! encodeFile (picture.get(), settings, metadata, bytes))
            return false;

        result = std::move (bytes);
        return true;
    }
}

} // namespace ochrella::imaging
