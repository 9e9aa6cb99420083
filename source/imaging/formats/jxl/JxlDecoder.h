#pragma once

#include "imaging/formats/DecodedImage.h"

namespace ochrella::imaging
{

class ByteSource;

// Decodes a JPEG XL file (a bare codestream or the container) with libjxl,
// the whole file in memory: of an animation its first frame (as shown,
// layers merged), turned upright by its own orientation field (upright is
// set), with straight alpha.
//
// With Depth::deep it gives the deep samples (at the file's depth: 8 bits and
// less as 8, deeper integer files at theirs, floating-point ones as 16
// bits); with Depth::eightBits the picture the window shows (image: RGB, or
// premultiplied ARGB with alpha), or deep samples, which ImageFileIO turns
// into that picture. Either is in the file's own colours: those it names
// (with a profile made from them) or its profile's (a lossy file's turned
// back from linear sRGB with lcms2), never converted to sRGB, except a lossy
// grey one's or one whose profile lcms2 cannot convert into. It sets
// encoding, so that a save to the same format can keep what the source was.
// Width times height (and each side, at most 1,000,000) is checked against
// limits.pixels before any pixel memory is allocated; a damaged file gives a
// failure and no picture, never a crash or a hang, and one that ends before
// the picture is complete gives Failure::incomplete.
class JxlDecoder
{
public:
    static DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits,
                                DecodedImage::Depth depth = DecodedImage::Depth::eightBits);

    // The same for a whole file in memory.
    static DecodedImage decode (const juce::uint8* data, size_t size, const DecodedImage::Limits& limits,
                                DecodedImage::Depth depth);

private:
    JxlDecoder() = delete;
};

} // namespace ochrella::imaging
