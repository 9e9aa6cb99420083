/*
 * Walks the markers of a JPEG held in memory without decoding its picture. header steps from
 * segment to segment with markerAt until the first scan, while endOfImage also skips entropy-coded
 * data with endOfScanData to reach the end marker. Both start at offset 2, just past the
 * start-of-image marker. Results are offsets into the caller's buffer, so they mean nothing
 * without it.
 */
#include "imaging/formats/jpeg/JpegSegments.h"

#include <cstring>

namespace ochrella::imaging
{

namespace JpegSegments
{
    namespace
    {
        constexpr int startOfScan = 0xda, endOfImageMarker = 0xd9;

        bool startsAsJpeg (const std::uint8_t* data, size_t size)
        {
            return size >= 4 && data[0] == 0xff && data[1] == 0xd8;
        }

        // Past a scan's entropy-coded data as libjpeg-turbo reads them: fill
        // bytes before a stuffed zero or a restart marker leave them data.
        size_t nextMarkerAfterScan (const std::uint8_t* data, size_t size, size_t at)
        {
            for (;;)
            {
                at = endOfScanData (data, size, at);

                if (at == size)
                    return size;

                const auto marker = markerAt (data, size, at);

                // With the bytes FF FF 00, endOfScanData stops at the first FF; markerAt then
                // finds code 00 behind the fill byte, and the scan goes on after it.
                if (marker.kind != Marker::Kind::marker || ! (marker.code == 0x00 || isRestart (marker.code)))
                    return at;

                at = marker.codeAt + 1;
            }
        }
    }

    Marker markerAt (const std::uint8_t* data, size_t size, size_t at)
    {
        Marker marker;
        marker.start = at;

        if (at >= size || data[at] != 0xff)
            return marker;

        auto codeAt = at + 1;

        while (codeAt < size && data[codeAt] == 0xff)
            ++codeAt;

        marker.codeAt = codeAt;

        if (codeAt >= size)
        {
            marker.kind = Marker::Kind::cutShort;
            return marker;
        }

        marker.kind = Marker::Kind::marker;
        marker.code = data[codeAt];

        if (codeAt + 3 <= size)
        {
            marker.length = ((size_t) data[codeAt + 1] << 8) | data[codeAt + 2];

            // The length counts its own two bytes, hence the minimum of 2. For FF E1 00 10 at
            // offset 2, codeAt is 3, length 16 and end 20. A real end is at least 4, so 0 can
            // stand for no usable length.
            if (marker.length >= 2 && marker.length <= size - codeAt - 1)
                marker.end = codeAt + 1 + marker.length;
        }

        return marker;
    }

    bool standsAlone (int code) noexcept
    {
        return code == 0x01 || (code >= 0xd0 && code <= 0xd9);
    }

    bool isRestart (int code) noexcept
    {
        return code >= 0xd0 && code <= 0xd7;
    }

    size_t endOfScanData (const std::uint8_t* data, size_t size, size_t at)
    {
        while (at < size)
        {
            const auto* found = static_cast<const std::uint8_t*> (std::memchr (data + at, 0xff, size - at));

            // A last 0xFF with no byte after it counts as data running to the end of the file.
            if (found == nullptr || found + 1 >= data + size)
                return size;

            at = (size_t) (found - data);
            const int next = data[at + 1];

            if (next != 0x00 && ! isRestart (next))
                return at;

            // Steps over both bytes of the stuffed zero or restart marker.
            at += 2;
        }

        return size;
    }

    // Refuses fill bytes and a zero code where the header's segments are
    // followed, and reads a length after every code before the scan's.
    std::vector<Segment> header (const std::uint8_t* data, size_t size)
    {
        std::vector<Segment> segments;

        if (! startsAsJpeg (data, size))
            return {};

        for (size_t pos = 2; pos + 4 <= size;)
        {
            const auto marker = markerAt (data, size, pos);

            if (marker.kind != Marker::Kind::marker || marker.hasFillBytes() || marker.code == 0x00)
                return {};

            // The only successful way out: segments gathered before the data run out are discarded
            // below.
            if (marker.code == startOfScan)
                return segments;

            if (marker.end == 0)
                return {};

            segments.push_back ({ marker.code, pos, marker.end - pos });
            pos = marker.end;
        }

        return {};
    }

    size_t endOfImage (const std::uint8_t* data, size_t size)
    {
        if (! startsAsJpeg (data, size))
            return size;

        for (size_t pos = 2;;)
        {
            const auto marker = markerAt (data, size, pos);

            if (marker.kind != Marker::Kind::marker)
                return size;

            // Tested before the length, since this marker has none and may be the file's last two
            // bytes.
            if (marker.code == endOfImageMarker)
                return marker.codeAt + 1;

            if (marker.end == 0)
                return size;

            // A file may hold several scans, so the loop carries on after each. The position
            // always grows, because end lies past the marker.
            pos = marker.code == startOfScan ? nextMarkerAfterScan (data, size, marker.end) : marker.end;
        }
    }

    bool isExif (const std::uint8_t* data, const Segment& segment)
    {
        // The size is tested first so that memcmp stays inside the segment; the 8 bytes are the
        // TIFF header. The offset of 4 skips the marker and length, which assumes no fill bytes,
        // as header ensures.
        return segment.marker == 0xe1 && segment.size >= exifHeaderSize + 8
            && std::memcmp (data + segment.start + 4, "Exif\0\0", 6) == 0;
    }
}

} // namespace ochrella::imaging
