#pragma once

#include "imaging/colour/WhiteBalance.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ochrella::imaging
{

// How a save sets a photo's white balance: one value for every photo, or
// measured on each photo at the same areas of its upright picture
// (NeutralArea: the first sets the adaptation, up to two more bend each
// channel through their greys), so that every photo of a series is
// corrected for itself. Neutral by default: the save is today's, bit for bit.
struct WhiteBalanceSetting
{
    WhiteBalance value;
    std::vector<juce::Rectangle<int>> neutralAreas;   // instead of value, in the photo's pixels

    bool isNeutral() const noexcept { return neutralAreas.empty() && value.isNeutral(); }
};

}   // namespace ochrella::imaging
