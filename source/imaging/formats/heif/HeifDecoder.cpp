#include "imaging/formats/heif/HeifDecoder.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/PixelCap.h"
#include "imaging/formats/heif/HeifContext.h"
#include "imaging/formats/heif/HeifLayout.h"
#include "imaging/pixels/DeepImageConversion.h"
#include "imaging/pixels/DisplayPixels.h"
#include "imaging/work/ThreadBudget.h"

#include <cstring>
#include <memory>
#include <vector>

namespace ochrella::imaging
{

namespace
{
using Failure = DecodedImage::Failure;

struct HandleRelease { void operator() (heif_image_handle* h) const noexcept { heif_image_handle_release (h); } };
struct ImageRelease { void operator() (heif_image* i) const noexcept { heif_image_release (i); } };
struct OptionsRelease { void operator() (heif_decoding_options* o) const noexcept { heif_decoding_options_free (o); } };
struct NclxRelease { void operator() (heif_color_profile_nclx* n) const noexcept { heif_nclx_color_profile_free (n); } };

using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

// What a libheif error means for the user.
Failure failureFor (const heif_error& error)
{
    if (error.subcode == heif_suberror_End_of_data)
        return Failure::incomplete;

    if (error.subcode == heif_suberror_Security_limit_exceeded)
        return Failure::tooLarge;

    if (error.code == heif_error_Memory_allocation_error)
        return Failure::outOfMemory;

    if (error.code == heif_error_Unsupported_feature)
        return Failure::unsupported;

    return error.code == heif_error_Unsupported_filetype ? Failure::notAnImage : Failure::damaged;
}

bool haveAomDecoder()
{
    static const bool found = []
    {
        const heif_decoder_descriptor* decoders[16] = {};
        const int count = heif_get_decoder_descriptors (heif_compression_AV1, decoders, 16);

        for (int i = 0; i < count; ++i)
            if (const auto* id = heif_decoder_descriptor_get_id_name (decoders[i]); id != nullptr && std::strcmp (id, "aom") == 0)
                return true;

        return false;
    }();

    return found;
}

// True when a top-level box of the file ends beyond its end: the file was cut
// short, whatever libheif made of the part that is there. Boxes are named by
// four letters or digits; anything else is damage, not a file cut short.
bool cutShort (const juce::uint8* bytes, size_t size)
{
    const auto named = [bytes] (size_t at)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            const auto c = bytes[at + 4 + i];

            if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return false;
        }

        return true;
    };

    const auto bigEndian = [bytes] (size_t at, int count)
    {
        juce::uint64 v = 0;

        for (int i = 0; i < count; ++i)
            v = (v << 8) | bytes[at + (size_t) i];

        return v;
    };

    size_t at = 0;

    while (at + 8 <= size)
    {
        auto boxSize = bigEndian (at, 4);

        if (boxSize == 1)
        {
            if (at + 16 > size)
                return true;

            boxSize = bigEndian (at + 8, 8);
        }
        else if (boxSize == 0)   // to the end of the file
        {
            return false;
        }

        if (boxSize < 8 || ! named (at))
            return false;   // damaged rather than short

        if (boxSize > size - at)
            return true;

        at += (size_t) boxSize;
    }

    return at < size;   // a box header cut through
}

//==============================================================================
class Reader
{
public:
    Reader (ByteSource& s, const DecodedImage::Limits& l, DecodedImage::Depth d, DecodedImage& o)
        : source (s), limits (l), depth (d), out (o) {}

    void run()
    {
        if (! readWholeFile() || ! openPrimaryImage() || ! checkSize())
            return;

        readEncoding();

        if (! checkCodedSize() || ! admitMemory())
            return;

        if (decodePixels())
            copyPixels();
    }

private:
    // libheif reads the boxes in any order, so the file is read whole first.
    bool readWholeFile()
    {
        const auto failure = readWholeSource (source, bytes);
        return failure == Failure::none || fail (failure);
    }

