/*
 * A malloc'd buffer filled front to back; the appends check no bounds, so reserve() must come
 * first, with room for everything.
 */
#include "imaging/lossless/JpegIntervalBytes.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace ochrella::imaging
{

JpegIntervalBytes::~JpegIntervalBytes()
{
    std::free (bytes);
}

void JpegIntervalBytes::reserve (std::size_t n)
{
    // At least one byte, since malloc (0) may return null, which would pass for failure.
    if ((bytes = static_cast<std::uint8_t*> (std::malloc (juce::jmax ((std::size_t) 1, n)))) == nullptr)
        throw std::bad_alloc();
}

void JpegIntervalBytes::append (const std::uint8_t* from, std::size_t n) noexcept
{
    std::memcpy (bytes + used, from, n);
    used += n;
}

void JpegIntervalBytes::appendZeros (std::size_t n) noexcept
{
    std::memset (bytes + used, 0, n);
    used += n;
}

} // namespace ochrella::imaging
