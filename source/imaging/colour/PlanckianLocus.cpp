#include "imaging/colour/PlanckianLocus.h"
#include "imaging/colour/CieObserver1931.h"

#include <cmath>

namespace ochrella::imaging
{

PlanckianLocus::Point PlanckianLocus::at (double kelvin) noexcept
{
    constexpr double c2 = 1.4388e-2;   // second radiation constant, m K

    // The tristimulus values of the relative spectrum and their derivatives
    // by the temperature (the first radiation constant cancels out).
    Matrix3::Vector xyz {}, dxyz {};

    for (int i = 0; i < CieObserver1931::count; ++i)
    {
        const double metres = CieObserver1931::nanometresAt (i) * 1.0e-9;
        const double e = std::exp (c2 / (metres * kelvin));
        const double power = 1.0 / (std::pow (metres, 5.0) * (e - 1.0));
        const double dPower = power * e / (e - 1.0) * c2 / (metres * kelvin * kelvin);
        const auto cmf = CieObserver1931::at (i);

        for (size_t c = 0; c < 3; ++c)
        {
            xyz[c] += power * cmf[c];
            dxyz[c] += dPower * cmf[c];
        }
    }

    // u = 4X / D, v = 6Y / D with D = X + 15Y + 3Z, and their derivatives.
    const double d = xyz[0] + 15.0 * xyz[1] + 3.0 * xyz[2];
    const double dd = dxyz[0] + 15.0 * dxyz[1] + 3.0 * dxyz[2];

    Point p;
    p.uv = { 4.0 * xyz[0] / d, 6.0 * xyz[1] / d };
    p.tangent = { 4.0 * (dxyz[0] * d - xyz[0] * dd) / (d * d), 6.0 * (dxyz[1] * d - xyz[1] * dd) / (d * d) };
    return p;
}

}   // namespace ochrella::imaging
