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

// A line of pixels is balanced as apply balances each pixel, for every
// 8-bit colour, then taken through the tables that follow: in sRGB and in
// a colour space of other curves (a gamma per channel), in a table's curve
// that encodes by counting (its dark end flat), and bent through greys;
// the pixel's other bytes stay as they were.
TEST (WhiteBalanceKernel, ALineIsBalancedAsEachPixelIs)
{
    const auto gammas = PhotoColourSpace::fromProfile (IccProfiles::withGamma (IccProfiles::srgbPrimaries, 1.8));
    const auto bentGreys = [] {
        WhiteBalanceKernel::Curves curves;
        curves[0] = *MonotoneCurve::through ({ { 0.2, 0.22 }, { 0.6, 0.58 } });
        curves[2] = *MonotoneCurve::through ({ { 0.2, 0.17 }, { 0.6, 0.63 } });
        return curves;
    }();

    std::vector<cmsUInt16Number> samples (4096);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (cmsUInt16Number) std::lround (65535.0 * std::pow ((double) i / 4095.0, 2.2));
    auto* flatDark = cmsBuildTabulatedToneCurve16 (nullptr, (cmsUInt32Number) samples.size(), samples.data());
    cmsToneCurve* curves[3] = { flatDark, flatDark, flatDark };
    const auto tabulated = PhotoColourSpace::fromProfile (IccProfiles::saved (cmsCreateRGBProfile (&IccProfiles::d65, &IccProfiles::srgbPrimaries, curves)));
    cmsFreeToneCurve (flatDark);
    ASSERT_TRUE (tabulated.curve.isFromProfile());
    ASSERT_EQ (tabulated.curve.encode8Steps (0), nullptr);
    ASSERT_NE (PhotoColourSpace::srgbSpace().curve.encode8Steps (0), nullptr);

    struct Case
    {
        const char* name;
        WhiteBalanceKernel kernel;
    };
    const Case cases[] = {
        { "sRGB, 3200 K", WhiteBalanceKernel ({ 3200.0, -4.0 }, PhotoColourSpace::srgbSpace()) },
        { "sRGB, 10000 K", WhiteBalanceKernel ({ 10000.0, 3.0 }, PhotoColourSpace::srgbSpace()) },
        { "gamma 1.8, 2700 K", WhiteBalanceKernel ({ 2700.0, 0.0 }, gammas) },
        { "a table's curve, 4300 K", WhiteBalanceKernel ({ 4300.0, 12.0 }, tabulated) },
        { "sRGB, bent", WhiteBalanceKernel ({ 5000.0, -12.0 }, PhotoColourSpace::srgbSpace(), bentGreys) },
    };

    const WhiteBalanceKernel::Tables after { ColourAdjust::channelTable (10.0), ColourAdjust::channelTable (0.0),
                                             ColourAdjust::channelTable (-33.0) };

    // One line per red value, every green and blue: as 3-byte pixels (an
    // RGB image's, eight at a time where the processor can), as 4-byte ones
    // whose fourth byte must stay, and from the line made linear first (the
    // view's picture through a drag, no tables after).
    juce::Image rgb (juce::Image::RGB, 256 * 256, 1, false), fromLinear (juce::Image::RGB, 256 * 256, 1, false);
    const WhiteBalanceKernel::Layout rgbLayout { 3, juce::PixelRGB::indexR, juce::PixelRGB::indexG, juce::PixelRGB::indexB };
    std::vector<juce::uint8> wide (256 * 256 * 4), wideOut (wide.size()), rgbOut (256 * 256 * 3);
    std::vector<float> planes;

    for (const auto& [name, kernel] : cases)
    {
        SCOPED_TRACE (name);

        for (int red = 0; red < 256; ++red)
        {
            const juce::Image::BitmapData line (rgb, juce::Image::BitmapData::readWrite);
            const juce::Image::BitmapData linearOut (fromLinear, juce::Image::BitmapData::writeOnly);
            auto* pixels = line.getLinePointer (0);

            for (size_t i = 0; i < 256 * 256; ++i)
            {
                const juce::uint8 colour[3] = { (juce::uint8) red, (juce::uint8) (i >> 8), (juce::uint8) i };
                pixels[i * 3 + (size_t) rgbLayout.red] = wide[i * 4 + 2] = colour[0];
                pixels[i * 3 + (size_t) rgbLayout.green] = wide[i * 4 + 1] = colour[1];
                pixels[i * 3 + (size_t) rgbLayout.blue] = wide[i * 4 + 0] = colour[2];
                wide[i * 4 + 3] = (juce::uint8) (i * 7);
            }

            wideOut = wide;
            kernel.applyToLine (wide.data(), wideOut.data(), 256 * 256, { 4, 2, 1, 0 }, after);
            kernel.applyToLine (pixels, rgbOut.data(), 256 * 256, rgbLayout, after);
            kernel.linearise (line, rgbLayout, planes);
            kernel.applyToLinear (planes, linearOut, rgbLayout);
            const auto* balanced = linearOut.getLinePointer (0);

            for (size_t i = 0; i < 256 * 256; ++i)
            {
                juce::uint8 r = wide[i * 4 + 2], g = wide[i * 4 + 1], b = wide[i * 4];
                kernel.apply (r, g, b);
                const juce::uint8 expected[3] = { after[0][r], after[1][g], after[2][b] };
                const juce::uint8 got[3][3] = {
                    { wideOut[i * 4 + 2], wideOut[i * 4 + 1], wideOut[i * 4] },
                    { rgbOut[i * 3 + (size_t) rgbLayout.red], rgbOut[i * 3 + (size_t) rgbLayout.green], rgbOut[i * 3 + (size_t) rgbLayout.blue] },
                    { after[0][balanced[i * 3 + (size_t) rgbLayout.red]], after[1][balanced[i * 3 + (size_t) rgbLayout.green]],
                      after[2][balanced[i * 3 + (size_t) rgbLayout.blue]] } };

                for (const auto& way : got)
                    if (! std::equal (way, way + 3, expected) || wideOut[i * 4 + 3] != wide[i * 4 + 3])
                        FAIL() << "colour " << red << " " << (i >> 8) << " " << (i & 255) << " by way " << (&way - got) << ": "
                               << (int) way[0] << " " << (int) way[1] << " " << (int) way[2] << ", not " << (int) expected[0]
                               << " " << (int) expected[1] << " " << (int) expected[2];
            }
        }
    }
}

