/*
 * Builds an lcms2 transform from floating-point linear sRGB to a given RGB profile and runs it
 * over packed pixels. The constructor opens both profiles, chooses the sample formats and creates
 * the transform; convert only uses it, and the destructor deletes it. Callers must check isValid()
 * before convert, since a failed construction leaves a null transform.
 */
#include "imaging/colour/LinearSrgbToProfile.h"

#include <lcms2.h>

#include <memory>

namespace ochrella::imaging
{

namespace
{
struct ProfileCloser   { void operator() (void* p) const noexcept   { cmsCloseProfile (p); } };
struct CurveFreer      { void operator() (cmsToneCurve* c) const noexcept   { cmsFreeToneCurve (c); } };

using Profile = std::unique_ptr<void, ProfileCloser>;

Profile linearSrgb()
{
    const cmsCIExyY d65 { 0.3127, 0.3290, 1.0 };
    const cmsCIExyYTRIPLE primaries { { 0.64, 0.33, 1.0 }, { 0.30, 0.60, 1.0 }, { 0.15, 0.06, 1.0 } };
    const std::unique_ptr<cmsToneCurve, CurveFreer> linear (cmsBuildGamma (nullptr, 1.0));

    if (linear == nullptr)
        return nullptr;

    // One curve serves all three channels; lcms2 copies it into the profile, so it may be freed on
    // return.
    cmsToneCurve* curves[3] = { linear.get(), linear.get(), linear.get() };
    return Profile (cmsCreateRGBProfile (&d65, &primaries, curves));
}
} // namespace

LinearSrgbToProfile::LinearSrgbToProfile (const juce::MemoryBlock& profile, int channels, bool wide)
{
    const Profile from = linearSrgb();
    const Profile to (cmsOpenProfileFromMem (profile.getData(), (cmsUInt32Number) profile.getSize()));

    // Leaves transform null, which isValid() reports; a buffer that lcms2 cannot open ends here
    // too.
    if (from == nullptr || to == nullptr || cmsGetColorSpace (to.get()) != cmsSigRgbData)
        return;

    // Any count but 4 is read as three packed channels.
    const bool alpha = channels == 4;
    const auto inFormat = (cmsUInt32Number) (alpha ? TYPE_RGBA_FLT : TYPE_RGB_FLT);
    const auto outFormat = (cmsUInt32Number) (wide ? (alpha ? TYPE_RGBA_16 : TYPE_RGB_16) : (alpha ? TYPE_RGBA_8 : TYPE_RGB_8));

    // Not optimised: lcms2's optimisations sample the input over 0..1 and so
    // would clip the colours outside sRGB, the very ones the profile is for.
    // No cache: the transform is shared by libjxl's threads.
    transform = cmsCreateTransform (from.get(), inFormat, to.get(), outFormat, cmsGetHeaderRenderingIntent (to.get()),
                                    cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE | (alpha ? cmsFLAGS_COPY_ALPHA : 0));
}

LinearSrgbToProfile::~LinearSrgbToProfile()
{
    if (transform != nullptr)
        cmsDeleteTransform (transform);
}

void LinearSrgbToProfile::convert (const float* samples, void* out, size_t pixels) const noexcept
{
    // The count is in pixels, not samples or bytes: out needs 3 or 4 values of 8 or 16 bits for
    // each.
    cmsDoTransform (transform, samples, out, (cmsUInt32Number) pixels);
}

} // namespace ochrella::imaging
