#include "imaging/lossless/JpegScanPatcher.h"
#include "imaging/lossless/JpegHuffmanTable.h"
#include "imaging/lossless/JpegIntervalPatch.h"
#include "imaging/lossless/JpegPatchOutput.h"
#include "imaging/lossless/JpegPatchStop.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/formats/jpeg/JpegSegments.h"

#include <cstring>

namespace ochrella::imaging
{

namespace
{
using std::uint8_t;

constexpr int maxBlocksInMcu = 10;   // as libjpeg-turbo allows in an interleaved scan

//==============================================================================
struct FrameComponent
{
    int id = 0, h = 1, v = 1, quantTable = 0;
    int quantiser = 0;          // latched at the component's first scan, as the decoder does
    bool seen = false, dcDone = false;
};

// The marker segments read, copied and acted on; the scans that change
// handed to the interval patch one restart interval at a time.
class Patcher
{
public:
    Patcher (const uint8_t* d, size_t s, const JpegDcShift::LevelShifts& l)
        : data (d), size (s), shifts (l), intervals (d, s, scan, out, stop)
    {
    }

    JpegScanPatcher::Result run()
    {
        JpegScanPatcher::Result result;

        if (! walk())
        {
            result.whyNot = stop.reason;
            result.damaged = stop.damaged;
            return result;
        }

        result.patched = true;
        result.bytes = out.take();
        census.numComponents = numComponents;

        for (int i = 0; i < numComponents; ++i)
            census.quantisers[(size_t) i] = components[i].quantiser;

        result.census = std::move (census);
        return result;
    }

private:
    const uint8_t* const data;
    const size_t size;
    const JpegDcShift::LevelShifts shifts;
    size_t pos = 0;
    JpegPatchOutput out;
    JpegPatchStop stop;

    JpegHuffmanTable dcTables[4], acTables[4];
    int quantDc[4] {};          // entry 0 of each DQT table, 0 when undefined
    int restartInterval = 0;
    int frameType = -1, width = 0, height = 0, numComponents = 0, hMax = 1, vMax = 1;
    FrameComponent components[4];
    int adobeTransform = -1, numScans = 0;
    JpegDcCensus census;

    // The scan now read; what its entropy-coded data needs.
    JpegIntervalPatch::Scan scan;
    bool scanPatched = false;
    JpegIntervalPatch intervals;

    bool fail (const char* reason)      { return stop.fail (reason); }
    bool damaged (const char* reason)   { return stop.damage (reason); }
    void append (const uint8_t* bytes, size_t n)   { out.append (bytes, n); }

    //==========================================================================
    bool walk()
    {
        if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
            return fail ("not a JPEG");

        out.reserve (size + size / 32 + 1024);
        intervals.reserve();
        append (data, 2);
        pos = 2;

        for (;;)
        {
            const auto marker = JpegSegments::markerAt (data, size, pos);

            if (marker.kind == JpegSegments::Marker::Kind::notAMarker)
                return damaged ("bytes between markers");

            if (marker.kind == JpegSegments::Marker::Kind::cutShort)
                return damaged ("no end marker");

            const int code = marker.code;

            if (code == 0xd9)
                return finish();

            if (code == 0x00 || JpegSegments::standsAlone (code))
                return fail ("a marker out of place");

            if (marker.end == 0)
                return fail ("a truncated marker");

            if (! takeSegment (code, marker.payload (data), marker.payloadSize()))
                return false;

            // Without the fill bytes before it.
            const uint8_t markerBytes[2] = { 0xff, (uint8_t) code };
            append (markerBytes, 2);
            append (data + marker.codeAt + 1, marker.length);
            pos = marker.end;

            if (code == 0xda && ! takeScanData())
                return false;
        }
    }

    bool finish()
    {
        if (numScans == 0)
            return fail ("no scan");

        for (int i = 0; i < numComponents; ++i)
            if (! components[i].dcDone)
                return fail ("a component without DC scan");

        const uint8_t end[2] = { 0xff, 0xd9 };
        append (end, 2);
        return true;
    }

    bool takeSegment (int code, const uint8_t* s, size_t n)
    {
        switch (code)
        {
            case 0xc0: case 0xc1: case 0xc2:    return takeFrame (code, s, n);
            case 0xc4:                          return takeHuffmanTables (s, n);
            case 0xdb:                          return takeQuantTables (s, n);
            case 0xdd:                          return takeRestartInterval (s, n);
            case 0xda:                          return takeScanHeader (s, n);
            case 0xee:                          takeAdobe (s, n); return true;
            default: break;
        }

        if ((code >= 0xc3 && code <= 0xcf) || code == 0xdc || code == 0xde || code == 0xdf)
            return fail ("an unusual frame");

        return true;   // APPn, COM and the like: copied
    }

