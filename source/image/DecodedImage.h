#pragma once

#include "image/DeepImage.h"
#include "image/SourceEncoding.h"

#include <juce_graphics/juce_graphics.h>

// What a decoder gives: the picture, or why there is none.
struct DecodedImage
{
    enum class Failure { none, empty, notAnImage, damaged, incomplete, tooLarge, unreadable, unsupported, outOfMemory };

    // What a caller wants of a file deeper than 8 bits per channel: the 8-bit
    // picture the window shows, or the samples at the file's own depth (deep
    // below), which a save shifts and writes at that depth.
    enum class Depth { eightBits, own };

    juce::Image image;
    DeepImage deep;   // instead of image, for Depth::own and a file deeper than 8 bits
    Failure failure = Failure::none;
    juce::int64 width = 0, height = 0;   // from the header, for the "too large" reason
    SourceEncoding encoding;   // how the file was compressed, for a save to the same format to keep
    juce::MemoryBlock iccProfile;   // a profile held where exiv2 does not look (a JPEG XL codestream's)
    bool upright = false;      // turned upright by the format's own orientation (HEIF, JPEG XL): EXIF's is not applied again

    bool hasPicture() const noexcept   { return image.isValid() || deep.isValid(); }
};
