/*
 * Converts whole pictures between straight-alpha samples in 16-bit words and JUCE images. On the
 * way to the window, samples pass through an 8-bit lookup table into a line buffer, from which
 * DisplayPixels::putRun writes the pixels; on the way back, the colours JUCE reports fill a
 * picture of 8-bit depth. The table and withDepth share one rounding formula, so both scale alike.
 */
#include "imaging/pixels/DeepImageConversion.h"
#include "imaging/pixels/DisplayPixels.h"

#include <array>
#include <vector>

namespace ochrella::imaging
{

namespace DeepImageConversion
{
    namespace
    {
        juce::uint32 scaled (juce::uint32 value, juce::uint32 fromMax, juce::uint32 toMax) noexcept
        {
            // Adding half of fromMax rounds to the nearest value: 32768 of 65535 becomes (8355840
            // + 32767) / 65535 = 128. With value at most fromMax, even 65535 * 65535 + 32767 fits
            // in 32 bits.
            return (value * toMax + fromMax / 2) / fromMax;
        }
    }

    juce::Image toDisplayImage (const DeepImage& deep)
    {
        if (! deep.isValid())
            return {};

        const bool alpha = deep.hasAlpha();
        juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, deep.width, deep.height, false);
        image.getProperties()->set ("originalImageHadAlpha", alpha);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        if (data.data == nullptr)
            return {};

        // Every sample value of the depth has its 8-bit value looked up once.
        const auto maxValue = (juce::uint32) deep.maxValue();
        std::vector<juce::uint8> to8 (maxValue + 1);

        for (juce::uint32 v = 0; v <= maxValue; ++v)
            to8[v] = (juce::uint8) scaled (v, maxValue, 255);

        // A line at a time through 8-bit samples.
        std::vector<juce::uint8> line (deep.samplesPerLine());
        // premultiplied stays false, so putRun multiplies the colours by their alpha itself.
        DisplayPixels::Samples run { line.data(), (size_t) deep.channels };
        run.alpha = alpha;

        for (int y = 0; y < deep.height; ++y)
        {
            const auto* in = deep.line (y);

            // A word can exceed its depth's maximum, such as 1023 for 10 bits; the clamp keeps the
            // index inside the table.
            for (size_t i = 0; i < line.size(); ++i)
                line[i] = to8[juce::jmin<juce::uint32> (in[i], maxValue)];

            DisplayPixels::putRun (run, data.getLinePointer (y), data.pixelStride, deep.width);
        }

        return image;
    }

    DeepImage fromImage (const juce::Image& source)
    {
        if (! source.isValid())
            return {};

        // A single-channel picture therefore comes out with four channels.
        const auto image = source.getFormat() == juce::Image::SingleChannel ? source.convertedToFormat (juce::Image::ARGB)
                                                                             : source;
        const bool alpha = image.hasAlphaChannel();
        DeepImage deep;

        if (! deep.allocate (image.getWidth(), image.getHeight(), alpha ? 4 : 3, 8))
            return {};

        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < deep.height; ++y)
        {
            auto* out = deep.line (y);

            for (int x = 0; x < deep.width; ++x)
            {
                auto pixel = data.getPixelColour (x, y);   // straight colour, as the framework unpremultiplies it
                *out++ = pixel.getRed();
                *out++ = pixel.getGreen();
                *out++ = pixel.getBlue();

                if (alpha)
                    *out++ = pixel.getAlpha();
            }
        }

        return deep;
    }

    void unpremultiply (juce::uint16* pixels, size_t count, juce::int64 maxValue) noexcept
    {
        for (size_t i = 0; i < count; ++i, pixels += 4)
        {
            const juce::int64 a = pixels[3];

            // With maxValue 255, colour 64 under alpha 128 becomes (16320 + 64) / 128 = 128. A
            // colour above its alpha would pass maxValue, hence the cap.
            for (int c = 0; c < 3; ++c)
                pixels[c] = (juce::uint16) (a == 0 ? 0 : juce::jmin (maxValue, (pixels[c] * maxValue + a / 2) / a));
        }
    }

    DeepImage withDepth (DeepImage image, int bits)
    {
        // A depth outside 1 to 16 also gives the picture back unchanged, so bitsPerSample tells
        // which depth the result has.
        if (! image.isValid() || image.bitsPerSample == bits || bits < 1 || bits > 16)
            return image;

        const auto fromMax = (juce::uint32) image.maxValue();
        const auto toMax = (juce::uint32) ((1 << bits) - 1);

        for (auto& sample : image.samples)
            sample = (juce::uint16) scaled (juce::jmin<juce::uint32> (sample, fromMax), fromMax, toMax);

        image.bitsPerSample = bits;
        return image;
    }
}

} // namespace ochrella::imaging
