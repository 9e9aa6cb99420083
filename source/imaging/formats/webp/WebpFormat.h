/*
 * Declares WebP as one concrete image format: it recognises a header, decodes and encodes through
 * overrides of the base class. It adds no data members and its overrides are const, so a picture's
 * state travels in the arguments and results.
 */
#pragma once

#include "imaging/formats/ImageFormat.h"

namespace ochrella::imaging
{

// WebP: lossy or lossless at 8 bits, metadata in its own chunks.
class WebpFormat final : public ImageFormat
{
public:
    static constexpr FormatId id = FormatId::webp;

    WebpFormat();

    bool sniff (const juce::uint8* header, size_t n) const noexcept override;
    bool encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding,
                     const MetadataBlocks& metadata, juce::MemoryBlock& result) const override;
    void codingFromSize (SourceEncoding& encoding) const noexcept override;

protected:
    DecodedImage decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits,
                                  DecodedImage::Depth depth) const override;
};

} // namespace ochrella::imaging
