#pragma once

#include <cstddef>
#include <cstdint>

namespace ochrella::imaging
{

// One interval's bytes without their stuffing, room made once for the
// largest: it never moves, so that it can be read while it is filled.
class JpegIntervalBytes
{
public:
    JpegIntervalBytes() = default;
    JpegIntervalBytes (const JpegIntervalBytes&) = delete;
    JpegIntervalBytes& operator= (const JpegIntervalBytes&) = delete;
    ~JpegIntervalBytes();

    // Throws std::bad_alloc when there is no room.
    void reserve (std::size_t n);

    void clear() noexcept                                             { used = 0; }
    void append (const std::uint8_t* from, std::size_t n) noexcept;
    void append (std::uint8_t byte) noexcept                          { bytes[used++] = byte; }
    void appendZeros (std::size_t n) noexcept;
    const std::uint8_t* data() const noexcept                         { return bytes; }
    std::size_t size() const noexcept                                 { return used; }

private:
    std::uint8_t* bytes = nullptr;   // malloc'd, freed by the destructor
    std::size_t used = 0;
};

} // namespace ochrella::imaging
