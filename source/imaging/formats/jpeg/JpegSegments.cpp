#include "imaging/formats/jpeg/JpegSegments.h"

#include <cstring>

namespace ochrella::imaging
{

namespace JpegSegments
{
    namespace
    {
        constexpr int startOfScan = 0xda, endOfImageMarker = 0xd9;

        size_t lengthAt (const std::uint8_t* data, size_t pos)
        {
            return ((size_t) data[pos] << 8) | data[pos + 1];
        }

        bool isRestart (int code)   { return code >= 0xd0 && code <= 0xd7; }

        // From inside a scan's entropy-coded data, the next marker that is
        // not a restart (stuffed 0xFF 0x00 and fill bytes are data); size when none.
        size_t nextMarkerAfterScan (const std::uint8_t* data, size_t size, size_t pos)
        {
            while (pos + 1 < size)
            {
                const auto* found = static_cast<const std::uint8_t*> (std::memchr (data + pos, 0xff, size - pos - 1));

                if (found == nullptr)
                    return size;

                pos = (size_t) (found - data);
                const int code = data[pos + 1];

                if (code != 0x00 && code != 0xff && ! isRestart (code))
                    return pos;

                pos += code == 0xff ? 1 : 2;
            }

            return size;
        }

        bool startsAsJpeg (const std::uint8_t* data, size_t size)
        {
            return size >= 4 && data[0] == 0xff && data[1] == 0xd8;
        }
    }

    std::vector<Segment> header (const std::uint8_t* data, size_t size)
    {
        std::vector<Segment> segments;

        if (! startsAsJpeg (data, size))
            return {};

        for (size_t pos = 2; pos + 4 <= size;)
        {
            if (data[pos] != 0xff || data[pos + 1] == 0xff || data[pos + 1] == 0x00)
                return {};

            const int code = data[pos + 1];

            if (code == startOfScan)
                return segments;

            const auto length = lengthAt (data, pos + 2);

            if (length < 2 || length > size - pos - 2)
                return {};

            segments.push_back ({ code, pos, 2 + length });
            pos += 2 + length;
        }

        return {};
    }

    size_t endOfImage (const std::uint8_t* data, size_t size)
    {
        if (! startsAsJpeg (data, size))
            return size;

        for (size_t pos = 2; pos + 2 <= size;)
        {
            if (data[pos] != 0xff)
                return size;

            const int code = data[pos + 1];

            if (code == 0xff)   // a fill byte before a marker
            {
                ++pos;
                continue;
            }

            if (code == endOfImageMarker)
                return pos + 2;

            if (pos + 4 > size)
                return size;

            const auto length = lengthAt (data, pos + 2);

            if (length < 2 || length > size - pos - 2)
                return size;

            pos += 2 + length;

            if (code == startOfScan)
                pos = nextMarkerAfterScan (data, size, pos);
        }

        return size;
    }

    bool isExif (const std::uint8_t* data, const Segment& segment)
    {
        return segment.marker == 0xe1 && segment.size >= exifHeaderSize + 8
            && std::memcmp (data + segment.start + 4, "Exif\0\0", 6) == 0;
    }
}

} // namespace ochrella::imaging
