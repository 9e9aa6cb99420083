#pragma once

#include "imaging/formats/SourceEncoding.h"

#include <juce_graphics/juce_graphics.h>

namespace ochrella::imaging
{

// Writes JPEG with libjpeg-turbo straight from the image's lines, with the
// settings of the framework's writer (quality 85, optimised Huffman tables,
// JFIF header, 4:2:0; or a JPEG source's own tables and sampling) but the
// integer DCT, which gives the same file on every machine. The framework
// converts every pixel through a colour object first; here opaque lines go
// to the codec as they are stored (blue, green, red) and only lines with
// alpha are unpremultiplied.
namespace JpegEncoder
{
    constexpr int defaultQuality = 85;

    // False (and result untouched) when the codec reports an error or the
    // image is invalid or larger than JPEG allows.
    bool encode (const juce::Image& image, juce::MemoryBlock& result, int quality = defaultQuality);

    // With a JPEG source's tables and sampling where it has them (turned
    // with the picture when it was turned a quarter), so that a copy keeps
    // the source's quality; a greyscale source whose picture is still grey
    // is written as one component. Any other source at defaultQuality.
    bool encode (const juce::Image& image, juce::MemoryBlock& result, const JpegCoding& source);
}

} // namespace ochrella::imaging
