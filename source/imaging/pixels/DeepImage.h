#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ochrella::imaging
{

// Deep samples: a picture as its file stores it, at the file's depth (8
// bits included, as a WebP's) with straight alpha, for the saves that must
// not lose what a 16-bit file holds: the window shows an 8-bit copy, but a
// save decodes the source again into this, shifts it here and writes it at
// this depth. "Deep" means this throughout the program.
//
// Samples are interleaved R G B (A), one 16-bit word each, holding values
// 0 .. 2^bitsPerSample - 1; alpha is straight (never premultiplied), as PNG
// and TIFF's unassociated alpha store it, so that shifting and writing never
// round a colour through its alpha.
struct DeepImage
{
    int width = 0, height = 0;
    int channels = 0;          // 3 (RGB) or 4 (RGBA)
    int bitsPerSample = 16;
    std::vector<juce::uint16> samples;

    bool isValid() const noexcept
    {
        return width > 0 && height > 0 && (channels == 3 || channels == 4)
            && samples.size() == (size_t) width * (size_t) height * (size_t) channels;
    }

    bool hasAlpha() const noexcept              { return channels == 4; }
    int maxValue() const noexcept               { return (1 << bitsPerSample) - 1; }
    size_t samplesPerLine() const noexcept      { return (size_t) width * (size_t) channels; }

    juce::uint16* line (int y) noexcept               { return samples.data() + (size_t) y * samplesPerLine(); }
    const juce::uint16* line (int y) const noexcept   { return samples.data() + (size_t) y * samplesPerLine(); }

    // Sizes the sample buffer; false when the memory cannot be had.
    bool allocate (int w, int h, int numChannels, int bits)
    {
        width = w;
        height = h;
        channels = numChannels;
        bitsPerSample = bits;

        try
        {
            samples.resize ((size_t) w * (size_t) h * (size_t) numChannels);
        }
        catch (const std::bad_alloc&)
        {
            samples = {};
            return false;
        }

        return true;
    }
};

} // namespace ochrella::imaging
