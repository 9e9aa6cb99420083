#pragma once

#include "imaging/colour/Chromaticity.h"

namespace ochrella::imaging
{

// The chromaticities of black bodies (Planck's law, c2 = 1.4388e-2 m K, as
// CIE 015 takes it) seen by the CIE 1931 2° observer, in the CIE 1960 uv
// diagram where correlated colour temperature is defined.
struct PlanckianLocus
{
    struct Point
    {
        Chromaticity::Uv uv;
        Chromaticity::Uv tangent;   // d(u, v) / dT: the locus's direction as the temperature rises
    };

    // kelvin > 0.
    static Point at (double kelvin) noexcept;
};

}   // namespace ochrella::imaging
