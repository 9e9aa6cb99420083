// Feeds arbitrary bytes to the HEIF and AVIF decoder (libheif with libde265,
// dav1d or aom below it), at both depths a caller asks
// for. Any crash, sanitizer report, leak, hang or allocation beyond the pixel
// cap is a fault.
#include "image/ByteSource.h"
#include "image/HeifDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    constexpr juce::int64 fuzzPixelLimit = 10 * 1000 * 1000;

    for (auto depth : { DecodedImage::Depth::eightBits, DecodedImage::Depth::own })
    {
        MemorySource source (data, size);
        const auto result = HeifDecoder::decode (source, fuzzPixelLimit, depth);

        // A picture within the cap, or a failure and no picture.
        const auto pixels = result.image.isValid() ? (juce::int64) result.image.getWidth() * result.image.getHeight()
                                                   : (juce::int64) result.deep.width * result.deep.height;

        if ((result.failure == DecodedImage::Failure::none) != result.hasPicture() || pixels > fuzzPixelLimit)
            __builtin_trap();
    }

    return 0;
}
