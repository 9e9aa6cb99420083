/*
 * Declares the AVIF format as a set of overrides of ImageFormat that keep no state of their own,
 * so the const calls share nothing through this class.
 */
#pragma once

#include "imaging/formats/ImageFormat.h"

namespace ochrella::imaging
{

// AVIF (AV1) at 8, 10 or 12 bits, read and written through libheif as HEIF
// is (HeifFormat).
class AvifFormat final : public ImageFormat
{
public:
    static constexpr FormatId id = FormatId::avif;

    AvifFormat();

    bool sniff (const juce::uint8* header, size_t n) const noexcept override;
    bool encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding,
                     const MetadataBlocks& metadata, juce::MemoryBlock& result) const override;
    int depthWrittenFor (int bitsPerSample) const noexcept override;
    // Leaves encoding as it is: HeifDecoder has already set lossless from the colour matrix and
    // chroma sampling.
    void codingFromSize (SourceEncoding& encoding) const noexcept override;

protected:
    DecodedImage decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits,
                                  DecodedImage::Depth depth) const override;
};

} // namespace ochrella::imaging
