#include "image/Histogram.h"
#include "image/PixelScan.h"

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

juce::uint32 Histogram::highestInnerCount() const noexcept
{
    juce::uint32 highest = 0;

    for (const auto& channel : counts)
        for (size_t v = 1; v < 255; ++v)
            highest = juce::jmax (highest, channel[v]);

    return highest;
}
