#pragma once

#include "imaging/formats/DecodedImage.h"

namespace ochrella::imaging
{

class ByteSource;

// Decodes a JPEG XL file (a bare codestream or the container) with libjxl, at up to 16 bits, turned upright by its own orientation field (upright is set).
//
// With Depth::own it gives the samples as stored (deep, straight alpha, at
// the file's own depth); with Depth::eightBits the picture the window shows
// (image: RGB, or premultiplied ARGB with alpha), or deep, which ImageFileIO
// turns into that picture. It sets encoding, so that a save to the same
// format can keep what the source was. The header is checked against
// limits.pixels before any pixel memory is allocated; a damaged or cut-short
// file gives a failure and no picture, never a crash or a hang.
class JxlDecoder
{
public:
    static DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits,
                                DecodedImage::Depth depth = DecodedImage::Depth::eightBits);

private:
    JxlDecoder() = delete;
};

} // namespace ochrella::imaging
