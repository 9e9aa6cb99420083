#pragma once

#include "imaging/formats/DecodedImage.h"

namespace ochrella::imaging
{

// libjxl's side of JxlDecoder: the whole file, in memory, decoded. Kept apart
// because libjxl's own C types are named JxlDecoder and JxlEncoder too.
//
// The first frame of an animation is read (as shown, layers merged), turned
// upright by libjxl, with straight alpha. Samples come at the file's own
// depth for Depth::own (8 bits and less as 8, deeper integer files at
// theirs, floating-point ones as 16 bits), else as the window's 8-bit
// picture, in the file's own colours: those it names (with a profile made
// from them) or its profile's (a lossy file's turned back from linear sRGB
// with lcms2), never converted to sRGB, except a lossy grey one's or one
// whose profile lcms2 cannot convert into. Width times height (and each side, at most 1,000,000) is
// checked against limits.pixels before any pixel memory is taken; input that
// ends before the picture is complete gives Failure::incomplete.
class JxlFileReader
{
public:
    static DecodedImage read (const juce::uint8* data, size_t size, const DecodedImage::Limits& limits, DecodedImage::Depth depth);

private:
    JxlFileReader() = delete;
};

} // namespace ochrella::imaging
