/*
 * Ties the HEIF row to libheif: sniffing checks the header's brand, decoding is handed to
 * HeifDecoder and saving to HeifEncoder. The object adds no state of its own; its facts go to
 * ImageFormat once, at construction. Two static helpers hold the brand and depth rules.
 */
#include "imaging/formats/heif/HeifFormat.h"
#include "imaging/formats/heif/HeifDecoder.h"
#include "imaging/formats/heif/HeifEncoder.h"

#include <cstring>

namespace ochrella::imaging
{

namespace
{
ImageFormat::Facts heifFacts()
{
    ImageFormat::Facts facts { HeifFormat::id, "HEIF", { "heic", "heif" }, { "image/heic", "image/heif" } };
    facts.holdsDeepSamples = true;
    facts.embedsMetadataBlocks = true;
    facts.saveMemorySixteenths = 64;   // 3.79 (x265's pool)
    return facts;
}
} // namespace

HeifFormat::HeifFormat() : ImageFormat (heifFacts()) {}

bool HeifFormat::sniff (const juce::uint8* header, size_t n) const noexcept
{
    // Only the major brand counts, so a file naming one of these solely among its compatible
    // brands is not matched.
    return HeifFormat::hasMajorBrand (header, n, { "heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs",
                                                   "mif1", "msf1" });
}

DecodedImage HeifFormat::decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth) const
{
    return HeifDecoder::decode (source, limits, depth);
}

bool HeifFormat::encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding, const MetadataBlocks& metadata,
                             juce::MemoryBlock& result) const
{
    // The false picks HEVC over AV1. The encoder refuses depths other than 8, 10 and 12, leaving
    // result untouched.
    return HeifEncoder::encode (image, sourceEncoding, metadata, result, false);
}

int HeifFormat::depthWrittenFor (int bitsPerSample) const noexcept
{
    return HeifFormat::heifDepthFor (bitsPerSample);
}

// The decoder says how the file was coded.
void HeifFormat::codingFromSize (SourceEncoding&) const noexcept {}

bool HeifFormat::hasMajorBrand (const juce::uint8* header, size_t n, std::initializer_list<const char*> brands) noexcept
{
    // Size, type and brand take four bytes each, so the length test must precede both comparisons.
    if (n < 12 || std::memcmp (header + 4, "ftyp", 4) != 0)
        return false;

    // Each brand needs four readable characters; case matters.
    for (const auto* brand : brands)
        if (std::memcmp (header + 8, brand, 4) == 0)
            return true;

    return false;
}

// The codecs hold 8, 10 and 12 bits: 9 bits go as 10, deeper ones as 12.
int HeifFormat::heifDepthFor (int bitsPerSample) noexcept
{
    return bitsPerSample <= 8 ? 8 : juce::jmin (12, juce::jmax (10, bitsPerSample));
}

} // namespace ochrella::imaging
