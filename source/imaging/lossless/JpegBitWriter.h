#pragma once

#include <cstddef>
#include <cstdint>

namespace ochrella::imaging
{

// Writes bits with 0xFF stuffing into memory the caller has made room for.
struct JpegBitWriter
{
    std::uint8_t* out;
    std::uint64_t pending = 0;
    int numPending = 0;

    void put (std::uint32_t bits, int count) noexcept;   // count <= 32

    // Copies the bits from..to of source. Needs eight bytes readable at
    // source past to, and room for eight bytes more than it writes.
    void copy (const std::uint8_t* source, std::size_t from, std::size_t to) noexcept;

    // Fills the last byte, as an interval ends.
    void padToByte (std::uint32_t fill) noexcept;
};

} // namespace ochrella::imaging
