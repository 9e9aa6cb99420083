#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/LinearSrgb.h"

#include <cmath>

namespace ochrella::imaging
{

namespace
{
    Matrix3::Vector atUnitLuminance (const Matrix3::Vector& xyz) noexcept
    {
        return { xyz[0] / xyz[1], 1.0, xyz[2] / xyz[1] };
    }

    bool isSrgbWhite (const Chromaticity::Xy& xy)
    {
        // Far below what a 16-bit value resolves, far above what two
        // computations of the same white differ by.
        constexpr double rounding = 1.0e-12;
        const auto white = LinearSrgb::white();
        return std::abs (xy.x - white.x) <= rounding && std::abs (xy.y - white.y) <= rounding;
    }

    Matrix3 inLinearSrgb (const Matrix3& xyzAdaptation)
    {
        return LinearSrgb::fromXyz() * xyzAdaptation * LinearSrgb::toXyz();
    }
}

Matrix3 ChromaticAdaptation::coneResponse (Method method) noexcept
{
    switch (method)
    {
        case Method::cat16:
            return { { { { 0.401288, 0.650173, -0.051461 },
                         { -0.250268, 1.204414, 0.045854 },
                         { -0.002079, 0.048952, 0.953127 } } } };
        case Method::bradford:
            return { { { { 0.8951, 0.2664, -0.1614 },
                         { -0.7502, 1.7135, 0.0367 },
                         { 0.0389, -0.0685, 1.0296 } } } };
        case Method::huntPointerEstevez:
            break;
    }

    return { { { { 0.38971, 0.68898, -0.07868 },
                 { -0.22981, 1.18340, 0.04641 },
                 { 0.0, 0.0, 1.0 } } } };
}

Matrix3 ChromaticAdaptation::inXyz (Method method, const Matrix3::Vector& fromWhite, const Matrix3::Vector& toWhite) noexcept
{
    const auto cones = coneResponse (method);
    const auto from = cones * atUnitLuminance (fromWhite);
    const auto to = cones * atUnitLuminance (toWhite);
    return cones.inverse() * Matrix3::diagonal ({ to[0] / from[0], to[1] / from[1], to[2] / from[2] }) * cones;
}

Matrix3 ChromaticAdaptation::toD65InLinearSrgb (Method method, const Matrix3::Vector& fromWhite)
{
    return toD65InLinearSrgb (method, Chromaticity::xyOf (fromWhite));
}

Matrix3 ChromaticAdaptation::toD65InLinearSrgb (Method method, const Chromaticity::Xy& fromWhite)
{
    // The neutral setting must leave every value as it was, bit for bit.
    if (isSrgbWhite (fromWhite))
        return Matrix3::identity();

    return inLinearSrgb (inXyz (method, Chromaticity::xyzOf (fromWhite), LinearSrgb::whiteXyz()));
}

Matrix3 ChromaticAdaptation::keepingGreys (const Matrix3& adaptation) noexcept
{
    // The white that the adaptation makes grey, as gains undone first.
    auto result = adaptation * Matrix3::diagonal (adaptation.inverse() * Matrix3::Vector { 1.0, 1.0, 1.0 });

    // Each row sums to 1 within rounding already; divided by its sum, the
    // rounding tints no grey.
    for (auto& row : result.rows)
    {
        const double sum = row[0] + row[1] + row[2];

        for (auto& v : row)
            v /= sum;
    }

    return result;
}

Matrix3 ChromaticAdaptation::fromD65InLinearSrgb (Method method, const Chromaticity::Xy& toWhite)
{
    if (isSrgbWhite (toWhite))
        return Matrix3::identity();

    return inLinearSrgb (inXyz (method, LinearSrgb::whiteXyz(), Chromaticity::xyzOf (toWhite)));
}

}   // namespace ochrella::imaging
