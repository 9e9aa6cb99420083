/*
 * Turns an image into JPEG bytes one line at a time. Both encode overloads only fill in a Coding,
 * one from a quality and one from a source's tables, and pass it to encodeWith, which refuses
 * unusable images, maps the pixels and settles whether the output is grey. compress then picks a
 * line layout and drives a JpegLineEncoder through start, one write per line and finish, in that
 * order. The result is filled only in finish, so a failure before that leaves it as it was.
 */
#include "imaging/formats/jpeg/JpegEncoder.h"
#include "imaging/formats/jpeg/JpegLineEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace ochrella::imaging
{

namespace
{
    // One line as red, green, blue as the framework's Colour gives them:
    // unpremultiplied, alpha dropped.
    void unpremultiplyLine (const juce::Image::BitmapData& data, int y, unsigned char* out)
    {
        const auto* src = data.getLinePointer (y);

        for (int x = 0; x < data.width; ++x, src += data.pixelStride, out += 3)
        {
            // A copy, so that unpremultiplying leaves the image, mapped read-only, unchanged. A
            // red stored as 64 under alpha 128 comes out as about 127.
            auto p = *reinterpret_cast<const juce::PixelARGB*> (src);
            p.unpremultiply();
            out[0] = p.getRed();
            out[1] = p.getGreen();
            out[2] = p.getBlue();
        }
    }

    // One line's grey values (its green, which equals its red and blue).
    void greyLine (const juce::Image::BitmapData& data, int y, unsigned char* out)
    {
        const auto* src = data.getLinePointer (y);

        for (int x = 0; x < data.width; ++x, src += data.pixelStride)
            out[x] = data.pixelFormat == juce::Image::RGB ? reinterpret_cast<const juce::PixelRGB*> (src)->getGreen()
                                                          : reinterpret_cast<const juce::PixelARGB*> (src)->getUnpremultiplied().getGreen();
    }

    template <typename Pixel>
    bool isGreyPixel (const Pixel& p) noexcept   { return p.getRed() == p.getGreen() && p.getBlue() == p.getGreen(); }

    // Compares the unpremultiplied values, the same ones greyLine would write, and stops at the
    // first coloured pixel.
    bool isGrey (const juce::Image::BitmapData& data)
    {
        for (int y = 0; y < data.height; ++y)
        {
            const auto* src = data.getLinePointer (y);

            for (int x = 0; x < data.width; ++x, src += data.pixelStride)
                if (! (data.pixelFormat == juce::Image::RGB ? isGreyPixel (*reinterpret_cast<const juce::PixelRGB*> (src))
                                                            : isGreyPixel (reinterpret_cast<const juce::PixelARGB*> (src)->getUnpremultiplied())))
                    return false;
        }

        return true;
    }

    using Coding = JpegLineEncoder::Coding;

    // Every line to the codec: opaque lines as they are stored, others
    // unpremultiplied (or their grey values) through a line of their own.
    bool compress (const juce::Image::BitmapData& data, const Coding& coding, juce::MemoryBlock& result)
    {
        using Layout = JpegLineEncoder::Layout;
        // Grey wins over the stored layout: a grey RGB image still goes through greyLine, because
        // the codec then expects one byte a pixel.
        const bool opaqueLayout = data.pixelFormat == juce::Image::RGB && ! coding.grey;
        const auto layout = coding.grey ? Layout::grey : opaqueLayout ? Layout::stored : Layout::rgb;
        // Sized for three bytes a pixel; grey lines fill only the first third, and stored lines
        // bypass it.
        std::vector<unsigned char> lineBuffer ((size_t) data.width * 3);
        JpegLineEncoder encoder;

        if (! encoder.start (data.width, data.height, coding, layout))
            return false;

        for (int y = 0; y < data.height; ++y)
        {
            const juce::uint8* row = lineBuffer.data();

            if (opaqueLayout)
                row = data.getLinePointer (y);
            else if (coding.grey)
                greyLine (data, y, lineBuffer.data());
            else
                unpremultiplyLine (data, y, lineBuffer.data());

            if (! encoder.write (&row, 1))
                return false;
        }

        return encoder.finish (result);
    }
}

namespace
{
bool encodeWith (const juce::Image& image, juce::MemoryBlock& result, Coding coding)
{
    if (! image.isValid() || image.getWidth() > JPEG_MAX_DIMENSION || image.getHeight() > JPEG_MAX_DIMENSION)
        return false;

    // The line readers above treat whatever is not RGB as ARGB, so a single-channel image has to
    // be converted before it is mapped.
    const auto source = image.getFormat() == juce::Image::SingleChannel ? image.convertedToFormat (juce::Image::ARGB)
                                                                         : image;
    const juce::Image::BitmapData data (source, juce::Image::BitmapData::readOnly);

    // A greyscale source keeps its one table only while the picture is grey
    // (an equal shift of every channel); in colour it is coded as any
    // other source.
    if (coding.source != nullptr && coding.source->components == 1)
    {
        coding.grey = isGrey (data);

        // One component's table and sampling cannot describe three, so the source is dropped and
        // the default quality in this copy of coding applies.
        if (! coding.grey)
            coding.source = nullptr;
    }

    return compress (data, coding, result);
}
} // namespace

bool JpegEncoder::encode (const juce::Image& image, juce::MemoryBlock& result, int quality)
{
    Coding coding;
    coding.quality = juce::jlimit (0, 100, quality);
    return encodeWith (image, result, coding);
}

bool JpegEncoder::encode (const juce::Image& image, juce::MemoryBlock& result, const JpegCoding& source)
{
    Coding coding;

    // An unknown source leaves the pointer null, which selects the default quality.
    if (source.isKnown())
    {
        coding.source = &source;
        // Judged by size alone: a 4000 by 3000 source and a 3000 by 4000 image count as turned. A
        // square picture shows no difference, so it counts as not turned.
        coding.turned = image.getWidth() != image.getHeight()
                          && image.getWidth() == source.height && image.getHeight() == source.width;
    }

    return encodeWith (image, result, coding);
}

} // namespace ochrella::imaging
