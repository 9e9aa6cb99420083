#pragma once

#include "imaging/lossless/JpegDcCensus.h"
#include "imaging/lossless/JpegDcShift.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace ochrella::imaging
{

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
// Every interval is read whole (code lengths only, several AC codes per
// table lookup) before it is written: that finds where its data end, so the
// padding after them stays below a byte at its new bit offset, and it shows
// damage - a bad code, an interval cut short by a stray marker, data left
// over after its last block, restart markers lost - that libjpeg-turbo would
// read only with a warning, and that must not be carried into a result that
// looks whole (damaged is set). Each block's DC value is counted on the way.
// A scan without restart markers that is long (over 256 KB) is taken out of
// its stuffing, then copied, on a second thread while it is read.
//
// Anything else - a DC code the file's table lacks, an unusual frame or scan,
// damage, truncated data, stray bytes - gives notPatched, and the caller
// re-codes the coefficients with libjpeg-turbo instead, unless it is damage.
// Work and memory are bounded by the input's size: every block takes a bit.
//
// The parts: JpegSegments walks the markers, JpegHeaderReader reads the
// frame, tables and scan headers, JpegIntervalPatch reads and writes each
// restart interval (with JpegHuffmanTable, JpegBitReader and JpegBitWriter),
// and JpegDcCensus holds what the patch did and counted.
class JpegScanPatcher
{
public:
    struct Result
    {
        bool patched = false;
        juce::MemoryBlock bytes;           // the whole new file, when patched
        JpegDcCensus census;               // when patched
        const char* whyNot = "";           // what stopped it (for tests and fuzzing)
        bool damaged = false;              // what stopped it is damage in the entropy-coded data
    };

    static Result patch (const std::uint8_t* data, size_t size, const JpegDcShift::LevelShifts& shifts);
};

} // namespace ochrella::imaging
