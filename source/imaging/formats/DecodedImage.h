#pragma once

#include "imaging/pixels/DeepImage.h"
#include "imaging/work/SystemMemory.h"
#include "imaging/formats/SourceEncoding.h"

#include <juce_graphics/juce_graphics.h>

namespace ochrella::imaging
{

// What a decoder gives: the picture, or why there is none.
struct DecodedImage
{
    enum class Failure { none, empty, notAnImage, damaged, incomplete, tooLarge, unreadable, unsupported, outOfMemory,
                         needsMemory, tooManyPieces };

    // What a decoder may spend on one file: pixels (width times height) and
    // bytes of memory at the peak of decoding, the library's own buffers
    // included. Both are checked from the header, before anything the size
    // of the picture is allocated.
    struct Limits
    {
        juce::int64 pixels = 0;
        juce::int64 memory = 0;
        bool estimating = false;   // only work out the need: stop at the check, with Failure::needsMemory
    };

    // What a caller wants of a file: the 8-bit picture the window shows, or
    // its deep samples (deep below, where the format keeps them), which a
    // save shifts and writes at their depth.
    enum class Depth { eightBits, deep };

    juce::Image image;
    DeepImage deep;   // instead of image, for Depth::deep and a file deeper than 8 bits
    Failure failure = Failure::none;
    juce::int64 width = 0, height = 0;   // from the header, for the "too large" reason
    juce::int64 memoryNeeded = 0;        // bytes the decoder worked out it needs, for the "needs about" reason
    juce::int64 pictureMemory = 0;       // of them, the picture given (a copy of it turns it upright)
    SourceEncoding encoding;   // how the file was compressed, for a save to the same format to keep
    juce::MemoryBlock iccProfile;   // a profile held where exiv2 does not look (a JPEG XL codestream's)
    bool upright = false;      // turned upright by the format's own orientation (HEIF, JPEG XL): EXIF's is not applied again

    bool hasPicture() const noexcept   { return image.isValid() || deep.isValid(); }

    // No picture, and why: a decoder that stops leaves nothing part-made.
    void fail (Failure why)
    {
        image = {};
        deep = {};
        failure = why;
    }

    // Notes what decoding will take, of which picture bytes for the picture
    // given; false, with Failure::needsMemory, when that is beyond the limit,
    // or Failure::outOfMemory when the system has not that much left (then
    // nothing more may be allocated): libjxl ends the process when an
    // allocation fails, and the others are better not started on a picture
    // they cannot finish.
    bool admit (juce::int64 bytes, juce::int64 picture, const Limits& limits) noexcept
    {
        memoryNeeded = bytes;
        pictureMemory = picture;

        if (bytes > limits.memory || limits.estimating)
        {
            failure = Failure::needsMemory;
            return false;
        }

        if (bytes > SystemMemory::available())
        {
            failure = Failure::outOfMemory;
            return false;
        }

        return true;
    }

    // The bytes of the pictures a decoder gives: the framework's image (RGB
    // lines padded to four bytes) and DeepImage's 16-bit samples.
    static juce::int64 imageBytes (juce::int64 w, juce::int64 h, bool alpha) noexcept
    {
        return h * ((w * (alpha ? 4 : 3) + 3) & ~(juce::int64) 3);
    }

    static juce::int64 deepBytes (juce::int64 w, juce::int64 h, bool alpha) noexcept
    {
        return w * h * (alpha ? 4 : 3) * 2;
    }

    static juce::int64 pictureBytes (juce::int64 w, juce::int64 h, bool alpha, Depth depth) noexcept
    {
        return depth == Depth::deep ? deepBytes (w, h, alpha) : imageBytes (w, h, alpha);
    }
};

} // namespace ochrella::imaging
