#include "imaging/formats/jxl/JxlDecoder.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/jxl/JxlColourNames.h"
#include "imaging/formats/jxl/JxlThreadRunner.h"
#include "imaging/formats/PixelCap.h"
#include "imaging/colour/LinearSrgbToProfile.h"
#include "imaging/pixels/DisplayPixels.h"
#include "imaging/work/ThreadBudget.h"

#include <jxl/decode.h>

#include <memory>

namespace ochrella::imaging
{

namespace
{
using Failure = DecodedImage::Failure;

constexpr size_t maxThreads = 4;   // several saves may run at once; each takes a few cores at most

struct DecoderDeleter   { void operator() (JxlDecoderStruct* d) const noexcept   { JxlDecoderDestroy (d); } };

class Reader
{
public:
    Reader (const juce::uint8* d, size_t n, const DecodedImage::Limits& l, DecodedImage::Depth wanted, DecodedImage& o)
        : data (d), size (n), limits (l), depth (wanted), out (o) {}

    void run()
    {
        if (! start())
            return fail (Failure::outOfMemory);

        for (;;)
        {
            const auto status = JxlDecoderProcessInput (decoder.get());

            if (status == JXL_DEC_BASIC_INFO)
            {
                if (! readBasicInfo())
                    return;
            }
            else if (status == JXL_DEC_COLOR_ENCODING)
            {
                chooseColours();
            }
            else if (status == JXL_DEC_JPEG_RECONSTRUCTION)
            {
                recompressedJpeg = true;   // a JPEG's coefficients (its box may come before the codestream's header)
                out.encoding.lossless = false;
            }
            else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER)
            {
                if (! prepareTarget())
                    return;
            }
            else if (status == JXL_DEC_FULL_IMAGE)
            {
                return;   // the first frame is the picture; the rest of an animation is not read
            }
            else
            {
                // All of the file was given: wanting more means it was cut
                // short; the stream ending without a frame, or an error, is damage.
                return fail (status == JXL_DEC_NEED_MORE_INPUT ? Failure::incomplete : Failure::damaged);
            }
        }
    }

private:
    bool start()
    {
        decoder.reset (JxlDecoderCreate (nullptr));

        if (decoder == nullptr)
            return false;

        auto* d = decoder.get();
        return JxlDecoderSetParallelRunner (d, &JxlThreadRunner::run, &runner) == JXL_DEC_SUCCESS
            && JxlDecoderSubscribeEvents (d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_JPEG_RECONSTRUCTION
                                                 | JXL_DEC_FULL_IMAGE) == JXL_DEC_SUCCESS
            && JxlDecoderSetKeepOrientation (d, JXL_FALSE) == JXL_DEC_SUCCESS
            && JxlDecoderSetUnpremultiplyAlpha (d, JXL_TRUE) == JXL_DEC_SUCCESS
            && JxlDecoderSetInput (d, data, size) == JXL_DEC_SUCCESS;   // not closed: a cut shows as wanting more input
    }

    // The size (upright, as libjxl gives the pixels) is checked before
    // anything the size of the picture is allocated.
    bool readBasicInfo()
    {
        if (JxlDecoderGetBasicInfo (decoder.get(), &info) != JXL_DEC_SUCCESS)
            return fail (Failure::damaged), false;

        out.width = info.xsize;
        out.height = info.ysize;

        if (const auto failure = PixelCap::check (out.width, out.height, limits, PixelCap::canvasSide);
             failure != Failure::none)
            return fail (failure), false;

        if (info.num_color_channels != 1 && info.num_color_channels != 3)
            return fail (Failure::unsupported), false;

        // The deepest channel sets the depth (alpha may have its own).
        // Floating-point samples have no integer depth of their own: 16 bits
        // keep the most of them; 8 bits or fewer are held as 8.
        alpha = info.alpha_bits > 0;
        const bool floating = info.exponent_bits_per_sample > 0 || (alpha && info.alpha_exponent_bits > 0);
        const auto deepest = (int) juce::jmax (info.bits_per_sample, alpha ? info.alpha_bits : 0u);
        bits = floating || deepest > 16 ? 16 : juce::jmax (8, deepest);
        out.upright = true;   // libjxl applies the codestream's orientation

        // Lossless JPEG XL keeps the samples in the file's own colours
        // (modular coding); lossy coding usually turns them into XYB. A
        // recompressed JPEG keeps its own colours too, but is lossy (below).
        out.encoding.lossless = info.uses_original_profile == JXL_TRUE && ! recompressedJpeg;
        out.encoding.bitsPerPixel = (double) size * 8.0 / ((double) out.width * (double) out.height);

        if (! admitMemory())
            return false;

        // A thread for each megapixel or so, up to the few allowed.
        runner.setThreads (juce::jlimit<size_t> (1, juce::jmin (maxThreads, (size_t) ThreadBudget::perPhoto()),
                                                  (size_t) (out.width * out.height / (1 << 20)) + 1));
        return true;
    }

