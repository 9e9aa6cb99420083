#pragma once

#include "imaging/pixels/DeepImage.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace ochrella::imaging
{

// A small picture that compresses as a large one does, for an encoder to try
// its settings on quickly: square tiles cut from across the picture, laid
// side by side, so that its detail per pixel is the picture's (a scaled-down
// copy would have more).
namespace SampleMosaic
{
    // The top left, in the picture, of the tile that goes to column tx and
    // row ty of the mosaic.
    using TileOrigin = std::function<juce::Point<int> (int tx, int ty)>;

    // across x down tiles of tile x tile pixels, each copied from the
    // picture at the origin given for it (which must leave the whole tile
    // inside the picture). Invalid when its memory cannot be had.
    DeepImage of (const DeepImage& image, int tile, int across, int down, const TileOrigin& origin);

    // Up to most x most tiles, each in the middle of its share of the
    // picture. Invalid when the picture is small enough to be measured
    // whole (up to four times such a mosaic, or too narrow for two tiles a
    // side), or when its memory cannot be had.
    DeepImage spreadOver (const DeepImage& image, int tile, int most);
}

}   // namespace ochrella::imaging
