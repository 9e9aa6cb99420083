#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/CorrelatedColourTemperature.h"
#include "IccProfiles.h"
#include "TestHelpers.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

using namespace ochrella::imaging;

namespace
{
// Lights a photo may have been taken under, warm to cold, on and off the locus.
const WhiteBalance lights[] = { { 2700.0, 0.0 }, { 3200.0, -4.0 }, { 4300.0, 12.0 }, { 5000.0, -12.0 }, { 7500.0, 0.0 }, { 10000.0, 3.0 } };

// Greys in linear light, dark to light.
const double greys[] = { 0.05, 0.18, 0.45, 0.8 };

// A grey as a camera without a white balance records it under the light
// (von Kries in CAT16's cones from D65), lowered so that no channel of
// white would clip.
Matrix3::Vector castGrey (const WhiteBalance& light, double grey)
{
    const auto cast = ChromaticAdaptation::fromD65InLinearSrgb (ChromaticAdaptation::Method::cat16, light.lightWhite());
    const auto white = cast * Matrix3::Vector { 1.0, 1.0, 1.0 };
    const auto exposure = 1.0 / std::max ({ white[0], white[1], white[2] });
    const auto value = cast * Matrix3::Vector { grey, grey, grey };
    return { value[0] * exposure, value[1] * exposure, value[2] * exposure };
}

// sRGB's primaries with values that are linear already.
juce::MemoryBlock linearProfile()
{
    return IccProfiles::withGamma (IccProfiles::srgbPrimaries, 1.0);
}

int spread (int r, int g, int b) { return std::max ({ r, g, b }) - std::min ({ r, g, b }); }
}

// Greys recorded under a light come out grey once the light is named, at
// every brightness (an offset could make only one of them grey), 8-bit and
// 16-bit, in sRGB and in a colour space whose values are linear already.
TEST (WhiteBalanceKernel, GreysUnderANamedLightComeOutGrey)
{
    const auto linear = PhotoColourSpace::fromProfile (linearProfile());
    ASSERT_TRUE (linear.curve.isFromProfile());

    // A warm light's blue gain (near 3 at 2700 K) amplifies the half level
    // an 8-bit value is rounded by; linear values are spaced evenly, so
    // that in the light greys they are spaced more coarsely than sRGB's.
    struct Space
    {
        const char* name;
        PhotoColourSpace space;
        int eightBitSpread;
    };
    const Space spaces[] = { { "sRGB", PhotoColourSpace::srgbSpace(), 1 }, { "linear", linear, 2 } };

    for (const auto& [name, space, eightBitSpread] : spaces)
    {
        for (const auto& light : lights)
        {
            SCOPED_TRACE (juce::String (name) + ", " + juce::String (light.kelvin) + " K, tint " + juce::String (light.tint));
            const WhiteBalanceKernel kernel (light, space);
            ASSERT_FALSE (kernel.isIdentity());

            juce::Image eightBits (juce::Image::RGB, (int) std::size (greys), 1, false);
            DeepImage deep;
            ASSERT_TRUE (deep.allocate ((int) std::size (greys), 1, 3, 16));

            for (size_t i = 0; i < std::size (greys); ++i)
            {
                const auto cast = castGrey (light, greys[i]);
                juce::uint8 encoded[3];

                for (int c = 0; c < 3; ++c)
                {
                    const auto value = (float) cast[(size_t) c];
                    encoded[c] = space.curve.encode8 (c, value);
                    deep.samples[i * 3 + (size_t) c] = (juce::uint16) std::lround (space.curve.encode (c, value) * 65535.0f);
                }

                eightBits.setPixelAt ((int) i, 0, juce::Colour (encoded[0], encoded[1], encoded[2]));
            }

            // A cast that leaves its greys grey would test nothing.
            const auto warmest = eightBits.getPixelAt (1, 0);
            EXPECT_GT (spread (warmest.getRed(), warmest.getGreen(), warmest.getBlue()), 4);

            const auto balanced = ColourAdjust::adjust (eightBits, 0.0, 0.0, 0.0, kernel);
            ColourAdjust::applyShift (deep, 0.0, 0.0, 0.0, kernel);

            for (int i = 0; i < (int) std::size (greys); ++i)
            {
                const auto c = balanced.getPixelAt (i, 0);
                EXPECT_LE (spread (c.getRed(), c.getGreen(), c.getBlue()), eightBitSpread) << "8-bit grey " << greys[i];
                const auto* p = deep.samples.data() + (size_t) i * 3;
                EXPECT_LE (spread (p[0], p[1], p[2]), 2) << "16-bit grey " << greys[i];
            }
        }
    }
}

// Stored premultiplied, a pixel is balanced as its straight colour is:
// what an opaque pixel of that colour becomes, under its alpha again.
TEST (WhiteBalanceKernel, PremultipliedPixelsAreBalancedAsTheirStraightColours)
{
    const WhiteBalanceKernel kernel ({ 3200.0, -4.0 }, PhotoColourSpace::srgbSpace());
    const auto straight = TestHelpers::makeRandomImage (juce::Image::RGB, 64, 4, 7);
    juce::Image withAlpha (juce::Image::ARGB, 64, 4, true);
    const juce::uint8 alphas[] = { 255, 200, 128, 31, 1, 0 };

    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            withAlpha.setPixelAt (x, y, straight.getPixelAt (x, y).withAlpha (alphas[(x + y) % 6]));

    const auto opaque = ColourAdjust::adjust (straight, 5.0, 0.0, -3.0, kernel);
    const auto result = ColourAdjust::adjust (withAlpha, 5.0, 0.0, -3.0, kernel);

    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            // What getPixelAt read, balanced as an opaque pixel, set under the alpha.
            const auto source = withAlpha.getPixelAt (x, y);
            juce::Image one (juce::Image::RGB, 1, 1, false);
            one.setPixelAt (0, 0, source.withAlpha ((juce::uint8) 255));
            const auto expected = ColourAdjust::adjust (one, 5.0, 0.0, -3.0, kernel).getPixelAt (0, 0);
            juce::Image stored (juce::Image::ARGB, 1, 1, true);
            stored.setPixelAt (0, 0, expected.withAlpha (source.getAlpha()));

            EXPECT_EQ (result.getPixelAt (x, y).getARGB(), stored.getPixelAt (0, 0).getARGB()) << x << ", " << y;
        }
    }

    EXPECT_FALSE (TestHelpers::imagesIdentical (opaque, straight));
}