    // The samples are given in the file's own colours, which the adjustment
    // works on and which its named colour space or profile describes; that
    // goes along, so that a copy is seen in the same colours. A grey file
    // (read as RGB) is given as before: stored values, or sRGB when lossy.
    void chooseColours()
    {
        JxlColorEncoding named {};
        const bool isNamed = JxlDecoderGetColorAsEncodedProfile (decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                                                 &named) == JXL_DEC_SUCCESS;

        if (info.num_color_channels != 3)
            return preferSrgbForXyb();

        if (isNamed)
        {
            // A lossy (XYB) file can be given in any colours: its own named ones.
            if (! info.uses_original_profile)
                JxlDecoderSetPreferredColorProfile (decoder.get(), &named);

            if (! isSrgb (named))
            {
                out.encoding.colours = JxlColourNames::fromJxl (named);
                takeProfile();   // made from the named colours, for a copy into another format
            }

            return;
        }

        takeProfile();

        if (info.uses_original_profile)
            return;   // stored values, in the profile's colours

        // A lossy file described by a profile: libjxl gives it only in
        // sRGB's colours; linear sRGB is turned back into the profile's own.
        if (! out.iccProfile.isEmpty() && preferLinearSrgb())
            return;

        out.iccProfile.reset();   // given in sRGB, which the profile would not describe
        preferSrgbForXyb();
    }

    static bool isSrgb (const JxlColorEncoding& e) noexcept
    {
        return e.color_space == JXL_COLOR_SPACE_RGB && e.white_point == JXL_WHITE_POINT_D65
            && e.primaries == JXL_PRIMARIES_SRGB && e.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
    }

    static JxlColorEncoding srgbFor (const JxlBasicInfo& info, JxlTransferFunction transfer) noexcept
    {
        JxlColorEncoding srgb {};
        srgb.color_space = info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
        srgb.white_point = JXL_WHITE_POINT_D65;
        srgb.primaries = JXL_PRIMARIES_SRGB;
        srgb.transfer_function = transfer;
        srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
        return srgb;
    }


    // libjxl 0.7 holds the frame it decodes whole, as planes for every
    // channel (colour, alpha and each extra channel), with working copies
    // beside them; its memory manager sees none of that (the planes come
    // from malloc, and a failed allocation ends the process), so the need is
    // worked out from the header, the file and the picture given. Measured
    // on 20-megapixel photos (tests/e2e/test_cli_memory.py prints them),
    // bytes a pixel for each channel: 4.3 lossless at 8 bits, 8.2 at 16
    // (the modular coding's integers beside the floats), 4.3 for a lossy
    // file's colours, and 32 more for each of its extra channels; a little
    // more here.
    bool admitMemory()
    {
        const auto area = out.width * out.height;
        const auto colourChannels = (juce::int64) info.num_color_channels, extra = (juce::int64) info.num_extra_channels;
        const bool lossless = info.uses_original_profile == JXL_TRUE;
        const juce::int64 perColour = lossless && info.bits_per_sample > 8 ? 9 : 5;
        const juce::int64 perExtra = lossless ? perColour : 36;
        const auto library = area * (colourChannels * perColour + extra * perExtra + 2) + libraryOverhead;
        const auto picture = DecodedImage::pictureBytes (out.width, out.height, info.alpha_bits > 0, depth);

        return out.admit ((juce::int64) size + library + picture, picture, limits) || (fail (out.failure), false);
    }

