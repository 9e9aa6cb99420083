#include "image/JxlDecoder.h"
#include "image/ByteSource.h"

DecodedImage JxlDecoder::decode (ByteSource&, juce::int64, DecodedImage::Depth)
{
    DecodedImage result;
    result.failure = DecodedImage::Failure::unsupported;
    return result;
}
