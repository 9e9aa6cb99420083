#pragma once

#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/colour/PhotoColourSpace.h"
#include "imaging/colour/WhiteBalance.h"
#include "imaging/pixels/DeepImage.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

namespace ochrella::imaging
{

// The white balance that makes part of a photo neutral at its own
// luminance: the light's white is the chromaticity of the part's mean in
// linear light (each value made linear through the photo's transfer curve,
// the means taken to XYZ by its primaries), so that adapting from it to D65
// turns that mean into a grey of the same luminance. A part whose mean is
// neutral already gives the neutral setting.
namespace NeutralArea
{
    // A part smaller than this either way is too few pixels to trust.
    constexpr int smallestSide = 9;

    struct Result
    {
        std::optional<WhiteBalance> whiteBalance;   // nothing when the part is not to be trusted
        juce::String whyNot;                        // then why, e.g. "the neutral area is clipped in a channel"
        std::array<double, 3> linearMean {};        // red, green and blue
        bool trustedMean = false;                   // inside the picture, neither clipped nor too dark
    };

    // Up to this many parts. With more than one, each channel is bent
    // through all of them (a rising curve on the encoded values, where a
    // camera's tone curve, applied after the cast, acts) so that every one
    // comes out neutral at its own luminance, and the light is the least
    // cast any of them shows, in red and in blue against green: the tone
    // curve's contrast exaggerates the cast in the middle tones. The
    // adaptation from it then does only what the bend does not (see
    // WhiteBalanceKernel). Greys that are all neutral already give the
    // neutral setting and no bend.
    constexpr size_t mostAreas = 3;

    struct Greys
    {
        std::optional<WhiteBalance> whiteBalance;   // nothing when a part is not to be trusted
        WhiteBalanceKernel::Curves curves;          // the identity for one part
        juce::String whyNot;
    };

    Greys measureGreys (const juce::Image& photo, const std::vector<juce::Rectangle<int>>& areas, const PhotoColourSpace& space);
    Greys measureGreys (const DeepImage& photo, const std::vector<juce::Rectangle<int>>& areas, const PhotoColourSpace& space);

    // area: in the pixels of photo (upright), inside it.
    Result measure (const juce::Image& photo, juce::Rectangle<int> area, const PhotoColourSpace& space);
    Result measure (const DeepImage& photo, juce::Rectangle<int> area, const PhotoColourSpace& space);

    // The rule itself, for a part's linear means and the shares of its
    // pixels clipped (at the lowest or the highest value) in some channel.
    Result fromLinearMean (const std::array<double, 3>& linearMean, double clippedShare, const PhotoColourSpace& space);

    // "X,Y,W,H", as ochrella-cli takes it.
    juce::String describe (juce::Rectangle<int> area);
}

}   // namespace ochrella::imaging
