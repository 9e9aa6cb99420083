// Feeds arbitrary bytes to the JPEG scan patcher: the first three bytes are
// the red, green and blue shifts, the rest the file. Any crash, sanitizer
// report, leak or hang is a fault, and so is a patched file that libjpeg-turbo
// does not read as the source's coefficients with each component's DC moved
// by its delta.
#include "JpegCoefficientCheck.h"
#include "image/JpegScanPatcher.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

    // The patcher reads only what it changes, so it may copy damage it
    // never read: then the result must fail to read just as the source does.
    if (! before.read)
    {
        if (after.read)
            __builtin_trap();

        return 0;
    }

    // A source the decoder reads only with complaints (data cut short by a
    // stray marker, say) has blocks it never read, left all zero, in the
    // result just as in the source: those cannot have moved. The result must
    // still read.
    if (before.warnings > 0)
    {
        if (! after.read)
            __builtin_trap();

        return 0;
    }

    if (const auto difference = JpegCoefficientCheck::compare (before, after, result.dcDeltas); ! difference.empty())
    {
        std::fprintf (stderr, "patched file differs: %s\n", difference.c_str());
        __builtin_trap();
    }

    // Nothing the library would complain of.
    if (after.warnings > 0)
        __builtin_trap();

    return 0;
}
