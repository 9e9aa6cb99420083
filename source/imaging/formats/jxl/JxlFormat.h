/*
 * Declares the JPEG XL format as a stateless ImageFormat, whose overrides tell callers what a file
 * is, which depth a save gets and how pixels go in and out.
 */
#pragma once

#include "imaging/formats/ImageFormat.h"

namespace ochrella::imaging
{

// JPEG XL, a bare codestream or the container: 8 to 16 bits.
class JxlFormat final : public ImageFormat
{
public:
    // Static, so it can be read while the facts for the base class's constructor are being built.
    static constexpr FormatId id = FormatId::jxl;

    JxlFormat();

    bool sniff (const juce::uint8* header, size_t n) const noexcept override;
    bool encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding,
                     const MetadataBlocks& metadata, juce::MemoryBlock& result) const override;
    int depthWrittenFor (int bitsPerSample) const noexcept override;
    void codingFromSize (SourceEncoding& encoding) const noexcept override;

protected:
    DecodedImage decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits,
                                  DecodedImage::Depth depth) const override;
};

} // namespace ochrella::imaging
