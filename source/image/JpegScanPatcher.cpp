#include "image/JpegScanPatcher.h"
#include "image/ImageFileIO.h"

#include <cstring>

namespace
{
using std::uint8_t;
using std::uint32_t;
using std::uint64_t;

constexpr int maxBlocksInMcu = 10;   // as libjpeg-turbo allows in an interleaved scan
constexpr size_t readerSlack = 512;  // zero bytes after an interval: more than one block can read past its end

uint64_t loadBigEndian64 (const uint8_t* p) noexcept
{
    uint64_t v;
    std::memcpy (&v, p, 8);
    return __builtin_bswap64 (v);
}

int bitsNeeded (int value) noexcept
{
    auto magnitude = (unsigned) (value < 0 ? -value : value);
    int n = 0;

    for (; magnitude != 0; magnitude >>= 1)
        ++n;

    return n;
}

//==============================================================================
// A DHT table: decoded through a 9-bit lookup with the canonical limits for
// longer codes, and encoded through each symbol's code.
struct HuffmanTable
{
    static constexpr int lookupBits = 9;

    bool defined = false;
    uint16_t lookup[1 << lookupBits] {};   // (length << 8) | symbol, 0 for longer codes
    int32_t maxCode[18] {};
    int32_t valueOffset[17] {};
    uint8_t symbols[256] {};
    uint16_t code[256] {};
    uint8_t length[256] {};   // 0: the table has no code for the symbol

    // For skipping AC coefficients, per lookup index of a short code:
    // (how far the coefficient index moves << 8) | (bits taken with the
    // value's bits). An end of block moves it past the block, as the decoder
    // stops there. 0 for longer codes.
    uint16_t acSkip[1 << lookupBits] {};

    // The same checks libjpeg-turbo makes of a table before it uses one.
    bool build (const uint8_t* counts, const uint8_t* values, int numValues, bool isDc)
    {
        *this = {};
        std::memcpy (symbols, values, (size_t) numValues);
        uint32_t nextCode = 0;
        int k = 0;

        for (int len = 1; len <= 16; ++len)
        {
            valueOffset[len] = k - (int32_t) nextCode;
            maxCode[len] = counts[len - 1] > 0 ? (int32_t) (nextCode + counts[len - 1] - 1) : -1;

            for (int i = 0; i < counts[len - 1]; ++i, ++k, ++nextCode)
            {
                const auto symbol = values[k];

                // More codes than the length has room for (libjpeg-turbo
                // refuses the table just the same, a length later).
                if ((isDc && symbol > 15) || nextCode >= (1u << len))
                    return false;

                code[symbol] = (uint16_t) nextCode;
                length[symbol] = (uint8_t) len;

                const int run = symbol >> 4, size = symbol & 15;
                const int advance = size != 0 ? run + 1 : run == 15 ? 16 : 64;

                if (len <= lookupBits)
                {
                    for (uint32_t fill = 0; fill < (1u << (lookupBits - len)); ++fill)
                    {
                        lookup[(nextCode << (lookupBits - len)) | fill] = (uint16_t) ((len << 8) | symbol);
                        acSkip[(nextCode << (lookupBits - len)) | fill] = (uint16_t) ((advance << 8) | (len + size));
                    }
                }
            }

            if (nextCode >= (1u << len))
                return false;

            nextCode <<= 1;
        }

        maxCode[17] = 0x7fffffff;
        defined = true;
        return true;
    }
};

//==============================================================================
// Reads an interval's bytes with the stuffing taken out, through a 64-bit
// buffer refilled without branches. The bytes end in readerSlack zero bytes,
// so a refill never leaves them; the position is checked against the
// interval's end after each block.
struct BitReader
{
    const uint8_t* data = nullptr;
    size_t next = 0;           // the byte the next refill starts at
    uint64_t buffer = 0;       // the bits in front, left-aligned
    int count = 0;             // how many of them are valid
    size_t end = 0;            // the interval's length in bits

    size_t position() const noexcept   { return next * 8 - (size_t) count; }

    // Afterwards at least 56 bits are valid.
    void refill() noexcept
    {
        buffer |= loadBigEndian64 (data + next) >> count;
        next += (size_t) (63 - count) >> 3;
        count |= 56;
    }

    void consume (int n) noexcept
    {
        buffer <<= n;
        count -= n;
    }

