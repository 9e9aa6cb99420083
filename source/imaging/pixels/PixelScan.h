#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ochrella::imaging
{

// Visits the straight (not premultiplied) red, green and blue of every pixel
// of area (clipped to the image), row by row: the colours Image::getPixelAt
// gives, read from the bitmap without a call per pixel. Photos are RGB or
// ARGB; an image of another format is not visited.
namespace PixelScan
{
    template <typename Visit>
    void forEachRGB (const juce::Image& image, juce::Rectangle<int> area, Visit&& visit)
    {
        area = area.getIntersection (image.getBounds());
        const auto format = image.getFormat();

        if (area.isEmpty() || (format != juce::Image::RGB && format != juce::Image::ARGB))
            return;

        const juce::Image::BitmapData data (image, area.getX(), area.getY(), area.getWidth(), area.getHeight());

        for (int y = 0; y < data.height; ++y)
        {
            const juce::uint8* p = data.getLinePointer (y);

            if (format == juce::Image::RGB)
            {
                for (int x = 0; x < data.width; ++x, p += data.pixelStride)
                {
                    const auto* pixel = reinterpret_cast<const juce::PixelRGB*> (p);
                    visit (pixel->getRed(), pixel->getGreen(), pixel->getBlue());
                }
            }
            else
            {
                for (int x = 0; x < data.width; ++x, p += data.pixelStride)
                {
                    auto pixel = *reinterpret_cast<const juce::PixelARGB*> (p);
                    pixel.unpremultiply();
                    visit (pixel.getRed(), pixel.getGreen(), pixel.getBlue());
                }
            }
        }
    }
}

} // namespace ochrella::imaging
