#pragma once

#include "imaging/colour/Chromaticity.h"

#include <optional>

namespace ochrella::imaging
{

// A photo's white balance: the light it shows as white, as a correlated
// colour temperature in kelvin and a tint (its Duv x 1000, positive toward
// green). The photo is adapted from that light's white to D65, the white
// of a photo's colour space, so a lower temperature makes it cooler.
//
// The neutral setting is D65 itself (6504 K, tint 3.2, its temperature
// and Duv rounded): it stands for D65 exactly and leaves every value as it
// was, bit for bit.
struct WhiteBalance
{
    static constexpr double neutralKelvin = 6504.0, neutralTint = 3.2;
    static constexpr double lowestKelvin = 2000.0, highestKelvin = 15000.0;
    static constexpr double largestTint = 100.0;

    double kelvin = neutralKelvin;
    double tint = neutralTint;

    static WhiteBalance neutral() noexcept { return {}; }

    bool isNeutral() const noexcept { return kelvin == neutralKelvin && tint == neutralTint; }

    // The light's white; D65 (sRGB's white) for the neutral setting.
    Chromaticity::Xy lightWhite() const noexcept;

    // The white balance whose light has chromaticity xy, or nothing when it
    // lies beyond lowestKelvin..highestKelvin or largestTint.
    static std::optional<WhiteBalance> ofLight (const Chromaticity::Xy& xy) noexcept;

    bool operator== (const WhiteBalance& other) const noexcept { return kelvin == other.kelvin && tint == other.tint; }
    bool operator!= (const WhiteBalance& other) const noexcept { return ! operator== (other); }
};

}   // namespace ochrella::imaging
