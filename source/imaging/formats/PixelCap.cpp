#include "imaging/formats/PixelCap.h"

namespace ochrella::imaging
{

DecodedImage::Failure PixelCap::check (juce::int64 width, juce::int64 height, const DecodedImage::Limits& limits,
                                       juce::int64 maxSide) noexcept
{
    using Failure = DecodedImage::Failure;

    if (width <= 0 || height <= 0)
        return Failure::damaged;

    // width * height > pixels, for whole numbers, without the product.
    if (width > maxSide || height > maxSide || width > limits.pixels / height)
        return Failure::tooLarge;

    return Failure::none;
}

}   // namespace ochrella::imaging
