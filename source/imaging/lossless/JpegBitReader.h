#pragma once

#include "imaging/lossless/JpegHuffmanTable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ochrella::imaging
{

// Reads an interval's bytes with the stuffing taken out, through a 64-bit
// buffer refilled without branches. The bytes end in zero bytes (more than
// one block can read past the interval's end), so a refill never leaves
// them; the position is checked against the interval's end after each block.
// Every member is on the per-block path and is defined here, to be inlined.
struct JpegBitReader
{
    const std::uint8_t* data = nullptr;
    std::size_t next = 0;        // the byte the next refill starts at
    std::uint64_t buffer = 0;    // the bits in front, left-aligned
    int count = 0;               // how many of them are valid
    std::size_t end = 0;         // the interval's length in bits

    // Eight bytes from p as a big-endian number.
    static std::uint64_t bigEndian64At (const std::uint8_t* p) noexcept
    {
        std::uint64_t v;
        std::memcpy (&v, p, 8);
        return __builtin_bswap64 (v);
    }

    std::size_t position() const noexcept   { return next * 8 - (std::size_t) count; }

    // Afterwards at least 56 bits are valid.
    void refill() noexcept
    {
        buffer |= bigEndian64At (data + next) >> count;
        next += (std::size_t) (63 - count) >> 3;
        count |= 56;
    }

    void consume (int n) noexcept
    {
        buffer <<= n;
        count -= n;
    }

    std::uint32_t take (int n) noexcept   // n <= 16, as many bits valid
    {
        if (n == 0)
            return 0;

        const auto v = (std::uint32_t) (buffer >> (64 - n));
        consume (n);
        return v;
    }

    // The symbol, or -1 for a bit pattern that is no code of the table; needs 16 valid bits.
    int decode (const JpegHuffmanTable& t) noexcept
    {
        const auto entry = t.lookup[buffer >> (64 - JpegHuffmanTable::lookupBits)];

        if (entry != 0)
        {
            consume (entry >> 8);
            return entry & 0xff;
        }

        return decodeLong (t);
    }

    int decodeLong (const JpegHuffmanTable& t) noexcept
    {
        const auto bits = (std::uint32_t) (buffer >> 48);

        for (int len = JpegHuffmanTable::lookupBits + 1; len <= 16; ++len)
        {
            const auto c = (std::int32_t) (bits >> (16 - len));

            if (c <= t.maxCode[len])
            {
                consume (len);
                return t.symbols[(c + t.valueOffset[len]) & 0xff];
            }
        }

        return -1;
    }
};

} // namespace ochrella::imaging
