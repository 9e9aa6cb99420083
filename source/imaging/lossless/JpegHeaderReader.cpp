/*
 * Takes a JPEG's segments one by one in file order, refuses what the scan patch cannot handle, and
 * fills in the scan description and census the patch works from. Tables, frame and restart
 * interval persist between calls, since a scan header refers back to whatever was defined before
 * it. The frame must therefore come before the first scan, and mcusInScan is meaningful only after
 * a scan header was accepted. finish is for the end of the file, when each component must have had
 * its DC scan.
 */
#include "imaging/lossless/JpegHeaderReader.h"
#include "imaging/formats/ImageFileIO.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace ochrella::imaging
{

using std::uint8_t;

namespace
{
constexpr int maxBlocksInMcu = 10;   // as libjpeg-turbo allows in an interleaved scan
}

JpegHeaderReader::JpegHeaderReader (const JpegDcShift::LevelShifts& l, JpegIntervalPatch::Scan& sc, JpegDcCensus& c,
                                    JpegPatchStop& st)
    : shifts (l), scan (sc), census (c), stop (st)
{
}

// Without a DC scan a component would keep its old values while the others moved, so such a file
// is refused.
bool JpegHeaderReader::finish()
{
    if (numScans == 0)
        return fail ("no scan");

    for (int i = 0; i < frameComponents; ++i)
        if (! components[i].dcDone)
            return fail ("a component without DC scan");

    return true;
}

// The payload s starts after the segment's length bytes, and n counts only the payload. False
// means the file is refused.
bool JpegHeaderReader::take (int code, const uint8_t* s, size_t n)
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

    // 0xc4 lies in this range but has already returned above. The rest are frame types, arithmetic
    // coding tables and markers that alter the frame's size or structure.
    if ((code >= 0xc3 && code <= 0xcf) || code == 0xdc || code == 0xde || code == 0xdf)
        return fail ("an unusual frame");

    return true;   // APPn, COM and the like: copied
}

bool JpegHeaderReader::takeFrame (int code, const uint8_t* s, size_t n)
{
    // frameType stays negative until a frame header arrives, which is also how takeScanHeader
    // knows one has been seen.
    if (frameType >= 0)
        return fail ("a second frame");

    if (n < 6 || s[0] != 8)
        return fail ("not an 8-bit frame");

    frameType = code;
    height = (s[1] << 8) | s[2];
    width = (s[3] << 8) | s[4];
    frameComponents = s[5];

    // JPEG allows a height of 0 here, given later by a 0xdc segment; take refuses that segment
    // too.
    if (width == 0 || height == 0)
        return fail ("no size in the frame header");

    if ((juce::int64) width * height > ImageFileIO::maxPixels)
        return fail ("too large");

    if ((frameComponents != 1 && frameComponents != 3) || n != 6 + 3 * (size_t) frameComponents)
        return fail ("not greyscale or YCbCr");

    for (int i = 0; i < frameComponents; ++i)
    {
        auto& c = components[i];
        c.id = s[6 + 3 * i];
        c.h = s[7 + 3 * i] >> 4;
        c.v = s[7 + 3 * i] & 15;
        c.quantTable = s[8 + 3 * i];

        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantTable > 3)
            return fail ("unusual sampling");

        // takeScanComponent looks components up by id and stops at the first match, so a repeated
        // id would hide the second.
        for (int j = 0; j < i; ++j)
            if (components[j].id == c.id)
                return fail ("a component twice");

        hMax = juce::jmax (hMax, c.h);
        vMax = juce::jmax (vMax, c.v);
        census.prepareCounts (i);
    }

    // Colours that are not YCbCr: the transform above does not apply.
    if (frameComponents == 3
         && ((adobeTransform >= 0 && adobeTransform != 1)
              || (components[0].id == 'R' && components[1].id == 'G' && components[2].id == 'B')))
        return fail ("not YCbCr");

    return true;
}

