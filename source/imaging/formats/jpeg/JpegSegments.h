#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ochrella::imaging
{

// A JPEG file's marker segments as bytes, found by following their lengths:
// the small byte-level step that lets a save change one segment and copy
// every other as the source had it, and find where the picture ends and
// what follows it (a motion photo's video, an appended trailer).
namespace JpegSegments
{
    struct Segment
    {
        int marker = 0;      // the byte after 0xFF (0xE1 for APP1)
        size_t start = 0;    // where its 0xFF is
        size_t size = 0;     // the whole segment: marker, length field and payload
    };

    // The segments after the start-of-image marker and before the first
    // scan's, in file order; empty when the file does not start as a JPEG
    // or its markers cannot be followed up to a scan.
    std::vector<Segment> header (const std::uint8_t* data, size_t size);

    // Just past the picture's end-of-image marker, the scans' entropy-coded
    // data followed; size when the file has no end marker or its markers
    // cannot be followed.
    size_t endOfImage (const std::uint8_t* data, size_t size);

    // True for an APP1 segment holding EXIF ("Exif\0\0" and a TIFF structure).
    bool isExif (const std::uint8_t* data, const Segment& segment);

    // An EXIF segment's TIFF structure starts this far into the segment.
    constexpr size_t exifHeaderSize = 10;   // 0xFF 0xE1, length, "Exif\0\0"
}

} // namespace ochrella::imaging
