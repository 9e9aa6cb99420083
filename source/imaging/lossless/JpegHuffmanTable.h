#pragma once

#include <cstdint>
#include <vector>

namespace ochrella::imaging
{

// A DHT table: decoded through a 9-bit lookup with the canonical limits for
// longer codes, and encoded through each symbol's code.
struct JpegHuffmanTable
{
    static constexpr int lookupBits = 9;

    bool defined = false;
    std::uint16_t lookup[1 << lookupBits] {};   // (length << 8) | symbol, 0 for longer codes
    std::int32_t maxCode[18] {};
    std::int32_t valueOffset[17] {};
    std::uint8_t symbols[256] {};
    std::uint16_t code[256] {};
    std::uint8_t length[256] {};   // 0: the table has no code for the symbol

    // For walking AC codes several at a time, per 12-bit lookahead: the
    // codes that lie wholly inside it with their value bits, up to and
    // including an end of block, as (how far they move the coefficient
    // index << 7) | (an end of block among them << 6) | bits taken (six
    // bits, as a shift count takes them). 0 when not one code fits. Made
    // when a scan first needs it.
    static constexpr int walkBits = 12;
    std::vector<std::uint16_t> walk;

    // For a DC table, per 12-bit lookahead: the difference its code and
    // value bits make, plus 2048, << 8 | the bits they take; 0 when they
    // do not fit (or the category is more than an 8-bit frame codes).
    std::vector<std::uint32_t> dcWalk;

    // The same checks libjpeg-turbo makes of a table before it uses one.
    bool build (const std::uint8_t* counts, const std::uint8_t* values, int numValues, bool isDc);

    // Made when a scan first needs them.
    void buildWalk();
    void buildDcWalk();
};

} // namespace ochrella::imaging
