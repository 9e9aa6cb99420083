#pragma once

#include "imaging/colour/Matrix3.h"

namespace ochrella::imaging
{

// A colour's chromaticity in the CIE 1931 xy diagram and the CIE 1960 uv
// diagram (the one correlated colour temperature and Duv are measured in),
// and the conversions between them and XYZ.
struct Chromaticity
{
    struct Xy
    {
        double x = 0.0, y = 0.0;
    };
    struct Uv
    {
        double u = 0.0, v = 0.0;
    };

    static Xy xyOf (const Matrix3::Vector& xyz) noexcept;
    static Uv uvOf (const Xy& xy) noexcept;
    static Xy xyOf (const Uv& uv) noexcept;

    // The XYZ of chromaticity xy at luminance Y.
    static Matrix3::Vector xyzOf (const Xy& xy, double luminance = 1.0) noexcept;
};

}   // namespace ochrella::imaging
