/*
 * Ties AVIF to the HEIF code: reading, writing and the choice of depth are passed on to the shared
 * decoder, encoder and HeifFormat. What is AVIF's own is the facts it registers and the brands it
 * recognises.
 */
#include "imaging/formats/heif/AvifFormat.h"
#include "imaging/formats/heif/HeifDecoder.h"
#include "imaging/formats/heif/HeifEncoder.h"
#include "imaging/formats/heif/HeifFormat.h"

namespace ochrella::imaging
{

namespace
{
ImageFormat::Facts avifFacts()
{
    ImageFormat::Facts facts { AvifFormat::id, "AVIF", { "avif" }, { "image/avif" } };
    facts.holdsDeepSamples = true;
    facts.embedsMetadataBlocks = true;
    // 60 sixteenths are 3.75, a little above the figure noted beside it.
    facts.saveMemorySixteenths = 60;   // 3.54
    return facts;
}
} // namespace

AvifFormat::AvifFormat() : ImageFormat (avifFacts()) {}

bool AvifFormat::sniff (const juce::uint8* header, size_t n) const noexcept
{
    // "avif" marks still pictures and "avis" image sequences; only the major brand is asked about.
    return HeifFormat::hasMajorBrand (header, n, { "avif", "avis" });
}

DecodedImage AvifFormat::decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth) const
{
    return HeifDecoder::decode (source, limits, depth);
}

bool AvifFormat::encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding, const MetadataBlocks& metadata,
                             juce::MemoryBlock& result) const
{
    return HeifEncoder::encode (image, sourceEncoding, metadata, result, true);
}

int AvifFormat::depthWrittenFor (int bitsPerSample) const noexcept
{
    return HeifFormat::heifDepthFor (bitsPerSample);
}

// The decoder says how the file was coded.
void AvifFormat::codingFromSize (SourceEncoding&) const noexcept {}

} // namespace ochrella::imaging
