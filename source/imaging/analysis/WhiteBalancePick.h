#pragma once

#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/colour/PhotoColourSpace.h"
#include "imaging/colour/WhiteBalance.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

namespace ochrella::imaging
{

// A pick that sets the white balance: the area measured as NeutralArea
// measures it (the mean in linear light), the white balance that makes it
// neutral at its own luminance taken to what the window's sliders hold
// (whole kelvin, tint to a tenth), and the line that says what it did.
//
// With two or three greys of other brightness (fromGreys), each channel is
// bent through all of them and the light is their least cast, as
// NeutralArea::measureGreys does; the kernel then is the measured white
// balance itself (not the sliders' rounding of it) with those curves.
struct WhiteBalancePick
{
    juce::Rectangle<int> area;                 // in the photo's pixels (the first grey's)
    std::optional<WhiteBalance> whiteBalance;  // nothing when the area is not to be trusted
    std::array<double, 3> before {}, after {}; // the area's channel means, as loaded and balanced

    // Every grey measured, and for more than one the measured white balance
    // and the curves through them (identity curves for one).
    std::vector<juce::Rectangle<int>> areas;
    WhiteBalance measured;
    WhiteBalanceKernel::Curves curves;
    bool bends() const noexcept   { return areas.size() > 1 && whiteBalance.has_value(); }

    // "White balance from 40 × 28 px: 3180 K, tint -2 (141 128 109 -> 127 127 127)",
    // "White balance from 3 greys: 3180 K, tint -2 (each grey now neutral)",
    // or "No white balance from 40 × 28 px: <why>".
    juce::String line;
    // For greys: each one's means, "141 128 109 -> 127 127 127", a line each, in the order picked.
    juce::String detail;

    // area: in photo's pixels (upright); cut to the photo.
    static WhiteBalancePick fromArea (const juce::Image& photo, juce::Rectangle<int> area, const PhotoColourSpace& space);

    // One to NeutralArea::mostAreas areas.
    static WhiteBalancePick fromGreys (const juce::Image& photo, const std::vector<juce::Rectangle<int>>& areas,
                                       const PhotoColourSpace& space);

    // The kernel that makes the picked greys neutral.
    WhiteBalanceKernel kernel (const PhotoColourSpace& space) const;
};

}   // namespace ochrella::imaging