    //==========================================================================
    bool takeFrame (int code, const uint8_t* s, size_t n)
    {
        if (frameType >= 0)
            return fail ("a second frame");

        if (n < 6 || s[0] != 8)
            return fail ("not an 8-bit frame");

        frameType = code;
        height = (s[1] << 8) | s[2];
        width = (s[3] << 8) | s[4];
        numComponents = s[5];

        if (width == 0 || height == 0)
            return fail ("no size in the frame header");

        if ((juce::int64) width * height > ImageFileIO::maxPixels)
            return fail ("too large");

        if ((numComponents != 1 && numComponents != 3) || n != 6 + 3 * (size_t) numComponents)
            return fail ("not greyscale or YCbCr");

        for (int i = 0; i < numComponents; ++i)
        {
            auto& c = components[i];
            c.id = s[6 + 3 * i];
            c.h = s[7 + 3 * i] >> 4;
            c.v = s[7 + 3 * i] & 15;
            c.quantTable = s[8 + 3 * i];

            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantTable > 3)
                return fail ("unusual sampling");

            for (int j = 0; j < i; ++j)
                if (components[j].id == c.id)
                    return fail ("a component twice");

            hMax = juce::jmax (hMax, c.h);
            vMax = juce::jmax (vMax, c.v);
            census.prepareCounts (i);
        }

        // Colours that are not YCbCr: the transform above does not apply.
        if (numComponents == 3
             && ((adobeTransform >= 0 && adobeTransform != 1)
                  || (components[0].id == 'R' && components[1].id == 'G' && components[2].id == 'B')))
            return fail ("not YCbCr");

        return true;
    }

    bool takeHuffmanTables (const uint8_t* s, size_t n)
    {
        while (n > 0)
        {
            if (n < 17)
                return fail ("a truncated Huffman table");

            const int tableClass = s[0] >> 4, index = s[0] & 15;
            int total = 0;

            for (int i = 1; i <= 16; ++i)
                total += s[i];

            if (tableClass > 1 || index > 3 || total > 256 || n < 17 + (size_t) total)
                return fail ("a damaged Huffman table");

            auto& table = tableClass == 0 ? dcTables[index] : acTables[index];

            if (! table.build (s + 1, s + 17, total, tableClass == 0))
                return fail ("a damaged Huffman table");

            s += 17 + total;
            n -= 17 + (size_t) total;
        }

        return true;
    }

    bool takeQuantTables (const uint8_t* s, size_t n)
    {
        while (n > 0)
        {
            const int precision = s[0] >> 4, index = s[0] & 15;
            const size_t tableSize = 1 + 64 * (size_t) (precision + 1);

            if (precision > 1 || index > 3 || n < tableSize)
                return fail ("a damaged quantisation table");

            quantDc[index] = precision == 0 ? s[1] : (s[1] << 8) | s[2];
            s += tableSize;
            n -= tableSize;
        }

        return true;
    }

    bool takeRestartInterval (const uint8_t* s, size_t n)
    {
        if (n != 2)
            return fail ("a damaged restart interval");

        restartInterval = (s[0] << 8) | s[1];
        return true;
    }

    void takeAdobe (const uint8_t* s, size_t n)
    {
        if (n >= 12 && std::memcmp (s, "Adobe", 5) == 0)
            adobeTransform = s[11];
    }

