/*
 * Converts by plain ratios: XYZ (0, 0, 0) gives NaN chromaticities, which
 * CorrelatedColourTemperature::of turns into nothing.
 */
#include "imaging/colour/Chromaticity.h"

namespace ochrella::imaging
{

Chromaticity::Xy Chromaticity::xyOf (const Matrix3::Vector& xyz) noexcept
{
    const double sum = xyz[0] + xyz[1] + xyz[2];
    return { xyz[0] / sum, xyz[1] / sum };
}

Chromaticity::Uv Chromaticity::uvOf (const Xy& xy) noexcept
{
    const double d = -2.0 * xy.x + 12.0 * xy.y + 3.0;
    return { 4.0 * xy.x / d, 6.0 * xy.y / d };
}

Chromaticity::Xy Chromaticity::xyOf (const Uv& uv) noexcept
{
    // Undoes uvOf: xy (0.3127, 0.3290) goes to uv (0.1978, 0.3122) there and returns here.
    const double d = 2.0 * uv.u - 8.0 * uv.v + 4.0;
    return { 3.0 * uv.u / d, 2.0 * uv.v / d };
}

Matrix3::Vector Chromaticity::xyzOf (const Xy& xy, double luminance) noexcept
{
    return { luminance * xy.x / xy.y, luminance, luminance * (1.0 - xy.x - xy.y) / xy.y };
}

}   // namespace ochrella::imaging
