/*
 * Checks the step from a light's chromaticity to a white balance in kelvin and tint and back, and
 * the colour space a photo's profile gives. The white balance tests use
 * CorrelatedColourTemperature as the other side of the comparison. The last test builds grey and
 * wide profiles with lcms2 and looks at where white and green land in XYZ.
 */
#include "imaging/colour/CorrelatedColourTemperature.h"
#include "imaging/colour/LinearSrgb.h"
#include "imaging/colour/PhotoColourSpace.h"
#include "imaging/colour/WhiteBalance.h"

#include "IccProfiles.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

using namespace ochrella::imaging;

// The neutral setting reads as D65's own temperature and tint, and stands
// for D65 exactly, so that adapting from it is no adaptation at all.
TEST (WhiteBalance, NeutralIsD65)
{
    const auto d65Light = CorrelatedColourTemperature::of (LinearSrgb::white());
    ASSERT_TRUE (d65Light.has_value());
    EXPECT_EQ (std::round (d65Light->kelvin), WhiteBalance::neutralKelvin);
    // Tint is duv in thousandths, here rounded to one decimal: a duv of 0.00321 becomes 32.1, then
    // 32, then 3.2.
    EXPECT_EQ (std::round (d65Light->duv * 10000.0) / 10.0, WhiteBalance::neutralTint);

    const auto white = WhiteBalance::neutral().lightWhite();
    EXPECT_EQ (white.x, LinearSrgb::white().x);
    EXPECT_EQ (white.y, LinearSrgb::white().y);
    // A setting near D65 is not enough to count as neutral.
    EXPECT_FALSE ((WhiteBalance { 6504.0, 3.0 }).isNeutral());
}

// From a light to its white balance and back, over the range; beyond it, nothing.
TEST (WhiteBalance, LightsWithinTheRangeGoBothWays)
{
    struct Case
    {
        double kelvin, tint;
        bool inRange;
    };
    // The last two rows lie just outside the range: 2000 K and 15000 K must be accepted, 1900 K
    // and 16000 K refused.
    const Case cases[] = {
        { 2000.0, 0.0, true },
        { 2700.0, -4.0, true },
        { 3200.0, 12.0, true },
        { 5000.0, -12.0, true },
        { 10000.0, 2.5, true },
        { 15000.0, -45.0, true },
        { 1900.0, 0.0, false },
        { 16000.0, 0.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kelvin) + " K, tint " + juce::String (c.tint));
        const auto xy = CorrelatedColourTemperature::chromaticityOf ({ c.kelvin, c.tint / 1000.0 });
        const auto back = WhiteBalance::ofLight (xy);
        ASSERT_EQ (back.has_value(), c.inRange);

        if (back.has_value())
        {
            // Relative to the temperature: 0.002 K at 2000 K, 0.015 K at 15000 K.
            EXPECT_NEAR (back->kelvin, c.kelvin, 1.0e-6 * c.kelvin);
            EXPECT_NEAR (back->tint, c.tint, 1.0e-6);
            const auto again = back->lightWhite();
            EXPECT_NEAR (again.x, xy.x, 1.0e-9);
            EXPECT_NEAR (again.y, xy.y, 1.0e-9);
        }
    }
}

// Which curve and primaries a photo's values are taken through: its own
// when its profile has them, sRGB's otherwise; either way its white is D65.
TEST (PhotoColourSpace, ProfilesPrimariesWithTheirWhiteAsD65)
{
    // Red and blue are the same as sRGB's; only green differs, which is why green is the primary
    // checked below.
    const cmsCIExyYTRIPLE wide { { 0.64, 0.33, 1.0 }, { 0.21, 0.71, 1.0 }, { 0.15, 0.06, 1.0 } };
    auto* greyCurve = cmsBuildGamma (nullptr, 1.8);
    const auto greyProfile = IccProfiles::saved (cmsCreateGrayProfile (cmsD50_xyY(), greyCurve));
    cmsFreeToneCurve (greyCurve);

    struct Case
    {
        const char* name;
        juce::MemoryBlock profile;
        // Two separate answers, since a grey profile brings a curve but no primaries.
        bool srgbPrimaries, curveFromProfile;
        double greenX, greenY;
    };
    const Case cases[] = {
        { "none", {}, true, false, 0.30, 0.60 },
        { "damaged", juce::MemoryBlock ("not a profile", 13), true, false, 0.30, 0.60 },
        { "grey", greyProfile, true, true, 0.30, 0.60 },
        { "wide gamut", IccProfiles::withGamma (wide, 2.2), false, true, 0.21, 0.71 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto space = PhotoColourSpace::fromProfile (c.profile);
        EXPECT_EQ (space.srgb, c.srgbPrimaries);
        EXPECT_EQ (space.curve.isFromProfile(), c.curveFromProfile);

        // Equal full channels add up the matrix's columns, which gives the space's white.
        const auto white = Chromaticity::xyOf (space.toXyz * Matrix3::Vector { 1.0, 1.0, 1.0 });
        EXPECT_NEAR (white.x, LinearSrgb::white().x, 1.0e-9);
        EXPECT_NEAR (white.y, LinearSrgb::white().y, 1.0e-9);

        const auto green = Chromaticity::xyOf (space.toXyz * Matrix3::Vector { 0.0, 1.0, 0.0 });
        // Looser than for white, because ICC profiles store their colours as fixed-point numbers
        // in steps of 1 / 65536.
        EXPECT_NEAR (green.x, c.greenX, 1.0e-4);
        EXPECT_NEAR (green.y, c.greenY, 1.0e-4);
    }
}
