#pragma once

#include "imaging/colour/Chromaticity.h"

#include <optional>

namespace ochrella::imaging
{

// The correlated colour temperature of a light (the temperature of the
// black body whose chromaticity is nearest in the CIE 1960 uv diagram) and
// its Duv (the signed distance from that black body there, positive above
// the Planckian locus: toward green; negative toward magenta), and back.
//
// Found by Robertson's method over a table of the locus every half mired
// from 10 to 1000 mireds, computed from Planck's law and the CIE 1931 2°
// observer, then refined by Newton's steps to the foot of the perpendicular
// on the locus itself, so that from and to are each other's inverse.
struct CorrelatedColourTemperature
{
    struct Light
    {
        double kelvin = 6500.0;
        double duv = 0.0;
    };

    static constexpr double lowestKelvin = 1000.0, highestKelvin = 100000.0;

    // Beyond this distance from the locus a colour temperature means little
    // (CIE 015), and the isotemperature lines begin to cross.
    static constexpr double largestDuv = 0.05;

    // The light of chromaticity xy, or nothing when it lies beyond
    // lowestKelvin..highestKelvin or further than largestDuv from the locus.
    static std::optional<Light> of (const Chromaticity::Xy& xy) noexcept;
    static std::optional<Light> of (const Matrix3::Vector& xyz) noexcept;

    // The chromaticity of a light (kelvin within lowestKelvin..highestKelvin).
    static Chromaticity::Xy chromaticityOf (const Light& light) noexcept;
};

}   // namespace ochrella::imaging
