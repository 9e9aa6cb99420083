#pragma once

#include "imaging/colour/Chromaticity.h"

namespace ochrella::imaging
{

// Linear-light sRGB (sRGB's primaries and D65 white, without its transfer
// curve) and CIE XYZ, as lcms2's built-in sRGB profile defines them: its
// colorants with their adaptation to the profile connection space's D50
// undone, so that white (1, 1, 1) is D65 with Y = 1.
struct LinearSrgb
{
    static const Matrix3& toXyz();
    static const Matrix3& fromXyz();

    // toXyz() * (1, 1, 1).
    static Matrix3::Vector whiteXyz();
    static Chromaticity::Xy white();
};

}   // namespace ochrella::imaging
