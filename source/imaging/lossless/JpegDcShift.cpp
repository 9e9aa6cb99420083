/*
 * Turns percentages into whole levels per channel, those into an offset per component, and that
 * into the step added to quantised DC values. The functions hold no state and are called in that
 * order.
 */
#include "imaging/lossless/JpegDcShift.h"
#include "imaging/adjustment/ColourAdjust.h"

#include <cmath>

namespace ochrella::imaging
{

namespace JpegDcShift
{
    namespace
    {
        int levelShiftFor (double percentage) noexcept
        {
            // Computed exactly as the pixel path computes mid-grey, so that
            // floating-point rounding of the offset agrees with it.
            const auto offset = ColourAdjust::offsetFor (juce::jlimit (-100.0, 100.0, percentage));
            // floor, not truncation, keeps negative offsets right: -2.3 gives floor (125.7) - 128
            // = -3.
            return (int) std::floor (128.0 + offset) - 128;
        }
    }

    LevelShifts levelShiftsFor (double redPercent, double greenPercent, double bluePercent) noexcept
    {
        return { levelShiftFor (redPercent), levelShiftFor (greenPercent), levelShiftFor (bluePercent) };
    }

    double componentOffset (const LevelShifts& s, int component, int numComponents) noexcept
    {
        const double r = s.red, g = s.green, b = s.blue;

        if (numComponents == 1)
            return r;

        switch (component)
        {
            // The weights of Y sum to 1 and those of Cb and Cr to 0, so an equal shift moves only
            // the brightness.
            case 0:  return 0.299 * r + 0.587 * g + 0.114 * b;
            case 1:  return -0.168736 * r - 0.331264 * g + 0.5 * b;
            case 2:  return 0.5 * r - 0.418688 * g - 0.081312 * b;
            default: return 0.0;
        }
    }

    int dcDelta (double offset, int quantiser, int successiveApproximation) noexcept
    {
        if (quantiser <= 0 || successiveApproximation < 0 || successiveApproximation > 13)
            return 0;

        const auto step = (double) (1 << successiveApproximation);
        // Offset 10 with quantiser 16 gives 80 / 16 = 5; with successiveApproximation 1 it is 2.5
        // steps of 2, rounded to 3, so 6.
        return (int) std::lround (8.0 * offset / quantiser / step) * (1 << successiveApproximation);
    }
}

} // namespace ochrella::imaging
