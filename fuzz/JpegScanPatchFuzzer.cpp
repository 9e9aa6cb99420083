// Feeds arbitrary bytes to the JPEG scan patcher: the first three bytes are
// the red, green and blue shifts, the rest the file. Any crash, sanitizer
// report, leak or hang is a fault, and so is a patched file that libjpeg-turbo
// does not read as the source's coefficients with each component's DC moved
// by its delta, and a sequential source patched although libjpeg-turbo reads
// it with a warning that its compressed data are damaged.
#include "JpegCoefficientCheck.h"
#include "imaging/lossless/JpegScanPatcher.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

using namespace ochrella::imaging;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;

    const auto percent = [] (uint8_t b) { return (double) (b % 101) - 50.0; };
    const auto shifts = JpegDcShift::levelShiftsFor (percent (data[0]), percent (data[1]), percent (data[2]));
    const auto* jpeg = data + 3;
    const auto jpegSize = size - 3;

    const auto result = JpegScanPatcher::patch (jpeg, jpegSize, shifts);

    if (! result.patched)
        return 0;

    const auto before = JpegCoefficientCheck::read (jpeg, jpegSize);
    const auto after = JpegCoefficientCheck::read (result.bytes.getData(), result.bytes.getSize());

    // The patcher reads every sequential scan whole: what it takes must not
    // be damaged. A progressive file's other scans it copies unread (the
    // caller has them checked first): damage there must fail to read, or
    // read, just as in the source.
    if (before.damageWarnings > 0 && ! before.progressive)
    {
        std::fprintf (stderr, "patched a damaged source (%d warnings)\n", before.damageWarnings);
        __builtin_trap();
    }

    if (! before.read)
    {
        if (after.read)
            __builtin_trap();

        return 0;
    }

    if (before.damageWarnings > 0)
    {
        if (! after.read)
            __builtin_trap();

        return 0;
    }

    if (const auto difference = JpegCoefficientCheck::compare (before, after, result.census.deltas); ! difference.empty())
    {
        std::fprintf (stderr, "patched file differs: %s\n", difference.c_str());
        __builtin_trap();
    }

    // Nothing the library would complain of that it did not say of the source.
    if (after.warnings > before.warnings)
        __builtin_trap();

    return 0;
}
