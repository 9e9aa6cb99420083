#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ochrella::window
{

// Where a pick made on a view lands in the photo: the view shows the photo
// scaled into a rectangle (shown, in view coordinates), and the press and
// release points are taken there to the photo's own pixels.
namespace PickArea
{
    // The smallest side of an area, in the photo's pixels, so that noise averages out.
    constexpr int minimumSide = 9;

    // How many view pixels a click covers on each side.
    constexpr int clickSideInView = 5;

    // The rectangle shown in a view of size viewSize for a picture of pictureSize,
    // as an image component fits it (centred, scaled to fit both ways).
    juce::Rectangle<float> shownRectangle (juce::Rectangle<int> viewBounds, juce::Point<int> pictureSize);

    // The photo's pixels under the press at from and the release at to (a
    // click when they are a few view pixels apart at most): at least
    // minimumSide pixels on each side, within the photo. Empty when the press
    // was outside the picture.
    juce::Rectangle<int> inPhoto (juce::Rectangle<float> shown, juce::Point<int> photoSize,
                                  juce::Point<float> from, juce::Point<float> to);
}

} // namespace ochrella::window