    //==========================================================================
    bool takeScanHeader (const uint8_t* s, size_t n)
    {
        if (frameType < 0)
            return fail ("a scan before the frame");

        if (++numScans > ImageFileIO::maxJpegScans)
            return fail ("too many scans");

        // An Adobe marker may follow the frame header.
        if (numComponents == 3 && adobeTransform >= 0 && adobeTransform != 1)
            return fail ("not YCbCr");

        if (n < 1 || s[0] < 1 || s[0] > 4 || n != 4 + 2 * (size_t) s[0])
            return fail ("a damaged scan header");

        scan.numComponents = s[0];
        const int ss = s[1 + 2 * scan.numComponents], se = s[2 + 2 * scan.numComponents];
        const int ah = s[3 + 2 * scan.numComponents] >> 4, al = s[3 + 2 * scan.numComponents] & 15;
        const bool progressive = frameType == 0xc2;

        if (! progressive && (ss != 0 || se != 63 || ah != 0 || al != 0))
            return fail ("an unusual sequential scan");

        if (progressive && ((ss == 0 && se != 0) || se > 63 || ss > se || al > 13))
            return fail ("an unusual progressive scan");

        scanPatched = ss == 0 && ah == 0;
        scan.hasAc = ! progressive;
        scan.al = al;

        int blocksInMcu = 0;

        for (int i = 0; i < scan.numComponents; ++i)
        {
            const int id = s[1 + 2 * i], dcIndex = s[2 + 2 * i] >> 4, acIndex = s[2 + 2 * i] & 15;
            int index = 0;

            while (index < numComponents && components[index].id != id)
                ++index;

            if (index == numComponents || dcIndex > 3 || acIndex > 3)
                return fail ("a damaged scan header");

            for (int j = 0; j < i; ++j)
                if (scan.components[j].frameIndex == index)
                    return fail ("a component twice in a scan");

            auto& c = components[index];

            if (! c.seen)
            {
                // A component's first scan must be its DC scan, and it latches the quantiser.
                if (! scanPatched)
                    return fail ("a scan before the component's DC scan");

                c.seen = true;
                c.quantiser = quantDc[c.quantTable];

                if (c.quantiser <= 0)
                    return fail ("an undefined quantisation table");
            }

            if (scanPatched && c.dcDone)
                return fail ("a second DC scan");

            auto& sc = scan.components[i];
            sc.frameIndex = index;
            sc.dc = &dcTables[dcIndex];
            sc.ac = &acTables[acIndex];
            sc.blocksInMcu = scan.numComponents == 1 ? 1 : c.h * c.v;
            blocksInMcu += sc.blocksInMcu;

            if (scanPatched)
            {
                if (! sc.dc->defined || (scan.hasAc && ! sc.ac->defined))
                    return fail ("an undefined Huffman table");

                if (scan.hasAc && sc.ac->walk.empty())
                    sc.ac->buildWalk();

                if (sc.dc->dcWalk.empty())
                    dcTables[dcIndex].buildDcWalk();

                sc.dcCounts = census.counts[(size_t) index].data();

                const auto offset = JpegDcShift::componentOffset (shifts, index, numComponents);
                auto& delta = census.deltas[(size_t) index];
                delta = JpegDcShift::dcDelta (offset, c.quantiser, al);
                sc.deltaUnits = delta / (1 << al);
                c.dcDone = true;
            }
        }

        if (blocksInMcu > maxBlocksInMcu)
            return fail ("too many blocks in an MCU");

        return true;
    }

    int mcusInScan() const
    {
        if (scan.numComponents == 1)
        {
            const auto& c = components[scan.components[0].frameIndex];
            const auto w = ((juce::int64) width * c.h + hMax - 1) / hMax;
            const auto h = ((juce::int64) height * c.v + vMax - 1) / vMax;
            return (int) (((w + 7) / 8) * ((h + 7) / 8));
        }

        const auto across = ((juce::int64) width + 8 * hMax - 1) / (8 * hMax);
        const auto down = ((juce::int64) height + 8 * vMax - 1) / (8 * vMax);
        return (int) (across * down);
    }

    //==========================================================================
    bool takeScanData()
    {
        if (! scanPatched)
            return copyScanData();

        const int totalMcus = mcusInScan();
        int mcusDone = 0;

        for (int interval = 0; ; ++interval)
        {
            const int mcus = restartInterval > 0 ? juce::jmin (restartInterval, totalMcus - mcusDone) : totalMcus;
            int marker = 0;

            if (! intervals.patch (pos, mcus, restartInterval == 0, marker))
                return false;

            mcusDone += mcus;
            const bool last = mcusDone >= totalMcus;

            if (last != ! JpegSegments::isRestart (marker))
                return damaged ("restart markers do not match the interval");

            if (last)
                return true;

            if (marker != 0xd0 + (interval & 7))
                return damaged ("restart markers out of order");

            const uint8_t restart[2] = { 0xff, (uint8_t) marker };
            append (restart, 2);
        }
    }

    // Copies a scan that does not change, up to the marker after it.
    bool copyScanData()
    {
        const auto end = JpegSegments::endOfScanData (data, size, pos);

        if (end == size)
            return damaged ("a truncated scan");

        append (data + pos, end - pos);
        pos = end;
        return true;
    }
};
} // namespace

JpegScanPatcher::Result JpegScanPatcher::patch (const std::uint8_t* data, size_t size, const JpegDcShift::LevelShifts& shifts)
{
    if (data == nullptr)
        return {};

    return Patcher (data, size, shifts).run();
}

} // namespace ochrella::imaging

