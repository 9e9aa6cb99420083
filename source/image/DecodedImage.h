#pragma once

#include <juce_graphics/juce_graphics.h>

// What a decoder gives: the picture, or why there is none.
struct DecodedImage
{
    enum class Failure { none, empty, notAnImage, damaged, incomplete, tooLarge, unreadable, unsupported, outOfMemory };

    juce::Image image;
    Failure failure = Failure::none;
    juce::int64 width = 0, height = 0;   // from the header, for the "too large" reason
};
