/*
 * Connects PNG to the shared ImageFormat interface: reading goes to PngDecoder and writing to
 * PngEncoder, and the source encoding and metadata handed to the two encode methods are not used.
 */
#pragma once

#include "imaging/formats/ImageFormat.h"

namespace ochrella::imaging
{

// PNG: 1 to 16 bits, palette, grey, alpha; written at 8 or 16 bits without loss.
class PngFormat final : public ImageFormat
{
public:
    static constexpr FormatId id = FormatId::png;

    PngFormat();

    bool sniff (const juce::uint8* header, size_t n) const noexcept override;
    bool encodePicture (const juce::Image& image, const SourceEncoding& sourceEncoding,
                        const MetadataBlocks& metadata, juce::MemoryBlock& result) const override;
    bool encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding,
                     const MetadataBlocks& metadata, juce::MemoryBlock& result) const override;
    // 8 for anything up to 8 bits, else 16: 4 bits give 8, and 12 bits give 16.
    int depthWrittenFor (int bitsPerSample) const noexcept override;
    bool savesReadDeep (const juce::uint8* header, size_t n) const noexcept override;

protected:
    DecodedImage decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits,
                                  DecodedImage::Depth depth) const override;
};

} // namespace ochrella::imaging
