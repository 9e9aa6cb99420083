#include "image/JxlDecoder.h"
#include "image/ByteSource.h"
#include "image/JxlFileReader.h"

DecodedImage JxlDecoder::decode (ByteSource& source, juce::int64 pixelLimit, DecodedImage::Depth depth)
{
    DecodedImage result;

    if (source.totalSize <= 0)
        return result.failure = DecodedImage::Failure::empty, result;

    // libjxl is given the whole file at once, so that running out of input
    // can only mean the file was cut short.
    juce::MemoryBlock bytes;

    try
    {
        bytes.setSize ((size_t) source.totalSize);
    }
    catch (const std::bad_alloc&)
    {
        return result.failure = DecodedImage::Failure::outOfMemory, result;
    }

    if (! source.readExactly (bytes.getData(), bytes.getSize()))
        return result.failure = source.readFailed ? DecodedImage::Failure::unreadable : DecodedImage::Failure::incomplete, result;

    return JxlFileReader::read (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize(), pixelLimit, depth);
}
