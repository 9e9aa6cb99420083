#pragma once

#include "imaging/formats/DecodedImage.h"

namespace ochrella::imaging
{

class ByteSource;

// Decodes the primary image of a HEIF (HEIC) or AVIF file with libheif, at 8, 10 or 12 bits, turned upright by the file's own transformations (so the EXIF Orientation is not applied again: upright is set).
//
// With Depth::deep it gives the deep samples (at the file's depth, straight
// alpha); with Depth::eightBits the picture the window shows
// (image: RGB, or premultiplied ARGB with alpha), or deep, which ImageFileIO
// turns into that picture. It sets encoding, so that a save to the same
// format can keep what the source was. The header is checked against
// limits.pixels before any pixel memory is allocated; a damaged or cut-short
// file gives a failure and no picture, never a crash or a hang.
class HeifDecoder
{
public:
    static DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits,
                                DecodedImage::Depth depth = DecodedImage::Depth::eightBits);

private:
    HeifDecoder() = delete;
};

} // namespace ochrella::imaging
