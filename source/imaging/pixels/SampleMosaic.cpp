/*
 * Builds a smaller picture from square tiles copied out of a larger one. spreadOver picks how many
 * tiles fit and where each is cut, and of does the copying.
 */
#include "imaging/pixels/SampleMosaic.h"

#include <cstring>

namespace ochrella::imaging
{

DeepImage SampleMosaic::of (const DeepImage& image, int tile, int across, int down, const TileOrigin& origin)
{
    DeepImage mosaic;

    if (! mosaic.allocate (tile * across, tile * down, image.channels, image.bitsPerSample))
        return {};

    const auto channels = (size_t) image.channels;
    const auto rowBytes = (size_t) tile * channels * sizeof (juce::uint16);

    for (int ty = 0; ty < down; ++ty)
        for (int tx = 0; tx < across; ++tx)
        {
            const auto from = origin (tx, ty);

            // Rows of one tile are contiguous in both pictures, so each is a single copy; origin
            // is asked once per tile.
            for (int y = 0; y < tile; ++y)
                std::memcpy (mosaic.line (ty * tile + y) + (size_t) (tx * tile) * channels,
                             image.line (from.y + y) + (size_t) from.x * channels, rowBytes);
        }

    return mosaic;
}

DeepImage SampleMosaic::spreadOver (const DeepImage& image, int tile, int most)
{
    const int across = juce::jmin (most, image.width / (2 * tile)), down = juce::jmin (most, image.height / (2 * tile));

    // Returning here when across or down is 0 also keeps the divisions below from dividing by
    // zero.
    if ((juce::int64) image.width * image.height <= 4 * (juce::int64) (most * tile) * (most * tile) || across < 1 || down < 1)
        return {};

    return of (image, tile, across, down, [&] (int tx, int ty)
    {
        // With width 4000, tile 100 and across 4, the columns start at 487, 1462, 2437 and 3412,
        // so the last ends inside at 3512.
        return juce::Point<int> ((image.width - tile) * (2 * tx + 1) / (2 * across),
                                 (image.height - tile) * (2 * ty + 1) / (2 * down));
    });
}

}   // namespace ochrella::imaging