// A full-size picture, which the white balance splits among threads and
// takes the offsets in the same pass with, comes out as its pixels do one
// by one: 8-bit through apply and the offsets' tables, deep samples line
// by line through apply and the offsets' rule (alpha kept).
TEST (WhiteBalanceKernel, AFullSizePictureIsBalancedAsItsPixelsAre)
{
    constexpr int width = 1500, height = 800;   // over a million pixels
    const WhiteBalanceKernel kernel ({ 3200.0, -4.0 }, PhotoColourSpace::srgbSpace());
    constexpr double red = 7.0, green = -12.5, blue = 30.0;
    juce::Random random (35);

    {
        juce::Image image (juce::Image::RGB, width, height, false);
        {
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width * 3; ++x)
                    data.getLinePointer (y)[x] = (juce::uint8) random.nextInt (256);
        }

        const auto result = ColourAdjust::newImageLike (image);
        ColourAdjust::applyShift (image, result, red, green, blue, kernel);
        const ColourAdjust::ChannelTables tables { ColourAdjust::channelTable (red), ColourAdjust::channelTable (green),
                                                   ColourAdjust::channelTable (blue) };

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto before = image.getPixelAt (x, y);
                auto r = before.getRed(), g = before.getGreen(), b = before.getBlue();
                kernel.apply (r, g, b);
                const auto after = result.getPixelAt (x, y);
                ASSERT_EQ (juce::Colour (tables[0][r], tables[1][g], tables[2][b]), after) << x << ", " << y;
            }
    }

    DeepImage deep;
    ASSERT_TRUE (deep.allocate (width, height, 4, 16));
    for (auto& s : deep.samples)
        s = (juce::uint16) random.nextInt (65536);

    auto whole = deep;
    ColourAdjust::applyShift (whole, red, green, blue, kernel);
    const double percentages[] = { red, green, blue };

    for (int y = 0; y < height; ++y)
    {
        DeepImage line;
        ASSERT_TRUE (line.allocate (width, 1, 4, 16));
        std::copy (deep.line (y), deep.line (y) + deep.samplesPerLine(), line.samples.begin());
        kernel.apply (line);

        for (size_t i = 0; i < line.samplesPerLine(); ++i)
        {
            const auto c = i % 4;
            const auto expected = c == 3 ? deep.line (y)[i]
                                         : (juce::uint16) (int) juce::jlimit (0.0, 65535.0, line.samples[i] + percentages[c] / 100.0 * 65535.0);
            ASSERT_EQ (whole.line (y)[i], expected) << "line " << y << ", sample " << i;
        }
    }
}
