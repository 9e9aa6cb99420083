#pragma once

#include "imaging/lossless/JpegDcCensus.h"
#include "imaging/lossless/JpegDcShift.h"
#include "imaging/lossless/JpegHuffmanTable.h"
#include "imaging/lossless/JpegIntervalPatch.h"
#include "imaging/lossless/JpegPatchStop.h"

#include <cstddef>
#include <cstdint>

namespace ochrella::imaging
{

// What the scan patch needs of a JPEG's marker segments: the frame, the
// Huffman and quantisation tables, the restart interval, the Adobe colour
// transform, and for each scan its components, set up in the interval
// patch's scan with the DC shift of each (in the census). Refuses, with
// its reason, what the patch cannot take exactly: anything but an 8-bit
// greyscale or YCbCr frame, baseline, extended or progressive, whose scans
// a decoder reads in the usual order.
class JpegHeaderReader
{
public:
    JpegHeaderReader (const JpegDcShift::LevelShifts& shifts, JpegIntervalPatch::Scan& scan, JpegDcCensus& census,
                      JpegPatchStop& stop);

    // One marker segment's payload; APPn, COM and the like are taken as
    // they are. False when the patch cannot go on.
    bool take (int code, const std::uint8_t* payload, std::size_t size);

    // At the end marker: false unless every component had its DC scan.
    bool finish();

    // The scan last taken: whether its DC values move (a DC first scan),
    // and how many MCUs it holds.
    bool scanChanges() const noexcept   { return scanPatched; }
    int mcusInScan() const;

    int restartInterval() const noexcept   { return restart; }
    int numComponents() const noexcept     { return frameComponents; }
    int quantiserOf (int component) const noexcept   { return components[component].quantiser; }

private:
    struct FrameComponent
    {
        int id = 0, h = 1, v = 1, quantTable = 0;
        int quantiser = 0;          // latched at the component's first scan, as the decoder does
        bool seen = false, dcDone = false;
    };

    const JpegDcShift::LevelShifts shifts;
    JpegIntervalPatch::Scan& scan;
    JpegDcCensus& census;
    JpegPatchStop& stop;

    JpegHuffmanTable dcTables[4], acTables[4];
    int quantDc[4] {};          // entry 0 of each DQT table, 0 when undefined
    int restart = 0;
    int frameType = -1, width = 0, height = 0, frameComponents = 0, hMax = 1, vMax = 1;
    FrameComponent components[4];
    int adobeTransform = -1, numScans = 0;
    bool scanPatched = false;

    bool fail (const char* reason)   { return stop.fail (reason); }

    bool takeFrame (int code, const std::uint8_t* s, std::size_t n);
    bool takeHuffmanTables (const std::uint8_t* s, std::size_t n);
    bool takeQuantTables (const std::uint8_t* s, std::size_t n);
    bool takeRestartInterval (const std::uint8_t* s, std::size_t n);
    void takeAdobe (const std::uint8_t* s, std::size_t n);
    bool takeScanHeader (const std::uint8_t* s, std::size_t n);
    bool takeScanComponent (int i, int id, int dcIndex, int acIndex);
    bool prepareDcShift (JpegIntervalPatch::Component& sc, int dcIndex);
};

} // namespace ochrella::imaging
