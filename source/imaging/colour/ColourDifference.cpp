/*
 * Scores the difference of two CIELAB colours in one pass, without state: a* is stretched, chroma
 * and hue are recomputed from it, and the lightness, chroma and hue differences are each divided
 * by a weight taken at the pair's mean. A rotation term then couples chroma and hue, mostly for
 * blues. Hues stay in degrees and pass through radians() only for sines and cosines.
 */
#include "imaging/colour/ColourDifference.h"

#include <cmath>

namespace ochrella::imaging
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    double degrees (double radians) noexcept { return radians * 180.0 / pi; }
    double radians (double degrees) noexcept { return degrees * pi / 180.0; }

    // The hue angle in degrees, 0..360; 0 for a neutral colour.
    double hueAngle (double a, double b) noexcept
    {
        if (a == 0.0 && b == 0.0)
            return 0.0;

        const double h = degrees (std::atan2 (b, a));
        return h < 0.0 ? h + 360.0 : h;
    }

    double pow7 (double x) noexcept
    {
        const double x2 = x * x;
        return x2 * x2 * x2 * x;
    }
}

double ColourDifference::chroma (const Matrix3::Vector& lab) noexcept
{
    return std::hypot (lab[1], lab[2]);
}

double ColourDifference::ciede2000 (const Matrix3::Vector& lab1, const Matrix3::Vector& lab2) noexcept
{
    // a* stretched by G, so that near-neutral colours' hues count less.
    const double meanChroma = (chroma (lab1) + chroma (lab2)) / 2.0;
    // G falls from 0.5 at grey toward 0 for strong colours; at a mean chroma of 25 the ratio is
    // 1/2 and G about 0.146.
    const double g = 0.5 * (1.0 - std::sqrt (pow7 (meanChroma) / (pow7 (meanChroma) + pow7 (25.0))));
    const double a1 = (1.0 + g) * lab1[1], a2 = (1.0 + g) * lab2[1];
    const double c1 = std::hypot (a1, lab1[2]), c2 = std::hypot (a2, lab2[2]);
    const double h1 = hueAngle (a1, lab1[2]), h2 = hueAngle (a2, lab2[2]);

    const double deltaL = lab2[0] - lab1[0];
    const double deltaC = c2 - c1;
    double deltah = 0.0;

    if (c1 * c2 != 0.0)
    {
        deltah = h2 - h1;

        // The short way round the circle: from 350 to 10 degrees is -340, so +20.
        if (deltah > 180.0)
            deltah -= 360.0;
        else if (deltah < -180.0)
            deltah += 360.0;
    }

    const double deltaH = 2.0 * std::sqrt (c1 * c2) * std::sin (radians (deltah / 2.0));

    const double meanL = (lab1[0] + lab2[0]) / 2.0;
    const double meanC = (c1 + c2) / 2.0;
    double meanH = h1 + h2;

    // A neutral colour's hue is 0, so the undivided sum is the other's hue. Otherwise the mean
    // lies on the shorter arc: 350 and 10 give 0, not 180.
    if (c1 * c2 != 0.0)
    {
        if (std::abs (h1 - h2) <= 180.0)
            meanH /= 2.0;
        else
            meanH = meanH < 360.0 ? (meanH + 360.0) / 2.0 : (meanH - 360.0) / 2.0;
    }

    const double t = 1.0 - 0.17 * std::cos (radians (meanH - 30.0)) + 0.24 * std::cos (radians (2.0 * meanH))
                   + 0.32 * std::cos (radians (3.0 * meanH + 6.0)) - 0.20 * std::cos (radians (4.0 * meanH - 63.0));
    // Peaks at 30 degrees for a mean hue of 275 and fades quickly to either side.
    const double deltaTheta = 30.0 * std::exp (-std::pow ((meanH - 275.0) / 25.0, 2.0));
    const double rc = 2.0 * std::sqrt (pow7 (meanC) / (pow7 (meanC) + pow7 (25.0)));
    const double lightness50 = (meanL - 50.0) * (meanL - 50.0);
    const double sl = 1.0 + 0.015 * lightness50 / std::sqrt (20.0 + lightness50);
    const double sc = 1.0 + 0.045 * meanC;
    const double sh = 1.0 + 0.015 * meanC * t;
    const double rt = -std::sin (radians (2.0 * deltaTheta)) * rc;

    const double l = deltaL / sl, c = deltaC / sc, h = deltaH / sh;
    return std::sqrt (l * l + c * c + h * h + rt * c * h);
}

}   // namespace ochrella::imaging
