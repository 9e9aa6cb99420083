// Feeds arbitrary bytes to the image decoder. Any crash, sanitizer report,
// leak, hang or allocation beyond the pixel cap is a fault.
#include "imaging/formats/ImageFileIO.h"

#include <cstddef>
#include <cstdint>

using namespace ochrella::imaging;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // A smaller cap than the program's keeps each run fast; the checks are the
    // same code either way.
    constexpr juce::int64 fuzzPixelLimit = 10 * 1000 * 1000;
    ImageFileIO::setMemoryLimit ((juce::int64) 1 << 30);   // run-fuzzers.sh's -malloc_limit_mb

    const auto result = ImageFileIO::loadFromMemory (data, size, fuzzPixelLimit);

    // Every outcome is either a picture within the cap or a reason.
    if (result.image.isValid())
    {
        if ((juce::int64) result.image.getWidth() * result.image.getHeight() > fuzzPixelLimit
             || result.error.isNotEmpty())
            __builtin_trap();
    }
    else if (result.error.isEmpty())
    {
        __builtin_trap();
    }

    return 0;
}