    bool openPrimaryImage()
    {
        if (context.get() == nullptr)
            return fail (Failure::outOfMemory);

        // A camera's grid of tiles is decoded on a few threads, no more
        // however many tiles a file names.
        heif_context_set_max_decoding_threads (context.get(), decodingThreads());

        auto error = heif_context_read_from_memory_without_copy (context.get(), bytes.getData(), bytes.getSize(), nullptr);

        if (error.code != heif_error_Ok)
        {
            if (error.subcode == heif_suberror_Security_limit_exceeded)
                return refuseForLibraryLimit();

            return fail (failureFor (error));
        }

        heif_image_handle* primary = nullptr;
        error = heif_context_get_primary_image_handle (context.get(), &primary);
        handle.reset (primary);

        if (error.code != heif_error_Ok || handle == nullptr)
            return fail (error.code != heif_error_Ok ? failureFor (error) : Failure::damaged);

        return true;
    }

    // libheif refuses a picture over 32768 pixels a side as it reads the file.
    bool refuseForLibraryLimit()
    {
        const auto declared = HeifLayout (data(), bytes.getSize()).declaredSizes();
        out.width = declared.largestWidth;
        out.height = declared.largestHeight;
        return fail (Failure::tooLarge);
    }

    const juce::uint8* data() const noexcept   { return static_cast<const juce::uint8*> (bytes.getData()); }

    // The coded picture is never larger than the largest size the file
    // declares (but for the coding's alignment to 64-pixel blocks): one
    // that is would be decoded whole at its coded size before libheif
    // found the mismatch.
    bool checkCodedSize()
    {
        const HeifLayout layout (data(), bytes.getSize());
        const auto declared = layout.declaredSizes();
        const auto aligned = [] (juce::int64 v) { return (v + 63) / 64 * 64; };
        const auto longest = juce::jmax (declared.largestWidth, declared.largestHeight, out.width, out.height);
        const auto area = (double) aligned (juce::jmax (declared.largestWidth, out.width))
                        * (double) aligned (juce::jmax (declared.largestHeight, out.height));

        const auto beyondDeclared = [&] (juce::int64 w, juce::int64 h)
        {
            return w > aligned (longest) || h > aligned (longest) || (double) w * (double) h > area;
        };

        // HEVC's sequence header is in the configuration box, AV1's in the
        // picture's own data.
        juce::int64 codedWidth = 0, codedHeight = 0;

        if ((layout.largestHevcCodedSize (codedWidth, codedHeight) && beyondDeclared (codedWidth, codedHeight))
             || (codec.av1 && layout.primaryAv1CodedSize (codedWidth, codedHeight) && beyondDeclared (codedWidth, codedHeight)))
            return fail (Failure::damaged);

        // A grid makes a picture of the size its description gives, which is
        // its 'ispe' size (the picture shown may be cropped from it).
        grid = layout.gridSize (gridWidth, gridHeight);

        if (grid && (juce::jmax (gridWidth, gridHeight) > longest
                      || (double) gridWidth * (double) gridHeight
                           > (double) juce::jmax (declared.largestWidth, out.width) * (double) juce::jmax (declared.largestHeight, out.height)))
            return fail (Failure::damaged);

        return true;
    }

