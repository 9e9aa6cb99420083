/*
 * Connects WebP to the general format interface. The base class receives the facts once, at
 * construction; decoding and encoding then pass their arguments straight on to WebpDecoder and
 * WebpEncoder and return what these give.
 */
#include "imaging/formats/webp/WebpFormat.h"
#include "imaging/formats/webp/WebpDecoder.h"
#include "imaging/formats/webp/WebpEncoder.h"

#include <cstring>

#include <webp/encode.h>   // WEBP_MAX_DIMENSION, the largest side a WebP can hold

namespace ochrella::imaging
{

namespace
{
ImageFormat::Facts webpFacts()
{
    ImageFormat::Facts facts { WebpFormat::id, "WebP", { "webp" }, { "image/webp" } };
    facts.holdsDeepSamples = true;
    facts.embedsMetadataBlocks = true;
    facts.maxSide = WEBP_MAX_DIMENSION;
    facts.saveMemorySixteenths = 26;   // 1.54
    return facts;
}
} // namespace

WebpFormat::WebpFormat() : ImageFormat (webpFacts()) {}

// "RIFF", its size, "WEBP".
bool WebpFormat::sniff (const juce::uint8* header, size_t n) const noexcept
{
    // The length is tested first, so bytes 8 to 11 are read only when they are there. The four
    // size bytes between the tags are not compared.
    return n >= 12 && std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WEBP", 4) == 0;
}

DecodedImage WebpFormat::decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth) const
{
    return WebpDecoder::decode (source, limits, depth);
}

bool WebpFormat::encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding, const MetadataBlocks& metadata,
                             juce::MemoryBlock& result) const
{
    // Fails for samples of other than 8 bits, and for a side above the same WEBP_MAX_DIMENSION
    // that the facts give.
    return WebpEncoder::encode (image, sourceEncoding, metadata, result);
}

// The decoder says how the file was coded.
void WebpFormat::codingFromSize (SourceEncoding&) const noexcept {}

} // namespace ochrella::imaging
