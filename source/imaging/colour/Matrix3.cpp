/*
 * Implements the small fixed-size algebra that the colour conversions chain together. The
 * operations return a new matrix or vector and leave their operands alone, so products and
 * inverses can be nested in one expression.
 */
#include "imaging/colour/Matrix3.h"

#include <cstddef>

namespace ochrella::imaging
{

Matrix3 Matrix3::diagonal (const Vector& d) noexcept
{
    Matrix3 m;

    // m starts as the identity, so the other elements are 0 already.
    for (std::size_t i = 0; i < 3; ++i)
        m.rows[i][i] = d[i];

    return m;
}

Matrix3 Matrix3::operator* (const Matrix3& other) const noexcept
{
    Matrix3 m;

    // In a * b, b acts on a colour first.
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            m.rows[i][j] = rows[i][0] * other.rows[0][j] + rows[i][1] * other.rows[1][j] + rows[i][2] * other.rows[2][j];

    return m;
}

Matrix3::Vector Matrix3::operator* (const Vector& v) const noexcept
{
    Vector out;

    for (std::size_t i = 0; i < 3; ++i)
        out[i] = rows[i][0] * v[0] + rows[i][1] * v[1] + rows[i][2] * v[2];

    return out;
}

Matrix3 Matrix3::inverse() const noexcept
{
    const auto& r = rows;
    Matrix3 m;

    m.rows[0] = { r[1][1] * r[2][2] - r[1][2] * r[2][1], r[0][2] * r[2][1] - r[0][1] * r[2][2], r[0][1] * r[1][2] - r[0][2] * r[1][1] };
    m.rows[1] = { r[1][2] * r[2][0] - r[1][0] * r[2][2], r[0][0] * r[2][2] - r[0][2] * r[2][0], r[0][2] * r[1][0] - r[0][0] * r[1][2] };
    m.rows[2] = { r[1][0] * r[2][1] - r[1][1] * r[2][0], r[0][1] * r[2][0] - r[0][0] * r[2][1], r[0][0] * r[1][1] - r[0][1] * r[1][0] };

    // Expands along the first row, reusing the cofactors in m's first column. For diagonal (2, 4,
    // 5) it is 2 * 20 = 40, and 20 / 40 gives 0.5.
    const double determinant = r[0][0] * m.rows[0][0] + r[0][1] * m.rows[1][0] + r[0][2] * m.rows[2][0];

    for (auto& row : m.rows)
        for (auto& v : row)
            v /= determinant;

    return m;
}

}   // namespace ochrella::imaging
