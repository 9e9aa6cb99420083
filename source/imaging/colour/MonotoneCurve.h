#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace ochrella::imaging
{

// A rising curve through (0, 0) and given points, by Fritsch and Carlson's
// monotone cubic interpolation, so that it never turns back between them;
// beyond the last point a straight line going on as the curve arrives there
// (lighter values follow the way the lightest points rise). The identity
// below 0. Evaluated from a table of 4096 segments over 0..1, linearly
// between them.
class MonotoneCurve
{
public:
    // The identity.
    MonotoneCurve() = default;

    // Nothing unless the points (within 0..1, exclusive) rise strictly in
    // both coordinates once sorted.
    static std::optional<MonotoneCurve> through (std::vector<std::pair<double, double>> points);

    bool isIdentity() const noexcept { return table.empty(); }

    float operator() (float x) const noexcept
    {
        if (table.empty() || ! (x > 0.0f))
            return x;

        if (x >= 1.0f)
            return table.back() + (x - 1.0f) * endSlope;

        const float position = x * (float) segments;
        const auto i = (size_t) position;
        const float fraction = position - (float) i;
        return table[i] + fraction * (table[i + 1] - table[i]);
    }

    static constexpr int segments = 4096;

private:
    std::vector<float> table;   // segments + 1 values
    float endSlope = 1.0f;      // beyond the last point
};

}   // namespace ochrella::imaging
