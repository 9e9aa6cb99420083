/*
 * Rebuilds a JPEG in one forward walk over its markers, writing each segment to the output as it
 * is passed. The header reader sees a segment before it is copied, and it shares one scan
 * description and one stop record with the interval patch. After a start of scan, the
 * entropy-coded data are either patched one restart interval at a time or copied, and the walk
 * resumes at the marker that follows. Bytes and census reach the result only when the walk gets to
 * the end marker.
 */
#include "imaging/lossless/JpegScanPatcher.h"
#include "imaging/lossless/JpegHeaderReader.h"
#include "imaging/lossless/JpegIntervalPatch.h"
#include "imaging/lossless/JpegPatchOutput.h"
#include "imaging/lossless/JpegPatchStop.h"
#include "imaging/formats/jpeg/JpegSegments.h"

namespace ochrella::imaging
{

namespace
{
using std::uint8_t;

// The marker segments copied and read, the scans that change handed to the
// interval patch one restart interval at a time, the others copied.
class Patcher
{
public:
    Patcher (const uint8_t* d, size_t s, const JpegDcShift::LevelShifts& shifts)
        : data (d), size (s), headers (shifts, scan, census, stop), intervals (d, s, scan, out, stop)
    {
    }

    JpegScanPatcher::Result run()
    {
        JpegScanPatcher::Result result;

        if (! walk())
        {
            // The pointer outlives this Patcher, so a reason must have static storage, as a string
            // literal has.
            result.whyNot = stop.reason;
            result.damaged = stop.damaged;
            return result;
        }

        result.patched = true;
        result.bytes = out.take();
        census.numComponents = headers.numComponents();

        for (int i = 0; i < census.numComponents; ++i)
            census.quantisers[(size_t) i] = headers.quantiserOf (i);

        result.census = std::move (census);
        return result;
    }

private:
    const uint8_t* const data;
    const size_t size;
    size_t pos = 0;
    // The objects from here to scan must stay above headers and intervals, which are constructed
    // with them: members are initialised in declaration order.
    JpegPatchOutput out;
    JpegPatchStop stop;
    JpegDcCensus census;
    JpegIntervalPatch::Scan scan;
    JpegHeaderReader headers;
    JpegIntervalPatch intervals;

    bool fail (const char* reason)      { return stop.fail (reason); }
    bool damaged (const char* reason)   { return stop.damage (reason); }
    void append (const uint8_t* bytes, size_t n)   { out.append (bytes, n); }

    //==========================================================================
    bool walk()
    {
        if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
            return fail ("not a JPEG");

        // A first guess, not a limit: a 320,000-byte file gets 11,024 bytes to spare, and makeRoom
        // grows the block beyond that.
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

            // Bytes after the end marker are not copied here; LosslessJpegShift appends them to
            // the finished picture.
            if (code == 0xd9)
                return finish();

            if (code == 0x00 || JpegSegments::standsAlone (code))
                return fail ("a marker out of place");

            if (marker.end == 0)
                return fail ("a truncated marker");

            if (! headers.take (code, marker.payload (data), marker.payloadSize()))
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
        if (! headers.finish())
            return false;

        const uint8_t end[2] = { 0xff, 0xd9 };
        append (end, 2);
        return true;
    }

    //==========================================================================
    bool takeScanData()
    {
        if (! headers.scanChanges())
            return copyScanData();

        const int totalMcus = headers.mcusInScan();
        int mcusDone = 0;

        for (int interval = 0; ; ++interval)
        {
            // The last interval may be short: 250 MCUs with an interval of 100 give 100, 100 and
            // 50.
            const int mcus = headers.restartInterval() > 0 ? juce::jmin (headers.restartInterval(), totalMcus - mcusDone) : totalMcus;
            int marker = 0;

            if (! intervals.patch (pos, mcus, headers.restartInterval() == 0, marker))
                return false;

            mcusDone += mcus;
            const bool last = mcusDone >= totalMcus;

            // A restart marker must follow every interval but the last; one after the last, or
            // another marker too early, is damage.
            if (last != ! JpegSegments::isRestart (marker))
                return damaged ("restart markers do not match the interval");

            // The patch has left pos at the marker that ended the scan, for walk to read next.
            if (last)
                return true;

            // Restart codes cycle through eight values: interval 0 ends with 0xd0, interval 7 with
            // 0xd7 and interval 8 with 0xd0 again.
            if (marker != 0xd0 + (interval & 7))
                return damaged ("restart markers out of order");

            // The patch has already moved pos past this marker, so it is written here.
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
    // Null data give a default Result: not patched, not damaged, and with an empty reason.
    if (data == nullptr)
        return {};

    return Patcher (data, size, shifts).run();
}

} // namespace ochrella::imaging