bool JpegHeaderReader::takeHuffmanTables (const uint8_t* s, size_t n)
{
    while (n > 0)
    {
        // One byte of class and index, then sixteen counts of codes by length; the symbols follow,
        // and their number is known only from the counts.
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

bool JpegHeaderReader::takeQuantTables (const uint8_t* s, size_t n)
{
    while (n > 0)
    {
        const int precision = s[0] >> 4, index = s[0] & 15;
        // 65 bytes for 8-bit entries, 129 for 16-bit ones. A segment may hold several tables.
        const size_t tableSize = 1 + 64 * (size_t) (precision + 1);

        if (precision > 1 || index > 3 || n < tableSize)
            return fail ("a damaged quantisation table");

        // Tables are stored in zigzag order, so the first entry is the DC quantiser, the only one
        // a DC shift needs. A later table in the same slot replaces it for components not yet
        // scanned.
        quantDc[index] = precision == 0 ? s[1] : (s[1] << 8) | s[2];
        s += tableSize;
        n -= tableSize;
    }

    return true;
}

bool JpegHeaderReader::takeRestartInterval (const uint8_t* s, size_t n)
{
    if (n != 2)
        return fail ("a damaged restart interval");

    // 0 turns restart markers off.
    restart = (s[0] << 8) | s[1];
    return true;
}

void JpegHeaderReader::takeAdobe (const uint8_t* s, size_t n)
{
    if (n >= 12 && std::memcmp (s, "Adobe", 5) == 0)
        adobeTransform = s[11];
}

bool JpegHeaderReader::takeScanHeader (const uint8_t* s, size_t n)
{
    if (frameType < 0)
        return fail ("a scan before the frame");

    if (++numScans > ImageFileIO::maxJpegScans)
        return fail ("too many scans");

    // An Adobe marker may follow the frame header.
    if (frameComponents == 3 && adobeTransform >= 0 && adobeTransform != 1)
        return fail ("not YCbCr");

    // One count byte, two bytes per component and three closing bytes: 6 in all for one component,
    // 10 for three.
    if (n < 1 || s[0] < 1 || s[0] > 4 || n != 4 + 2 * (size_t) s[0])
        return fail ("a damaged scan header");

    scan.numComponents = s[0];
    const int ss = s[1 + 2 * scan.numComponents], se = s[2 + 2 * scan.numComponents];
    const int ah = s[3 + 2 * scan.numComponents] >> 4, al = s[3 + 2 * scan.numComponents] & 15;
    const bool progressive = frameType == 0xc2;

    if (! progressive && (ss != 0 || se != 63 || ah != 0 || al != 0))
        return fail ("an unusual sequential scan");

    // A progressive DC scan carries no AC coefficients, so ss = 0 demands se = 0. The limit on al
    // is also the highest that dcDelta accepts.
    if (progressive && ((ss == 0 && se != 0) || se > 63 || ss > se || al > 13))
        return fail ("an unusual progressive scan");

    // Only a first DC pass is moved. Refinement passes send lower bits, which stay valid because
    // the delta is a multiple of 2^al, and AC scans hold no DC values.
    scanPatched = ss == 0 && ah == 0;
    scan.hasAc = ! progressive;
    scan.al = al;

    int blocksInMcu = 0;

    for (int i = 0; i < scan.numComponents; ++i)
    {
        if (! takeScanComponent (i, s[1 + 2 * i], s[2 + 2 * i] >> 4, s[2 + 2 * i] & 15))
            return false;

        blocksInMcu += scan.components[i].blocksInMcu;
    }

    // With 2 x 2 luma and 1 x 1 chroma an MCU has 4 + 1 + 1 = 6 blocks; three components at 2 x 2
    // would make 12 and are refused.
    if (blocksInMcu > maxBlocksInMcu)
        return fail ("too many blocks in an MCU");

    return true;
}

// The scan's component i, the frame's component with that id; when the
// scan moves DC values, its shift.
bool JpegHeaderReader::takeScanComponent (int i, int id, int dcIndex, int acIndex)
{
    int index = 0;

    while (index < frameComponents && components[index].id != id)
        ++index;

    if (index == frameComponents || dcIndex > 3 || acIndex > 3)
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

    // A second one would add the delta to the same coefficients twice.
    if (scanPatched && c.dcDone)
        return fail ("a second DC scan");

    auto& sc = scan.components[i];
    sc.frameIndex = index;
    sc.dc = &dcTables[dcIndex];
    sc.ac = &acTables[acIndex];
    // A scan of one component is not interleaved: its MCU is a single block whatever the sampling
    // factors.
    sc.blocksInMcu = scan.numComponents == 1 ? 1 : c.h * c.v;

    return ! scanPatched || prepareDcShift (sc, dcIndex);
}

// The tables the patch reads the component's codes with, where its blocks
// are counted, and the delta its DC values move by.
bool JpegHeaderReader::prepareDcShift (JpegIntervalPatch::Component& sc, int dcIndex)
{
    if (! sc.dc->defined || (scan.hasAc && ! sc.ac->defined))
        return fail ("an undefined Huffman table");

    // Walks are built when a DC-moving scan first needs them, so tables used only by other scans
    // cost nothing here.
    if (scan.hasAc && sc.ac->walk.empty())
        sc.ac->buildWalk();

    // sc.dc points at this same table, so it sees the walk built here.
    if (sc.dc->dcWalk.empty())
        dcTables[dcIndex].buildDcWalk();

    const auto index = sc.frameIndex;
    auto& c = components[index];
    // Points into the census's own storage. It stays valid because only takeFrame sizes the
    // counts, and a second frame is refused.
    sc.dcCounts = census.counts[(size_t) index].data();

    const auto offset = JpegDcShift::componentOffset (shifts, index, frameComponents);
    auto& delta = census.deltas[(size_t) index];
    delta = JpegDcShift::dcDelta (offset, c.quantiser, scan.al);
    // The division is exact, for negative deltas too: al = 1 and delta = -6 give -3, in the units
    // the scan codes.
    sc.deltaUnits = delta / (1 << scan.al);
    c.dcDone = true;
    return true;
}

int JpegHeaderReader::mcusInScan() const
{
    // Alone in its scan, a component is coded without the padding blocks that would fill an MCU.
    // At width 17, with h = 1 and hMax = 2, it is 9 samples wide, so 2 blocks across.
    if (scan.numComponents == 1)
    {
        const auto& c = components[scan.components[0].frameIndex];
        const auto w = ((juce::int64) width * c.h + hMax - 1) / hMax;
        const auto h = ((juce::int64) height * c.v + vMax - 1) / vMax;
        return (int) (((w + 7) / 8) * ((h + 7) / 8));
    }

    // Interleaved, an MCU covers 8 x hMax by 8 x vMax pixels, partial ones rounded up: width 33
    // with hMax = 2 needs 3 across.
    const auto across = ((juce::int64) width + 8 * hMax - 1) / (8 * hMax);
    const auto down = ((juce::int64) height + 8 * vMax - 1) / (8 * vMax);
    return (int) (across * down);
}

} // namespace ochrella::imaging
