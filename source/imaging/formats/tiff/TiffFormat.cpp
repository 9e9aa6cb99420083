/*
 * Ties TIFF into the common format interface. The methods keep no state of their own: decoding
 * goes to TiffDecoder and encoding to TiffEncoder, and what a save keeps of its source
 * (compression, resolution, the kind of alpha) travels in the SourceEncoding handed to the encode
 * methods.
 */
#include "imaging/formats/tiff/TiffFormat.h"
#include "imaging/formats/tiff/TiffDecoder.h"
#include "imaging/formats/tiff/TiffEncoder.h"

namespace ochrella::imaging
{

namespace
{
ImageFormat::Facts tiffFacts()
{
    ImageFormat::Facts facts { TiffFormat::id, "TIFF", { "tif", "tiff" }, { "image/tiff" } };
    facts.holdsDeepSamples = true;
    facts.saveMemorySixteenths = 40;   // 2.38
    return facts;
}

constexpr int jpegCompression = 7;   // libtiff's COMPRESSION_JPEG
} // namespace

TiffFormat::TiffFormat() : ImageFormat (tiffFacts()) {}

// Classic and big TIFF, in either byte order.
bool TiffFormat::sniff (const juce::uint8* header, size_t n) const noexcept
{
    // The length test comes first because four header bytes are read. "II" means little-endian, so
    // 42 (43 for big TIFF) stands before its zero byte; "MM" has the two the other way round.
    return n >= 4 && ((header[0] == 'I' && header[1] == 'I' && (header[2] == 42 || header[2] == 43) && header[3] == 0)
                   || (header[0] == 'M' && header[1] == 'M' && header[2] == 0 && (header[3] == 42 || header[3] == 43)));
}

DecodedImage TiffFormat::decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth) const
{
    return TiffDecoder::decode (source, limits, depth);
}

bool TiffFormat::encodePicture (const juce::Image& image, const SourceEncoding& sourceEncoding, const MetadataBlocks&,
                                juce::MemoryBlock& result) const
{
    return TiffEncoder::encode (image, result, sourceEncoding.tiffCompression, sourceEncoding.resolution);
}

bool TiffFormat::encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding, const MetadataBlocks&,
                             juce::MemoryBlock& result) const
{
    // Unlike encodePicture, this passes associatedAlpha on, so that a source stored premultiplied
    // is written that way again.
    return TiffEncoder::encode (image, result, sourceEncoding.tiffCompression, sourceEncoding.associatedAlpha, sourceEncoding.resolution);
}

int TiffFormat::depthWrittenFor (int bitsPerSample) const noexcept
{
    // A 1-bit or 8-bit source gives 8; 10, 12 or 32 bits give 16.
    return bitsPerSample <= 8 ? 8 : 16;
}

// Lossless but for a JPEG-compressed one.
void TiffFormat::codingFromSize (SourceEncoding& encoding) const noexcept
{
    encoding.lossless = encoding.tiffCompression != jpegCompression;
}

} // namespace ochrella::imaging
