#include "imaging/analysis/NeutralArea.h"
#include "imaging/analysis/NeutralPicker.h"

#include <algorithm>
#include <cmath>

namespace ochrella::imaging
{

namespace
{
    // Below this luminance (1 % of white's, 8-bit sRGB 25) a mean is mostly
    // noise and the rounding of dark values (a level there is 4 % of the
    // value), and its chromaticity not to be trusted.
    constexpr double darkestLuminance = 0.01;

    // Channel means that differ by less than this, relatively, are one grey:
    // far below what a 16-bit value resolves.
    constexpr double sameMean = 1.0e-9;

    bool isNeutral (const std::array<double, 3>& mean) noexcept
    {
        const auto [lowest, highest] = std::minmax ({ mean[0], mean[1], mean[2] });
        return highest - lowest <= sameMean * highest;
    }

    // Sums the linear values of a part, and counts its clipped pixels.
    struct Sums
    {
        std::array<double, 3> sum {};
        juce::int64 pixels = 0, clipped = 0;

        void add (const std::array<float, 3>& linear, bool isClipped) noexcept
        {
            for (size_t c = 0; c < 3; ++c)
                sum[c] += linear[c];

            ++pixels;
            clipped += isClipped ? 1 : 0;
        }

        NeutralArea::Result result (const PhotoColourSpace& space) const
        {
            const auto n = (double) juce::jmax<juce::int64> (1, pixels);
            return NeutralArea::fromLinearMean ({ sum[0] / n, sum[1] / n, sum[2] / n }, (double) clipped / n, space);
        }
    };

    NeutralArea::Result outside (juce::Rectangle<int> area, int width, int height)
    {
        NeutralArea::Result result;
        result.whyNot = "the neutral area " + NeutralArea::describe (area) + " is not inside the " + juce::String (width)
                      + " x " + juce::String (height) + " picture";
        return result;
    }
}

juce::String NeutralArea::describe (juce::Rectangle<int> area)
{
    return juce::String (area.getX()) + "," + juce::String (area.getY()) + "," + juce::String (area.getWidth()) + ","
         + juce::String (area.getHeight());
}

NeutralArea::Result NeutralArea::fromLinearMean (const std::array<double, 3>& linearMean, double clippedShare,
                                                 const PhotoColourSpace& space)
{
    Result result;
    result.linearMean = linearMean;
    const auto xyz = space.toXyz * Matrix3::Vector { linearMean[0], linearMean[1], linearMean[2] };

    if (clippedShare > NeutralPicker::clippedShareLimit)
        result.whyNot = "the neutral area is clipped in a channel";
    else if (! (xyz[1] >= darkestLuminance))
        result.whyNot = "the neutral area is too dark to measure";
    else if (isNeutral (linearMean))
        result.whiteBalance = WhiteBalance::neutral();
    else if (! (result.whiteBalance = WhiteBalance::ofLight (Chromaticity::xyOf (xyz))))
        result.whyNot = "the neutral area's colour is beyond the white balance's range";

    return result;
}

NeutralArea::Result NeutralArea::measure (const juce::Image& photo, juce::Rectangle<int> area, const PhotoColourSpace& space)
{
    if (! photo.isValid() || ! photo.getBounds().contains (area) || area.isEmpty())
        return outside (area, photo.getWidth(), photo.getHeight());

    auto shared = photo;   // BitmapData takes an image it could write to; this one only reads
    const juce::Image::BitmapData pixels (shared, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                          juce::Image::BitmapData::readOnly);
    Sums sums;

    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto colour = pixels.getPixelColour (x, y);   // straight, as the adjustment reads it
            const juce::uint8 values[3] = { colour.getRed(), colour.getGreen(), colour.getBlue() };
            bool clipped = false;
            std::array<float, 3> linear {};

            for (int c = 0; c < 3; ++c)
            {
                linear[(size_t) c] = space.curve.linear (c, values[c]);
                clipped = clipped || values[c] == 0 || values[c] == 255;
            }

            sums.add (linear, clipped);
        }
    }

    return sums.result (space);
}

NeutralArea::Result NeutralArea::measure (const DeepImage& photo, juce::Rectangle<int> area, const PhotoColourSpace& space)
{
    if (! photo.isValid() || ! juce::Rectangle<int> (photo.width, photo.height).contains (area) || area.isEmpty())
        return outside (area, photo.width, photo.height);

    const int maxValue = photo.maxValue();
    const auto channels = (size_t) photo.channels;
    Sums sums;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto* p = photo.line (y) + (size_t) area.getX() * channels;

        for (int x = 0; x < area.getWidth(); ++x, p += channels)
        {
            bool clipped = false;
            std::array<float, 3> linear {};

            for (int c = 0; c < 3; ++c)
            {
                const int value = juce::jmin<int> (p[c], maxValue);
                linear[(size_t) c] = space.curve.linearise (c, (float) value / (float) maxValue);
                clipped = clipped || value == 0 || value == maxValue;
            }

            sums.add (linear, clipped);
        }
    }

    return sums.result (space);
}

}   // namespace ochrella::imaging
