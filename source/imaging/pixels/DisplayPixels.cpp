/*
 * Turns rows of interleaved samples into JUCE pixels. Samples describes the byte layout, so the
 * one loop in putRun serves grey and RGB, 8-bit and 16-bit, with or without alpha.
 */
#include "imaging/pixels/DisplayPixels.h"

namespace ochrella::imaging
{

DisplayPixels::Samples DisplayPixels::highBytes (const juce::uint8* first, size_t pixelStep) noexcept
{
    Samples samples;
    // The high byte comes second on a little-endian machine. The low byte is dropped, not rounded:
    // 0x80FF shows as 0x80.
    samples.first = first + (JUCE_LITTLE_ENDIAN ? 1 : 0);
    samples.pixelStep = pixelStep;
    samples.sampleStep = 2;
    return samples;
}

void DisplayPixels::putRun (const Samples& from, juce::uint8* dest, int destStride, int count) noexcept
{
    // For grey both offsets are 0, so one sample feeds all three colours; 16-bit RGB gives 2 and
    // 4, with alpha at 6.
    const auto green = from.colours == 3 ? from.sampleStep : 0;
    const auto blue = 2 * green;
    const auto alpha = (size_t) from.colours * from.sampleStep;
    const auto* in = from.first;

    for (int i = 0; i < count; ++i, in += from.pixelStep, dest += destStride)
    {
        const auto r = in[0], g = in[green], b = in[blue];

        if (! from.alpha)
        {
            reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (255, r, g, b);
            continue;
        }

        const auto a = in[alpha];
        auto* p = reinterpret_cast<juce::PixelARGB*> (dest);

        if (from.premultiplied)
        {
            p->setARGB (a, juce::jmin (r, a), juce::jmin (g, a), juce::jmin (b, a));
        }
        else
        {
            p->setARGB (a, r, g, b);
            p->premultiply();
        }
    }
}

// A second pass over the same pixels would darken them again.
void DisplayPixels::premultiply (const juce::Image::BitmapData& pixels) noexcept
{
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->premultiply();
}

}   // namespace ochrella::imaging
