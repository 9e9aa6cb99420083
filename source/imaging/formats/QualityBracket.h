#pragma once

#include <optional>

namespace ochrella::imaging
{

// The two tries of a lossy coding's quality that the quality giving a size
// is sought between, or beyond while the aim lies outside them. The size
// grows about exponentially with the quality, so sizes are held as the log
// of the bits per pixel, and the next quality is interpolated in it.
class QualityBracket
{
public:
    // A quality tried, and the log of the bits per pixel it gave.
    struct Point
    {
        int quality;
        double logBits;
    };

    QualityBracket (Point lowPoint, Point highPoint) noexcept : low (lowPoint), high (highPoint) {}

    // Interpolated between the two, or a step beyond the nearer end; none
    // when they are as close as they can be.
    std::optional<int> next (double target) const;

    // A new try takes the place of the end it lies beyond, or of the one on
    // its side of the aim.
    void take (Point point, double target);

    Point low, high;
};

}   // namespace ochrella::imaging
