#pragma once

#include "image/JpegDcShift.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// Shifts the colours of a Huffman-coded 8-bit YCbCr or greyscale JPEG
// without decoding it: every DC coefficient of a component is stored as the
// difference from the previous block's, and the prediction starts from zero
// only at the start of a scan and at each restart marker. Moving every DC of
// a component by the same delta therefore changes only the first difference
// of each restart interval; every other code stays as it is, and the rest of
// the entropy-coded data is copied, shifted by the bits the changed codes
// gained or lost, with the 0xFF byte stuffing redone.
//
// Baseline, extended sequential and progressive frames. In a progressive file
// only the DC first scans change (with successive approximation the delta is
// a multiple of 2^Al, so the refinement scans stay valid); the other scans are
// copied as they are and are not read. Every marker segment is copied as it is.
//
// Of each interval only the first MCU is decoded (code lengths only), to find
// the codes that change; the rest is copied with the interval's own padding
// (one bits after the data, fewer than eight). Copied at a new bit offset the
// padding grows by the bits that fill the last byte again, and a whole byte
// of it would be data the decoder complains of; where the last byte's
// trailing ones leave room for that doubt, the whole interval is decoded to
// find the data's exact end. So a damaged block past an interval's first MCU
// may be copied as it is: the file is then as damaged as the source and
// reads as it does (copied unread, the new fill bits are zeros, as the
// decoder reads where data stop short).
//
// Anything else - a DC code the file's table lacks, an unusual frame or scan,
// damage where it is read, truncated data, stray bytes - gives notPatched,
// and the caller re-codes the coefficients with libjpeg-turbo instead. Work
// and memory are bounded by the input's size: every block takes a bit.
class JpegScanPatcher
{
public:
    struct Result
    {
        bool patched = false;
        juce::MemoryBlock bytes;           // the whole new file, when patched
        std::array<int, 4> dcDeltas {};    // per frame component, in its quantised units
        int numComponents = 0;
        int intervalsCopied = 0;           // patched with the rest copied unread
        int intervalsRead = 0;             // patched after reading every block
        const char* whyNot = "";           // what stopped it (for tests and fuzzing)
    };

    static Result patch (const std::uint8_t* data, size_t size, const JpegDcShift::LevelShifts& shifts);
};
