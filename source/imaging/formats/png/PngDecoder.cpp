#include "imaging/formats/png/PngDecoder.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/PixelCap.h"
#include "imaging/pixels/DisplayPixels.h"

#include <csetjmp>

#include <png.h>

namespace ochrella::imaging
{

namespace
{
// Deflate cannot compress better than 1032:1, so a PNG whose pixel rows need
// more bytes than that is missing data. The slack covers tiny files.
constexpr juce::int64 maxDeflateRatio = 1032;
constexpr juce::int64 compressionSlack = 4096;
} // namespace

//==============================================================================
// libpng reports errors by longjmp. Every C++ object lives in this struct, not
// in the frames that a longjmp skips.
class PngDecoder::Reader
{
    using Failure = DecodedImage::Failure;

public:
    Reader (ByteSource& s, const DecodedImage::Limits& l, DecodedImage::Depth d, DecodedImage& o)
        : source (s), limits (l), depth (d), out (o) {}

    ~Reader()
    {
        if (png != nullptr)
            png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    }

    void run()
    {
        png = png_create_read_struct (PNG_LIBPNG_VER_STRING, this, onError, onWarning);

        if (png != nullptr)
            info = png_create_info_struct (png);

        if (png == nullptr || info == nullptr)
        {
            out.failure = Failure::outOfMemory;
            return;
        }

        if (! decodeGuarded())
            out.failure = source.readFailed ? Failure::unreadable
                        : source.endOfData ? Failure::incomplete
                                           : Failure::damaged;
    }

private:
    bool decodeGuarded()
    {
        if (setjmp (png_jmpbuf (png)) != 0)
            return false;

        decode();
        return true;
    }

    // Mirrors the framework's PNG loader: the same transformations, the same
    // choice between RGB and ARGB, the same premultiplication. The steps run
    // inside decodeGuarded's setjmp and hold no C++ objects of their own.
    void decode()
    {
        setUpReading();
        png_read_info (png, info);
        readDensity();

        if (! checkHeader())
            return;

        if (depth == DecodedImage::Depth::deep && keepsDeepSamples())
            return decodeDeep();

        if (! setUpTransformations())
            return;

        if (! createImage ((int) png_get_image_width (png, info), (int) png_get_image_height (png, info)))
            return fail (Failure::outOfMemory);

        readRows();

        if (hasAlpha)
            DisplayPixels::premultiply (juce::Image::BitmapData (out.image, juce::Image::BitmapData::readWrite));
    }

