#include "image/WebpDecoder.h"
#include "image/ByteSource.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
    using Failure = DecodedImage::Failure;

    Failure failureFor (VP8StatusCode status)
    {
        switch (status)
        {
            case VP8_STATUS_NOT_ENOUGH_DATA:       return Failure::incomplete;
            case VP8_STATUS_UNSUPPORTED_FEATURE:   return Failure::unsupported;
            case VP8_STATUS_OUT_OF_MEMORY:         return Failure::outOfMemory;
            case VP8_STATUS_OK:
            case VP8_STATUS_INVALID_PARAM:
            case VP8_STATUS_BITSTREAM_ERROR:
            case VP8_STATUS_SUSPENDED:
            case VP8_STATUS_USER_ABORT:            break;
        }

        return Failure::damaged;
    }

    // The VP8X canvas may be far larger than any picture; this is the
    // program's own limit on a side, whatever the pixel cap.
    constexpr juce::int64 maxSide = 1000000;

    struct DemuxDeleter       { void operator() (WebPDemuxer* d) const noexcept        { WebPDemuxDelete (d); } };
    struct AnimDecoderDeleter { void operator() (WebPAnimDecoder* d) const noexcept    { WebPAnimDecoderDelete (d); } };
}

//==============================================================================
class WebpDecoder::Reader
{
public:
    Reader (ByteSource& s, const DecodedImage::Limits& l, DecodedImage::Depth d, DecodedImage& o)
        : source (s), limits (l), depth (d), out (o) {}

    void run()
    {
        if (! readWholeFile() || ! checkRiffLength() || ! readFeatures())
            return;

        if (features.has_animation ? decodeFirstFrame() : decodeStill())
            out.encoding.bitsPerPixel = (double) pictureBytes * 8.0 / (double) (out.width * out.height);
    }

private:
    // libwebp decodes from one buffer, so the file is read whole first.
    bool readWholeFile()
    {
        if (const auto failure = readWholeSource (source, bytes); failure != Failure::none)
            return fail (failure);

        pictureBytes = bytes.getSize();
        return true;
    }

    // The RIFF header gives the file's length: a file shorter than that was
    // cut short, wherever the cut fell (bytes after it are not part of the
    // picture and are ignored, as libwebp ignores them).
    bool checkRiffLength()
    {
        if (bytes.getSize() < 12)
            return fail (Failure::incomplete);

        const auto riffSize = (juce::uint64) juce::ByteOrder::littleEndianInt (data() + 4);

        if (riffSize + 8 > bytes.getSize())
            return fail (Failure::incomplete);

        return true;
    }

    bool readFeatures()
    {
        const auto status = WebPGetFeatures (data(), bytes.getSize(), &features);

        if (status != VP8_STATUS_OK)
            return fail (failureFor (status));

        out.width = features.width;
        out.height = features.height;

        if (out.width <= 0 || out.height <= 0)
            return fail (Failure::damaged);

        if (out.width > maxSide || out.height > maxSide || out.width * out.height > limits.pixels)
            return fail (Failure::tooLarge);

        // A lossy picture stays lossy whatever codes its alpha.
        out.encoding.lossless = features.format == 2;
        return admitMemory();
    }

    // The file, the picture given, and libwebp's own buffers: a lossless
    // picture is decoded whole as 32-bit pixels (a lossy one a band of
    // macroblocks at a time, beside a whole alpha plane); an animation's
    // first frame is put on a canvas kept twice over by the animation
    // decoder, from which it is copied.
    bool admitMemory()
    {
        const auto w = out.width, h = out.height;
        const bool alpha = features.has_alpha != 0 || features.has_animation != 0;
        const auto lossless = 4 * (w * h + 17 * w);
        const auto lossy = (features.has_alpha != 0 ? w * h : 0) + 128 * w;
        const auto library = (features.format == 1 ? lossy : lossless) + libraryOverhead;
        const auto canvases = features.has_animation != 0 ? 2 * 4 * w * h : 0;

        return out.admit ((juce::int64) bytes.getSize() + library + canvases
                            + DecodedImage::pictureBytes (w, h, alpha, depth), limits)
            || fail (out.failure);
    }

