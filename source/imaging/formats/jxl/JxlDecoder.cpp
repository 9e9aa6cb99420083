#include "imaging/formats/jxl/JxlDecoder.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/jxl/JxlFileReader.h"

namespace ochrella::imaging
{

DecodedImage JxlDecoder::decode (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth)
{
    DecodedImage result;

    // libjxl is given the whole file at once, so that running out of input
    // can only mean the file was cut short.
    juce::MemoryBlock bytes;

    if (const auto failure = readWholeSource (source, bytes); failure != DecodedImage::Failure::none)
        return result.failure = failure, result;

    return JxlFileReader::read (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize(), limits, depth);
}

} // namespace ochrella::imaging
