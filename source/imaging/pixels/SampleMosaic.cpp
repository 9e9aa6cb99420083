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

            for (int y = 0; y < tile; ++y)
                std::memcpy (mosaic.line (ty * tile + y) + (size_t) (tx * tile) * channels,
                             image.line (from.y + y) + (size_t) from.x * channels, rowBytes);
        }

    return mosaic;
}

}   // namespace ochrella::imaging
