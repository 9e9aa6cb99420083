/*
 * Ties JPEG XL into the common format interface: it supplies the format's facts, recognises a file
 * by its first bytes and passes decoding and encoding straight on to JxlDecoder and JxlEncoder,
 * keeping no state of its own.
 */
#include "imaging/formats/jxl/JxlFormat.h"
#include "imaging/formats/jxl/JxlDecoder.h"
#include "imaging/formats/jxl/JxlEncoder.h"

#include <cstring>

namespace ochrella::imaging
{

namespace
{
ImageFormat::Facts jxlFacts()
{
    ImageFormat::Facts facts { JxlFormat::id, "JPEG XL", { "jxl" }, { "image/jxl" } };
    facts.holdsDeepSamples = true;
    facts.embedsMetadataBlocks = true;
    facts.saveMemorySixteenths = 60;   // 3.52
    return facts;
}
} // namespace

JxlFormat::JxlFormat() : ImageFormat (jxlFacts()) {}

// A bare codestream, or the container's signature box.
bool JxlFormat::sniff (const juce::uint8* header, size_t n) const noexcept
{
    // The first four bytes are the box's big-endian length, 12, which counts the whole signature.
    static constexpr juce::uint8 container[] = { 0, 0, 0, 0x0c, 'J', 'X', 'L', ' ', 0x0d, 0x0a, 0x87, 0x0a };
    // Each length test comes before its read, so a short header is never overrun: with 2 to 11
    // bytes only the bare codestream can match.
    return (n >= 2 && header[0] == 0xff && header[1] == 0x0a)
        || (n >= sizeof (container) && std::memcmp (header, container, sizeof (container)) == 0);
}

DecodedImage JxlFormat::decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth) const
{
    return JxlDecoder::decode (source, limits, depth);
}

bool JxlFormat::encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding, const MetadataBlocks& metadata,
                            juce::MemoryBlock& result) const
{
    return JxlEncoder::encode (image, sourceEncoding, metadata, result);
}

int JxlFormat::depthWrittenFor (int bitsPerSample) const noexcept
{
    // So 1 gives 8, 12 stays 12 and 32 gives 16.
    return juce::jlimit (8, 16, bitsPerSample);
}

// The decoder says how the file was coded.
void JxlFormat::codingFromSize (SourceEncoding&) const noexcept {}

} // namespace ochrella::imaging
