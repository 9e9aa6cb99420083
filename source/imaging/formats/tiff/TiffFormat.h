/*
 * Presents TIFF as an ImageFormat: a file is recognised by its first bytes, and the pixel work is
 * passed on to the TIFF decoder and encoder. The methods are const and the class adds no data
 * members.
 */
#pragma once

#include "imaging/formats/ImageFormat.h"

namespace ochrella::imaging
{

// TIFF, classic and big: 8 or 16 bits, written at the source's depth and
// compression.
class TiffFormat final : public ImageFormat
{
public:
    static constexpr FormatId id = FormatId::tiff;

    TiffFormat();

    bool sniff (const juce::uint8* header, size_t n) const noexcept override;
    bool encodePicture (const juce::Image& image, const SourceEncoding& sourceEncoding,
                        const MetadataBlocks& metadata, juce::MemoryBlock& result) const override;
    // Both encode methods leave metadata unused; the resolution reaches the file through
    // sourceEncoding.
    bool encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding,
                     const MetadataBlocks& metadata, juce::MemoryBlock& result) const override;
    int depthWrittenFor (int bitsPerSample) const noexcept override;
    void codingFromSize (SourceEncoding& encoding) const noexcept override;

protected:
    DecodedImage decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits,
                                  DecodedImage::Depth depth) const override;
};

} // namespace ochrella::imaging
