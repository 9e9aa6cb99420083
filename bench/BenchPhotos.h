#pragma once

#include <juce_graphics/juce_graphics.h>
#include <cmath>

// Photo-like pictures for the benchmarks: smooth shading in each channel
// with a little grain, the kind of content the encoders' goals are set on.
namespace BenchPhotos
{
    inline juce::Image make (int width, int height, juce::uint32 seed, int grainRange = 7, juce::Image::PixelFormat format = juce::Image::RGB)
    {
        juce::Image image (format, width, height, false);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        juce::Random random ((juce::int64) seed);
        const double fx = 2.0 + random.nextDouble() * 3.0, fy = 1.5 + random.nextDouble() * 3.0;

        std::vector<float> across ((size_t) width * 3), down ((size_t) height * 3);

        for (int c = 0; c < 3; ++c)
        {
            for (int x = 0; x < width; ++x)
                across[(size_t) (x * 3 + c)] = (float) (60.0 * std::sin (fx * 6.283 * x / width + c * 1.3));
            for (int y = 0; y < height; ++y)
                down[(size_t) (y * 3 + c)] = (float) (50.0 * std::cos (fy * 6.283 * y / height - c * 2.1));
        }

        for (int y = 0; y < height; ++y)
        {
            auto* line = data.getLinePointer (y);

            for (int x = 0; x < width; ++x, line += data.pixelStride)
            {
                const int grain = random.nextInt (grainRange) - grainRange / 2;

                for (int c = 0; c < 3; ++c)
                    line[c] = (juce::uint8) juce::jlimit (0, 255, 128 + (int) (across[(size_t) (x * 3 + c)] + down[(size_t) (y * 3 + c)]) + grain);

                if (format == juce::Image::ARGB)
                    line[3] = 255;
            }
        }

        return image;
    }

    // The load and metadata benchmarks' 6000 x 4000 picture: bands in each
    // channel with heavy grain (kept as it was, so that figures compare).
    inline juce::Image makeBandedWithGrain()
    {
        juce::Image image (juce::Image::RGB, 6000, 4000, false);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        juce::Random random (42);

        for (int y = 0; y < 4000; ++y)
            for (int x = 0; x < 6000; ++x)
            {
                auto* p = data.getPixelPointer (x, y);
                const int noise = random.nextInt (24);
                p[0] = (juce::uint8) ((x / 24 + noise) & 0xff);
                p[1] = (juce::uint8) ((y / 16 + noise) & 0xff);
                p[2] = (juce::uint8) (((x + y) / 40 + noise) & 0xff);
            }

        return image;
    }
}
