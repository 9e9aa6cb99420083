#pragma once

#include "imaging/lossless/JpegBitReader.h"
#include "imaging/lossless/JpegBitWriter.h"
#include "imaging/lossless/JpegHuffmanTable.h"
#include "imaging/lossless/JpegIntervalBytes.h"
#include "imaging/lossless/JpegPatchOutput.h"
#include "imaging/lossless/JpegPatchStop.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace ochrella::imaging
{

// The patch of one restart interval of a scan whose DC coefficients move
// (see JpegScanPatcher): the interval taken out of its stuffing, read whole
// (code lengths only, several AC codes per table lookup) to find where its
// data end and to count each block's DC value, and written out with the
// first DC difference of each component re-coded and the rest copied at its
// new bit offset, the stuffing redone.
//
// A long interval's copy runs on a second thread while it is read; the
// scan's one interval, when long, is also taken out of its stuffing on a
// thread of its own while it is read.
class JpegIntervalPatch
{
public:
    // A component of the scan, as its entropy-coded data need it.
    struct Component
    {
        int frameIndex = 0;
        const JpegHuffmanTable* dc = nullptr;
        JpegHuffmanTable* ac = nullptr;
        int blocksInMcu = 1;
        int deltaUnits = 0;          // the change of the first difference, in the scan's units
        juce::int64 predicted = 0;   // the DC value so far in the interval, in the scan's units (damage may take it far)
        std::uint32_t* dcCounts = nullptr;
    };

    // The scan now read.
    struct Scan
    {
        Component components[4];
        int numComponents = 0;
        int al = 0;            // successive approximation: the DC values' bits below it are not in this scan
        bool hasAc = false;    // a sequential scan, its AC codes between the DC codes
    };

    JpegIntervalPatch (const std::uint8_t* data, std::size_t size, Scan& scan, JpegPatchOutput& out, JpegPatchStop& stop);

    // Room for the longest interval, the whole file; throws std::bad_alloc.
    void reserve();

    // Patches the interval of mcus MCUs that starts at pos, and leaves pos
    // after the marker that ends it when that is a restart marker, at the
    // marker otherwise; marker is its code. onlyInterval: the scan has no
    // restart markers. False when it cannot be patched (stop says why).
    bool patch (std::size_t& pos, int mcus, bool onlyInterval, int& marker);

private:
    struct FirstCode;
    struct ReadingProgress;
    struct IntervalWriter;

    const std::uint8_t* const data;
    const std::size_t size;
    Scan& scan;
    JpegPatchOutput& out;
    JpegPatchStop& stopped;
    std::size_t pos = 0;

    JpegIntervalBytes clean;              // one interval without its stuffing
    ReadingProgress* reading = nullptr;   // while clean is filled beside the reading: how far
    std::size_t readable = 0;             // bytes of clean known to be ready

    bool fail (const char* reason)      { return stopped.fail (reason); }
    bool damaged (const char* reason)   { return stopped.damage (reason); }

    template <typename Published>
    const char* unstuff (std::size_t& at, int& marker, Published&& published);
    bool readInterval (int& marker);
    bool patchInterval (int mcus);
    bool patchIntervalWhileUnstuffing (int mcus, int& marker);
    void unstuffThenCopy (ReadingProgress& progress, IntervalWriter& writer, std::size_t& at, int& marker,
                          std::exception_ptr& copyFailed);
    bool waitToRead (JpegBitReader& in, bool toTheEnd);
    bool dcTableLacksACode (const FirstCode* first) const;
    bool writeTheRest (IntervalWriter& writer, const JpegBitReader& in);
    bool decodeMcus (JpegBitReader& in, int mcus, FirstCode* first);
};

} // namespace ochrella::imaging
