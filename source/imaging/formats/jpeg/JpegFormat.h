#pragma once

#include "imaging/formats/ImageFormat.h"

namespace ochrella::imaging
{

// JPEG: 8-bit baseline and progressive, grey, CMYK; written at 8 bits (the
// lossless JPEG path works on the file itself and is not part of this row).
class JpegFormat final : public ImageFormat
{
public:
    static constexpr FormatId id = FormatId::jpeg;

    JpegFormat();

    bool sniff (const juce::uint8* header, size_t n) const noexcept override;
    bool encodePicture (const juce::Image& image, const SourceEncoding& sourceEncoding,
                        const MetadataBlocks& metadata, juce::MemoryBlock& result) const override;
    void codingFromSize (SourceEncoding& encoding) const noexcept override;
    void codingFromHeader (ByteSource& source, SourceEncoding& encoding) const override;

protected:
    DecodedImage decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits,
                                  DecodedImage::Depth depth) const override;
};

} // namespace ochrella::imaging