    // libheif decodes the coded pictures (a grid's tiles on several threads,
    // each with its decoder's own copy), pastes them into one planar picture
    // at the coded depth, then converts that into interleaved RGB(A); the
    // decoder's copy of it follows, and for a deep file shown at 8 bits the
    // window's picture after that (ImageFileIO). The peak is the largest of
    // those steps' pairs, beside the file.
    bool admitMemory()
    {
        const auto w = out.width, h = out.height, area = w * h;
        const juce::int64 sampleBytes = bits > 8 ? 2 : 1;
        const auto subsampling = codec.chromaSubsampling;
        // A grid's tiles are pasted into a picture of the grid's own size,
        // which the one shown is cropped from.
        const auto canvas = grid ? juce::jmax (area, gridWidth * gridHeight) : area;
        const auto chromaSamples = subsampling == 420 ? canvas / 2 : subsampling == 422 ? canvas : 2 * canvas;
        const auto planar = (canvas + chromaSamples + (alpha ? canvas : 0)) * sampleBytes;
        const auto interleaved = area * channels() * sampleBytes;
        const bool deep = depth == DecodedImage::Depth::deep || bits > 8;
        const auto ours = deep ? DecodedImage::deepBytes (w, h, alpha) : DecodedImage::imageBytes (w, h, alpha);
        const auto shown = bits > 8 && depth == DecodedImage::Depth::eightBits ? DecodedImage::imageBytes (w, h, alpha) : 0;

        const auto declared = HeifLayout (data(), bytes.getSize()).declaredSizes();
        // Each coded picture in flight: libde265's copy of it beside libheif's,
        // or aom's frame buffers (8-bit samples held in 16 bits, with borders),
        // measured at about nine times the planar picture.
        const auto codedCopies = codec.av1 ? 9 : 2;
        const auto tile = (grid ? declared.smallestWidth * declared.smallestHeight * 3 * sampleBytes : planar) * codedCopies;
        const auto tileArea = juce::jmax<juce::int64> (1, declared.smallestWidth * declared.smallestHeight);
        const auto inFlight = grid ? juce::jlimit<juce::int64> (1, decodingThreads(), (area + tileArea - 1) / tileArea) : 1;
        const auto tiles = tile * inFlight;
        // While a grid's tiles are decoded and pasted the resident size grows
        // to about twice the pasted picture's planes (measured on a 12-bit
        // grid cropped to a small part, where nothing after it is larger).
        const auto pasting = grid ? 2 * planar : planar;

        // A deeper picture goes through more intermediate pictures on its way to
        // RGB: 17.7 bytes a pixel were measured at the peak for a 12-bit grid.
        const auto conversion = planar + interleaved * (bits > 8 ? 5 : 2) / 2;
        const auto peak = juce::jmax (pasting + tiles, conversion, interleaved + ours, ours + shown);
        return out.admit ((juce::int64) bytes.getSize() + peak + peak / 8 + libraryOverhead, shown > 0 ? shown : ours, limits)
            || fail (out.failure);
    }

    static constexpr juce::int64 libraryOverhead = 4 << 20;

    // A batch's photo takes its share of the cores (ThreadBudget), never
    // more than the decoder would take alone.
    static int decodingThreads()
    {
        return juce::jlimit (1, 8, juce::jmin (ThreadBudget::perPhoto(), juce::SystemStats::getNumCpus()));
    }

    // The size as shown (after rotation), checked before anything is decoded.
    bool checkSize()
    {
        out.width = heif_image_handle_get_width (handle.get());
        out.height = heif_image_handle_get_height (handle.get());

        if (const auto failure = PixelCap::check (out.width, out.height, limits, PixelCap::canvasSide);
             failure != Failure::none)
            return fail (failure);

        bits = heif_image_handle_get_luma_bits_per_pixel (handle.get());

        if (bits != 8 && bits != 10 && bits != 12)
            return fail (bits <= 0 ? Failure::damaged : Failure::unsupported);

        alpha = heif_image_handle_has_alpha_channel (handle.get()) != 0;
        return true;
    }

    // Without loss is not recorded as such; the identity matrix with full
    // chroma is what a lossless encoder writes (a lossy one converts to YCbCr).
    void readEncoding()
    {
        out.encoding.bitsPerPixel = (double) source.totalSize * 8.0 / (double) (out.width * out.height);
        codec = HeifLayout (data(), bytes.getSize()).codecConfiguration();
        out.encoding.chromaSubsampling = codec.chromaSubsampling;
        heif_color_profile_nclx* nclx = nullptr;
        const auto error = heif_image_handle_get_nclx_color_profile (handle.get(), &nclx);
        const std::unique_ptr<heif_color_profile_nclx, NclxRelease> owner (nclx);   // made even when its values are refused

        if (error.code == heif_error_Ok && nclx != nullptr)
            out.encoding.lossless = nclx->matrix_coefficients == heif_matrix_coefficients_RGB_GBR
                                     && out.encoding.chromaSubsampling == 444;
    }

