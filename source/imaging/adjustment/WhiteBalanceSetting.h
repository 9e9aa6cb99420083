#pragma once

#include "imaging/colour/WhiteBalance.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace ochrella::imaging
{

// How a save sets a photo's white balance: one value for every photo, or
// measured on each photo at the same area of its upright picture
// (NeutralArea), so that every photo of a series is corrected for itself.
// Neutral by default: the save is today's, bit for bit.
struct WhiteBalanceSetting
{
    WhiteBalance value;
    std::optional<juce::Rectangle<int>> neutralArea;   // instead of value, in the photo's pixels

    bool isNeutral() const noexcept { return ! neutralArea.has_value() && value.isNeutral(); }
};

}   // namespace ochrella::imaging
