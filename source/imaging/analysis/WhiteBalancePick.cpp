#include "imaging/analysis/WhiteBalancePick.h"
#include "imaging/analysis/NeutralArea.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"

#include <cmath>

namespace ochrella::imaging
{

namespace
{
    std::array<double, 3> channelMeans (const juce::Image& image)
    {
        std::array<double, 3> sum {};
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
            {
                const auto c = data.getPixelColour (x, y);
                sum[0] += c.getRed(); sum[1] += c.getGreen(); sum[2] += c.getBlue();
            }

        const double n = juce::jmax (1.0, (double) data.width * data.height);
        return { sum[0] / n, sum[1] / n, sum[2] / n };
    }

    juce::String meansText (const std::array<double, 3>& means)
    {
        return juce::String (std::lround (means[0])) + " " + juce::String (std::lround (means[1])) + " "
                 + juce::String (std::lround (means[2]));
    }

    // A whole tint without its ".0".
    juce::String tintText (double tint)
    {
        return tint == std::round (tint) ? juce::String ((int) tint) : juce::String (tint, 1);
    }

    // The sliders' values: whole kelvin, the tint to a tenth, within their ranges.
    WhiteBalance snapped (const WhiteBalance& balance)
    {
        WhiteBalance s;
        s.kelvin = std::round (juce::jlimit (WhiteBalance::lowestKelvin, WhiteBalance::highestKelvin, balance.kelvin));
        s.tint = std::round (juce::jlimit (-WhiteBalance::largestTint, WhiteBalance::largestTint, balance.tint) * 10.0) / 10.0;
        return s;
    }
}

WhiteBalancePick WhiteBalancePick::fromArea (const juce::Image& photo, juce::Rectangle<int> area, const PhotoColourSpace& space)
{
    WhiteBalancePick pick;
    pick.area = area.getIntersection (photo.getBounds());

    const auto times = juce::String::fromUTF8 (" \xc3\x97 ");
    const auto size = juce::String (pick.area.getWidth()) + times + juce::String (pick.area.getHeight()) + " px";
    const auto measured = NeutralArea::measure (photo, pick.area, space);

    if (! measured.whiteBalance.has_value() || pick.area.isEmpty())
    {
        pick.line = "No white balance from " + size + ": " + measured.whyNot;
        return pick;
    }

    // Neutral already: the neutral setting itself, so nothing changes.
    const auto balance = measured.whiteBalance->isNeutral() ? WhiteBalance::neutral() : snapped (*measured.whiteBalance);
    pick.whiteBalance = balance;

    const auto part = photo.getClippedImage (pick.area);
    pick.before = channelMeans (part);
    pick.after = balance.isNeutral() ? pick.before
                                     : channelMeans (ColourAdjust::adjust (part, 0.0, 0.0, 0.0, WhiteBalanceKernel (balance, space)));

    pick.line = "White balance from " + size + ": " + juce::String (juce::roundToInt (balance.kelvin)) + " K, tint "
                  + tintText (balance.tint) + " (" + meansText (pick.before) + " -> " + meansText (pick.after) + ")";
    return pick;
}

}   // namespace ochrella::imaging
