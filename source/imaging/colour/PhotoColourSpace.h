#pragma once

#include "imaging/colour/Matrix3.h"
#include "imaging/colour/TransferCurve.h"

namespace ochrella::imaging
{

// A photo's RGB colour space as a white balance needs it: the transfer
// curve that makes its values linear, and its primaries as a matrix from
// those linear values to XYZ, with its white (1, 1, 1) taken as D65.
//
// The primaries are the photo's own, as lcms2 reads its ICC profile's
// colorants: a matrix-shaper profile's linear values are mixtures of them,
// so the adaptation is right only in their terms. ICC colorants are
// referred to the D50 of the profile connection space: the profile's own
// adaptation there (its chromatic adaptation tag) is undone, and its white
// then taken to D65 by CAT16, so that, as relative colorimetry has it, the
// file's white stands for D65 whatever white the profile names (a display
// shows the file's white as its own). A photo without a profile, or whose profile is not a
// matrix-shaper RGB one (a table-based or grey profile), is taken as sRGB.
struct PhotoColourSpace
{
    TransferCurve curve;
    Matrix3 toXyz;      // linear RGB to XYZ, (1, 1, 1) to D65 with Y = 1
    bool srgb = true;   // sRGB's primaries (the profile gave none)

    static PhotoColourSpace srgbSpace();
    static PhotoColourSpace fromProfile (const juce::MemoryBlock& iccProfile);
};

}   // namespace ochrella::imaging
