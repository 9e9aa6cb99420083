#pragma once

#include "imaging/colour/Matrix3.h"

namespace ochrella::imaging
{

// How different two colours look, from their CIELAB values (L*, a*, b*).
struct ColourDifference
{
    // CIEDE2000 with the parametric factors kL = kC = kH = 1, as Sharma, Wu
    // and Dalal (2005) give it: about 1 is the smallest visible difference.
    static double ciede2000 (const Matrix3::Vector& lab1, const Matrix3::Vector& lab2) noexcept;

    // C*ab, the distance from grey.
    static double chroma (const Matrix3::Vector& lab) noexcept;
};

}   // namespace ochrella::imaging
