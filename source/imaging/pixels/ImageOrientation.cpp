#include "imaging/pixels/ImageOrientation.h"

#include <cstring>

namespace ochrella::imaging
{

namespace
{
// Where the stored pixel for upright position (x, y) lies: the stored
// position is origin + x * alongRow + y * alongColumn, in stored pixels.
struct Mapping
{
    int originX, originY;
    int rowStepX, rowStepY;         // one step to the right in the upright picture
    int columnStepX, columnStepY;   // one step down in the upright picture
};

Mapping mappingFor (int orientation, int storedWidth, int storedHeight)
{
    const int w = storedWidth - 1, h = storedHeight - 1;

    switch (orientation)
    {
        case 2:  return { w, 0,  -1, 0,   0, 1 };
        case 3:  return { w, h,  -1, 0,   0, -1 };
        case 4:  return { 0, h,   1, 0,   0, -1 };
        case 5:  return { 0, 0,   0, 1,   1, 0 };
        case 6:  return { 0, h,   0, -1,  1, 0 };
        case 7:  return { w, h,   0, -1, -1, 0 };
        case 8:  return { w, 0,   0, 1,  -1, 0 };
        default: return { 0, 0,   1, 0,   0, 1 };
    }
}

// Copies pixel by pixel in square tiles, so that a turn reads the stored
// image's columns a cache-sized piece at a time instead of striding across
// the whole image for every pixel. The pixel size is a constant, so that each
// pixel is a few plain moves rather than a call.
template <int pixelBytes>
void copyMapped (const juce::Image::BitmapData& from, const juce::Image::BitmapData& to, const Mapping& m)
{
    constexpr int tile = 64;
    const auto rowStep = (std::ptrdiff_t) m.rowStepX * from.pixelStride + (std::ptrdiff_t) m.rowStepY * from.lineStride;

    for (int tileY = 0; tileY < to.height; tileY += tile)
    {
        const int endY = juce::jmin (to.height, tileY + tile);

        for (int tileX = 0; tileX < to.width; tileX += tile)
        {
            const int endX = juce::jmin (to.width, tileX + tile);

            for (int y = tileY; y < endY; ++y)
            {
                const int sx = m.originX + tileX * m.rowStepX + y * m.columnStepX;
                const int sy = m.originY + tileX * m.rowStepY + y * m.columnStepY;
                const juce::uint8* src = from.getPixelPointer (sx, sy);
                juce::uint8* dest = to.getPixelPointer (tileX, y);

                for (int x = tileX; x < endX; ++x, src += rowStep, dest += pixelBytes)
                    std::memcpy (dest, src, pixelBytes);
            }
        }
    }
}
} // namespace

bool ImageOrientation::isValid (int orientation) noexcept
{
    return orientation >= 1 && orientation <= 8;
}

bool ImageOrientation::swapsSides (int orientation) noexcept
{
    return orientation >= 5 && orientation <= 8;
}

juce::Image ImageOrientation::makeUpright (const juce::Image& stored, int orientation)
{
    if (! stored.isValid() || ! isValid (orientation) || orientation == upright)
        return stored;

    const bool swap = swapsSides (orientation);
    const int width = swap ? stored.getHeight() : stored.getWidth();
    const int height = swap ? stored.getWidth() : stored.getHeight();

    // Every pixel is written below, so the new image need not be cleared.
    juce::Image result (stored.getFormat(), width, height, false);

    if (auto* properties = stored.getProperties())
        *result.getProperties() = *properties;

    const juce::Image::BitmapData from (stored, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (result, juce::Image::BitmapData::writeOnly);

    const auto mapping = mappingFor (orientation, stored.getWidth(), stored.getHeight());

    if (from.data == nullptr || to.data == nullptr || from.pixelStride != to.pixelStride)
        return stored;

    switch (to.pixelStride)
    {
        case 1:  copyMapped<1> (from, to, mapping); break;
        case 3:  copyMapped<3> (from, to, mapping); break;
        case 4:  copyMapped<4> (from, to, mapping); break;
        default: return stored;
    }

    return result;
}

DeepImage ImageOrientation::makeDeepUpright (DeepImage stored, int orientation)
{
    if (! stored.isValid() || ! isValid (orientation) || orientation == upright)
        return stored;

    const bool swap = swapsSides (orientation);
    DeepImage result;

    if (! result.allocate (swap ? stored.height : stored.width, swap ? stored.width : stored.height,
                           stored.channels, stored.bitsPerSample))
        return {};

    // A save runs once per photo, so a plain walk is enough here.
    const auto m = mappingFor (orientation, stored.width, stored.height);
    const auto channels = (size_t) stored.channels;

    for (int y = 0; y < result.height; ++y)
    {
        auto* dest = result.line (y);

        for (int x = 0; x < result.width; ++x, dest += channels)
        {
            const int sx = m.originX + x * m.rowStepX + y * m.columnStepX;
            const int sy = m.originY + x * m.rowStepY + y * m.columnStepY;
            std::memcpy (dest, stored.line (sy) + (size_t) sx * channels, channels * sizeof (juce::uint16));
        }
    }

    return result;
}

} // namespace ochrella::imaging
