#pragma once

#include "imaging/formats/DecodedImage.h"

namespace ochrella::imaging
{

class ByteSource;

// Decodes the first frame of a GIF with giflib, at the frame's own size:
// RGB, or ARGB when a graphic control extension before it names a
// transparent colour. The frame's size is checked against the pixel cap and
// the bytes left before any pixel memory is allocated; whatever follows the
// first frame is not read.
class GifDecoder
{
public:
    // Reads source from its start; when failure is set there is no image.
    static DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits);

private:
    class Reader;   // the giflib state, kept out of this header

    GifDecoder() = delete;
};

} // namespace ochrella::imaging
