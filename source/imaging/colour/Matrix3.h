#pragma once

#include <array>

namespace ochrella::imaging
{

// A 3 x 3 matrix of doubles acting on column vectors (colours as XYZ, LMS or
// linear RGB), row by row.
struct Matrix3
{
    using Vector = std::array<double, 3>;

    std::array<Vector, 3> rows { { { 1.0, 0.0, 0.0 }, { 0.0, 1.0, 0.0 }, { 0.0, 0.0, 1.0 } } };

    static Matrix3 identity() noexcept { return {}; }
    static Matrix3 diagonal (const Vector& d) noexcept;

    Matrix3 operator* (const Matrix3& other) const noexcept;
    Vector operator* (const Vector& v) const noexcept;

    // The inverse (by the adjugate); a singular matrix gives NaNs.
    Matrix3 inverse() const noexcept;

    bool isIdentity() const noexcept { return *this == identity(); }

    bool operator== (const Matrix3& other) const noexcept { return rows == other.rows; }
    bool operator!= (const Matrix3& other) const noexcept { return rows != other.rows; }
};

}   // namespace ochrella::imaging