    uint32_t take (int n) noexcept   // n <= 16, as many bits valid
    {
        if (n == 0)
            return 0;

        const auto v = (uint32_t) (buffer >> (64 - n));
        consume (n);
        return v;
    }

    // The symbol, or -1 for a bit pattern that is no code of the table; needs 16 valid bits.
    int decode (const HuffmanTable& t) noexcept
    {
        const auto entry = t.lookup[buffer >> (64 - HuffmanTable::lookupBits)];

        if (entry != 0)
        {
            consume (entry >> 8);
            return entry & 0xff;
        }

        return decodeLong (t);
    }

    int decodeLong (const HuffmanTable& t) noexcept
    {
        const auto bits = (uint32_t) (buffer >> 48);

        for (int len = HuffmanTable::lookupBits + 1; len <= 16; ++len)
        {
            const auto c = (int32_t) (bits >> (16 - len));

            if (c <= t.maxCode[len])
            {
                consume (len);
                return t.symbols[(c + t.valueOffset[len]) & 0xff];
            }
        }

        return -1;
    }
};

// Writes bits with 0xFF stuffing into memory the caller has made room for.
struct BitWriter
{
    uint8_t* out;
    uint64_t pending = 0;
    int numPending = 0;

    void put (uint32_t bits, int count) noexcept   // count <= 32
    {
        if (count == 0)
            return;

        pending = (pending << count) | (bits & (uint32_t) ((1ull << count) - 1));
        numPending += count;

        while (numPending >= 8)
        {
            numPending -= 8;
            const auto byte = (uint8_t) (pending >> numPending);
            *out++ = byte;

            if (byte == 0xff)
                *out++ = 0;
        }
    }

    void copy (const uint8_t* source, size_t from, size_t to) noexcept
    {
        // Four whole bytes out per step; most hold no 0xFF and go out at once.
        for (; to - from >= 32; from += 32)
        {
            pending = (pending << 32) | (uint32_t) ((loadBigEndian64 (source + (from >> 3)) << (from & 7)) >> 32);
            const auto word = (uint32_t) (pending >> numPending);
            const auto inverted = ~word;

            if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0)
            {
                const auto bigEndian = __builtin_bswap32 (word);
                std::memcpy (out, &bigEndian, 4);
                out += 4;
                continue;
            }

            for (int shift = 24; shift >= 0; shift -= 8)
            {
                const auto byte = (uint8_t) (word >> shift);
                *out++ = byte;

                if (byte == 0xff)
                    *out++ = 0;
            }
        }

        if (to > from)
        {
            const auto n = (int) (to - from);
            put ((uint32_t) ((loadBigEndian64 (source + (from >> 3)) << (from & 7)) >> (64 - n)), n);
        }
    }

    // Fills the last byte, as an interval ends.
    void padToByte (uint32_t fill) noexcept
    {
        if (numPending > 0)
            put (fill, 8 - numPending);
    }
};

//==============================================================================
struct FrameComponent
{
    int id = 0, h = 1, v = 1, quantTable = 0;
    int quantiser = 0;          // latched at the component's first scan, as the decoder does
    bool seen = false, dcDone = false;
};

struct ScanComponent
{
    int frameIndex = 0;
    const HuffmanTable* dc = nullptr;
    const HuffmanTable* ac = nullptr;
    int blocksInMcu = 1;
    int deltaUnits = 0;         // the change of the first difference, in the scan's units
};

// Where the first DC difference of a component sits in an interval.
struct FirstCode
{
    size_t start = 0, length = 0;
    int value = 0;
};

class Patcher
{
public:
    Patcher (const uint8_t* d, size_t s, const JpegDcShift::LevelShifts& l) : data (d), size (s), shifts (l) {}

    JpegScanPatcher::Result run()
    {
        JpegScanPatcher::Result result;

        if (! walk())
        {
            result.whyNot = whyNot;
            return result;
        }

        result.patched = true;
        out.setSize (outSize);
        result.bytes = std::move (out);
        result.numComponents = numComponents;
        result.intervalsCopied = intervalsCopied;
        result.intervalsRead = intervalsRead;

        for (int i = 0; i < numComponents; ++i)
            result.dcDeltas[(size_t) i] = deltas[i];

        return result;
    }

private:
    const uint8_t* const data;
    const size_t size;
    const JpegDcShift::LevelShifts shifts;
    size_t pos = 0;
    // Grown without being cleared: only what is written is ever touched.
    juce::MemoryBlock out;
    size_t outSize = 0;
    const char* whyNot = "";

