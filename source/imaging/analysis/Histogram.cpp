#include "imaging/analysis/Histogram.h"
#include "imaging/pixels/PixelScan.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ochrella::imaging
{

Histogram Histogram::of (const juce::Image& image)
{
    Histogram h;

    if (! image.isValid())
        return h;

    auto& r = h.counts[red];
    auto& g = h.counts[green];
    auto& b = h.counts[blue];

    PixelScan::forEachRGB (image, image.getBounds(), [&] (juce::uint8 vr, juce::uint8 vg, juce::uint8 vb)
    {
        ++r[vr];
        ++g[vg];
        ++b[vb];
    });

    h.total = (juce::int64) image.getWidth() * image.getHeight();
    return h;
}

Histogram Histogram::mappedThrough (const ColourAdjust::ChannelTables& tables) const
{
    Histogram h;
    h.total = total;

    for (size_t c = 0; c < 3; ++c)
        for (size_t v = 0; v < 256; ++v)
            h.counts[c][tables[c][v]] += counts[c][v];

    return h;
}

double Histogram::shareAt (int channel, int value) const noexcept
{
    return total > 0 ? count (channel, value) / (double) total : 0.0;
}

juce::uint32 Histogram::fullHeightCount() const
{
    // The value at the 97th percentile's place in sorted order is the m-th
    // largest of the inner bars: kept as the top of a heap of the m largest
    // seen, which costs far less per slider move than ordering them all.
    constexpr size_t inner = 3 * 254, m = inner - inner * 97 / 100;
    std::array<juce::uint32, m> largest {};
    size_t held = 0;
    const auto smallerFirst = std::greater<juce::uint32>();

    for (const auto& channel : counts)
    {
        for (size_t v = 1; v < 255; ++v)
        {
            const auto count = channel[v];

            if (held < m)
            {
                largest[held++] = count;
                std::push_heap (largest.begin(), largest.begin() + (std::ptrdiff_t) held, smallerFirst);
            }
            else if (count > largest[0])
            {
                std::pop_heap (largest.begin(), largest.end(), smallerFirst);
                largest[m - 1] = count;
                std::push_heap (largest.begin(), largest.end(), smallerFirst);
            }
        }
    }

    return juce::jmax ((juce::uint32) 1, (juce::uint32) std::ceil (largest[0] * 1.25));
}

} // namespace ochrella::imaging
