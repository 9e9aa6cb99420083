#pragma once

#include "imaging/pixels/DeepImage.h"

#include <juce_graphics/juce_graphics.h>

namespace ochrella::imaging
{

// Between deep samples and the 8-bit pictures the
// window shows and the 8-bit encoders take.
namespace DeepImageConversion
{
    // The picture the window shows: RGB, or premultiplied ARGB with alpha,
    // each sample scaled to 8 bits with rounding. Invalid when the memory
    // cannot be had.
    juce::Image toDisplayImage (const DeepImage& deep);

    // An 8-bit picture's samples, alpha made straight again (a premultiplied
    // colour divided by its alpha, rounded), as a 4-channel image when the
    // picture has alpha. Invalid when the memory cannot be had.
    DeepImage fromImage (const juce::Image& image);

    // count R G B A pixels whose colours are premultiplied by their alpha
    // (a TIFF's associated alpha, some HEIF files') made straight in place,
    // as the shift works on straight colours: each colour divided by its
    // alpha, rounded, at most maxValue; 0 under a transparent pixel.
    void unpremultiply (juce::uint16* pixels, size_t count, juce::int64 maxValue) noexcept;

    // The samples at another depth (1 to 16 bits), each scaled with
    // rounding: v * (2^to - 1) / (2^from - 1). The image itself when the
    // depth is already that one.
    DeepImage withDepth (DeepImage image, int bits);
}

} // namespace ochrella::imaging