    HuffmanTable dcTables[4], acTables[4];
    int quantDc[4] {};          // entry 0 of each DQT table, 0 when undefined
    int restartInterval = 0;
    int frameType = -1, width = 0, height = 0, numComponents = 0, hMax = 1, vMax = 1;
    FrameComponent components[4];
    int deltas[4] {};
    int adobeTransform = -1, numScans = 0;
    int intervalsCopied = 0, intervalsRead = 0;

    std::vector<uint8_t> clean;   // one interval without its stuffing

    bool fail (const char* reason)
    {
        whyNot = reason;
        return false;
    }

    uint8_t* makeRoom (size_t n)
    {
        if (outSize + n > out.getSize())
            out.setSize (juce::jmax (outSize + n, out.getSize() + out.getSize() / 2), false);

        return static_cast<uint8_t*> (out.getData()) + outSize;
    }

    void append (const uint8_t* bytes, size_t n)
    {
        std::memcpy (makeRoom (n), bytes, n);
        outSize += n;
    }

    //==========================================================================
    bool walk()
    {
        if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
            return fail ("not a JPEG");

        out.setSize (size + size / 32 + 1024, false);
        clean.reserve (size + readerSlack);
        append (data, 2);
        pos = 2;

        for (;;)
        {
            if (pos >= size || data[pos] != 0xff)
                return fail ("bytes between markers");

            while (pos < size && data[pos] == 0xff)
                ++pos;

            if (pos >= size)
                return fail ("no end marker");

            const int code = data[pos++];

            if (code == 0xd9)
                return finish();

            if (code == 0x00 || code == 0x01 || (code >= 0xd0 && code <= 0xd8))
                return fail ("a marker out of place");

            if (pos + 2 > size)
                return fail ("a truncated marker");

            const size_t length = ((size_t) data[pos] << 8) | data[pos + 1];

            if (length < 2 || pos + length > size)
                return fail ("a truncated marker");

            if (! takeSegment (code, data + pos + 2, length - 2))
                return false;

            const uint8_t marker[2] = { 0xff, (uint8_t) code };
            append (marker, 2);
            append (data + pos, length);
            pos += length;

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
    // The scan now read; what its entropy-coded data needs.
    ScanComponent scan[4];
    int scanComponents = 0, scanAl = 0;
    bool scanPatched = false, scanHasAc = false;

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

        scanComponents = s[0];
        const int ss = s[1 + 2 * scanComponents], se = s[2 + 2 * scanComponents];
        const int ah = s[3 + 2 * scanComponents] >> 4, al = s[3 + 2 * scanComponents] & 15;
        const bool progressive = frameType == 0xc2;

        if (! progressive && (ss != 0 || se != 63 || ah != 0 || al != 0))
            return fail ("an unusual sequential scan");

        if (progressive && ((ss == 0 && se != 0) || se > 63 || ss > se || al > 13))
            return fail ("an unusual progressive scan");

        scanPatched = ss == 0 && ah == 0;
        scanHasAc = ! progressive;
        scanAl = al;

        int blocksInMcu = 0;

        for (int i = 0; i < scanComponents; ++i)
        {
            const int id = s[1 + 2 * i], dcIndex = s[2 + 2 * i] >> 4, acIndex = s[2 + 2 * i] & 15;
            int index = 0;

            while (index < numComponents && components[index].id != id)
                ++index;

            if (index == numComponents || dcIndex > 3 || acIndex > 3)
                return fail ("a damaged scan header");

            for (int j = 0; j < i; ++j)
                if (scan[j].frameIndex == index)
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

            auto& sc = scan[i];
            sc.frameIndex = index;
            sc.dc = &dcTables[dcIndex];
            sc.ac = &acTables[acIndex];
            sc.blocksInMcu = scanComponents == 1 ? 1 : c.h * c.v;
            blocksInMcu += sc.blocksInMcu;

            if (scanPatched)
            {
                if (! sc.dc->defined || (scanHasAc && ! sc.ac->defined))
                    return fail ("an undefined Huffman table");

                const auto offset = JpegDcShift::componentOffset (shifts, index, numComponents);
                deltas[index] = JpegDcShift::dcDelta (offset, c.quantiser, al);
                sc.deltaUnits = deltas[index] / (1 << al);
                c.dcDone = true;
            }
        }

        if (blocksInMcu > maxBlocksInMcu)
            return fail ("too many blocks in an MCU");

        return true;
    }

    int mcusInScan() const
    {
        if (scanComponents == 1)
        {
            const auto& c = components[scan[0].frameIndex];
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

            if (! readInterval (marker))
                return false;

            if (! patchInterval (mcus))
                return false;

            mcusDone += mcus;
            const bool last = mcusDone >= totalMcus;

            if (last != ! (marker >= 0xd0 && marker <= 0xd7))
                return fail ("restart markers do not match the interval");

            if (last)
                return true;

            if (marker != 0xd0 + (interval & 7))
                return fail ("restart markers out of order");

            const uint8_t restart[2] = { 0xff, (uint8_t) marker };
            append (restart, 2);
        }
    }

    // Copies a scan that does not change, up to the marker after it.
    bool copyScanData()
    {
        const auto start = pos;

        for (;;)
        {
            const auto* ff = static_cast<const uint8_t*> (std::memchr (data + pos, 0xff, size - pos));

            if (ff == nullptr || ff + 1 >= data + size)
                return fail ("a truncated scan");

            pos = (size_t) (ff - data);
            const auto next = data[pos + 1];

            if (next == 0x00 || (next >= 0xd0 && next <= 0xd7))
            {
                pos += 2;
                continue;
            }

            append (data + start, pos - start);
            return true;
        }
    }

    // Takes the interval's bytes up to the next marker into clean, without
    // the stuffing; leaves pos after the marker when it is a restart marker,
    // at the marker otherwise.
    bool readInterval (int& marker)
    {
        clean.clear();

        for (;;)
        {
            const auto* ff = static_cast<const uint8_t*> (std::memchr (data + pos, 0xff, size - pos));

            if (ff == nullptr)
                return fail ("a truncated scan");

            const auto at = (size_t) (ff - data);
            clean.insert (clean.end(), data + pos, data + at);

            if (at + 1 >= size)
                return fail ("a truncated scan");

            if (data[at + 1] == 0x00)
            {
                clean.push_back (0xff);
                pos = at + 2;
                continue;
            }

            auto next = at + 1;

            while (next < size && data[next] == 0xff)
                ++next;

            if (next >= size || data[next] == 0x00)
                return fail ("a damaged scan");

            marker = data[next];
            pos = marker >= 0xd0 && marker <= 0xd7 ? next + 1 : at;
            clean.insert (clean.end(), readerSlack, 0);
            return true;
        }
    }

    //==========================================================================
    bool patchInterval (int mcus)
    {
        if (clean.size() == readerSlack)
            return fail ("an empty interval");

        BitReader in;
        in.data = clean.data();
        in.end = (clean.size() - readerSlack) * 8;
        in.refill();
        FirstCode first[4];

        // The first MCU holds every code that changes.
        if (! decodeMcus (in, 1, first))
            return false;

        int grown = 0;

        for (int i = 0; i < scanComponents; ++i)
        {
            const auto category = bitsNeeded (first[i].value + scan[i].deltaUnits);

            if (category > 11 || scan[i].dc->length[category] == 0)
                return fail ("the DC table lacks the code");

            grown += scan[i].dc->length[category] + category - (int) first[i].length;
        }

        // The rest is copied with the interval's own padding, unless that
        // could make a whole byte of padding: then the data's end is found
        // by reading every block.
        auto dataEnd = in.end;

        if (mcus == 1 || ! paddingStaysShort (grown))
        {
            if (! decodeMcus (in, mcus - 1, nullptr))
                return false;

            dataEnd = in.position();
            ++intervalsRead;
        }
        else
        {
            ++intervalsCopied;
        }

        // The decoder throws away what is left of the last byte; more than
        // that would be data it never reads.
        if (in.end - dataEnd >= 8)
            return fail ("data after an interval's last block");

        writeInterval (first, dataEnd, dataEnd == in.end);
        return true;
    }

    // The interval's last byte ends in its padding (one bits, at most
    // seven) after the data. Copied after the rewritten codes, the padding
    // grows by the bits that fill the last byte again; it stays below a
    // byte whenever the last byte's trailing ones, the most the padding can
    // be, leave room for them.
    bool paddingStaysShort (int grown) const
    {
        const auto last = clean[clean.size() - readerSlack - 1];
        int trailingOnes = 0;

        while (trailingOnes < 7 && (last >> trailingOnes & 1) != 0)
            ++trailingOnes;

        const int fill = (8 - ((grown % 8) + 8) % 8) % 8;
        return trailingOnes + fill <= 7;
    }

    // Copied unread, the interval may be cut short by damage (the decoder
    // then reads zeros where its data end): the bits that fill its last byte
    // again are zeros too, so that it reads exactly as the source. Read
    // whole, its padding is the usual one bits.
    void writeInterval (const FirstCode* first, size_t dataEnd, bool copiedUnread)
    {
        // Stuffing at most doubles the bytes.
        auto* start = makeRoom (2 * (clean.size() + 16));
        BitWriter w { start };
        size_t from = 0;

        for (int i = 0; i < scanComponents; ++i)
        {
            const auto value = first[i].value + scan[i].deltaUnits;
            const auto category = bitsNeeded (value);

            w.copy (clean.data(), from, first[i].start);
            w.put (scan[i].dc->code[category], scan[i].dc->length[category]);
            w.put ((uint32_t) (value < 0 ? value - 1 : value), category);
            from = first[i].start + first[i].length;
        }

        w.copy (clean.data(), from, dataEnd);
        w.padToByte (copiedUnread ? 0x00 : 0xff);
        outSize += (size_t) (w.out - start);
    }

    // Reads blocks as libjpeg-turbo's decoder does; with first, notes
    // where the first DC difference of each component is.
    bool decodeMcus (BitReader& in, int mcus, FirstCode* first)
    {
        for (int mcu = 0; mcu < mcus; ++mcu)
        {
            for (int i = 0; i < scanComponents; ++i)
            {
                const auto& sc = scan[i];

                for (int b = 0; b < sc.blocksInMcu; ++b)
                {
                    if (in.count < 32)
                        in.refill();

                    const auto start = in.position();
                    const int category = in.decode (*sc.dc);

                    if (category < 0 || category > 11)
                        return fail ("a bad DC code");

                    const auto bits = (int) in.take (category);

                    if (first != nullptr && b == 0)
                        first[i] = { start, in.position() - start,
                                     category == 0 ? 0 : bits < (1 << (category - 1)) ? bits - (1 << category) + 1 : bits };

                    if (scanHasAc && ! skipAc (in, *sc.ac))
                        return false;

                    if (in.position() > in.end)
                        return fail ("an interval ends inside a block");
                }
            }
        }

        return true;
    }

    // Steps over a block's AC codes as the decoder reads them: a run and a
    // size per code, a run of 16 zeros, or the end of the block.
    bool skipAc (BitReader& in, const HuffmanTable& table)
    {
        // The reader's state in locals, refilled before every code: cheaper
        // than a branch that the data decide.
        auto buffer = in.buffer;
        auto count = in.count;
        auto next = in.next;
        const auto* const bytes = in.data;
        bool ok = true;

        for (int k = 1; k < 64;)
        {
            buffer |= loadBigEndian64 (bytes + next) >> count;
            next += (size_t) (63 - count) >> 3;
            count |= 56;

            if (const auto skip = table.acSkip[buffer >> (64 - HuffmanTable::lookupBits)]; skip != 0)
            {
                buffer <<= (skip & 0xff);
                count -= skip & 0xff;
                k += skip >> 8;
                continue;
            }

            in.buffer = buffer;
            in.count = count;
            in.next = next;
            const int rs = in.decodeLong (table);
            buffer = in.buffer;
            count = in.count;

            if (rs < 0)
            {
                ok = fail ("a bad AC code");
                break;
            }

            const int run = rs >> 4, category = rs & 15;

            if (category != 0)
            {
                buffer <<= category;
                count -= category;
                k += run + 1;
            }
            else if (run == 15)
            {
                k += 16;
            }
            else
            {
                break;
            }
        }

        in.buffer = buffer;
        in.count = count;
        in.next = next;
        return ok;
    }
};
} // namespace

JpegScanPatcher::Result JpegScanPatcher::patch (const std::uint8_t* data, size_t size, const JpegDcShift::LevelShifts& shifts)
{
    if (data == nullptr)
        return {};

    return Patcher (data, size, shifts).run();
}
