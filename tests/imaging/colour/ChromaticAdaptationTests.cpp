#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/CorrelatedColourTemperature.h"
#include "imaging/colour/LinearSrgb.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <lcms2.h>

using namespace ochrella::imaging;

namespace
{
using Method = ChromaticAdaptation::Method;

const Method methods[] = { Method::cat16, Method::bradford, Method::huntPointerEstevez };

const char* nameOf (Method m)
{
    return m == Method::cat16 ? "CAT16" : m == Method::bradford ? "Bradford"
                                                                : "Hunt-Pointer-Estevez";
}

// Lights a photo may be lit by, warm to cold, on and off the locus.
const CorrelatedColourTemperature::Light lights[] = {
    { 2000.0, 0.0 },
    { 2700.0, 0.0 },
    { 3200.0, -0.005 },
    { 4300.0, 0.012 },
    { 5000.0, -0.012 },
    { 7500.0, 0.0 },
    { 10000.0, 0.003 },
    { 15000.0, 0.0 },
};

void expectNear (const Matrix3::Vector& actual, const Matrix3::Vector& expected, double tolerance)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR (actual[i], expected[i], tolerance) << "component " << i;
}
}

TEST (LinearSrgb, IsSrgbWithD65White)
{
    // IEC 61966-2-1's white and luminance coefficients: a matrix still
    // adapted to the profiles' D50 would have (0.2225, 0.7169, 0.0606).
    const auto white = LinearSrgb::white();
    EXPECT_NEAR (white.x, 0.3127, 1.0e-9);
    EXPECT_NEAR (white.y, 0.3290, 1.0e-9);
    EXPECT_DOUBLE_EQ (LinearSrgb::whiteXyz()[1], 1.0);
    expectNear (LinearSrgb::toXyz().rows[1], { 0.2126, 0.7152, 0.0722 }, 5.0e-5);

    const auto product = LinearSrgb::fromXyz() * LinearSrgb::toXyz();

    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            EXPECT_NEAR (product.rows[i][j], i == j ? 1.0 : 0.0, 1.0e-12);
}

TEST (ChromaticAdaptation, D65IsExactlyTheIdentity)
{
    const Chromaticity::Xy d65Written { 0.3127, 0.3290 };

    for (auto method : methods)
    {
        SCOPED_TRACE (nameOf (method));
        EXPECT_TRUE (ChromaticAdaptation::toD65InLinearSrgb (method, LinearSrgb::white()).isIdentity());
        EXPECT_TRUE (ChromaticAdaptation::toD65InLinearSrgb (method, d65Written).isIdentity());

        // At any luminance: a grey of the white measured by a pick.
        auto grey = LinearSrgb::whiteXyz();
        for (auto& v : grey)
            v *= 0.18;
        EXPECT_TRUE (ChromaticAdaptation::toD65InLinearSrgb (method, grey).isIdentity());
        EXPECT_TRUE (ChromaticAdaptation::fromD65InLinearSrgb (method, d65Written).isIdentity());

        // Any other white is not.
        EXPECT_FALSE (ChromaticAdaptation::toD65InLinearSrgb (method, Chromaticity::Xy { 0.3128, 0.3290 }).isIdentity());
    }
}

TEST (ChromaticAdaptation, TheLightsGreysBecomeD65GreysOfTheSameLuminance)
{
    for (auto method : methods)
        for (const auto& light : lights)
        {
            SCOPED_TRACE (juce::String (nameOf (method)) + ", " + juce::String (light.kelvin) + " K, Duv " + juce::String (light.duv));
            const auto white = CorrelatedColourTemperature::chromaticityOf (light);
            const auto m = ChromaticAdaptation::toD65InLinearSrgb (method, white);

            for (double luminance : { 1.0, 0.18, 0.01 })
            {
                const auto grey = LinearSrgb::fromXyz() * Chromaticity::xyzOf (white, luminance);
                expectNear (m * grey, { luminance, luminance, luminance }, 1.0e-12);
            }

            // The cast the other way round undoes it.
            const auto back = ChromaticAdaptation::fromD65InLinearSrgb (method, white) * m;

            for (size_t i = 0; i < 3; ++i)
                expectNear (back.rows[i], Matrix3::identity().rows[i], 1.0e-12);
        }
}

