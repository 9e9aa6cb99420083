#include "imaging/lossless/JpegScanPatcher.h"
#include "imaging/formats/ImageFileIO.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace ochrella::imaging
{

namespace
{
using std::uint8_t;
using std::uint32_t;
using std::uint64_t;

constexpr int maxBlocksInMcu = 10;   // as libjpeg-turbo allows in an interleaved scan
constexpr size_t readerSlack = 512;
constexpr size_t copyAsideBits = 8 << 18;  // an interval longer than this (256 KB) is copied while it is read  // zero bytes after an interval: more than one block can read past its end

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

    // For walking AC codes several at a time, per 12-bit lookahead: the
    // codes that lie wholly inside it with their value bits, up to and
    // including an end of block, as (how far they move the coefficient
    // index << 7) | (an end of block among them << 6) | bits taken (six
    // bits, as a shift count takes them). 0 when not one code fits. Made
    // when a scan first needs it.
    static constexpr int walkBits = 12;
    std::vector<uint16_t> walk;

    // For a DC table, per 12-bit lookahead: the difference its code and
    // value bits make, plus 2048, << 8 | the bits they take; 0 when they
    // do not fit (or the category is more than an 8-bit frame codes).
    std::vector<uint32_t> dcWalk;

    void buildDcWalk()
    {
        dcWalk.assign (1u << walkBits, 0);

        for (uint32_t bits = 0; bits < (1u << walkBits); ++bits)
        {
            for (int len = 1; len <= walkBits; ++len)
            {
                const auto c = (int32_t) (bits >> (walkBits - len));

                if (c > maxCode[len])
                    continue;

                const int category = symbols[(c + valueOffset[len]) & 0xff];

                if (category <= 11 && len + category <= walkBits)
                {
                    const auto v = (int) ((bits >> (walkBits - len - category)) & ((1u << category) - 1));
                    const int difference = category == 0 ? 0 : v < (1 << (category - 1)) ? v - (1 << category) + 1 : v;
                    dcWalk[bits] = ((uint32_t) (difference + 2048) << 8) | (uint32_t) (len + category);
                }

                break;
            }
        }
    }

    void buildWalk()
    {
        walk.assign (1u << walkBits, 0);

        for (uint32_t bits = 0; bits < (1u << walkBits); ++bits)
        {
            int used = 0, advance = 0;
            bool endOfBlock = false;

            while (! endOfBlock)
            {
                const int left = walkBits - used;
                int len = 1, symbol = -1;

                for (; len <= left; ++len)
                {
                    const auto c = (int32_t) ((bits >> (left - len)) & ((1u << len) - 1));

                    if (c <= maxCode[len])
                    {
                        symbol = symbols[(c + valueOffset[len]) & 0xff];
                        break;
                    }
                }

                if (symbol < 0)
                    break;

                const int run = symbol >> 4, size = symbol & 15;

                if (size == 0 && run != 15)
                {
                    used += len;
                    endOfBlock = true;
                    break;
                }

                const int step = size != 0 ? run + 1 : 16;

                // The walk takes an entry only while the block goes on past it.
                if (len + size > left || advance + step > 62)
                    break;

                used += len + size;
                advance += step;
            }

            if (used > 0)
                walk[bits] = (uint16_t) ((advance << 7) | (endOfBlock ? 64 : 0) | used);
        }
    }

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

    // Needs eight bytes readable at source past to, and room for eight
    // bytes more than it writes.
    void copy (const uint8_t* source, size_t from, size_t to) noexcept
    {
        // Seven whole bytes out per step; most hold no 0xFF and go out at
        // once (pending keeps fewer than eight bits, so 56 more fit beside them).
        constexpr uint64_t lanes = 0x00ffffffffffffffull;

        for (; to - from >= 56; from += 56)
        {
            const auto bits = (loadBigEndian64 (source + (from >> 3)) << (from & 7)) >> 8;
            const auto combined = (pending << 56) | bits;
            const auto word = combined >> numPending;
            pending = combined & ((1ull << numPending) - 1);
            const auto inverted = ~word & lanes;

            if (((inverted - 0x0001010101010101ull) & ~inverted & 0x0080808080808080ull) == 0)
            {
                const auto bigEndian = __builtin_bswap64 (word << 8);
                std::memcpy (out, &bigEndian, 8);
                out += 7;
                continue;
            }

            for (int shift = 48; shift >= 0; shift -= 8)
            {
                const auto byte = (uint8_t) (word >> shift);
                *out++ = byte;

                if (byte == 0xff)
                    *out++ = 0;
            }
        }

        for (; to > from; from += 32)
        {
            const auto n = (int) juce::jmin ((size_t) 32, to - from);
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
// One interval's bytes without their stuffing, room made once for the
// largest: it never moves, so that it can be read while it is filled.
class IntervalBytes
{
public:
    IntervalBytes() = default;
    IntervalBytes (const IntervalBytes&) = delete;
    IntervalBytes& operator= (const IntervalBytes&) = delete;
    ~IntervalBytes()   { std::free (bytes); }

    void reserve (size_t n)
    {
        if ((bytes = static_cast<uint8_t*> (std::malloc (juce::jmax ((size_t) 1, n)))) == nullptr)
            throw std::bad_alloc();
    }

    void clear() noexcept                                   { used = 0; }
    void append (const uint8_t* from, size_t n) noexcept    { std::memcpy (bytes + used, from, n); used += n; }
    void append (uint8_t byte) noexcept                     { bytes[used++] = byte; }
    void appendZeros (size_t n) noexcept                    { std::memset (bytes + used, 0, n); used += n; }
    const uint8_t* data() const noexcept                    { return bytes; }
    size_t size() const noexcept                            { return used; }

private:
    uint8_t* bytes = nullptr;
    size_t used = 0;
};

// How far an interval's bytes have been taken out of their stuffing, by a
// thread of their own while the patch reads them.
struct ReadingProgress
{
    std::atomic<size_t> available { 0 };   // bytes of the interval ready
    std::atomic<bool> finished { false };  // available is final: the interval and its slack, or what was read before damage
    std::atomic<int> copy { 0 };           // 1: the changed codes are written, copy the rest; 2: give up
    const char* damage = nullptr;          // why the data are damaged, set before finished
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
    HuffmanTable* ac = nullptr;
    int blocksInMcu = 1;
    int deltaUnits = 0;         // the change of the first difference, in the scan's units
    juce::int64 predicted = 0;  // the DC value so far in the interval, in the scan's units (damage may take it far)
    std::uint32_t* dcCounts = nullptr;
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
            result.damaged = isDamaged;
            return result;
        }

        result.patched = true;
        out.setSize (outSize);
        result.bytes = std::move (out);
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
    // Grown without being cleared: only what is written is ever touched.
    juce::MemoryBlock out;
    size_t outSize = 0;
    const char* whyNot = "";

    HuffmanTable dcTables[4], acTables[4];
    int quantDc[4] {};          // entry 0 of each DQT table, 0 when undefined
    int restartInterval = 0;
    int frameType = -1, width = 0, height = 0, numComponents = 0, hMax = 1, vMax = 1;
    FrameComponent components[4];
    int adobeTransform = -1, numScans = 0;
    JpegDcCensus census;
    bool isDamaged = false;

    IntervalBytes clean;          // one interval without its stuffing, room for the whole file
    ReadingProgress* reading = nullptr;   // while clean is filled beside the reading: how far
    size_t readable = 0;                  // bytes of clean known to be ready

    bool fail (const char* reason)
    {
        whyNot = reason;
        return false;
    }

    // The entropy-coded data are not what the headers promise: libjpeg-turbo
    // would read them with a warning, and nothing may be made of them.
    bool damaged (const char* reason)
    {
        isDamaged = true;
        return fail (reason);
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
                return damaged ("bytes between markers");

            while (pos < size && data[pos] == 0xff)
                ++pos;

            if (pos >= size)
                return damaged ("no end marker");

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

                if (scanHasAc && sc.ac->walk.empty())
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

            // One long interval is read while it is taken out of its stuffing.
            if (restartInterval == 0 && size - pos > copyAsideBits / 8)
            {
                if (! patchIntervalWhileUnstuffing (mcus, marker))
                    return false;
            }
            else if (! readInterval (marker) || ! patchInterval (mcus))
            {
                return false;
            }

            mcusDone += mcus;
            const bool last = mcusDone >= totalMcus;

            if (last != ! (marker >= 0xd0 && marker <= 0xd7))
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
        const auto start = pos;

        for (;;)
        {
            const auto* ff = static_cast<const uint8_t*> (std::memchr (data + pos, 0xff, size - pos));

            if (ff == nullptr || ff + 1 >= data + size)
                return damaged ("a truncated scan");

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

    // Takes the interval's bytes from at up to the next marker into clean,
    // without the stuffing, telling published how many are ready now and
    // then; leaves at after the marker when it is a restart marker, at the
    // marker otherwise. The reason when the data are damaged, else nullptr.
    template <typename Published>
    const char* unstuff (size_t& at, int& marker, Published&& published)
    {
        clean.clear();
        size_t sincePublished = 0;

        for (;;)
        {
            const auto* ff = static_cast<const uint8_t*> (std::memchr (data + at, 0xff, size - at));

            if (ff == nullptr)
                return "a truncated scan";

            const auto stop = (size_t) (ff - data);
            clean.append (data + at, stop - at);
            sincePublished += stop - at;

            if (stop + 1 >= size)
                return "a truncated scan";

            if (data[stop + 1] == 0x00)
            {
                clean.append ((uint8_t) 0xff);
                at = stop + 2;

                if (sincePublished > 65536)
                {
                    published (clean.size());
                    sincePublished = 0;
                }

                continue;
            }

            auto next = stop + 1;

            while (next < size && data[next] == 0xff)
                ++next;

            if (next >= size || data[next] == 0x00)
                return "a damaged scan";

            marker = data[next];
            at = marker >= 0xd0 && marker <= 0xd7 ? next + 1 : stop;
            clean.appendZeros (readerSlack);
            return nullptr;
        }
    }

    bool readInterval (int& marker)
    {
        if (const auto* why = unstuff (pos, marker, [] (size_t) {}))
            return damaged (why);

        return true;
    }

    //==========================================================================
    bool patchInterval (int mcus)
    {
        if (clean.size() == readerSlack)
            return damaged ("an empty interval");

        BitReader in;
        in.data = clean.data();
        in.end = (clean.size() - readerSlack) * 8;
        FirstCode first[4];

        for (int i = 0; i < scanComponents; ++i)
            scan[i].predicted = 0;

        // The first MCU holds every code that changes.
        if (! decodeMcus (in, 1, first))
            return false;

        for (int i = 0; i < scanComponents; ++i)
        {
            const auto category = bitsNeeded (first[i].value + scan[i].deltaUnits);

            if (category > 11 || scan[i].dc->length[category] == 0)
                return fail ("the DC table lacks the code");
        }

        // The rest is read to know the data are whole and where they end,
        // within the last byte. All before that byte can be copied
        // meanwhile: for a long interval, on a thread of its own.
        IntervalWriter writer { *this };
        writer.putChangedCodes (first);
        const auto beforeLastByte = in.end - 8;
        bool whole = false;

        if (mcus > 1 && beforeLastByte > in.position() + copyAsideBits)
        {
            std::thread copier;
            std::exception_ptr copyFailed;   // no memory for the output: raised here, as without the thread

            try
            {
                copier = std::thread ([&writer, &copyFailed, beforeLastByte]
                                      {
                                          try { writer.copyUpTo (beforeLastByte); }
                                          catch (...) { copyFailed = std::current_exception(); }
                                      });
            }
            catch (const std::system_error&) {}

            whole = decodeMcus (in, mcus - 1, nullptr);

            if (copier.joinable())
                copier.join();

            if (copyFailed)
                std::rethrow_exception (copyFailed);
        }
        else
        {
            whole = decodeMcus (in, mcus - 1, nullptr);
        }

        if (! whole)
            return false;

        // The decoder throws away what is left of the last byte; more than
        // that would be data it never reads.
        const auto dataEnd = in.position();

        if (in.end - dataEnd >= 8)
            return damaged ("data after an interval's last block");

        writer.copyUpTo (dataEnd);
        writer.finish();
        return true;
    }

    // Waits for more of the interval, or with toTheEnd for all of it; once it
    // is all there, its end is known. False when the data are damaged.
    bool waitToRead (BitReader& in, bool toTheEnd)
    {
        for (;;)
        {
            const bool finished = reading->finished.load (std::memory_order_acquire);
            readable = reading->available.load (std::memory_order_acquire);

            if (finished)
            {
                const bool whole = reading->damage == nullptr && readable > readerSlack;
                reading = nullptr;

                if (whole)
                    in.end = (readable - readerSlack) * 8;

                return whole;
            }

            if (! toTheEnd && in.next + 4096 <= readable)
                return true;

            std::this_thread::yield();
        }
    }

    // The scan's one interval, long: taken out of its stuffing on a thread
    // of its own while it is read here, that thread then copying it.
    bool patchIntervalWhileUnstuffing (int mcus, int& marker)
    {
        ReadingProgress progress;
        IntervalWriter writer { *this };
        size_t at = pos;
        std::exception_ptr copyFailed;   // no memory for the output: raised here, as without the thread
        std::thread helper;

        try
        {
            helper = std::thread ([this, &progress, &writer, &at, &marker, &copyFailed]
            {
                progress.damage = unstuff (at, marker, [&progress] (size_t n) { progress.available.store (n, std::memory_order_release); });
                progress.available.store (clean.size(), std::memory_order_release);
                progress.finished.store (true, std::memory_order_release);

                int copy = 0;

                while ((copy = progress.copy.load (std::memory_order_acquire)) == 0)
                    std::this_thread::yield();

                if (copy == 1 && progress.damage == nullptr && clean.size() > readerSlack + 1)
                {
                    try { writer.copyUpTo ((clean.size() - readerSlack) * 8 - 8); }
                    catch (...) { copyFailed = std::current_exception(); }
                }
            });
        }
        catch (const std::system_error&)
        {
            return readInterval (marker) && patchInterval (mcus);
        }

        // Whatever happens here, the helper is told and waited for.
        const auto stopHelper = [&]
        {
            reading = nullptr;
            int waiting = 0;
            progress.copy.compare_exchange_strong (waiting, 2, std::memory_order_acq_rel);

            if (helper.joinable())
                helper.join();
        };

        struct StopsHelper { const decltype (stopHelper)& stop; ~StopsHelper() { stop(); } } stops { stopHelper };

        reading = &progress;
        readable = 0;
        BitReader in;
        in.data = clean.data();
        in.end = std::numeric_limits<size_t>::max();
        FirstCode first[4];

        for (int i = 0; i < scanComponents; ++i)
            scan[i].predicted = 0;

        bool whole = decodeMcus (in, 1, first);

        if (whole)
        {
            for (int i = 0; i < scanComponents; ++i)
            {
                const auto category = bitsNeeded (first[i].value + scan[i].deltaUnits);

                if (category > 11 || scan[i].dc->length[category] == 0)
                {
                    stopHelper();
                    return progress.damage != nullptr ? damaged (progress.damage) : fail ("the DC table lacks the code");
                }
            }

            writer.putChangedCodes (first);
            progress.copy.store (1, std::memory_order_release);
            whole = decodeMcus (in, mcus - 1, nullptr) && (reading == nullptr || waitToRead (in, true));
        }

        stopHelper();

        if (progress.damage != nullptr)
            return damaged (progress.damage);

        if (clean.size() <= readerSlack)
            return damaged ("an empty interval");

        if (copyFailed)
            std::rethrow_exception (copyFailed);

        if (! whole)
            return false;

        const auto dataEnd = in.position();

        if (in.end - dataEnd >= 8)
            return damaged ("data after an interval's last block");

        writer.copyUpTo (dataEnd);
        writer.finish();
        pos = at;
        return true;
    }

    // An interval written out: the changed codes, then the rest copied at
    // its new bit offset, a piece at a time so that the output grows only
    // as far as it needs.
    struct IntervalWriter
    {
        Patcher& patcher;
        BitWriter w { nullptr };
        uint8_t* start = nullptr;
        size_t from = 0;   // the next bit of the interval to copy

        // Room for the next bits: stuffing at most doubles the bytes, and a
        // copy writes up to eight bytes past its end.
        void roomFor (size_t bits)
        {
            if (start != nullptr)
                patcher.outSize += (size_t) (w.out - start);

            start = patcher.makeRoom (2 * (bits / 8) + 32);
            w.out = start;
        }

        void copyUpTo (size_t to)
        {
            constexpr size_t pieceBits = 8 * 65536;

            while (from < to)
            {
                const auto until = juce::jmin (to, from + pieceBits);
                roomFor (until - from);
                w.copy (patcher.clean.data(), from, until);
                from = until;
            }
        }

        void putChangedCodes (const FirstCode* first)
        {
            for (int i = 0; i < patcher.scanComponents; ++i)
            {
                const auto& sc = patcher.scan[i];
                const auto value = first[i].value + sc.deltaUnits;
                const auto category = bitsNeeded (value);

                copyUpTo (first[i].start);
                roomFor (32);
                w.put (sc.dc->code[category], sc.dc->length[category]);
                w.put ((uint32_t) (value < 0 ? value - 1 : value), category);
                from = first[i].start + first[i].length;
            }
        }

        void finish()
        {
            roomFor (8);
            w.padToByte (0xff);
            patcher.outSize += (size_t) (w.out - start);
        }
    };

    // Reads blocks as libjpeg-turbo's decoder does, counting each block's
    // DC value; with first, notes where the first DC difference of each
    // component is.
    bool decodeMcus (BitReader& in, int mcus, FirstCode* first)
    {
        const uint32_t* dcWalk[4] {};

        for (int i = 0; i < scanComponents; ++i)
            dcWalk[i] = scan[i].dc->dcWalk.data();

        for (int mcu = 0; mcu < mcus; ++mcu)
        {
            // An MCU reads fewer than 4096 bytes ahead.
            if (reading != nullptr && in.next + 4096 > readable && ! waitToRead (in, false))
                return false;

            for (int i = 0; i < scanComponents; ++i)
            {
                auto& sc = scan[i];

                for (int b = 0; b < sc.blocksInMcu; ++b)
                {
                    in.refill();
                    const auto start = in.position();
                    int difference = 0;

                    if (const auto entry = dcWalk[i][in.buffer >> (64 - HuffmanTable::walkBits)]; entry != 0)
                    {
                        in.consume ((int) (entry & 0xff));
                        difference = (int) (entry >> 8) - 2048;
                    }
                    else
                    {
                        const int category = in.decode (*sc.dc);

                        if (category < 0 || category > 11)
                            return damaged ("a bad DC code");

                        const auto bits = (int) in.take (category);
                        difference = category == 0 ? 0 : bits < (1 << (category - 1)) ? bits - (1 << category) + 1 : bits;
                    }

                    if (first != nullptr && b == 0)
                        first[i] = { start, in.position() - start, difference };

                    sc.predicted += difference;
                    ++sc.dcCounts[(size_t) juce::jlimit ((juce::int64) 0, (juce::int64) JpegDcCensus::countRange - 1,
                                                         sc.predicted * (1 << scanAl) + JpegDcCensus::countOffset)];

                    if (scanHasAc && ! walkAc (in, *sc.ac))
                        return false;

                    if (in.position() > in.end)
                        return damaged ("an interval ends inside a block");
                }
            }
        }

        return true;
    }

    // Steps over a block's AC codes as the decoder reads them (a run and a
    // size per code, a run of 16 zeros, or the end of the block), several
    // codes per lookup where the table allows.
    bool walkAc (BitReader& in, const HuffmanTable& table)
    {
        // The reader's state in locals; after a refill four lookups of at
        // most twelve bits each need none.
        auto buffer = in.buffer;
        auto count = in.count;
        auto next = in.next;
        const auto* const bytes = in.data;
        const auto* const walk = table.walk.data();
        bool ok = true;
        int k = 1;

        for (;;)
        {
            buffer |= loadBigEndian64 (bytes + next) >> count;
            next += (size_t) (63 - count) >> 3;
            count |= 56;
            bool single = false, ended = false;

            for (int lookup = 0; lookup < 4; ++lookup)
            {
                const auto entry = walk[buffer >> (64 - HuffmanTable::walkBits)];
                const int advance = entry >> 7;

                if (entry == 0 || k + advance > 63)
                {
                    single = true;
                    break;
                }

                buffer <<= (entry & 63);
                count -= entry & 63;
                k += advance;

                if ((entry & 64) != 0)
                {
                    ended = true;
                    break;
                }
            }

            if (ended)
                break;

            if (! single)
                continue;

            // One code the table cannot take several at a time: a long one,
            // or one near the block's end.
            buffer |= loadBigEndian64 (bytes + next) >> count;
            next += (size_t) (63 - count) >> 3;
            count |= 56;

            in.buffer = buffer;
            in.count = count;
            const int rs = in.decode (table);
            buffer = in.buffer;
            count = in.count;

            if (rs < 0)
            {
                ok = damaged ("a bad AC code");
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

            if (k > 63)
                break;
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

} // namespace ochrella::imaging
