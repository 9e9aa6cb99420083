/*
 * Shrinks a photo to a small grid of linear-light means, one per square block of pixels, and notes
 * which cells can be relied on. Values are made linear before they are summed, because a mean of
 * encoded values is not the mean light. Blocks are worked through one row at a time, with sums and
 * clipping flags cleared for the next row.
 */
#include "imaging/analysis/ReducedLinearCopy.h"

#include <algorithm>

namespace ochrella::imaging
{

namespace
{
    using Tables = std::array<std::array<float, 256>, 3>;

    // An 8-bit channel has only 256 values, so the curve is evaluated 768 times rather than for
    // every pixel.
    Tables linearTables (const TransferCurve& curve)
    {
        Tables tables;

        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                tables[(size_t) c][(size_t) v] = curve.linear (c, (juce::uint8) v);

        return tables;
    }

    // One row of blocks: the sums of linear values per block, and whether a
    // block holds a clipped pixel.
    void addRow (const juce::uint8* line, int pixelStride, int photoWidth, int block, const Tables& tables,
                 std::vector<std::array<double, 3>>& sums, std::vector<bool>& clipped)
    {
        constexpr int byteOf[3] = { juce::PixelRGB::indexR, juce::PixelRGB::indexG, juce::PixelRGB::indexB };

        for (int x = 0; x < photoWidth; ++x, line += pixelStride)
        {
            const auto b = (size_t) (x / block);
            auto& sum = sums[b];

            for (size_t c = 0; c < 3; ++c)
            {
                const auto v = line[byteOf[c]];
                sum[c] += tables[c][v];

                // One clipped channel in one pixel spoils the whole block, since the mean would
                // hide it.
                if (v >= ReducedLinearCopy::clippedValue)
                    clipped[b] = true;
            }
        }
    }
}

ReducedLinearCopy::ReducedLinearCopy (const juce::Image& photo, const TransferCurve& curve, int longestSide)
{
    const int photoWidth = photo.getWidth(), photoHeight = photo.getHeight();

    if (photoWidth <= 0 || photoHeight <= 0 || longestSide <= 0)
        return;

    // Rounded up so that the longer side never exceeds longestSide: 4000 x 3000 with 1500 gives
    // blocks of 3 and a copy of 1334 x 1000. A photo that already fits gets blocks of 1.
    const int block = std::max (1, (std::max (photoWidth, photoHeight) + longestSide - 1) / longestSide);
    width = (photoWidth + block - 1) / block;
    height = (photoHeight + block - 1) / block;
    pixels.assign ((size_t) width * (size_t) height, Rgb {});
    usable.assign (pixels.size(), false);

    const auto tables = linearTables (curve);
    const juce::Image::BitmapData data (photo, juce::Image::BitmapData::readOnly);
    std::vector<std::array<double, 3>> sums ((size_t) width);
    std::vector<bool> clipped ((size_t) width);

    for (int by = 0; by < height; ++by)
    {
        std::fill (sums.begin(), sums.end(), std::array<double, 3> {});
        std::fill (clipped.begin(), clipped.end(), false);
        const int top = by * block, bottom = std::min (photoHeight, top + block);

        for (int y = top; y < bottom; ++y)
            addRow (data.getLinePointer (y), data.pixelStride, photoWidth, block, tables, sums, clipped);

        for (int bx = 0; bx < width; ++bx)
        {
            const int left = bx * block, right = std::min (photoWidth, left + block);
            // Blocks at the right and bottom edges may be cut short, so the real pixel count
            // divides: in that example the last column's blocks hold 3 pixels, not 9.
            const double count = (double) ((right - left) * (bottom - top));
            auto& p = pixels[index (bx, by)];

            for (size_t c = 0; c < 3; ++c)
                p[c] = (float) (sums[(size_t) bx][c] / count);

            // Only the brightest channel must reach the floor, so a strongly coloured block with
            // one dark channel still counts.
            usable[index (bx, by)] = ! clipped[(size_t) bx] && std::max ({ p[0], p[1], p[2] }) >= darkestLinear;
        }
    }
}

// Takes cells made elsewhere; both vectors need width times height entries, which is checked in
// debug builds only.
ReducedLinearCopy::ReducedLinearCopy (int w, int h, std::vector<Rgb> linearPixels, std::vector<bool> usablePixels)
    : width (w), height (h), pixels (std::move (linearPixels)), usable (std::move (usablePixels))
{
    jassert (pixels.size() == (size_t) width * (size_t) height && usable.size() == pixels.size());
}

int ReducedLinearCopy::usableCount() const noexcept
{
    return (int) std::count (usable.begin(), usable.end(), true);
}

}   // namespace ochrella::imaging
