/*
 * Supplies the behaviour a format gets when it overrides nothing, and the one decode path around
 * its decodeWithCodec. The default encodePicture goes through the virtual encodeDeep, so a format
 * that overrides only encodeDeep can write both kinds of picture.
 */
#include "imaging/formats/ImageFormat.h"
#include "imaging/pixels/DeepImageConversion.h"

namespace ochrella::imaging
{

DecodedImage ImageFormat::decode (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth) const
{
    auto result = decodeWithCodec (source, limits, depth);

    // Either picture may be partly filled by now, so both are cleared; the failure stays in the
    // result for the caller.
    if (result.failure != DecodedImage::Failure::none)
    {
        result.image = {};
        result.deep = {};
    }

    return result;
}

bool ImageFormat::encodePicture (const juce::Image& image, const SourceEncoding& sourceEncoding, const MetadataBlocks& metadata,
                                 juce::MemoryBlock& result) const
{
    const auto samples = DeepImageConversion::fromImage (image);
    // A failed conversion returns false here, before encodeDeep sees it.
    return samples.isValid() && encodeDeep (samples, sourceEncoding, metadata, result);
}

bool ImageFormat::encodeDeep (const DeepImage&, const SourceEncoding&, const MetadataBlocks&, juce::MemoryBlock&) const
{
    return false;
}

int ImageFormat::depthWrittenFor (int) const noexcept
{
    return 8;
}

bool ImageFormat::savesReadDeep (const juce::uint8*, size_t) const noexcept
{
    return facts.holdsDeepSamples;
}

void ImageFormat::codingFromSize (SourceEncoding& encoding) const noexcept
{
    encoding.lossless = true;
}

void ImageFormat::codingFromHeader (ByteSource&, SourceEncoding&) const {}

} // namespace ochrella::imaging
