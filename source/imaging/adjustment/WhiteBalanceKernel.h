#pragma once

#include "imaging/colour/MonotoneCurve.h"
#include "imaging/colour/PhotoColourSpace.h"
#include "imaging/colour/WhiteBalance.h"
#include "imaging/pixels/DeepImage.h"

#include <array>

namespace ochrella::imaging
{

// A white balance applied to a photo's values: each pixel made linear
// through its colour space's transfer curve, adapted by CAT16 from the
// light's white to D65 in the photo's own linear RGB (its primaries, see
// PhotoColourSpace), and encoded again by the same curve. Values the
// adaptation takes beyond the range are limited to it.
//
// With grey curves (several greys picked, see NeutralArea::measureGreys)
// each channel is first bent through its rising curve, on the encoded
// values (where a camera's tone curve acts), which makes every picked grey
// neutral; then made linear, and the adaptation does only what it does
// beyond scaling channels (ChromaticAdaptation::keepingGreys): the bend
// takes the place of its gains, so that greys stay as the bend made them.
// The bend is folded into the tables that make values linear.
//
// The neutral setting is the identity: isIdentity() is true and callers
// skip the linear step altogether, so that not even the curve's rounding
// touches a value. 8-bit values go through the curve's tables (TransferCurve::linear
// and encode8); deeper ones through the curve in floating point.
//
// Copies share the curve; every call is safe from several threads at once.
class WhiteBalanceKernel
{
public:
    // The identity.
    WhiteBalanceKernel() = default;

    using Curves = std::array<MonotoneCurve, 3>;

    WhiteBalanceKernel (const WhiteBalance& whiteBalance, const PhotoColourSpace& space, const Curves& greyCurves = {});

    bool isIdentity() const noexcept { return identity; }

    // The matrix in the photo's linear RGB, row by row: the adaptation, or
    // with grey curves its part that keeps greys.
    const Matrix3& adaptation() const noexcept { return matrix; }

    // One pixel's straight 8-bit values, in place.
    void apply (juce::uint8& red, juce::uint8& green, juce::uint8& blue) const noexcept
    {
        const float r = bent ? bentLinear[0][red] : curve.linear (0, red);
        const float g = bent ? bentLinear[1][green] : curve.linear (1, green);
        const float b = bent ? bentLinear[2][blue] : curve.linear (2, blue);

        const float mixed[3] = { m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b,
                                 m[6] * r + m[7] * g + m[8] * b };

        red = curve.encode8 (0, mixed[0]);
        green = curve.encode8 (1, mixed[1]);
        blue = curve.encode8 (2, mixed[2]);
    }

    // Every pixel of deep samples, in place; alpha is kept (it is straight).
    void apply (DeepImage& image) const;

private:
    float linearBent (int channel, float encoded) const noexcept;

    bool identity = true, bent = false;
    TransferCurve curve;
    Curves greys;
    std::array<std::array<float, 256>, 3> bentLinear {};   // each 8-bit value bent, then made linear
    Matrix3 matrix;
    std::array<float, 9> m { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f };
};

}   // namespace ochrella::imaging
