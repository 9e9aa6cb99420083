/*
 * Counts how often each value occurs per colour channel, and answers questions from those counts
 * without going back to the pixels. mappedThrough predicts a shifted picture's histogram by moving
 * whole counts, adding up values that land together.
 */
#include "image/Histogram.h"
#include "image/PixelScan.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

Histogram Histogram::mappedThrough (const std::array<std::array<juce::uint8, 256>, 3>& tables) const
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

// Picks the count that a graph's full height stands for, leaving out 0 and 255 so that spikes at
// the ends do not flatten the rest. Of 762 counts it takes index 739 in sorted order and adds a
// quarter: 200 gives 250. An empty histogram gives 1.
juce::uint32 Histogram::fullHeightCount() const
{
    std::vector<juce::uint32> inner;
    inner.reserve (3 * 254);

    for (const auto& channel : counts)
        inner.insert (inner.end(), channel.begin() + 1, channel.end() - 1);

    const auto at = inner.begin() + (std::ptrdiff_t) (inner.size() * 97 / 100);
    std::nth_element (inner.begin(), at, inner.end());
    return juce::jmax ((juce::uint32) 1, (juce::uint32) std::ceil (*at * 1.25));
}