    static constexpr juce::int64 libraryOverhead = 16 << 20;

    // sRGB, what the window shows and what a save writes when no profile is
    // carried, rather than linear sRGB (libjxl's choice for a lossy file
    // with a profile).
    void preferSrgbForXyb()
    {
        if (info.uses_original_profile)
            return;

        const auto srgb = srgbFor (info, JXL_TRANSFER_FUNCTION_SRGB);
        JxlDecoderSetPreferredColorProfile (decoder.get(), &srgb);
    }

    // Linear sRGB as floating point, which holds the colours outside sRGB's
    // gamut, for the profile's transform; false when libjxl will not give it
    // or lcms2 cannot turn it into the profile.
    bool preferLinearSrgb()
    {
        const auto linear = srgbFor (info, JXL_TRANSFER_FUNCTION_LINEAR);
        JxlColorEncoding given {};

        if (JxlDecoderSetPreferredColorProfile (decoder.get(), &linear) != JXL_DEC_SUCCESS
             || JxlDecoderGetColorAsEncodedProfile (decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &given) != JXL_DEC_SUCCESS
             || given.primaries != JXL_PRIMARIES_SRGB || given.white_point != JXL_WHITE_POINT_D65
             || given.transfer_function != JXL_TRANSFER_FUNCTION_LINEAR)
            return false;

        const auto channels = 3 + (alpha ? 1 : 0);
        const bool wide = depth == DecodedImage::Depth::deep && bits > 8;
        toProfile = std::make_unique<LinearSrgbToProfile> (out.iccProfile, channels, wide);

        if (! toProfile->isValid())
            toProfile.reset();

        return toProfile != nullptr;
    }

    // The profile the file carries, or one made from the colours it names:
    // in its codestream, where exiv2 does not look, so the decoder hands it
    // on for a copy to keep.
    void takeProfile()
    {
        size_t profileSize = 0;

        if (JxlDecoderGetICCProfileSize (decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &profileSize) != JXL_DEC_SUCCESS
             || profileSize == 0 || profileSize > maxProfileBytes)
            return;

        juce::MemoryBlock profile (profileSize);

        if (JxlDecoderGetColorAsICCProfile (decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                            static_cast<uint8_t*> (profile.getData()), profileSize) == JXL_DEC_SUCCESS)
            out.iccProfile = std::move (profile);
    }

    static constexpr size_t maxProfileBytes = 16 * 1024 * 1024;

    bool prepareTarget()
    {
        const int w = (int) out.width, h = (int) out.height;
        colours = (int) info.num_color_channels;
        const auto fileChannels = (juce::uint32) (colours + (alpha ? 1 : 0));
        const bool wide = depth == DecodedImage::Depth::deep && bits > 8;
        format = { fileChannels, wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0 };
        const JxlPixelFormat given { fileChannels, toProfile != nullptr ? JXL_TYPE_FLOAT : format.data_type, JXL_NATIVE_ENDIAN, 0 };

        if (depth == DecodedImage::Depth::deep)
        {
            if (! out.deep.allocate (w, h, alpha ? 4 : 3, bits))
                return fail (Failure::outOfMemory), false;
        }
        else
        {
            out.image = juce::Image (alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, false);
            out.image.getProperties()->set ("originalImageHadAlpha", alpha);
            pixels = std::make_unique<juce::Image::BitmapData> (out.image, juce::Image::BitmapData::writeOnly);

            if (pixels->data == nullptr)
                return fail (Failure::outOfMemory), false;
        }

        if (JxlDecoderSetImageOutCallback (decoder.get(), &given, toProfile != nullptr ? &Reader::receiveLinearRun : &Reader::receiveRun,
                                           this) != JXL_DEC_SUCCESS)
            return fail (Failure::damaged), false;

        return true;
    }

