#pragma once

#include "imaging/formats/ImageFormat.h"

namespace ochrella::imaging
{

// GIF: its first frame is opened; it is neither listed nor written.
class GifFormat final : public ImageFormat
{
public:
    static constexpr FormatId id = FormatId::gif;

    GifFormat();

    bool sniff (const juce::uint8* header, size_t n) const noexcept override;

protected:
    DecodedImage decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits,
                                  DecodedImage::Depth depth) const override;
};

} // namespace ochrella::imaging
