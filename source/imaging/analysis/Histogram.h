#pragma once

#include "imaging/adjustment/ColourAdjust.h"

#include <juce_graphics/juce_graphics.h>
#include <array>

namespace ochrella::imaging
{

// How many pixels of a picture hold each value of red, green and blue
// (straight colours, as Image::getPixelAt reads them).
class Histogram
{
public:
    static constexpr int red = 0, green = 1, blue = 2;
    using Counts = std::array<std::array<juce::uint32, 256>, 3>;

    Histogram() = default;

    // Every pixel of image.
    static Histogram of (const juce::Image& image);

    // The histogram of a picture whose channel values were all mapped through
    // tables (new value = table[channel][old value]): what shifting the
    // picture gives, without looking at its pixels again.
    Histogram mappedThrough (const ColourAdjust::ChannelTables& tables) const;

    juce::uint32 count (int channel, int value) const noexcept   { return counts[(size_t) channel][(size_t) value]; }
    juce::int64 getTotal() const noexcept                       { return total; }

    // The share (0 to 1) of the pixels at value in channel; 0 for no pixels.
    double shareAt (int channel, int value) const noexcept;

    // The count a drawing takes as its full height: a quarter above the 97th
    // percentile of the inner bars of all channels, so that a few tall spikes
    // (a flat area, clipped ends) do not flatten the rest; taller bars are cut.
    // At least 1.
    juce::uint32 fullHeightCount() const;

private:
    Counts counts {};
    juce::int64 total = 0;
};

} // namespace ochrella::imaging
