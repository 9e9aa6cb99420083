/*
 * Checks the walk over a JPEG's markers on short byte strings put together by hand, with no
 * picture decoded. The first test runs header and endOfImage over the same bytes, because the two
 * differ in strictness: a file can yield no header segments and still have its end found. The
 * second calls markerAt alone, on single markers whole or cut off. Both go through a table, and
 * their EXPECT checks let the loop run on after a failure, so the row's name in the message tells
 * which case broke.
 */
#include "imaging/formats/jpeg/JpegSegments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace ochrella::imaging;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // In a call, an inner { 0xff } is one byte of that value, not 255 zero bytes: braces pick the
    // vector's initializer-list constructor.
    Bytes join (std::initializer_list<Bytes> parts)
    {
        Bytes all;

        for (const auto& p : parts)
            all.insert (all.end(), p.begin(), p.end());

        return all;
    }

    // A segment's length counts its own two bytes but not the marker's: app0 says 4 and takes up 6
    // bytes, dqt says 3 and takes up 5.
    const Bytes soi { 0xff, 0xd8 }, app0 { 0xff, 0xe0, 0x00, 0x04, 'J', 'F' }, dqt { 0xff, 0xdb, 0x00, 0x03, 0x07 },
                sos { 0xff, 0xda, 0x00, 0x03, 0x01 }, eoi { 0xff, 0xd9 }, trailer { 'Z', 'Z' };

    // Entropy-coded data with a stuffed 0xFF and a restart marker.
    const Bytes scanData { 0x12, 0x34, 0xff, 0x00, 0x56, 0xff, 0xd0, 0x78 };
}

// The header's segments are followed up to the first scan, strictly (no fill
// bytes between them); the picture's end is found past the scans' data as
// libjpeg-turbo reads them, so that what follows it is kept whole.
TEST (JpegSegments, FollowsTheHeaderAndFindsThePicturesEnd)
{
    struct Case
    {
        const char* name;
        Bytes file;
        std::vector<int> header;   // the codes of the header's segments
        long end;                  // the picture's end counted back from the file's end; -1: none found
    };

    // An empty header list beside a sound app0 means all or nothing: a fault further on drops the
    // segments already passed. In the second-scan row dqt comes after the first sos, so it is not
    // listed.
    const Case cases[] = {
        { "a picture and a trailer",          join ({ soi, app0, dqt, sos, scanData, eoi, trailer }),                              { 0xe0, 0xdb }, 2 },
        { "fill bytes before a segment",      join ({ soi, app0, { 0xff }, dqt, sos, scanData, eoi, trailer }),                    {},             2 },
        { "fill bytes before the end marker", join ({ soi, app0, dqt, sos, scanData, { 0xff, 0xff }, eoi, trailer }),              { 0xe0, 0xdb }, 2 },
        { "fill bytes before stuffing",       join ({ soi, app0, dqt, sos, scanData, { 0xff, 0xff, 0x00, 0x01 }, eoi, trailer }),  { 0xe0, 0xdb }, 2 },
        { "fill bytes before a restart",      join ({ soi, app0, dqt, sos, scanData, { 0xff, 0xff, 0xd3, 0x01 }, eoi, trailer }),  { 0xe0, 0xdb }, 2 },
        { "a second scan",                    join ({ soi, app0, sos, scanData, dqt, sos, scanData, eoi }),                        { 0xe0 },       0 },
        { "no end marker",                    join ({ soi, app0, dqt, sos, scanData }),                                            { 0xe0, 0xdb }, -1 },
        { "a length past the file's end",     join ({ soi, app0, { 0xff, 0xdb, 0x00, 0x09, 0x07 } }),                              {},             -1 },
        { "a byte between segments",          join ({ soi, app0, { 0x00 }, dqt, sos, scanData, eoi }),                             {},             -1 },
        { "not a JPEG",                       join ({ eoi, app0, dqt, sos, scanData, eoi }),                                       {},             -1 },
    };

    for (const auto& c : cases)
    {
        std::vector<int> codes;
        // The first segment starts right after the two bytes of soi; each later one must start
        // where the last ended, so app0 at 2 with size 6 puts dqt at 8.
        size_t next = 2;

        for (const auto& segment : JpegSegments::header (c.file.data(), c.file.size()))
        {
            codes.push_back (segment.marker);
            EXPECT_EQ (segment.start, next) << c.name;
            next = segment.start + segment.size;
        }

        EXPECT_EQ (codes, c.header) << c.name;

        const auto end = JpegSegments::endOfImage (c.file.data(), c.file.size());
        // When no end is found the whole size is expected, the same value as for an end count of
        // 0. The first row has 30 bytes and a trailer of 2, so its end is 28.
        EXPECT_EQ (end, c.end < 0 ? c.file.size() : c.file.size() - (size_t) c.end) << c.name;
    }
}

// What a reader finds at a position between segments, each marker's length
// read from the two bytes after its code.
TEST (JpegSegments, ReadsTheMarkerAtAPosition)
{
    using Kind = JpegSegments::Marker::Kind;

    // The end is codeAt + 1 plus the length, or 0 if the length is missing, below two or runs past
    // the bytes. With two fill bytes the code is at 3, and a length of 2 gives 6.
    struct Case { const char* name; Bytes bytes; Kind kind; int code; size_t codeAt, end; };
    const Case cases[] = {
        { "a segment",                { 0xff, 0xdb, 0x00, 0x03, 0x07 },        Kind::marker,     0xdb, 1, 5 },
        { "fill bytes before it",     { 0xff, 0xff, 0xff, 0xdb, 0x00, 0x02 },  Kind::marker,     0xdb, 3, 6 },
        { "a length past the end",    { 0xff, 0xdb, 0x00, 0x04, 0x07 },        Kind::marker,     0xdb, 1, 0 },
        { "a length below two",       { 0xff, 0xdb, 0x00, 0x01, 0x07 },        Kind::marker,     0xdb, 1, 0 },
        { "no room for a length",     { 0xff, 0xd9 },                          Kind::marker,     0xd9, 1, 0 },
        { "cut inside fill bytes",    { 0xff, 0xff },                          Kind::cutShort,   0,    2, 0 },
        { "no 0xFF",                  { 0x00, 0xd9 },                          Kind::notAMarker, 0,    0, 0 },
        { "the file's end",           {},                                      Kind::notAMarker, 0,    0, 0 },
    };

    for (const auto& c : cases)
    {
        // For the empty row data() may be null, so the size has to be looked at before any byte is
        // read.
        const auto m = JpegSegments::markerAt (c.bytes.data(), c.bytes.size(), 0);
        EXPECT_EQ (m.kind, c.kind) << c.name;
        EXPECT_EQ (m.code, c.code) << c.name;
        EXPECT_EQ (m.codeAt, c.codeAt) << c.name;
        EXPECT_EQ (m.end, c.end) << c.name;
    }
}
