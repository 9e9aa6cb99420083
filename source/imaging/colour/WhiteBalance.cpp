#include "imaging/colour/WhiteBalance.h"
#include "imaging/colour/CorrelatedColourTemperature.h"
#include "imaging/colour/LinearSrgb.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace ochrella::imaging
{

Chromaticity::Xy WhiteBalance::lightWhite() const noexcept
{
    if (isNeutral())
        return LinearSrgb::white();

    return CorrelatedColourTemperature::chromaticityOf ({ kelvin, tint / 1000.0 });
}

std::optional<WhiteBalance> WhiteBalance::ofLight (const Chromaticity::Xy& xy) noexcept
{
    const auto light = CorrelatedColourTemperature::of (xy);

    // The search finds a light given at an end of the range a few parts in
    // a billion beyond it: that light is still the end.
    constexpr double rounding = 1.0e-7;

    if (! light.has_value() || light->kelvin < lowestKelvin * (1.0 - rounding)
        || light->kelvin > highestKelvin * (1.0 + rounding) || std::abs (light->duv * 1000.0) > largestTint)
        return std::nullopt;

    return WhiteBalance { juce::jlimit (lowestKelvin, highestKelvin, light->kelvin), light->duv * 1000.0 };
}

}   // namespace ochrella::imaging
