#pragma once

#include "imaging/formats/ImageFormat.h"

#include <initializer_list>

namespace ochrella::imaging
{

// HEIF (HEVC) at 8, 10 or 12 bits. Its row recognises the HEIF brands and
// the generic ones (mif1, msf1); libheif decodes whatever such a file holds,
// AVIF included. AvifFormat, in this folder too, is the AV1 row.
class HeifFormat final : public ImageFormat
{
public:
    static constexpr FormatId id = FormatId::heif;

    HeifFormat();

    bool sniff (const juce::uint8* header, size_t n) const noexcept override;
    bool encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding,
                     const MetadataBlocks& metadata, juce::MemoryBlock& result) const override;
    int depthWrittenFor (int bitsPerSample) const noexcept override;
    void codingFromSize (SourceEncoding& encoding) const noexcept override;

    // What both rows of libheif's formats share: an ISO base media file whose
    // major brand is one of brands, and the depths 8, 10 and 12.
    static bool hasMajorBrand (const juce::uint8* header, size_t n, std::initializer_list<const char*> brands) noexcept;
    static int heifDepthFor (int bitsPerSample) noexcept;

protected:
    DecodedImage decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits,
                                  DecodedImage::Depth depth) const override;
};

} // namespace ochrella::imaging
