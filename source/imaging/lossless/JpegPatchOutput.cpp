/*
 * Holds a buffer that may be larger than its content, so used, not the block's size, marks where
 * the output ends until take trims it.
 */
#include "imaging/lossless/JpegPatchOutput.h"

#include <cstring>
#include <utility>

namespace ochrella::imaging
{

void JpegPatchOutput::reserve (std::size_t n)
{
    bytes.setSize (n, false);
}

std::uint8_t* JpegPatchOutput::makeRoom (std::size_t n)
{
    // Growing by at least half keeps repeated appends cheap: a full 1000-byte block needing one
    // byte more becomes 1500.
    if (used + n > bytes.getSize())
        bytes.setSize (juce::jmax (used + n, bytes.getSize() + bytes.getSize() / 2), false);

    return static_cast<std::uint8_t*> (bytes.getData()) + used;
}

void JpegPatchOutput::append (const std::uint8_t* from, std::size_t n)
{
    std::memcpy (makeRoom (n), from, n);
    used += n;
}

juce::MemoryBlock JpegPatchOutput::take()
{
    bytes.setSize (used);
    return std::move (bytes);
}

} // namespace ochrella::imaging
