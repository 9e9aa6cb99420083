#pragma once

// What every format's decode fuzz target checks: arbitrary bytes given to
// the format's row of the format table at both depths a caller asks for,
// whatever its sniff says of them. Any crash, sanitizer report, leak, hang or
// allocation beyond the pixel cap is a fault, and so is a picture beside a
// failure, a failure without one, or a picture beyond the cap. The memory
// limit is the decoders' own check; scripts/run-fuzzers.sh holds the
// target's resident size to it (with the sanitizer's share on top).
#include "imaging/files/ByteSource.h"
#include "imaging/formats/DecodedImage.h"
#include "imaging/formats/FormatTable.h"

#include <cstddef>
#include <cstdint>

inline int fuzzFormat (ochrella::imaging::FormatId format, const uint8_t* data, size_t size)
{
    constexpr juce::int64 fuzzPixelLimit = 10 * 1000 * 1000;
    constexpr juce::int64 fuzzMemoryLimit = (juce::int64) 1 << 30;   // run-fuzzers.sh's -malloc_limit_mb
    const auto* row = ochrella::imaging::FormatTable::find (format);

    for (auto depth : { ochrella::imaging::DecodedImage::Depth::eightBits, ochrella::imaging::DecodedImage::Depth::deep })
    {
        ochrella::imaging::MemorySource source (data, size);
        const auto result = row->decode (source, { fuzzPixelLimit, fuzzMemoryLimit }, depth);
        const auto pixels = result.image.isValid() ? (juce::int64) result.image.getWidth() * result.image.getHeight()
                                                   : (juce::int64) result.deep.width * result.deep.height;

        if ((result.failure == ochrella::imaging::DecodedImage::Failure::none) != result.hasPicture() || pixels > fuzzPixelLimit)
            __builtin_trap();
    }

    return 0;
}
