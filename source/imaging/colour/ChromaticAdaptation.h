#pragma once

#include "imaging/colour/Chromaticity.h"

namespace ochrella::imaging
{

// Chromatic adaptation by von Kries's rule: XYZ taken into a space of cone
// responses, each scaled by the ratio of the two whites' responses there,
// and back. Full adaptation (no degree of adaptation below 1): what a
// photo's white balance needs, the light's white becoming white.
struct ChromaticAdaptation
{
    enum class Method
    {
        cat16,               // CAT16's sharpened cones (Li, Li, Wang, Luo and others, 2017)
        bradford,            // Bradford's (Lam 1985), as ICC profiles adapt to D50
        huntPointerEstevez   // the physiological cones (as CIECAM02 normalises them to D65)
    };

    // XYZ to the method's cone space.
    static Matrix3 coneResponse (Method method) noexcept;

    // The adaptation in XYZ from a light's white to another's; both whites
    // are taken at Y = 1, so that the luminance of greys is kept.
    static Matrix3 inXyz (Method method, const Matrix3::Vector& fromWhite, const Matrix3::Vector& toWhite) noexcept;

    // The adaptation from a light's white to D65 (sRGB's white) as a
    // matrix from linear sRGB to linear sRGB. Exactly the identity, element
    // for element, when the white is sRGB's own (within rounding).
    static Matrix3 toD65InLinearSrgb (Method method, const Matrix3::Vector& fromWhite);
    static Matrix3 toD65InLinearSrgb (Method method, const Chromaticity::Xy& fromWhite);

    // What an adaptation does beyond scaling each channel: the adaptation
    // with its effect on greys taken out (followed by the gains that make
    // its white grey, the two give the adaptation back), so that every grey
    // is kept as it is, exactly. For a picture whose greys are made neutral
    // channel by channel already.
    static Matrix3 keepingGreys (const Matrix3& adaptation) noexcept;

    // The reverse: what a scene lit by D65 looks like under the light of
    // toWhite, in linear sRGB (a cast, as a camera without a white balance
    // would record it).
    static Matrix3 fromD65InLinearSrgb (Method method, const Chromaticity::Xy& toWhite);
};

}   // namespace ochrella::imaging
