#pragma once

#include "imaging/adjustment/WhiteBalanceSetting.h"
#include "imaging/analysis/NeutralArea.h"
#include "imaging/formats/ImageFileIO.h"

namespace ochrella::imaging
{

// The white balance a save gives one photo it has decoded already, as its
// WhiteBalanceSetting asks: the setting's value, or measured on the photo
// itself - at its neutral areas (given in pixels, or as shares of its
// upright size), or by Auto - so that nothing is decoded twice. Reads only
// its arguments: runs on any thread.
namespace PhotoWhiteBalance
{
    struct Chosen
    {
        NeutralArea::Greys greys;   // greys.whiteBalance is nothing when the photo's areas cannot be trusted
        juce::String abstention;    // Auto left the photo neutral: why ("Auto: looks balanced already")
    };

    Chosen of (const ImageFileIO::Photo& photo, const WhiteBalanceSetting& setting);

    // A share of a picture (each side from 0 to 1) in its pixels, the
    // edges rounded to the nearest pixel.
    juce::Rectangle<int> areaOf (const juce::Rectangle<double>& share, int width, int height);

    // The longer side of the 8-bit copy Auto measures a deep photo on.
    constexpr int autoCopyLongestSide = 1024;
}

}   // namespace ochrella::imaging
