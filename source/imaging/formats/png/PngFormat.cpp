#include "imaging/formats/png/PngFormat.h"
#include "imaging/formats/png/PngDecoder.h"
#include "imaging/formats/png/PngEncoder.h"

#include <cstring>

namespace ochrella::imaging
{

namespace
{
ImageFormat::Facts pngFacts()
{
    ImageFormat::Facts facts { PngFormat::id, "PNG", { "png" }, { "image/png" } };
    facts.holdsDeepSamples = true;
    facts.saveMemorySixteenths = 42;   // 2.42 (its strip threads' stacks)
    return facts;
}
} // namespace

PngFormat::PngFormat() : ImageFormat (pngFacts()) {}

// The framework's test: the three letters after the first byte.
bool PngFormat::sniff (const juce::uint8* header, size_t n) const noexcept
{
    return n >= 4 && header[1] == 'P' && header[2] == 'N' && header[3] == 'G';
}

DecodedImage PngFormat::decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth) const
{
    return PngDecoder::decode (source, limits, depth);
}

bool PngFormat::encodePicture (const juce::Image& image, const SourceEncoding&, const MetadataBlocks&,
                               juce::MemoryBlock& result) const
{
    return PngEncoder::encode (image, result);
}

bool PngFormat::encodeDeep (const DeepImage& image, const SourceEncoding&, const MetadataBlocks&,
                            juce::MemoryBlock& result) const
{
    return PngEncoder::encode (image, result);
}

int PngFormat::depthWrittenFor (int bitsPerSample) const noexcept
{
    return bitsPerSample <= 8 ? 8 : 16;
}

// The depth and colour type are in the header chunk, which the format puts
// first. A file deeper than 8 bits is read deep, and so is an 8-bit one with
// an alpha channel: the picture shown is premultiplied.
bool PngFormat::savesReadDeep (const juce::uint8* header, size_t n) const noexcept
{
    return n >= 26 && std::memcmp (header + 12, "IHDR", 4) == 0
        && (header[24] > 8 || (header[24] == 8 && (header[25] == 4 || header[25] == 6)));
}

} // namespace ochrella::imaging
