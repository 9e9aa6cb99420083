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
//
// markerAt and endOfScanData are the one walk every reader of JPEG markers
// here takes; what each then accepts (fill bytes, codes out of place, a
// file cut short) is its own rule, written where it is used.
namespace JpegSegments
{
    struct Segment
    {
        int marker = 0;      // the byte after 0xFF (0xE1 for APP1)
        size_t start = 0;    // where its 0xFF is
        size_t size = 0;     // the whole segment: marker, length field and payload
    };

    // What stands at a position between segments, as a decoder reads it:
    // a marker, whose code any number of 0xFF fill bytes may precede.
    struct Marker
    {
        enum class Kind
        {
            marker,       // a code follows the 0xFF bytes
            notAMarker,   // no 0xFF there, or the position is the file's end
            cutShort      // the file ends inside the 0xFF bytes
        };

        Kind kind = Kind::notAMarker;
        int code = 0;
        size_t start = 0;    // its first 0xFF
        size_t codeAt = 0;   // its code, after the fill bytes
        size_t length = 0;   // the two bytes after the code, when the file holds them: the length of a segment that has one
        size_t end = 0;      // past the payload that length gives, when it is at least 2 and within the file; else 0

        bool hasFillBytes() const noexcept   { return codeAt > start + 1; }
        const std::uint8_t* payload (const std::uint8_t* data) const noexcept   { return data + codeAt + 3; }
        size_t payloadSize() const noexcept   { return length - 2; }
    };

    // Reads the marker at a position. The two bytes after its code are read
    // as a length whatever the code is: which codes carry one is the
    // caller's to know (see standsAlone).
    Marker markerAt (const std::uint8_t* data, size_t size, size_t at);

    // A decoder reads no length after these: TEM, RST0 to RST7, SOI, EOI.
    bool standsAlone (int code) noexcept;

    bool isRestart (int code) noexcept;

    // From the start of a scan's entropy-coded data, where the first 0xFF
    // is that is not a stuffed 0xFF 0x00 nor a restart marker; size when
    // the data run to the file's end.
    size_t endOfScanData (const std::uint8_t* data, size_t size, size_t at);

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
