/*
 * Fits the curve and samples it into the table that operator() reads. through sorts and checks the
 * points, takes secants, limits the tangents against them, then evaluates a cubic Hermite per
 * segment at 4097 evenly spaced inputs; only the table and the end slope are kept.
 */
#include "imaging/colour/MonotoneCurve.h"

#include <algorithm>
#include <cmath>

namespace ochrella::imaging
{

std::optional<MonotoneCurve> MonotoneCurve::through (std::vector<std::pair<double, double>> points)
{
    std::sort (points.begin(), points.end());
    points.insert (points.begin(), { 0.0, 0.0 });
    const auto n = points.size();

    // Equal coordinates fail as well as falling ones, and so does a point at 0, which would meet
    // the (0, 0) put in front.
    for (size_t k = 0; k + 1 < n; ++k)
        if (! (points[k + 1].first > points[k].first) || ! (points[k + 1].second > points[k].second))
            return std::nullopt;

    if (! (points.back().first < 1.0) || ! (points.back().second < 1.0))
        return std::nullopt;

    // The secants, and tangents limited so that no segment overshoots.
    std::vector<double> secant (n - 1), tangent (n);

    for (size_t k = 0; k + 1 < n; ++k)
        secant[k] = (points[k + 1].second - points[k].second) / (points[k + 1].first - points[k].first);

    tangent[0] = secant[0];
    tangent[n - 1] = secant[n - 2];   // and on beyond, straight

    for (size_t k = 1; k + 1 < n; ++k)
        tangent[k] = (secant[k - 1] + secant[k]) / 2.0;

    for (size_t k = 0; k + 1 < n; ++k)
    {
        const double a = tangent[k] / secant[k], b = tangent[k + 1] / secant[k];
        const double length = std::hypot (a, b);

        // The pair is scaled back onto a circle of radius 3: ratios 4 and 3 have length 5 and
        // become 2.4 and 1.8. A tangent shared with the segment before only shrinks, so that one's
        // limit still holds.
        if (length > 3.0)
        {
            tangent[k] = 3.0 * a / length * secant[k];
            tangent[k + 1] = 3.0 * b / length * secant[k];
        }
    }

    MonotoneCurve curve;
    // Taken after the limiting, so that the line beyond 1 has the slope the table ends with.
    curve.endSlope = (float) tangent[n - 1];
    curve.table.resize ((size_t) segments + 1);
    size_t k = 0;

    for (int i = 0; i <= segments; ++i)
    {
        const double x = (double) i / segments;

        if (x >= points.back().first)
        {
            curve.table[(size_t) i] = (float) (points.back().second + (x - points.back().first) * tangent[n - 1]);
            continue;
        }

        // x only grows, so k moves forward and need not search again from the start.
        while (k + 2 < n && x > points[k + 1].first)
            ++k;

        const double h = points[k + 1].first - points[k].first, t = (x - points[k].first) / h;
        const double t2 = t * t, t3 = t2 * t;
        const double y = (2.0 * t3 - 3.0 * t2 + 1.0) * points[k].second + (t3 - 2.0 * t2 + t) * h * tangent[k]
                       + (-2.0 * t3 + 3.0 * t2) * points[k + 1].second + (t3 - t2) * h * tangent[k + 1];
        curve.table[(size_t) i] = (float) y;
    }

    return curve;
}

}   // namespace ochrella::imaging
