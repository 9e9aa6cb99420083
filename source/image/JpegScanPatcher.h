#pragma once

#include "image/JpegDcShift.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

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
// The scans it patches are decoded in full (code lengths only), so that the
// end of each interval's data is known exactly: nothing is patched unless
// every block of those scans decodes and each interval ends within a byte of
// its last block. Anything else - a DC code the file's table lacks, an unusual
// frame or scan, damaged or truncated data, stray bytes - gives notPatched,
// and the caller re-codes the coefficients with libjpeg-turbo instead. Work
// and memory are bounded by the input's size: every block takes a bit.
class JpegScanPatcher
{
public:
    struct Result
    {
        bool patched = false;
        std::vector<std::uint8_t> bytes;   // the whole new file, when patched
        std::array<int, 4> dcDeltas {};    // per frame component, in its quantised units
        int numComponents = 0;
        const char* whyNot = "";           // what stopped it (for tests and fuzzing)
    };

    static Result patch (const std::uint8_t* data, size_t size, const JpegDcShift::LevelShifts& shifts);
};
