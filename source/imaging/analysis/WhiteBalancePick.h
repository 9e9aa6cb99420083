#pragma once

#include "imaging/colour/PhotoColourSpace.h"
#include "imaging/colour/WhiteBalance.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace ochrella::imaging
{

// A pick that sets the white balance: the area measured as NeutralArea
// measures it (the mean in linear light), the white balance that makes it
// neutral at its own luminance taken to what the window's sliders hold
// (whole kelvin, tint to a tenth), and the line that says what it did.
struct WhiteBalancePick
{
    juce::Rectangle<int> area;                 // in the photo's pixels
    std::optional<WhiteBalance> whiteBalance;  // nothing when the area is not to be trusted
    std::array<double, 3> before {}, after {}; // the area's channel means, as loaded and balanced

    // "White balance from 40 × 28 px: 3180 K, tint -2 (141 128 109 -> 127 127 127)",
    // or "No white balance from 40 × 28 px: <why>".
    juce::String line;

    // area: in photo's pixels (upright); cut to the photo.
    static WhiteBalancePick fromArea (const juce::Image& photo, juce::Rectangle<int> area, const PhotoColourSpace& space);
};

}   // namespace ochrella::imaging
