/*
 * Writes bits into a JPEG entropy-coded stream, with a zero byte stuffed after each 0xFF. Both
 * ways in, single codes and whole bit ranges, share pending and numPending, and leave fewer than
 * eight bits waiting; the caller pads at the end to bring out the last ones.
 */
#include "imaging/lossless/JpegBitWriter.h"
#include "imaging/lossless/JpegBitReader.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace ochrella::imaging
{

using std::uint8_t;
using std::uint32_t;
using std::uint64_t;

void JpegBitWriter::put (uint32_t bits, int count) noexcept
{
    if (count == 0)
        return;

    // Bits already written stay above the low numPending ones; later casts and masks drop them.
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

void JpegBitWriter::copy (const uint8_t* source, size_t from, size_t to) noexcept
{
    // Seven whole bytes out per step; most hold no 0xFF and go out at
    // once (pending keeps fewer than eight bits, so 56 more fit beside them).
    constexpr uint64_t lanes = 0x00ffffffffffffffull;

    // from must not exceed to, or the unsigned difference wraps. A load shifted by up to 7 bits
    // still holds 57 good ones, enough for 56.
    for (; to - from >= 56; from += 56)
    {
        const auto bits = (JpegBitReader::bigEndian64At (source + (from >> 3)) << (from & 7)) >> 8;
        const auto combined = (pending << 56) | bits;
        const auto word = combined >> numPending;
        pending = combined & ((1ull << numPending) - 1);
        const auto inverted = ~word & lanes;

        // Nonzero exactly when a byte of inverted is zero, that is, a byte of word is 0xFF.
        if (((inverted - 0x0001010101010101ull) & ~inverted & 0x0080808080808080ull) == 0)
        {
            const auto bigEndian = __builtin_bswap64 (word << 8);
            // Writes eight bytes but keeps seven, so out needs one spare byte of room.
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
        put ((uint32_t) ((JpegBitReader::bigEndian64At (source + (from >> 3)) << (from & 7)) >> (64 - n)), n);
    }
}

void JpegBitWriter::padToByte (uint32_t fill) noexcept
{
    // With 3 bits pending, the low 5 bits of fill complete the byte.
    if (numPending > 0)
        put (fill, 8 - numPending);
}

} // namespace ochrella::imaging