TEST (ChromaticAdaptation, CatsDifferInTheColoursNotInTheWhite)
{
    // The two transforms agree on greys and part on saturated colours: a
    // sign that each uses its own cone space.
    const auto white = CorrelatedColourTemperature::chromaticityOf ({ 2700.0, 0.0 });
    const auto cat16 = ChromaticAdaptation::toD65InLinearSrgb (Method::cat16, white);
    const auto bradford = ChromaticAdaptation::toD65InLinearSrgb (Method::bradford, white);
    const Matrix3::Vector saturatedBlue { 0.02, 0.05, 0.6 };
    const auto a = cat16 * saturatedBlue, b = bradford * saturatedBlue;
    EXPECT_GT (std::abs (a[0] - b[0]) + std::abs (a[1] - b[1]) + std::abs (a[2] - b[2]), 0.005);
}

// lcms2 adapts with Bradford's cones (as ICC profiles do to D50): the same
// matrix, from other hands.
TEST (ChromaticAdaptation, BradfordIsLcms2s)
{
    const Matrix3::Vector colours[] = { { 0.2, 0.3, 0.4 }, { 0.9, 0.1, 0.05 }, { 0.05, 0.6, 0.1 }, { 0.1, 0.05, 0.8 } };

    for (const auto& light : lights)
    {
        SCOPED_TRACE (juce::String (light.kelvin) + " K");
        const auto from = Chromaticity::xyzOf (CorrelatedColourTemperature::chromaticityOf (light));
        const auto to = LinearSrgb::whiteXyz();
        const auto ours = ChromaticAdaptation::inXyz (Method::bradford, from, to);

        for (const auto& c : colours)
        {
            const cmsCIEXYZ source { from[0], from[1], from[2] }, target { to[0], to[1], to[2] }, value { c[0], c[1], c[2] };
            cmsCIEXYZ theirs;
            ASSERT_TRUE (cmsAdaptToIlluminant (&theirs, &source, &target, &value));
            expectNear (ours * c, { theirs.X, theirs.Y, theirs.Z }, 1.0e-9);
        }
    }
}

// What an adaptation does beyond scaling channels keeps every grey, and
// after the gains that make the light's white grey it is the adaptation
// again: a picture whose greys were made neutral channel by channel is
// given the rest of the adaptation, no more.
TEST (ChromaticAdaptation, ItsPartBeyondTheGainsKeepsGreys)
{
    for (const auto& light : lights)
    {
        SCOPED_TRACE (juce::String (light.kelvin) + " K, Duv " + juce::String (light.duv));
        const auto adaptation = ChromaticAdaptation::toD65InLinearSrgb (Method::cat16, CorrelatedColourTemperature::chromaticityOf (light));
        const auto rest = ChromaticAdaptation::keepingGreys (adaptation);

        for (const double grey : { 0.02, 0.18, 0.9 })
            expectNear (rest * Matrix3::Vector { grey, grey, grey }, { grey, grey, grey }, 1.0e-12);

        const auto lightWhite = LinearSrgb::fromXyz() * Chromaticity::xyzOf (CorrelatedColourTemperature::chromaticityOf (light));
        const auto gains = Matrix3::diagonal ({ lightWhite[1] / lightWhite[0], 1.0, lightWhite[1] / lightWhite[2] });

        for (const Matrix3::Vector colour : { Matrix3::Vector { 0.5, 0.2, 0.05 }, Matrix3::Vector { 0.05, 0.3, 0.6 } })
        {
            const auto full = adaptation * colour;
            const auto byParts = rest * (gains * colour);

            // The two differ only in the luminance the gains give the white.
            const double scale = full[1] / byParts[1];

            for (size_t c = 0; c < 3; ++c)
                EXPECT_NEAR (byParts[c] * scale, full[c], 1.0e-9 * std::abs (full[c]) + 1.0e-12) << c;
        }
    }
}
