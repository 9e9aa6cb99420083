#pragma once

#include "imaging/formats/DecodedImage.h"

namespace ochrella::imaging
{

class ByteSource;

// Decodes a WebP (lossy or lossless, with or without alpha) with libwebp; of
// an animation, its first frame as it appears on the canvas (the canvas
// transparent where that frame does not cover it). WebP holds 8 bits per
// channel only.
//
// With Depth::deep it gives the deep samples (8 bits, straight alpha); with Depth::eightBits the picture the window shows (RGB, or
// premultiplied ARGB with alpha). It sets encoding: lossless for a VP8L
// picture, lossy for a VP8 one (with or without its separately coded alpha),
// and the bits per pixel the picture took (of an animation, its first
// frame's), so that a save to WebP can keep what the source was.
//
// The canvas in the header is checked against limits.pixels before any pixel
// memory is allocated; a file shorter than its RIFF header says is
// incomplete; a damaged or cut-short file gives a failure and no picture,
// never a crash or a hang.
class WebpDecoder
{
public:
    static DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits,
                                DecodedImage::Depth depth = DecodedImage::Depth::eightBits);

private:
    class Reader;   // the libwebp state, kept out of this header

    WebpDecoder() = delete;
};

} // namespace ochrella::imaging
