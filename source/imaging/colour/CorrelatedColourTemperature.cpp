#include "imaging/colour/CorrelatedColourTemperature.h"
#include "imaging/colour/PlanckianLocus.h"

#include <cmath>
#include <vector>

namespace ochrella::imaging
{

namespace
{
    constexpr double firstMireds = 1.0e6 / CorrelatedColourTemperature::highestKelvin;
    constexpr double lastMireds = 1.0e6 / CorrelatedColourTemperature::lowestKelvin;
    constexpr double miredStep = 0.5;

    struct TablePoint
    {
        double mireds;
        PlanckianLocus::Point locus;
    };

    // Robertson's table, made once (a few thousand sums over the observer).
    const std::vector<TablePoint>& robertsonTable()
    {
        static const std::vector<TablePoint> table = [] {
            std::vector<TablePoint> points;
            const auto count = (int) std::lround ((lastMireds - firstMireds) / miredStep) + 1;

            for (int i = 0; i < count; ++i)
            {
                const double mireds = firstMireds + miredStep * i;
                points.push_back ({ mireds, PlanckianLocus::at (1.0e6 / mireds) });
            }

            return points;
        }();

        return table;
    }

    // How far uv lies past the isotemperature line through point, along the
    // locus toward higher temperatures.
    double alongLocus (const Chromaticity::Uv& uv, const PlanckianLocus::Point& point) noexcept
    {
        const auto& t = point.tangent;
        return ((uv.u - point.uv.u) * t.u + (uv.v - point.uv.v) * t.v) / std::hypot (t.u, t.v);
    }

    // Robertson's interpolation between the two isotemperature lines that
    // enclose uv; NaN when none do.
    double robertsonMireds (const Chromaticity::Uv& uv)
    {
        const auto& table = robertsonTable();
        double previous = alongLocus (uv, table.front().locus);

        // Ascending mireds go toward lower temperatures: the distance turns
        // from negative (uv is warmer than the line) to positive.
        if (previous > 0.0)
            return std::nan ("");

        for (size_t i = 1; i < table.size(); ++i)
        {
            const double d = alongLocus (uv, table[i].locus);

            if (d >= 0.0)
                return table[i - 1].mireds + miredStep * previous / (previous - d);

            previous = d;
        }

        return std::nan ("");
    }

    // The unit normal of the locus at point, pointing above it (toward green).
    Chromaticity::Uv normalAt (const PlanckianLocus::Point& point) noexcept
    {
        const auto& t = point.tangent;
        const double length = std::hypot (t.u, t.v);
        return { t.v / length, -t.u / length };
    }
}

std::optional<CorrelatedColourTemperature::Light> CorrelatedColourTemperature::of (const Chromaticity::Xy& xy) noexcept
{
    const auto uv = Chromaticity::uvOf (xy);

    if (! std::isfinite (uv.u) || ! std::isfinite (uv.v))
        return std::nullopt;

    const double mireds = robertsonMireds (uv);

    if (! std::isfinite (mireds))
        return std::nullopt;

    // Newton's steps to where uv - locus (T) is perpendicular to the locus.
    double kelvin = 1.0e6 / mireds;

    for (int step = 0; step < 3; ++step)
    {
        const auto point = PlanckianLocus::at (kelvin);
        const auto& t = point.tangent;
        kelvin += ((uv.u - point.uv.u) * t.u + (uv.v - point.uv.v) * t.v) / (t.u * t.u + t.v * t.v);
    }

    if (! (kelvin >= lowestKelvin && kelvin <= highestKelvin))
        return std::nullopt;

    const auto point = PlanckianLocus::at (kelvin);
    const auto normal = normalAt (point);
    const double du = uv.u - point.uv.u, dv = uv.v - point.uv.v;
    const double distance = std::hypot (du, dv);
    const double duv = du * normal.u + dv * normal.v >= 0.0 ? distance : -distance;

    if (std::abs (duv) > largestDuv)
        return std::nullopt;

    return Light { kelvin, duv };
}

std::optional<CorrelatedColourTemperature::Light> CorrelatedColourTemperature::of (const Matrix3::Vector& xyz) noexcept
{
    return of (Chromaticity::xyOf (xyz));
}

Chromaticity::Xy CorrelatedColourTemperature::chromaticityOf (const Light& light) noexcept
{
    const auto point = PlanckianLocus::at (light.kelvin);
    const auto normal = normalAt (point);
    return Chromaticity::xyOf (Chromaticity::Uv { point.uv.u + light.duv * normal.u, point.uv.v + light.duv * normal.v });
}

}   // namespace ochrella::imaging
