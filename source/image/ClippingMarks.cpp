#include "image/ClippingMarks.h"
#include "image/PixelScan.h"

ClippingMarks::Overlay ClippingMarks::make (const juce::Image& before,
                                            const std::array<std::array<juce::uint8, 256>, 3>& tables)
{
    Overlay overlay;

    if (! before.isValid())
        return overlay;

    // Per channel and value: 1 when the shift takes the value to 255 from
    // below, 2 when to 0 from above.
    std::array<std::array<juce::uint8, 256>, 3> reaches {};
    bool any = false;

    for (size_t c = 0; c < 3; ++c)
        for (size_t v = 0; v < 256; ++v)
        {
            reaches[c][v] = (juce::uint8) ((v < 255 && tables[c][v] == 255) ? 1 : (v > 0 && tables[c][v] == 0) ? 2 : 0);
            any = any || reaches[c][v] != 0;
        }

    if (! any)
        return overlay;

    juce::Image marks (juce::Image::ARGB, before.getWidth(), before.getHeight(), true);
    juce::Image::BitmapData out (marks, juce::Image::BitmapData::writeOnly);
    const auto high = highColour.getPixelARGB(), low = lowColour.getPixelARGB();
    int x = 0, y = 0;

    PixelScan::forEachRGB (before, before.getBounds(), [&] (juce::uint8 r, juce::uint8 g, juce::uint8 b)
    {
        const int mark = reaches[0][r] | reaches[1][g] | reaches[2][b];

        if (mark != 0)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));

            if ((mark & 1) != 0)
            {
                *pixel = high;
                ++overlay.high;
            }
            else
            {
                *pixel = low;
                ++overlay.low;
            }
        }

        if (++x == before.getWidth())
        {
            x = 0;
            ++y;
        }
    });

    if (overlay.high + overlay.low > 0)
        overlay.image = marks;

    return overlay;
}