    static constexpr juce::int64 libraryOverhead = 1 << 20;

    //==========================================================================
    bool decodeStill()
    {
        const bool alpha = features.has_alpha != 0;

        if (depth == DecodedImage::Depth::eightBits)
            return decodeIntoImage (alpha);

        // Decoded as bytes into the second half of the samples' own memory,
        // then widened from the front: each 16-bit sample is written over
        // bytes read already, so that no second copy of the picture is held.
        const auto channels = alpha ? 4 : 3;

        if (! out.deep.allocate ((int) out.width, (int) out.height, channels, 8))
            return fail (Failure::outOfMemory);

        const auto count = out.deep.samples.size();
        auto* memory = reinterpret_cast<juce::uint8*> (out.deep.samples.data());
        const auto* narrow = memory + count;

        if (! decodeInto (alpha ? MODE_RGBA : MODE_RGB, memory + count, (size_t) out.width * (size_t) channels, count))
            return false;

        for (size_t i = 0; i < count; ++i)
        {
            const juce::uint16 v = narrow[i];
            std::memcpy (memory + 2 * i, &v, sizeof (v));
        }

        return true;
    }

    // The window's picture is decoded straight into its memory: the
    // framework keeps its pixels as B G R (A) bytes on this byte order.
    bool decodeIntoImage (bool alpha)
    {
        static_assert (juce::PixelARGB::indexB == 0 && juce::PixelRGB::indexB == 0,
                       "libwebp's BGR(A) order must be the framework's");

        out.image = juce::Image (alpha ? juce::Image::ARGB : juce::Image::RGB, (int) out.width, (int) out.height, false);
        out.image.getProperties()->set ("originalImageHadAlpha", alpha);
        const juce::Image::BitmapData data (out.image, juce::Image::BitmapData::readWrite);

        if (data.data == nullptr)
            return fail (Failure::outOfMemory);

        if (! decodeInto (alpha ? MODE_BGRA : MODE_BGR, data.data, (size_t) data.lineStride,
                          (size_t) data.lineStride * (size_t) data.height))
            return false;

        if (alpha)
            for (int y = 0; y < data.height; ++y)
                for (int x = 0; x < data.width; ++x)
                    reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))->premultiply();

        return true;
    }

    bool decodeInto (WEBP_CSP_MODE mode, juce::uint8* memory, size_t stride, size_t size)
    {
        WebPDecoderConfig config;

        if (! WebPInitDecoderConfig (&config))
            return fail (Failure::damaged);

        config.options.use_threads = 0;   // saves run several at once already
        config.output.colorspace = mode;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = memory;
        config.output.u.RGBA.stride = (int) stride;
        config.output.u.RGBA.size = size;

        const auto status = WebPDecode (data(), bytes.getSize(), &config);
        WebPFreeDecBuffer (&config.output);

        return status == VP8_STATUS_OK || fail (failureFor (status));
    }

    //==========================================================================
    // The first frame as libwebp's animation decoder puts it on the canvas
    // (transparent where the frame does not cover it). The animation is
    // dropped: a save writes that one picture.
    bool decodeFirstFrame()
    {
        if (! readFirstFrameEncoding())
            return false;

        WebPAnimDecoderOptions options;

        if (! WebPAnimDecoderOptionsInit (&options))
            return fail (Failure::damaged);

        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData whole { data(), bytes.getSize() };
        const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder (WebPAnimDecoderNew (&whole, &options));
        WebPAnimInfo info;

        if (decoder == nullptr || ! WebPAnimDecoderGetInfo (decoder.get(), &info)
             || (juce::int64) info.canvas_width != out.width || (juce::int64) info.canvas_height != out.height)
            return fail (Failure::damaged);

        juce::uint8* canvas = nullptr;
        int timestamp = 0;

        if (! WebPAnimDecoderGetNext (decoder.get(), &canvas, &timestamp) || canvas == nullptr)
            return fail (Failure::damaged);

        return putSamples (canvas, 4, (size_t) out.width * 4, firstFrameHasAlpha);
    }

    // How the first frame was coded, and how many bytes it took: what a save
    // of that one picture keeps.
    bool readFirstFrameEncoding()
    {
        const WebPData whole { data(), bytes.getSize() };
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux (WebPDemuxPartial (&whole, &state));

        if (demux == nullptr || state == WEBP_DEMUX_PARSE_ERROR)
            return fail (Failure::damaged);

        if (state != WEBP_DEMUX_DONE)
            return fail (Failure::incomplete);

        WebPIterator frame;

        if (! WebPDemuxGetFrame (demux.get(), 1, &frame))
            return fail (Failure::damaged);

        WebPBitstreamFeatures frameFeatures;
        const auto status = WebPGetFeatures (frame.fragment.bytes, frame.fragment.size, &frameFeatures);
        const bool coversCanvas = frame.x_offset == 0 && frame.y_offset == 0
                               && frame.width == out.width && frame.height == out.height;
        firstFrameHasAlpha = features.has_alpha != 0 || frame.has_alpha != 0 || ! coversCanvas;
        pictureBytes = frame.fragment.size;
        WebPDemuxReleaseIterator (&frame);

        if (status != VP8_STATUS_OK)
            return fail (failureFor (status));

        out.encoding.lossless = frameFeatures.format == 2;
        return true;
    }

    //==========================================================================
    // Straight 8-bit R G B (A) samples into the picture asked for.
    bool putSamples (const juce::uint8* samples, int channels, size_t stride, bool alpha)
    {
        const int w = (int) out.width, h = (int) out.height;

        if (depth == DecodedImage::Depth::own)
        {
            if (! out.deep.allocate (w, h, alpha ? 4 : 3, 8))
                return fail (Failure::outOfMemory);

            for (int y = 0; y < h; ++y)
            {
                const auto* in = samples + (size_t) y * stride;
                auto* dest = out.deep.line (y);

                for (int x = 0; x < w; ++x, in += channels)
                    for (int c = 0; c < out.deep.channels; ++c)
                        *dest++ = in[c];
            }

            return true;
        }

        out.image = juce::Image (alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, false);
        out.image.getProperties()->set ("originalImageHadAlpha", alpha);
        const juce::Image::BitmapData data (out.image, juce::Image::BitmapData::writeOnly);

        if (data.data == nullptr)
            return fail (Failure::outOfMemory);

        for (int y = 0; y < h; ++y)
        {
            const auto* in = samples + (size_t) y * stride;

            for (int x = 0; x < w; ++x, in += channels)
            {
                auto* dest = data.getPixelPointer (x, y);

                if (! alpha)
                {
                    reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (255, in[0], in[1], in[2]);
                    continue;
                }

                auto* p = reinterpret_cast<juce::PixelARGB*> (dest);
                p->setARGB (in[3], in[0], in[1], in[2]);
                p->premultiply();
            }
        }

        return true;
    }

    // Always false, so that a step can end with it.
    bool fail (Failure f)
    {
        out.image = {};
        out.deep = {};
        out.failure = f;
        return false;
    }

    ByteSource& source;
    const DecodedImage::Limits limits;
    const DecodedImage::Depth depth;
    DecodedImage& out;
    juce::MemoryBlock bytes;

    const juce::uint8* data() const noexcept   { return static_cast<const juce::uint8*> (bytes.getData()); }
    WebPBitstreamFeatures features {};
    size_t pictureBytes = 0;
    bool firstFrameHasAlpha = false;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};

//==============================================================================
DecodedImage WebpDecoder::decode (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth)
{
    DecodedImage result;
    Reader (source, limits, depth, result).run();
    return result;
}
