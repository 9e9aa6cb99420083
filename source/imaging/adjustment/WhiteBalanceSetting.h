#pragma once

#include "imaging/colour/MonotoneCurve.h"
#include "imaging/colour/WhiteBalance.h"

#include <array>

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ochrella::imaging
{

// How a save sets a photo's white balance: one value for every photo, or
// measured on each photo - at the same areas of its upright picture
// (NeutralArea: one sets the adaptation, two or three bend each channel
// through their greys), or by Auto (WhiteBalanceEstimate) - so that every
// photo of a series is corrected for itself. Neutral by default: the save
// is today's, bit for bit.
struct WhiteBalanceSetting
{
    WhiteBalanceSetting() = default;
    WhiteBalanceSetting (const WhiteBalance& v, std::vector<juce::Rectangle<int>> areas = {})
        : value (v), neutralAreas (std::move (areas)) {}

    WhiteBalance value;
    std::vector<juce::Rectangle<int>> neutralAreas;   // instead of value and curves, in the photo's pixels
    // With value, the curves through greys measured before (on the photo
    // the window showed), on the photo's encoded values (see WhiteBalanceKernel).
    std::array<MonotoneCurve, 3> curves {};
    std::vector<juce::Rectangle<double>> neutralShares;  // or areas as shares (0 to 1) of its width and height
    bool automatic = false;                              // or each photo's own Auto; neutral where it abstains

    bool measuredOnEachPhoto() const noexcept { return automatic || ! neutralAreas.empty() || ! neutralShares.empty(); }

    bool isNeutral() const noexcept
    {
        return ! measuredOnEachPhoto() && value.isNeutral() && curves[0].isIdentity() && curves[1].isIdentity()
            && curves[2].isIdentity();
    }
};

}   // namespace ochrella::imaging
