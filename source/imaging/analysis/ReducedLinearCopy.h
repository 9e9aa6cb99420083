#pragma once

#include "imaging/colour/TransferCurve.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace ochrella::imaging
{

// A small copy of a photo in linear light (its own RGB made linear by its
// transfer curve), for measuring the whole picture quickly: each pixel is
// the mean of a square block of the photo's pixels, averaged in linear
// light. A block with a clipped pixel in it (a channel at 250 or above) or
// whose mean is near black holds no measurement: clipped values have lost
// the light's colour, and near-black ones are mostly noise.
class ReducedLinearCopy
{
public:
    using Rgb = std::array<float, 3>;

    // About this many pixels on the longer side: enough for edges and
    // small highlights, little enough to measure in a few milliseconds.
    static constexpr int defaultLongestSide = 512;

    // Channel values counted as clipped (8-bit), and the brightest channel
    // (linear) below which a block is near black.
    static constexpr int clippedValue = 250;
    static constexpr float darkestLinear = 0.004f;

    ReducedLinearCopy (const juce::Image& photo, const TransferCurve& curve, int longestSide = defaultLongestSide);

    // Linear pixels given as they are (row by row), with which of them hold a
    // measurement.
    ReducedLinearCopy (int width, int height, std::vector<Rgb> pixels, std::vector<bool> usable);

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    const Rgb& at (int x, int y) const noexcept { return pixels[index (x, y)]; }
    bool isUsable (int x, int y) const noexcept { return usable[index (x, y)]; }

    int usableCount() const noexcept;

private:
    size_t index (int x, int y) const noexcept { return (size_t) y * (size_t) width + (size_t) x; }

    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    std::vector<bool> usable;
};

}   // namespace ochrella::imaging
