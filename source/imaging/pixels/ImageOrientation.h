#pragma once

#include "imaging/pixels/DeepImage.h"

#include <juce_graphics/juce_graphics.h>

namespace ochrella::imaging
{

// Turning a decoded photo upright as its EXIF Orientation asks. Cameras store
// the sensor's rows as they were read out and record how to turn them for
// viewing; every consumer of a loaded image expects the picture as seen.
//
// The values, as the EXIF standard numbers them (what to do with the stored
// picture to show it):
//   1 nothing                      5 mirror across the main diagonal (transpose)
//   2 mirror left to right         6 turn 90 degrees clockwise
//   3 turn 180 degrees             7 mirror across the other diagonal (transverse)
//   4 mirror top to bottom         8 turn 90 degrees anticlockwise
// Values 5 to 8 swap width and height.
class ImageOrientation
{
public:
    static constexpr int upright = 1;

    // True for 1 to 8.
    static bool isValid (int orientation) noexcept;

    // True when the value swaps width and height (5 to 8).
    static bool swapsSides (int orientation) noexcept;

    // The stored picture as it is meant to be seen: a new image of the same
    // pixel format (with its properties), or the stored image itself for 1
    // and for values that are not valid.
    static juce::Image makeUpright (const juce::Image& stored, int orientation);

    // The same for deep samples (a save's picture).
    static DeepImage makeDeepUpright (DeepImage stored, int orientation);

private:
    ImageOrientation() = delete;
};

} // namespace ochrella::imaging
