#include "imaging/formats/jpeg/JpegFormat.h"
#include "imaging/formats/jpeg/JpegDecoder.h"
#include "imaging/formats/jpeg/JpegEncoder.h"

#include <cstdio>
#include <limits>

#include <jpeglib.h>   // JPEG_MAX_DIMENSION, the largest side a JPEG can hold

namespace ochrella::imaging
{

namespace
{
ImageFormat::Facts jpegFacts()
{
    ImageFormat::Facts facts { JpegFormat::id, "JPEG", { "jpg", "jpeg" }, { "image/jpeg" } };
    facts.maxSide = (int) JPEG_MAX_DIMENSION;
    facts.saveMemorySixteenths = 26;   // 1.52
    return facts;
}
} // namespace

JpegFormat::JpegFormat() : ImageFormat (jpegFacts()) {}

// Start of image followed by the next marker's 0xff.
bool JpegFormat::sniff (const juce::uint8* header, size_t n) const noexcept
{
    return n >= 3 && header[0] == 0xff && header[1] == 0xd8 && header[2] == 0xff;
}

DecodedImage JpegFormat::decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth) const
{
    return JpegDecoder::decode (source, limits);
}

bool JpegFormat::encodePicture (const juce::Image& image, const SourceEncoding& sourceEncoding, const MetadataBlocks&,
                                juce::MemoryBlock& result) const
{
    return JpegEncoder::encode (image, result, sourceEncoding.jpeg);
}

void JpegFormat::codingFromSize (SourceEncoding& encoding) const noexcept
{
    encoding.lossless = false;
}

// The decoder reads the tables and sampling with the header; asked only to
// work out what decoding would take, it stops there.
void JpegFormat::codingFromHeader (ByteSource& source, SourceEncoding& encoding) const
{
    DecodedImage::Limits headerOnly;
    headerOnly.pixels = std::numeric_limits<juce::int64>::max();
    headerOnly.memory = std::numeric_limits<juce::int64>::max();
    headerOnly.estimating = true;
    encoding.jpeg = JpegDecoder::decode (source, headerOnly).encoding.jpeg;
}

} // namespace ochrella::imaging
