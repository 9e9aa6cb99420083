#pragma once

#include "imaging/formats/DecodedImage.h"

namespace ochrella::imaging
{

class ByteSource;

// Decodes a PNG with libpng into the image the framework's loader gives:
// RGB, or premultiplied ARGB when the file has alpha or a transparent colour.
// The header is checked against the pixel cap and the file's length before
// any pixel memory is allocated, and the file must be intact up to IEND.
// Asked for Depth::deep, a 16-bit file (or an 8-bit one with alpha) gives
// its deep samples instead (RGB or RGBA, grey made RGB, a transparent colour
// made alpha).
class PngDecoder
{
public:
    // Reads source from its start. When failure is set the caller drops the
    // image, which may hold the rows decoded before the fault.
    static DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits,
                               DecodedImage::Depth depth = DecodedImage::Depth::eightBits);

private:
    class Reader;   // the libpng state, kept out of this header

    PngDecoder() = delete;
};

} // namespace ochrella::imaging
