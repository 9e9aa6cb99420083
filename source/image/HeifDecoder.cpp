/*
 * Answers every decode request with the unsupported failure, without reading the source.
 */
#include "image/HeifDecoder.h"
#include "image/ByteSource.h"

DecodedImage HeifDecoder::decode (ByteSource&, juce::int64, DecodedImage::Depth)
{
    DecodedImage result;
    result.failure = DecodedImage::Failure::unsupported;
    return result;
}
