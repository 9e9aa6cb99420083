#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ochrella::imaging
{

// Straight 8-bit samples, as the libraries give them, into the pixels the
// window shows: RGB, or premultiplied ARGB where there is alpha.
namespace DisplayPixels
{
    // How a run of samples lies in memory.
    struct Samples
    {
        const juce::uint8* first = nullptr;   // the first pixel's first sample
        size_t pixelStep = 3;                 // bytes from one pixel to the next
        size_t sampleStep = 1;                // bytes from one sample of a pixel to the next
        int colours = 3;                      // 3: red, green, blue; 1: grey, shown as all three
        bool alpha = false;                   // an alpha sample follows the colours
        bool premultiplied = false;           // the colours are premultiplied already (a colour above its alpha is damage, kept within it)
    };

    // 16-bit samples in the machine's byte order, shown through their high
    // byte: the run starts at the first one's and steps two bytes a sample.
    Samples highBytes (const juce::uint8* first, size_t pixelStep) noexcept;

    // count pixels of from into dest, destStride bytes apart: PixelRGB
    // without alpha, PixelARGB with it.
    void putRun (const Samples& from, juce::uint8* dest, int destStride, int count) noexcept;

    // An ARGB picture holding straight colours made premultiplied, in place.
    void premultiply (const juce::Image::BitmapData& pixels) noexcept;
}

}   // namespace ochrella::imaging
