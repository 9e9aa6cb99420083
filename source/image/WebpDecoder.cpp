#include "image/WebpDecoder.h"
#include "image/ByteSource.h"

DecodedImage WebpDecoder::decode (ByteSource&, juce::int64, DecodedImage::Depth)
{
    DecodedImage result;
    result.failure = DecodedImage::Failure::unsupported;
    return result;
}
