#include "imaging/colour/PhotoColourSpace.h"
#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/LinearSrgb.h"

#include <lcms2.h>

#include <cmath>
#include <memory>
#include <optional>

namespace ochrella::imaging
{

namespace
{
    struct ProfileCloser
    {
        void operator() (void* p) const noexcept { cmsCloseProfile (p); }
    };

    // The colorants (the columns: XYZ = r * red + g * green + b * blue) in
    // the profile connection space, or nothing for a profile without them.
    std::optional<Matrix3> colorantsOf (const juce::MemoryBlock& iccProfile)
    {
        if (iccProfile.isEmpty())
            return std::nullopt;

        const std::unique_ptr<void, ProfileCloser> profile (
            cmsOpenProfileFromMem (iccProfile.getData(), (cmsUInt32Number) iccProfile.getSize()));

        if (profile == nullptr || cmsGetColorSpace (profile.get()) != cmsSigRgbData || ! cmsIsMatrixShaper (profile.get()))
            return std::nullopt;

        const cmsTagSignature colorants[3] = { cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag };
        Matrix3 toD50;

        for (size_t c = 0; c < 3; ++c)
        {
            const auto* xyz = static_cast<const cmsCIEXYZ*> (cmsReadTag (profile.get(), colorants[c]));

            if (xyz == nullptr)
                return std::nullopt;

            toD50.rows[0][c] = xyz->X;
            toD50.rows[1][c] = xyz->Y;
            toD50.rows[2][c] = xyz->Z;
        }

        // Colorants that mix to no white (a damaged profile) cannot be adapted in.
        const auto white = toD50 * Matrix3::Vector { 1.0, 1.0, 1.0 };

        if (! (white[1] > 0.0) || ! std::isfinite (toD50.inverse().rows[0][0]))
            return std::nullopt;

        return toD50;
    }
    // The profile's own adaptation to D50 undone, as its chromatic
    // adaptation tag records it (lcms2 writes one into every profile it
    // makes; ICC v4 asks for it), so that the colorants are the photo's
    // primaries under its own white. Without the tag, nothing is undone:
    // the connection space's white is then taken as the photo's.
    Matrix3 undoneAdaptation (const juce::MemoryBlock& iccProfile)
    {
        const std::unique_ptr<void, ProfileCloser> profile (
            cmsOpenProfileFromMem (iccProfile.getData(), (cmsUInt32Number) iccProfile.getSize()));
        const auto* chad = profile == nullptr ? nullptr
                                              : static_cast<const cmsCIEXYZ*> (cmsReadTag (profile.get(), cmsSigChromaticAdaptationTag));

        if (chad == nullptr)
            return Matrix3::identity();

        Matrix3 toD50;

        for (size_t i = 0; i < 3; ++i)
            toD50.rows[i] = { chad[i].X, chad[i].Y, chad[i].Z };

        const auto undone = toD50.inverse();
        return std::isfinite (undone.rows[0][0]) ? undone : Matrix3::identity();
    }
}

PhotoColourSpace PhotoColourSpace::srgbSpace()
{
    return { TransferCurve::srgb(), LinearSrgb::toXyz(), true };
}

PhotoColourSpace PhotoColourSpace::fromProfile (const juce::MemoryBlock& iccProfile)
{
    auto space = srgbSpace();
    space.curve = TransferCurve::fromProfile (iccProfile);

    if (! space.curve.isFromProfile())
        return space;

    if (const auto colorants = colorantsOf (iccProfile))
    {
        const auto native = undoneAdaptation (iccProfile) * *colorants;
        const auto white = native * Matrix3::Vector { 1.0, 1.0, 1.0 };
        space.toXyz = ChromaticAdaptation::inXyz (ChromaticAdaptation::Method::cat16, white, LinearSrgb::whiteXyz())
                    * native;
        space.srgb = false;
    }

    return space;
}

}   // namespace ochrella::imaging