    // The pHYs chunk's print density, when it is in pixels per metre (else it
    // is only an aspect ratio): as pixels per centimetre.
    void readDensity()
    {
        png_uint_32 x = 0, y = 0;
        int unit = PNG_RESOLUTION_UNKNOWN;

        if (png_get_pHYs (png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER)
            out.encoding.resolution = { x / 100.0, y / 100.0, 3 };
    }

    // A save keeps the samples of a 16-bit file, and those of an 8-bit one
    // with an alpha channel: the picture shown is premultiplied, which would
    // lose the colours under clear and nearly clear pixels.
    bool keepsDeepSamples()
    {
        const int colourType = png_get_color_type (png, info);
        return png_get_bit_depth (png, info) == 16
            || ((colourType == PNG_COLOR_TYPE_RGB_ALPHA || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
                 && png_get_bit_depth (png, info) == 8);
    }

    // The samples as stored (16 or 8 bits), for a save that keeps them.
    void decodeDeep()
    {
        const int bits = png_get_bit_depth (png, info);

        if (! setUpDeepTransformations (bits))
            return;

        if (! out.deep.allocate ((int) png_get_image_width (png, info), (int) png_get_image_height (png, info),
                                 png_get_channels (png, info), bits))
            return fail (Failure::outOfMemory);

        const auto height = png_get_image_height (png, info);

        if (bits == 16)
        {
            for (int pass = 0; pass < passes; ++pass)
                for (png_uint_32 y = 0; y < height; ++y)
                    png_read_row (png, reinterpret_cast<png_bytep> (out.deep.line ((int) y)), nullptr);
        }
        else
        {
            // Read as bytes into the first half of each line, then widened
            // from its end, so that no byte is overwritten before it is read.
            for (int pass = 0; pass < passes; ++pass)
                for (png_uint_32 y = 0; y < height; ++y)
                {
                    auto* line = out.deep.line ((int) y);

                    // An interlaced pass adds to what the earlier ones read:
                    // the line goes back to bytes first.
                    if (pass > 0)
                        narrow (line, out.deep.samplesPerLine());

                    png_read_row (png, reinterpret_cast<png_bytep> (line), nullptr);
                    widen (line, out.deep.samplesPerLine());
                }
        }

        png_read_end (png, nullptr);
    }

    static void widen (juce::uint16* line, size_t count) noexcept
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (line);

        for (size_t i = count; i-- > 0;)
            line[i] = bytes[i];
    }

    static void narrow (juce::uint16* line, size_t count) noexcept
    {
        auto* bytes = reinterpret_cast<juce::uint8*> (line);

        for (size_t i = 0; i < count; ++i)
            bytes[i] = (juce::uint8) line[i];
    }

    // Grey becomes RGB and a transparent colour alpha, as for the picture
    // shown, but the samples stay as stored (16-bit ones in the machine's
    // byte order).
    bool setUpDeepTransformations (int bits)
    {
        const int colourType = png_get_color_type (png, info);

        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb (png);

        if (png_get_valid (png, info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha (png);

       #if JUCE_LITTLE_ENDIAN
        png_set_swap (png);
       #endif
        passes = png_set_interlace_handling (png);
        png_read_update_info (png, info);

        const auto channels = png_get_channels (png, info);

        if (png_get_bit_depth (png, info) != bits || (channels != 3 && channels != 4)
             || png_get_rowbytes (png, info) != (size_t) png_get_image_width (png, info) * channels * (size_t) (bits / 8))
            return refuse (Failure::unsupported);

        return true;
    }

    void setUpReading()
    {
        // The pixel cap in checkHeader is the real limit; libpng's own default
        // refuses wide panoramas.
        png_set_user_limits (png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);

        // Only IHDR, PLTE, tRNS, IDAT and IEND matter for the pixels (the
        // framework's loader applies no gamma or colour profile). Every other
        // chunk is skipped unread: libpng's size limit on them is only a
        // warning, after which it would allocate and clear whatever length a
        // chunk claims (2 GB in 60 s for a 50-byte file).
        png_set_keep_unknown_chunks (png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        // But pHYs, of fixed size, which a TIFF copy's resolution comes from.
        static const png_byte physChunk[] = { 'p', 'H', 'Y', 's', 0 };
        png_set_keep_unknown_chunks (png, PNG_HANDLE_CHUNK_AS_DEFAULT, physChunk, 1);
        png_set_chunk_cache_max (png, 1000);
        png_set_chunk_malloc_max (png, 8 * 1024 * 1024);
        png_set_read_fn (png, this, readData);
    }

    // Refuses a picture over the pixel cap, or one whose rows need more data
    // than the file could hold.
    bool checkHeader()
    {
        const auto width = png_get_image_width (png, info), height = png_get_image_height (png, info);
        out.width = width;
        out.height = height;

        if (const auto failure = PixelCap::check (width, height, limits); failure != Failure::none)
            return refuse (failure);

        const auto bitsPerPixel = (juce::int64) png_get_channels (png, info) * png_get_bit_depth (png, info);
        const auto rawBytes = (juce::int64) height * (((juce::int64) width * bitsPerPixel + 7) / 8 + 1);

        if (rawBytes > maxDeflateRatio * source.totalSize + compressionSlack)
            return refuse (Failure::incomplete);

        return admitMemory (width, height, bitsPerPixel);
    }

    // libpng decodes a line at a time straight into the picture (an
    // interlaced file's passes too): the picture and a few lines.
    bool admitMemory (juce::int64 width, juce::int64 height, juce::int64 bitsPerPixel)
    {
        const auto picture = depth == DecodedImage::Depth::deep && keepsDeepSamples()
                               ? DecodedImage::deepBytes (width, height, true)
                               : DecodedImage::imageBytes (width, height, true);
        const auto lines = 4 * (width * juce::jmax<juce::int64> (bitsPerPixel, 64) / 8 + 1);
        return out.admit (picture + lines, picture, limits) || refuse (out.failure);
    }

    // Every format becomes 8-bit BGR, or BGRA when the file has alpha or a
    // transparent colour.
    bool setUpTransformations()
    {
        const int bitDepth = png_get_bit_depth (png, info), colourType = png_get_color_type (png, info);

        if (bitDepth == 16)
            png_set_strip_16 (png);

        if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
            png_set_expand (png);

        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb (png);

        png_bytep transAlpha = nullptr;
        png_color_16p transColour = nullptr;
        int numTrans = 0;
        png_get_tRNS (png, info, &transAlpha, &numTrans, &transColour);

        hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || numTrans != 0;

        if (png_get_valid (png, info, PNG_INFO_tRNS))
            png_set_expand (png);

        if (hasAlpha)
            png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);

        // Rows go straight into the image: BGR(A) is the image's byte order.
        png_set_bgr (png);
        passes = png_set_interlace_handling (png);
        png_read_update_info (png, info);

        const auto channels = hasAlpha ? 4u : 3u;

        if (png_get_bit_depth (png, info) != 8 || png_get_channels (png, info) != channels
             || png_get_rowbytes (png, info) != (size_t) png_get_image_width (png, info) * channels)
            return refuse (Failure::unsupported);

        return true;
    }

    void readRows()
    {
        const auto height = png_get_image_height (png, info);

        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row (png, pixels + (size_t) y * (size_t) lineStride, nullptr);

        png_read_end (png, nullptr);
    }

    bool refuse (Failure f)
    {
        fail (f);
        return false;
    }

    void fail (Failure f)
    {
        out.fail (f);
    }

    bool createImage (int width, int height)
    {
        out.image = juce::Image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
        out.image.getProperties()->set ("originalImageHadAlpha", hasAlpha);

        const juce::Image::BitmapData data (out.image, juce::Image::BitmapData::writeOnly);
        pixels = data.data;
        lineStride = data.lineStride;
        return pixels != nullptr;
    }

    static void readData (png_structp p, png_bytep data, size_t length)
    {
        auto& self = *static_cast<Reader*> (png_get_io_ptr (p));

        if (! self.source.readExactly (data, length))
            png_error (p, "end of data");
    }

    [[noreturn]] static void onError (png_structp p, png_const_charp)   { png_longjmp (p, 1); }
    static void onWarning (png_structp, png_const_charp) {}

    ByteSource& source;
    const DecodedImage::Limits limits;
    const DecodedImage::Depth depth;
    DecodedImage& out;
    png_structp png = nullptr;
    png_infop info = nullptr;
    juce::uint8* pixels = nullptr;
    int lineStride = 0;
    bool hasAlpha = false;
    int passes = 1;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};

//==============================================================================
DecodedImage PngDecoder::decode (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth)
{
    DecodedImage result;
    Reader (source, limits, depth, result).run();
    return result;
}

} // namespace ochrella::imaging
