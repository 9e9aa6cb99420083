#pragma once

#include "imaging/formats/DecodedImage.h"

#include <limits>

namespace ochrella::imaging
{

// The size check every decoder makes from the header, before anything the
// size of the picture is allocated: a picture without area is damage, one
// over the pixel cap (or over a side limit of the format's) too large.
namespace PixelCap
{
    // No side limit of the format's own: the pixel cap alone.
    constexpr juce::int64 anySide = std::numeric_limits<juce::int64>::max();

    // The program's own limit on a side where a header can declare a canvas
    // far larger than any picture (WebP's VP8X, HEIF, JPEG XL), whatever
    // the pixel cap.
    constexpr juce::int64 canvasSide = 1000000;

    // Failure::damaged for a width or height below 1, Failure::tooLarge for
    // a side over maxSide or more pixels than limits.pixels, else
    // Failure::none. Sides up to the largest int64 are compared without
    // overflow.
    DecodedImage::Failure check (juce::int64 width, juce::int64 height, const DecodedImage::Limits& limits,
                                 juce::int64 maxSide = anySide) noexcept;
}

}   // namespace ochrella::imaging