    bool decodePixels()
    {
        const std::unique_ptr<heif_decoding_options, OptionsRelease> options (heif_decoding_options_alloc());

        if (options == nullptr)
            return fail (Failure::outOfMemory);

        // libheif 1.15's strict decoding leaks the picture it refuses; its
        // warnings are read instead.
        options->convert_hdr_to_8bit = 0;
        options->strict_decoding = 0;

        // AV1 through aom where it is there: libheif's dav1d plugin leaks on
        // an empty picture.
        if (codec.av1 && haveAomDecoder())
            options->decoder_id = "aom";

        const auto chroma = bits == 8 ? (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB)
                                      : (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE);
        heif_image* decoded = nullptr;
        const auto error = heif_decode_image (handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get());
        image.reset (decoded);

        // Its size checked already, a picture libheif refuses for a limit
        // of its own is made of more tiles than it decodes.
        if (error.subcode == heif_suberror_Security_limit_exceeded)
            return fail (Failure::tooManyPieces);

        if (error.code != heif_error_Ok || image == nullptr)
            return fail (error.code != heif_error_Ok ? failureFor (error) : Failure::damaged);

        // Damage is a failure, not a picture with warnings.
        if (heif_image_get_decoding_warnings (image.get(), 0, nullptr, 0) > 0)
            return fail (Failure::damaged);

        // The decoded picture must be the one the header announced.
        if (heif_image_get_width (image.get(), heif_channel_interleaved) != (int) out.width
             || heif_image_get_height (image.get(), heif_channel_interleaved) != (int) out.height
             || heif_image_get_bits_per_pixel_range (image.get(), heif_channel_interleaved) != bits)
            return fail (Failure::damaged);

        int stride = 0;
        pixels = heif_image_get_plane_readonly (image.get(), heif_channel_interleaved, &stride);
        lineBytes = (size_t) stride;

        if (pixels == nullptr || lineBytes < (size_t) out.width * (size_t) channels() * (size_t) (bits == 8 ? 1 : 2))
            return fail (Failure::damaged);

        premultiplied = alpha && heif_image_is_premultiplied_alpha (image.get()) != 0;
        return true;
    }

    int channels() const noexcept   { return alpha ? 4 : 3; }

    void copyPixels()
    {
        const int w = (int) out.width, h = (int) out.height;

        if (depth == DecodedImage::Depth::deep || bits > 8)
        {
            if (! out.deep.allocate (w, h, channels(), bits))
                return (void) fail (Failure::outOfMemory);

            for (int y = 0; y < h; ++y)
                copyDeepLine (pixels + (size_t) y * lineBytes, out.deep.line (y));

            return;
        }

        out.image = juce::Image (alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, false);
        out.image.getProperties()->set ("originalImageHadAlpha", alpha);
        const juce::Image::BitmapData data (out.image, juce::Image::BitmapData::writeOnly);

        if (data.data == nullptr)
            return (void) fail (Failure::outOfMemory);

        DisplayPixels::Samples run { nullptr, (size_t) channels() };
        run.alpha = alpha;
        run.premultiplied = premultiplied;

        for (int y = 0; y < h; ++y)
        {
            run.first = pixels + (size_t) y * lineBytes;
            DisplayPixels::putRun (run, data.getLinePointer (y), data.pixelStride, w);
        }
    }

    void copyDeepLine (const juce::uint8* from, juce::uint16* to) const
    {
        const auto count = (size_t) out.width * (size_t) channels();

        if (bits == 8)
            for (size_t i = 0; i < count; ++i)
                to[i] = from[i];
        else
            for (size_t i = 0; i < count; ++i)
                to[i] = (juce::uint16) (from[2 * i] | (from[2 * i + 1] << 8));   // little-endian, as asked for

        if (premultiplied)
            DeepImageConversion::unpremultiply (to, (size_t) out.width, (1 << bits) - 1);
    }

    bool fail (Failure f)
    {
        if ((f == Failure::damaged || f == Failure::unsupported || f == Failure::notAnImage)
             && cutShort (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize()))
            f = Failure::incomplete;

        out.fail (f);
        return false;
    }

    ByteSource& source;
    const DecodedImage::Limits limits;
    const DecodedImage::Depth depth;
    DecodedImage& out;
    juce::MemoryBlock bytes;
    HeifContext context;   // after bytes, which it reads without a copy: freed first
    Handle handle;
    Image image;
    HeifLayout::CodecConfiguration codec;
    bool grid = false;   // the primary picture is a grid of tiles
    juce::int64 gridWidth = 0, gridHeight = 0;   // the size its description gives
    const juce::uint8* pixels = nullptr;
    size_t lineBytes = 0;
    int bits = 8;
    bool alpha = false, premultiplied = false;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};
} // namespace

//==============================================================================
DecodedImage HeifDecoder::decode (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth)
{
    DecodedImage result;
    Reader (source, limits, depth, result).run();

    if (result.failure == Failure::none)
        result.upright = true;   // libheif applies the file's rotation and mirroring

    return result;
}

} // namespace ochrella::imaging
