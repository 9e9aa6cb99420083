#pragma once

#include "imaging/formats/DecodedImage.h"

namespace ochrella::imaging
{

class ByteSource;

// Decodes the first picture of a TIFF with libtiff: 8 or 16 bits per
// channel, RGB or grey, each with or without alpha, in strips or tiles,
// uncompressed or LZW, Deflate, PackBits or JPEG compressed. Gives what the
// PNG decoder gives: an RGB or premultiplied ARGB image at 8 bits, or with
// Depth::deep a 16-bit file's samples (straight alpha). Other layouts
// (palettes, CMYK, separate planes, floating point) are "unsupported".
//
// The header is checked against the pixel cap before any pixel memory is
// allocated, and every strip or tile must lie inside the file: a file cut
// short is incomplete, not a picture with its end missing.
class TiffDecoder
{
public:
    static DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits,
                                DecodedImage::Depth depth = DecodedImage::Depth::eightBits);

private:
    class Reader;   // the libtiff state, kept out of this header

    TiffDecoder() = delete;
};

} // namespace ochrella::imaging
