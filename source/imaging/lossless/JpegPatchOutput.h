#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace ochrella::imaging
{

// The patched file as it is written: grown without being cleared, as only
// what is written is ever touched.
class JpegPatchOutput
{
public:
    void reserve (std::size_t n);

    // Room for n more bytes after those written; valid until the next call.
    std::uint8_t* makeRoom (std::size_t n);

    // n bytes written into the room made.
    void commit (std::size_t n) noexcept   { used += n; }

    void append (const std::uint8_t* bytes, std::size_t n);

    // The bytes written, which the output gives up.
    juce::MemoryBlock take();

private:
    juce::MemoryBlock bytes;
    std::size_t used = 0;
};

} // namespace ochrella::imaging
