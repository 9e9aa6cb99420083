#include "imaging/colour/CieObserver1931.h"
#include "imaging/colour/CorrelatedColourTemperature.h"
#include "imaging/colour/PlanckianLocus.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <lcms2.h>

#include <cmath>
#include <optional>

using namespace ochrella::imaging;

namespace
{
using Light = CorrelatedColourTemperature::Light;

struct ReferenceWhite
{
    const char* name;
    Chromaticity::Xy xy;
    double kelvin;
    std::optional<double> duv;
};

// The CIE's illuminants (xy for the 2° observer, CIE 015) with their
// published correlated colour temperatures, and Duv where it is commonly
// quoted (A is a black body: on the locus by definition).
const ReferenceWhite referenceWhites[] = {
    { "A", { 0.44757, 0.40745 }, 2856.0, 0.0 },
    { "D50", { 0.34567, 0.35850 }, 5003.0, std::nullopt },
    { "D55", { 0.33242, 0.34743 }, 5503.0, std::nullopt },
    { "D65", { 0.31271, 0.32902 }, 6504.0, 0.0032 },
    { "D75", { 0.29902, 0.31485 }, 7504.0, std::nullopt },
    { "E", { 1.0 / 3.0, 1.0 / 3.0 }, 5455.0, -0.0044 },
};
}

TEST (CorrelatedColourTemperature, ReferenceWhitesHaveTheirPublishedTemperatureAndDuv)
{
    for (const auto& white : referenceWhites)
    {
        SCOPED_TRACE (white.name);
        const auto light = CorrelatedColourTemperature::of (white.xy);
        ASSERT_TRUE (light.has_value());
        EXPECT_NEAR (light->kelvin, white.kelvin, white.kelvin * 0.01);
        EXPECT_NEAR (light->kelvin, white.kelvin, 3.0);   // in fact far closer than 1 %
        EXPECT_GT (light->duv, -0.005);
        EXPECT_LT (light->duv, 0.005);

        if (white.duv)
        {
            EXPECT_NEAR (light->duv, *white.duv, 0.0001);
        }
    }
}

TEST (CorrelatedColourTemperature, XyzGivesTheSameLightAsItsChromaticity)
{
    const Matrix3::Vector d65 { 0.95047 * 40.0, 40.0, 1.08883 * 40.0 };
    const auto fromXyz = CorrelatedColourTemperature::of (d65);
    const auto fromXy = CorrelatedColourTemperature::of (Chromaticity::xyOf (d65));
    ASSERT_TRUE (fromXyz.has_value() && fromXy.has_value());
    EXPECT_EQ (fromXyz->kelvin, fromXy->kelvin);
    EXPECT_EQ (fromXyz->duv, fromXy->duv);
}

// lcms2's own Robertson table (the 1968 one, coarse) on the daylight locus.
TEST (CorrelatedColourTemperature, AgreesWithLcms2OnDaylight)
{
    for (double kelvin = 4000.0; kelvin <= 15000.0; kelvin += 500.0)
    {
        SCOPED_TRACE (kelvin);
        cmsCIExyY phase;
        ASSERT_TRUE (cmsWhitePointFromTemp (&phase, kelvin));
        double theirs = 0.0;
        ASSERT_TRUE (cmsTempFromWhitePoint (&theirs, &phase));

        const auto ours = CorrelatedColourTemperature::of (Chromaticity::Xy { phase.x, phase.y });
        ASSERT_TRUE (ours.has_value());
        EXPECT_NEAR (ours->kelvin, theirs, theirs * 0.002);
        EXPECT_GT (ours->duv, 0.0);   // daylight runs above the Planckian locus
    }
}

TEST (CorrelatedColourTemperature, RoundTripsOverTheRangeOnAndOffTheLocus)
{
    // Evenly in mireds, as a temperature slider moves.
    for (double mireds = 1.0e6 / 15000.0; mireds <= 1.0e6 / 2000.0 + 1.0e-9; mireds += (500.0 - 1.0e6 / 15000.0) / 40.0)
        for (double duv : { -0.03, -0.012, -0.001, 0.0, 0.001, 0.012, 0.03 })
        {
            const Light light { 1.0e6 / mireds, duv };
            SCOPED_TRACE (juce::String (light.kelvin) + " K, Duv " + juce::String (duv));

            const auto xy = CorrelatedColourTemperature::chromaticityOf (light);
            const auto back = CorrelatedColourTemperature::of (xy);
            ASSERT_TRUE (back.has_value());
            EXPECT_NEAR (back->kelvin, light.kelvin, light.kelvin * 1.0e-7);
            EXPECT_NEAR (back->duv, duv, 1.0e-9);
        }
}

TEST (CorrelatedColourTemperature, PositiveDuvIsGreenerNegativeIsMagenta)
{
    // Green lies toward higher y, magenta toward lower y, at one temperature.
    const auto onLocus = CorrelatedColourTemperature::chromaticityOf ({ 5000.0, 0.0 });
    const auto green = CorrelatedColourTemperature::chromaticityOf ({ 5000.0, 0.012 });
    const auto magenta = CorrelatedColourTemperature::chromaticityOf ({ 5000.0, -0.012 });
    EXPECT_GT (green.y, onLocus.y + 0.01);
    EXPECT_LT (magenta.y, onLocus.y - 0.01);

    // And the distance is measured in the 1960 uv diagram.
    const auto a = Chromaticity::uvOf (onLocus), b = Chromaticity::uvOf (green);
    EXPECT_NEAR (std::hypot (b.u - a.u, b.v - a.v), 0.012, 1.0e-12);
}

TEST (CorrelatedColourTemperature, NothingForColoursWithoutAColourTemperature)
{
    const Chromaticity::Xy outside[] = {
        { 0.30, 0.60 },                                                   // a saturated green
        { 0.35, 0.20 },                                                   // a purple
        Chromaticity::xyOf (PlanckianLocus::at (800.0).uv),               // redder than the table
        Chromaticity::xyOf (PlanckianLocus::at (300000.0).uv),            // bluer than the table
        CorrelatedColourTemperature::chromaticityOf ({ 5000.0, 0.06 }),   // too far from the locus
        { std::nan (""), 0.3 },
    };

    for (const auto& xy : outside)
    {
        SCOPED_TRACE (juce::String (xy.x) + ", " + juce::String (xy.y));
        EXPECT_FALSE (CorrelatedColourTemperature::of (xy).has_value());
    }
}

// The observer's table in the code is the one Debian's colord-data ships.
TEST (CieObserver1931, IsTheTableOfColordData)
{
    const juce::File file ("/usr/share/colord/cmf/CIE1931-2deg-XYZ.cmf");
    ASSERT_TRUE (file.existsAsFile()) << "colord-data is a test dependency";

    const auto text = file.loadFileAsString();
    const auto data = text.fromFirstOccurrenceOf ("BEGIN_DATA\n", false, false).upToFirstOccurrenceOf ("END_DATA", false, false);
    juce::StringArray rows;
    rows.addLines (data.trim());
    ASSERT_EQ (rows.size(), 3);

    for (int c = 0; c < 3; ++c)
    {
        juce::StringArray values;
        values.addTokens (rows[c].trim(), " \t", "");
        values.removeEmptyStrings();
        ASSERT_EQ (values.size(), CieObserver1931::count);

        for (int i = 0; i < CieObserver1931::count; ++i)
            EXPECT_EQ (CieObserver1931::at (i)[(size_t) c], std::strtod (values[i].toRawUTF8(), nullptr))
                << "channel " << c << " at " << CieObserver1931::nanometresAt (i) << " nm";
    }
}
