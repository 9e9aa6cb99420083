#include "imaging/formats/webp/WebpDecoder.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/PixelCap.h"
#include "imaging/pixels/DisplayPixels.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <vector>

namespace ochrella::imaging
{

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

    struct DemuxDeleter       { void operator() (WebPDemuxer* d) const noexcept        { WebPDemuxDelete (d); } };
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

        // The VP8X canvas may be far larger than any picture.
        if (const auto failure = PixelCap::check (out.width, out.height, limits, PixelCap::canvasSide);
             failure != Failure::none)
            return fail (failure);

        // A lossy picture stays lossy whatever codes its alpha. An
        // animation's need is known once its first frame is found.
        out.encoding.lossless = features.format == 2;
        return features.has_animation != 0
            || admitMemory (out.width, out.height, features.format != 1, features.has_alpha != 0, 0);
    }

    // The file, the picture given, and libwebp's own buffers for the
    // picture decoded (w x h; lossless: format 2): a lossless one is decoded
    // whole as 32-bit pixels, a lossy one a band of macroblocks at a time
    // beside a whole alpha plane. An animation's first frame is decoded into
    // samples of its own (frameSamples), then placed.
    bool admitMemory (juce::int64 w, juce::int64 h, bool lossless, bool alphaPlane, juce::int64 frameSamples)
    {
        const auto library = (lossless ? 4 * (w * h + 17 * w) : (alphaPlane ? w * h : 0) + 128 * w) + libraryOverhead;
        const bool alpha = features.has_alpha != 0 || features.has_animation != 0;

        const auto picture = DecodedImage::pictureBytes (out.width, out.height, alpha, depth);
        return out.admit ((juce::int64) bytes.getSize() + library + frameSamples + picture, picture, limits)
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
            DisplayPixels::premultiply (data);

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
    // The first frame as libwebp's animation decoder puts it on the canvas:
    // as decoded where it lies, transparent where it does not cover the
    // canvas (a first frame is blended with nothing). It is decoded alone,
    // without the animation decoder's two canvases. The animation is
    // dropped: a save writes that one picture.
    bool decodeFirstFrame()
    {
        if (! readFirstFrameEncoding()
             || ! admitMemory (firstFrame.w, firstFrame.h, out.encoding.lossless, firstFrameHasAlpha,
                               4 * firstFrame.w * firstFrame.h))
            return false;

        std::vector<juce::uint8> samples;
        const auto stride = (size_t) firstFrame.w * 4;

        try
        {
            samples.resize (stride * (size_t) firstFrame.h);
        }
        catch (const std::bad_alloc&)
        {
            return fail (Failure::outOfMemory);
        }

        WebPDecoderConfig config;

        if (! WebPInitDecoderConfig (&config))
            return fail (Failure::damaged);

        config.options.use_threads = 0;
        config.output.colorspace = MODE_RGBA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = samples.data();
        config.output.u.RGBA.stride = (int) stride;
        config.output.u.RGBA.size = samples.size();

        const auto status = WebPDecode (firstFrameBytes, firstFrameSize, &config);
        WebPFreeDecBuffer (&config.output);

        if (status != VP8_STATUS_OK)
            return fail (failureFor (status));

        return putSamples (samples.data(), 4, stride, firstFrameHasAlpha, firstFrame);
    }

    // How the first frame was coded, where it lies, and how many bytes it
    // took: what a save of that one picture keeps.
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
        firstFrame = { frame.x_offset, frame.y_offset, frame.width, frame.height };
        firstFrameBytes = frame.fragment.bytes;   // within bytes, which the demuxer does not copy
        firstFrameSize = frame.fragment.size;
        pictureBytes = frame.fragment.size;
        WebPDemuxReleaseIterator (&frame);

        if (status != VP8_STATUS_OK)
            return fail (failureFor (status));

        // The frame lies on the canvas, and its picture is the frame's size.
        if (firstFrame.x < 0 || firstFrame.y < 0 || firstFrame.w <= 0 || firstFrame.h <= 0
             || firstFrame.x + firstFrame.w > out.width || firstFrame.y + firstFrame.h > out.height
             || frameFeatures.width != firstFrame.w || frameFeatures.height != firstFrame.h)
            return fail (Failure::damaged);

        out.encoding.lossless = frameFeatures.format == 2;
        return true;
    }

    //==========================================================================
    // Where a frame lies on the canvas.
    struct Placement
    {
        juce::int64 x = 0, y = 0, w = 0, h = 0;
    };

    // Straight 8-bit R G B (A) samples of the placed part into the picture
    // asked for; the rest of it is transparent.
    bool putSamples (const juce::uint8* samples, int channels, size_t stride, bool alpha, Placement part)
    {
        const int w = (int) out.width, h = (int) out.height;
        const int x0 = (int) part.x, y0 = (int) part.y, pw = (int) part.w, ph = (int) part.h;

        if (depth == DecodedImage::Depth::deep)
        {
            if (! out.deep.allocate (w, h, alpha ? 4 : 3, 8))   // zeros: transparent
                return fail (Failure::outOfMemory);

            for (int y = 0; y < ph; ++y)
            {
                const auto* in = samples + (size_t) y * stride;
                auto* dest = out.deep.line (y0 + y) + (size_t) x0 * (size_t) out.deep.channels;

                for (int x = 0; x < pw; ++x, in += channels)
                    for (int c = 0; c < out.deep.channels; ++c)
                        *dest++ = in[c];
            }

            return true;
        }

        const bool partial = x0 != 0 || y0 != 0 || pw != w || ph != h;
        out.image = juce::Image (alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, partial);
        out.image.getProperties()->set ("originalImageHadAlpha", alpha);
        const juce::Image::BitmapData data (out.image, juce::Image::BitmapData::writeOnly);

        if (data.data == nullptr)
            return fail (Failure::outOfMemory);

        for (int y = 0; y < ph; ++y)
        {
            DisplayPixels::Samples run { samples + (size_t) y * stride, (size_t) channels };
            run.alpha = alpha;
            DisplayPixels::putRun (run, data.getPixelPointer (x0, y0 + y), data.pixelStride, pw);
        }

        return true;
    }

    // Always false, so that a step can end with it.
    bool fail (Failure f)
    {
        out.fail (f);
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
    Placement firstFrame;
    const juce::uint8* firstFrameBytes = nullptr;
    size_t firstFrameSize = 0;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};

//==============================================================================
DecodedImage WebpDecoder::decode (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth)
{
    DecodedImage result;
    Reader (source, limits, depth, result).run();
    return result;
}

} // namespace ochrella::imaging