    // libjxl hands over runs of a line, from several threads at once, each
    // pixel once: each run is put where it belongs.
    static void receiveRun (void* opaque, size_t x, size_t y, size_t count, const void* samples)
    {
        auto& self = *static_cast<Reader*> (opaque);

        if (self.out.deep.isValid())
            self.putDeepRun (x, y, count, samples);
        else
            self.putDisplayRun (x, y, count, static_cast<const juce::uint8*> (samples));
    }

    // Linear sRGB turned into the profile's values a piece at a time, in a
    // buffer of the samples' own format.
    static void receiveLinearRun (void* opaque, size_t x, size_t y, size_t count, const void* samples)
    {
        auto& self = *static_cast<Reader*> (opaque);
        constexpr size_t piece = 256;
        juce::uint16 converted[piece * 4];
        const auto stride = (size_t) self.format.num_channels;
        const auto* linear = static_cast<const float*> (samples);

        for (size_t done = 0; done < count; done += piece)
        {
            const auto n = juce::jmin (piece, count - done);
            self.toProfile->convert (linear + done * stride, converted, n);
            receiveRun (opaque, x + done, y, n, converted);
        }
    }

    void putDeepRun (size_t x, size_t y, size_t count, const void* samples) const noexcept
    {
        const auto stride = format.num_channels;
        const auto channels = (size_t) out.deep.channels;
        auto* dest = out.deep.line ((int) y) + x * channels;
        const auto maxValue = (juce::uint32) out.deep.maxValue();
        const auto* narrow = static_cast<const juce::uint8*> (samples);
        const auto* wide = static_cast<const juce::uint16*> (samples);

        // libjxl gives 16-bit samples over the whole 0..65535 range whatever
        // the file's depth: scaled back, with rounding, to the file's values.
        auto sample = [&] (size_t i) -> juce::uint16
        {
            if (format.data_type == JXL_TYPE_UINT8)
                return narrow[i];

            return (juce::uint16) (((juce::uint32) wide[i] * maxValue + 32767u) / 65535u);
        };

        for (size_t i = 0; i < count; ++i, dest += channels)
        {
            const auto base = i * stride;
            dest[0] = sample (base);
            dest[1] = colours == 3 ? sample (base + 1) : dest[0];
            dest[2] = colours == 3 ? sample (base + 2) : dest[0];

            if (alpha)
                dest[3] = sample (base + (size_t) colours);
        }
    }

    void putDisplayRun (size_t x, size_t y, size_t count, const juce::uint8* samples) const noexcept
    {
        DisplayPixels::Samples run { samples, (size_t) format.num_channels };
        run.colours = colours;
        run.alpha = alpha;
        DisplayPixels::putRun (run, pixels->getPixelPointer ((int) x, (int) y), pixels->pixelStride, (int) count);
    }

    void fail (Failure f)
    {
        pixels.reset();
        out.fail (f);
    }

    const juce::uint8* data;
    const size_t size;
    const DecodedImage::Limits limits;
    const DecodedImage::Depth depth;
    DecodedImage& out;

    JxlThreadRunner runner { 1 };   // before the decoder, which uses it
    std::unique_ptr<JxlDecoderStruct, DecoderDeleter> decoder;
    std::unique_ptr<juce::Image::BitmapData> pixels;
    std::unique_ptr<LinearSrgbToProfile> toProfile;   // for a lossy file with a profile
    JxlBasicInfo info {};
    JxlPixelFormat format {};
    int bits = 8, colours = 3;
    bool alpha = false, recompressedJpeg = false;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};
} // namespace

DecodedImage JxlDecoder::decode (const juce::uint8* data, size_t size, const DecodedImage::Limits& limits,
                                 DecodedImage::Depth depth)
{
    DecodedImage result;
    Reader (data, size, limits, depth, result).run();
    return result;
}

DecodedImage JxlDecoder::decode (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth)
{
    DecodedImage result;

    // libjxl is given the whole file at once, so that running out of input
    // can only mean the file was cut short.
    juce::MemoryBlock bytes;

    if (const auto failure = readWholeSource (source, bytes); failure != DecodedImage::Failure::none)
        return result.failure = failure, result;

    return decode (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize(), limits, depth);
}

} // namespace ochrella::imaging
