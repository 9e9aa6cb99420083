#include "imaging/colour/MonotoneCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ochrella::imaging;

// Through its points, rising between them however unevenly they lie (a
// plain cubic spline overshoots and turns back there), beyond the lightest
// one going on straight, the identity below 0; points that do not rise in
// both coordinates give no curve.
TEST (MonotoneCurve, RisesThroughItsPointsOrIsRefused)
{
    using Points = std::vector<std::pair<double, double>>;
    struct Case
    {
        const char* name;
        Points points;
        bool valid;
    };
    const Case cases[] = {
        { "one point", { { 0.18, 0.2 } }, true },
        { "three greys", { { 0.05, 0.04 }, { 0.18, 0.2 }, { 0.55, 0.6 } }, true },
        { "given out of order", { { 0.55, 0.6 }, { 0.05, 0.04 } }, true },
        { "steep then flat", { { 0.1, 0.5 }, { 0.12, 0.55 }, { 0.9, 0.56 } }, true },
        { "lighter than white once bent", { { 0.6, 0.9 }, { 0.8, 0.99 } }, true },
        { "falling", { { 0.2, 0.3 }, { 0.4, 0.25 } }, false },
        { "the same input twice", { { 0.2, 0.3 }, { 0.2, 0.35 } }, false },
        { "beyond white", { { 1.2, 0.9 } }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto curve = MonotoneCurve::through (c.points);
        ASSERT_EQ (curve.has_value(), c.valid);

        if (! curve.has_value())
            continue;

        for (const auto& [x, y] : c.points)
            EXPECT_NEAR ((*curve) ((float) x), y, 1.0e-4) << x;

        float previous = (*curve) (0.0f);

        for (int i = 1; i <= 10000; ++i)
        {
            const float value = (*curve) ((float) i / 10000.0f);
            ASSERT_GE (value, previous) << i;
            previous = value;
        }

        // Beyond the lightest point a straight rising line, from the table
        // on past 1 alike, no steeper than the points rise into it (a
        // tone curve's shoulder flattening toward white stays flat).
        auto sorted = c.points;
        sorted.insert (sorted.begin(), { 0.0, 0.0 });
        std::sort (sorted.begin(), sorted.end());
        const auto& last = sorted.back();
        const auto& before = sorted[sorted.size() - 2];
        const double lastRise = (last.second - before.second) / (last.first - before.first);

        const float a = (float) (last.first + 0.3 * (1.0 - last.first)), b = 1.0f, far = 1.5f;
        const float slope = ((*curve) (b) - (*curve) (a)) / (b - a);
        EXPECT_GT (slope, 0.0f);
        EXPECT_LE (slope, lastRise * 1.001);
        EXPECT_NEAR ((*curve) (far), (*curve) (b) + (far - b) * slope, 1.0e-4);

        EXPECT_EQ ((*curve) (-0.25f), -0.25f);
    }
}
