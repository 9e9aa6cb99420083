#pragma once

#include "imaging/colour/Matrix3.h"

namespace ochrella::imaging
{

// The CIE 1931 2° standard colorimetric observer: the colour matching
// functions x-bar, y-bar and z-bar, tabulated every 5 nm from 360 to 830 nm.
struct CieObserver1931
{
    static constexpr int count = 95;
    static constexpr double firstNanometres = 360.0, stepNanometres = 5.0;

    static double nanometresAt (int index) noexcept { return firstNanometres + stepNanometres * index; }

    // x-bar, y-bar, z-bar at nanometresAt (index), 0 <= index < count.
    static Matrix3::Vector at (int index) noexcept;
};

}   // namespace ochrella::imaging
