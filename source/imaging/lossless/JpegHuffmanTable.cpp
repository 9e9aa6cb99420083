/*
 * Turns a DHT table's code counts and symbols into lookups for decoding and encoding. build()
 * assigns the canonical codes, on which the two walk builders then rely: they decode every 12-bit
 * pattern once, so that a scan reads whole codes with their value bits in one step. build() starts
 * by clearing the object, walks included, so these must be made again after it.
 */
#include "imaging/lossless/JpegHuffmanTable.h"

#include <cstring>

namespace ochrella::imaging
{

using std::uint8_t;
using std::uint16_t;
using std::uint32_t;
using std::int32_t;

bool JpegHuffmanTable::build (const uint8_t* counts, const uint8_t* values, int numValues, bool isDc)
{
    *this = {};
    std::memcpy (symbols, values, (size_t) numValues);
    uint32_t nextCode = 0;
    int k = 0;

    for (int len = 1; len <= 16; ++len)
    {
        // Added to a code of this length, this gives its index in symbols. With counts 0, 1, 5 the
        // 3-bit codes start at 2 and k at 1: the offset is -1, and code 4 finds symbols[3].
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

            // A short code owns every lookup entry it begins: one of 7 bits fills 4.
            if (len <= lookupBits)
                for (uint32_t fill = 0; fill < (1u << (lookupBits - len)); ++fill)
                    lookup[(nextCode << (lookupBits - len)) | fill] = (uint16_t) ((len << 8) | symbol);
        }

        if (nextCode >= (1u << len))
            return false;

        nextCode <<= 1;
    }

    maxCode[17] = 0x7fffffff;
    defined = true;
    return true;
}

void JpegHuffmanTable::buildWalk()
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

            // The next code is cut off by the lookahead; those already taken still make an entry.
            if (symbol < 0)
                break;

            const int run = symbol >> 4, size = symbol & 15;

            if (size == 0 && run != 15)
            {
                used += len;
                endOfBlock = true;
                break;
            }

            // Starting from index 1, 62 more reaches 63 at most, the block's last coefficient.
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

void JpegHuffmanTable::buildDcWalk()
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
                // Values in the lower half are negative: in category 3, bits 010 give 2 - 8 + 1 =
                // -5, while 101 gives 5.
                const int difference = category == 0 ? 0 : v < (1 << (category - 1)) ? v - (1 << category) + 1 : v;
                dcWalk[bits] = ((uint32_t) (difference + 2048) << 8) | (uint32_t) (len + category);
            }

            break;
        }
    }
}

} // namespace ochrella::imaging
