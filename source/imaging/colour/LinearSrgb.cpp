/*
 * Derives the matrices between linear sRGB and XYZ from lcms2's built-in profile. srgbToXyz reads
 * the tags; toXyz caches its result, fromXyz caches the inverse of that, and the white is computed
 * from toXyz, so that they agree with each other.
 */
#include "imaging/colour/LinearSrgb.h"

#include <juce_core/juce_core.h>
#include <lcms2.h>

#include <memory>

namespace ochrella::imaging
{

namespace
{
    struct ProfileCloser
    {
        void operator() (void* p) const noexcept { cmsCloseProfile (p); }
    };

    Matrix3 srgbToXyz()
    {
        // lcms2 owns what cmsReadTag returns, so the values are copied out while the profile is
        // open.
        const std::unique_ptr<void, ProfileCloser> srgb (cmsCreate_sRGBProfile());
        const cmsTagSignature colorants[3] = { cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag };
        Matrix3 toD50;

        // The colorants are the columns: XYZ = r * red + g * green + b * blue.
        for (size_t c = 0; c < 3; ++c)
        {
            const auto* xyz = static_cast<const cmsCIEXYZ*> (cmsReadTag (srgb.get(), colorants[c]));
            jassert (xyz != nullptr);
            toD50.rows[0][c] = xyz->X;
            toD50.rows[1][c] = xyz->Y;
            toD50.rows[2][c] = xyz->Z;
        }

        // The profile's own adaptation from D65 to D50: three XYZ, row by row.
        const auto* chad = static_cast<const cmsCIEXYZ*> (cmsReadTag (srgb.get(), cmsSigChromaticAdaptationTag));
        jassert (chad != nullptr);
        Matrix3 d65ToD50;

        for (size_t i = 0; i < 3; ++i)
            d65ToD50.rows[i] = { chad[i].X, chad[i].Y, chad[i].Z };

        // Applied right to left: RGB to D50 XYZ, then D50 back to D65.
        return d65ToD50.inverse() * toD50;
    }
}

const Matrix3& LinearSrgb::toXyz()
{
    // Built on the first call; initialising a local static is thread-safe, and the reference stays
    // valid.
    static const Matrix3 m = srgbToXyz();
    return m;
}

const Matrix3& LinearSrgb::fromXyz()
{
    static const Matrix3 m = toXyz().inverse();
    return m;
}

Matrix3::Vector LinearSrgb::whiteXyz()
{
    return toXyz() * Matrix3::Vector { 1.0, 1.0, 1.0 };
}

Chromaticity::Xy LinearSrgb::white()
{
    return Chromaticity::xyOf (whiteXyz());
}

}   // namespace ochrella::imaging
