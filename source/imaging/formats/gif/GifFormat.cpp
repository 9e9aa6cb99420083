#include "imaging/formats/gif/GifFormat.h"
#include "imaging/formats/gif/GifDecoder.h"

namespace ochrella::imaging
{

namespace
{
ImageFormat::Facts gifFacts()
{
    ImageFormat::Facts facts { GifFormat::id, "GIF", { "gif" }, { "image/gif" } };
    facts.listed = false;     // opened when asked for, but not a photo a folder's list steps through
    facts.writable = false;
    return facts;
}
} // namespace

GifFormat::GifFormat() : ImageFormat (gifFacts()) {}

bool GifFormat::sniff (const juce::uint8* header, size_t n) const noexcept
{
    return n >= 3 && header[0] == 'G' && header[1] == 'I' && header[2] == 'F';
}

DecodedImage GifFormat::decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth) const
{
    return GifDecoder::decode (source, limits);
}

} // namespace ochrella::imaging
