/*
 * Searches for the encoder quality that meets a target size by keeping two tried points: next
 * proposes a quality, and take stores its outcome.
 */
#include "imaging/formats/QualityBracket.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace ochrella::imaging
{

std::optional<int> QualityBracket::next (double target) const
{
    int quality;

    // Outside the bracket it steps outwards: 60 to 70 gives 40 or 75. Inside it interpolates: 60
    // at 1.0 and 80 at 2.0 give 65 for 1.25.
    if (target < low.logBits)
        quality = juce::jmax (1, low.quality - 2 * (high.quality - low.quality));
    else if (target > high.logBits)
        quality = juce::jmin (100, high.quality + juce::jmax (5, (high.quality - low.quality) / 2));
    else if (high.quality - low.quality <= 1 || high.logBits <= low.logBits)
        return std::nullopt;
    else
        quality = juce::jlimit (low.quality + 1, high.quality - 1,
                                (int) std::lround (low.quality + (target - low.logBits) * (high.quality - low.quality) / (high.logBits - low.logBits)));

    // Clamping to 1 or 100 can land on an end already tried.
    if (quality == low.quality || quality == high.quality)
        return std::nullopt;

    return quality;
}

void QualityBracket::take (Point point, double target)
{
    if (point.quality < low.quality)
        high = low, low = point;
    else if (point.quality > high.quality)
        low = high, high = point;
    else if (point.logBits < target)
        low = point;
    else
        high = point;
}

}   // namespace ochrella::imaging
