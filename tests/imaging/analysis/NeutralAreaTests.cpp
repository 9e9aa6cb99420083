#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/analysis/NeutralArea.h"
#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/ColourDifference.h"
#include "imaging/colour/LinearSrgb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ochrella::imaging;

namespace
{
const juce::Rectangle<int> card (4, 4, 12, 10);

// A 20 x 20 picture, 8-bit and deep, of one colour with a card of
// another, both given in linear sRGB.
struct Picture
{
    juce::Image eightBits { juce::Image::RGB, 20, 20, false };
    DeepImage deep;

    Picture (const Matrix3::Vector& around, const Matrix3::Vector& onCard)
    {
        deep.allocate (20, 20, 3, 16);
        const auto curve = TransferCurve::srgb();

        for (int y = 0; y < 20; ++y)
        {
            for (int x = 0; x < 20; ++x)
            {
                const auto& linear = card.contains (x, y) ? onCard : around;
                juce::uint8 v[3];

                for (int c = 0; c < 3; ++c)
                {
                    v[c] = curve.encode8 (c, (float) linear[(size_t) c]);
                    deep.line (y)[x * 3 + c] = (juce::uint16) std::lround (curve.encode (c, (float) linear[(size_t) c]) * 65535.0f);
                }

                eightBits.setPixelAt (x, y, juce::Colour (v[0], v[1], v[2]));
            }
        }
    }
};

Matrix3::Vector underLight (const WhiteBalance& light, double grey)
{
    const auto cast = ChromaticAdaptation::fromD65InLinearSrgb (ChromaticAdaptation::Method::cat16, light.lightWhite());
    return cast * Matrix3::Vector { grey, grey, grey };
}
}

// A grey card under a light gives that light back, from 8-bit values as
// closely as their rounding allows and from 16-bit ones closely.
TEST (NeutralArea, AGreyCardGivesTheLightItWasLitBy)
{
    const WhiteBalance lights[] = { { 2700.0, 0.0 }, { 3200.0, -4.0 }, { 5000.0, 12.0 }, { 10000.0, -3.0 } };
    const auto space = PhotoColourSpace::srgbSpace();

    for (const auto& light : lights)
    {
        SCOPED_TRACE (juce::String (light.kelvin) + " K, tint " + juce::String (light.tint));
        const Picture picture ({ 0.9, 0.1, 0.1 }, underLight (light, 0.2));

        struct Measured
        {
            const char* depth;
            NeutralArea::Result result;
            double kelvinShare, tint;
        };
        const Measured measured[] = { { "8-bit", NeutralArea::measure (picture.eightBits, card, space), 0.02, 1.5 },
                                      { "16-bit", NeutralArea::measure (picture.deep, card, space), 0.001, 0.05 } };

        for (const auto& [depth, result, kelvinShare, tint] : measured)
        {
            SCOPED_TRACE (depth);
            ASSERT_TRUE (result.whiteBalance.has_value()) << result.whyNot;
            EXPECT_NEAR (result.whiteBalance->kelvin, light.kelvin, kelvinShare * light.kelvin);
            EXPECT_NEAR (result.whiteBalance->tint, light.tint, tint);
        }
    }
}

// What makes a part untrustworthy, and a part that is grey already.
TEST (NeutralArea, WhatCannotBeMeasuredAndWhatIsNeutralAlready)
{
    struct Case
    {
        const char* name;
        Matrix3::Vector onCard;
        juce::Rectangle<int> area;
        const char* whyNot;
        bool neutral;
    };
    const Case cases[] = {
        { "grey", { 0.3, 0.3, 0.3 }, card, "", true },
        { "clipped", { 1.0, 0.6, 0.3 }, card, "the neutral area is clipped in a channel", false },
        { "dark", { 0.009, 0.008, 0.006 }, card, "the neutral area is too dark to measure", false },
        { "red", { 0.5, 0.05, 0.05 }, card, "the neutral area's colour is beyond the white balance's range", false },
        { "outside", { 0.3, 0.3, 0.3 }, { 15, 15, 9, 9 }, "the neutral area 15,15,9,9 is not inside the 20 x 20 picture", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Picture picture ({ 0.5, 0.4, 0.3 }, c.onCard);

        for (const auto& result : { NeutralArea::measure (picture.eightBits, c.area, PhotoColourSpace::srgbSpace()),
                                    NeutralArea::measure (picture.deep, c.area, PhotoColourSpace::srgbSpace()) })
        {
            EXPECT_EQ (result.whyNot, c.whyNot);
            EXPECT_EQ (result.whiteBalance.has_value(), c.neutral);

            EXPECT_TRUE (! c.neutral || result.whiteBalance->isNeutral());
        }
    }
}

namespace
{
// Three greys (dark, middle, light) under a warm light, then through a
// camera's S-curve on the encoded values, as a camera JPEG bakes a cast
// in before its tone curve: no single adaptation makes all three grey.
const juce::Rectangle<int> greyAreas[] = { { 0, 0, 10, 20 }, { 10, 0, 10, 20 }, { 20, 0, 10, 20 } };

juce::Image castThroughToneCurve()
{
    const double greyLevels[] = { 0.06, 0.2, 0.55 };
    const auto cast = ChromaticAdaptation::fromD65InLinearSrgb (ChromaticAdaptation::Method::huntPointerEstevez,
                                                                WhiteBalance { 3200.0, 0.0 }.lightWhite());
    const auto curve = TransferCurve::srgb();
    juce::Image image (juce::Image::RGB, 30, 20, false);

    for (size_t g = 0; g < 3; ++g)
    {
        const auto recorded = cast * Matrix3::Vector { greyLevels[g], greyLevels[g], greyLevels[g] };
        juce::uint8 v[3];

        for (int c = 0; c < 3; ++c)
        {
            const double e = curve.encode (c, (float) (recorded[(size_t) c] * 0.75));
            const double a = std::pow (e, 1.5), b = std::pow (1.0 - e, 1.5);
            v[c] = (juce::uint8) std::lround (255.0 * a / (a + b));
        }

        image.clear (greyAreas[g], juce::Colour (v[0], v[1], v[2]));
    }

    return image;
}

int largestSpread (const juce::Image& image)
{
    int largest = 0;

    for (const auto& area : greyAreas)
    {
        const auto c = image.getPixelAt (area.getCentreX(), area.getCentreY());
        largest = std::max (largest, std::max ({ c.getRed(), c.getGreen(), c.getBlue() })
                                         - std::min ({ c.getRed(), c.getGreen(), c.getBlue() }));
    }

    return largest;
}
}

// One grey leaves the others tinted behind a tone curve; all three picked
// make each of them neutral.
TEST (NeutralArea, ThreeGreysBendEachChannelThroughThemAll)
{
    const auto picture = castThroughToneCurve();
    const auto space = PhotoColourSpace::srgbSpace();

    struct Case
    {
        const char* name;
        std::vector<juce::Rectangle<int>> areas;
    };
    const Case cases[] = {
        { "middle grey only", { greyAreas[1] } },
        { "all three", { greyAreas[1], greyAreas[0], greyAreas[2] } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto greys = NeutralArea::measureGreys (picture, c.areas, space);
        ASSERT_TRUE (greys.whiteBalance.has_value()) << greys.whyNot;
        const WhiteBalanceKernel kernel (*greys.whiteBalance, space, greys.curves);
        const auto balanced = ColourAdjust::adjust (picture, 0.0, 0.0, 0.0, kernel);
        const auto spread = largestSpread (balanced);

        if (c.areas.size() == 1)
            EXPECT_GT (spread, 3);   // what the extra greys are for
        else
            EXPECT_LE (spread, 1);
    }
}

namespace
{
// A small chart as 8-bit sRGB: three greys to pick (dark, middle, light),
// a white lighter than any of them, and colours, some so saturated that
// the cast and the tone curve take a channel to 0.
const juce::uint8 chartColours[][3] = {
    { 85, 85, 85 },
    { 122, 122, 121 },
    { 200, 200, 200 },
    { 243, 243, 242 },
    { 115, 82, 68 },
    { 194, 150, 130 },
    { 98, 122, 157 },
    { 87, 108, 67 },
    { 214, 126, 44 },
    { 80, 91, 166 },
    { 193, 90, 99 },
    { 157, 188, 64 },
    { 70, 148, 73 },
    { 231, 199, 31 },
};
constexpr int chartPatch = 10;
constexpr size_t chartWhite = 3;

juce::Rectangle<int> chartArea (size_t patch)
{
    return { (int) patch * chartPatch, 0, chartPatch, chartPatch };
}

// A camera's contrast curve on the encoded values, after the cast.
juce::uint8 sCurve (double encoded)
{
    const double a = std::pow (encoded, 1.4), b = std::pow (1.0 - encoded, 1.4);
    return (juce::uint8) std::lround (255.0 * a / (a + b));
}

// The chart lit by a light (none: as it is), exposed so that no channel of
// its white clips under the warmest light of the test, then through the
// S-curve.
juce::Image chartUnder (const WhiteBalance* light)
{
    const auto curve = TransferCurve::srgb();
    const auto cast = light != nullptr ? ChromaticAdaptation::fromD65InLinearSrgb (ChromaticAdaptation::Method::huntPointerEstevez,
                                                                                   light->lightWhite())
                                       : Matrix3::identity();
    const auto linearOf = [&] (const juce::uint8* v) {
        return cast * Matrix3::Vector { curve.linear (0, v[0]), curve.linear (1, v[1]), curve.linear (2, v[2]) };
    };

    const auto castWhite = ChromaticAdaptation::fromD65InLinearSrgb (ChromaticAdaptation::Method::huntPointerEstevez,
                                                                     WhiteBalance { 2700.0, 0.0 }.lightWhite())
                         * Matrix3::Vector { curve.linear (0, chartColours[chartWhite][0]), curve.linear (1, chartColours[chartWhite][1]),
                                             curve.linear (2, chartColours[chartWhite][2]) };
    const double exposure = curve.linear (0, 254) / std::max ({ castWhite[0], castWhite[1], castWhite[2] });

    juce::Image image (juce::Image::RGB, (int) std::size (chartColours) * chartPatch, chartPatch, false);

    for (size_t i = 0; i < std::size (chartColours); ++i)
    {
        const auto linear = linearOf (chartColours[i]);
        juce::uint8 v[3];

        for (int c = 0; c < 3; ++c)
            v[c] = sCurve (curve.encode8 (c, (float) (linear[(size_t) c] * exposure)) / 255.0);

        image.clear (chartArea (i), juce::Colour (v[0], v[1], v[2]));
    }

    return image;
}

Matrix3::Vector labOf (const juce::Colour& c)
{
    const auto curve = TransferCurve::srgb();
    const auto xyz = LinearSrgb::toXyz() * Matrix3::Vector { curve.linear (0, c.getRed()), curve.linear (1, c.getGreen()), curve.linear (2, c.getBlue()) };
    const auto white = LinearSrgb::whiteXyz();
    const auto f = [] (double t) { return t > 216.0 / 24389.0 ? std::cbrt (t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    const double fx = f (xyz[0] / white[0]), fy = f (xyz[1] / white[1]), fz = f (xyz[2] / white[2]);
    return { 116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz) };
}

struct ChartScore
{
    double meanDeltaE = 0.0, whiteChroma = 0.0;
};

ChartScore scoreOf (const juce::Image& corrected, const juce::Image& target)
{
    ChartScore score;

    for (size_t i = 0; i < std::size (chartColours); ++i)
    {
        const auto at = chartArea (i).getCentre();
        const auto lab = labOf (corrected.getPixelAt (at.x, at.y));
        score.meanDeltaE += ColourDifference::ciede2000 (lab, labOf (target.getPixelAt (at.x, at.y))) / (double) std::size (chartColours);

        if (i == chartWhite)
            score.whiteChroma = ColourDifference::chroma (lab);
    }

    return score;
}
}

// Behind a tone curve no one adaptation makes every grey neutral, and one
// taken from a middle grey the curve has steepened overdoes the cast. Three
// picked greys must leave the chart - its colours and the white beyond the
// lightest grey - clearly nearer the uncast one than the middle grey alone,
// and every picked grey neutral.
TEST (NeutralArea, ThreeGreysBehindAToneCurveCorrectTheColoursToo)
{
    const auto space = PhotoColourSpace::srgbSpace();
    const auto target = chartUnder (nullptr);
    const std::vector<juce::Rectangle<int>> one { chartArea (1) }, three { chartArea (1), chartArea (2), chartArea (0) };

    for (const auto& light : { WhiteBalance { 2700.0, 0.0 }, WhiteBalance { 4300.0, 0.0 }, WhiteBalance { 5000.0, -12.0 } })
    {
        SCOPED_TRACE (juce::String (light.kelvin) + " K, tint " + juce::String (light.tint));
        const auto cast = chartUnder (&light);
        ChartScore scores[2];

        for (const auto* areas : { &one, &three })
        {
            const auto greys = NeutralArea::measureGreys (cast, *areas, space);
            ASSERT_TRUE (greys.whiteBalance.has_value()) << greys.whyNot;
            const auto corrected = ColourAdjust::adjust (cast, 0.0, 0.0, 0.0, WhiteBalanceKernel (*greys.whiteBalance, space, greys.curves));
            scores[areas == &three ? 1 : 0] = scoreOf (corrected, target);

            if (areas != &three)
                continue;

            for (const auto& area : three)
            {
                const auto c = corrected.getPixelAt (area.getCentreX(), area.getCentreY());
                EXPECT_LE (std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) - std::min ({ c.getRed(), c.getGreen(), c.getBlue() }), 1);
            }

            // 16-bit samples of the same values are bent alike.
            DeepImage deep;
            ASSERT_TRUE (deep.allocate (cast.getWidth(), cast.getHeight(), 3, 16));

            for (int y = 0; y < cast.getHeight(); ++y)
            {
                for (int x = 0; x < cast.getWidth(); ++x)
                {
                    const auto c = cast.getPixelAt (x, y);
                    const juce::uint8 v[3] = { c.getRed(), c.getGreen(), c.getBlue() };

                    for (int k = 0; k < 3; ++k)
                        deep.line (y)[x * 3 + k] = (juce::uint16) (v[k] * 257);
                }
            }

            const auto deepGreys = NeutralArea::measureGreys (deep, three, space);
            ASSERT_TRUE (deepGreys.whiteBalance.has_value()) << deepGreys.whyNot;
            WhiteBalanceKernel (*deepGreys.whiteBalance, space, deepGreys.curves).apply (deep);

            for (size_t i = 0; i < std::size (chartColours); ++i)
            {
                const auto at = chartArea (i).getCentre();
                const auto c = corrected.getPixelAt (at.x, at.y);
                const int eightBits[3] = { c.getRed(), c.getGreen(), c.getBlue() };

                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR (deep.line (at.y)[at.x * 3 + k] / 257.0, eightBits[k], 1.0) << "patch " << i << ", channel " << k;
            }
        }

        EXPECT_LE (scores[1].meanDeltaE, 0.8 * scores[0].meanDeltaE) << "one grey: " << scores[0].meanDeltaE;
        EXPECT_LT (scores[1].whiteChroma, 0.7 * scores[0].whiteChroma);
    }
}

TEST (NeutralArea, GreysThatCannotBendAChannel)
{
    juce::Image picture (juce::Image::RGB, 40, 20, false);
    picture.clear ({ 0, 0, 10, 20 }, juce::Colour (150, 120, 90));
    picture.clear ({ 10, 0, 10, 20 }, juce::Colour (152, 121, 92));    // nearly the same grey
    picture.clear ({ 20, 0, 10, 20 }, juce::Colour (255, 230, 200));   // clipped
    picture.clear ({ 30, 0, 10, 20 }, juce::Colour (200, 110, 130));   // lighter in red, darker in green

    struct Case
    {
        std::vector<juce::Rectangle<int>> areas;
        const char* whyNot;
    };
    const Case cases[] = {
        { { { 0, 0, 10, 20 }, { 10, 0, 10, 20 } }, "two neutral areas are too close in brightness" },
        { { { 0, 0, 10, 20 }, { 20, 0, 10, 20 } }, "the neutral area is clipped in a channel" },
        { { { 0, 0, 10, 20 }, { 30, 0, 10, 20 } }, "the neutral areas do not grow lighter together in every channel" },
        { { { 0, 0, 10, 20 }, { 35, 0, 10, 20 } }, "the neutral area 35,0,10,20 is not inside the 40 x 20 picture" },
    };

    for (const auto& c : cases)
    {
        const auto greys = NeutralArea::measureGreys (picture, c.areas, PhotoColourSpace::srgbSpace());
        EXPECT_FALSE (greys.whiteBalance.has_value());
        EXPECT_EQ (greys.whyNot, c.whyNot);
    }
}

// Greys that are neutral already give the neutral setting and no bend, so
// that a save with them is a save without a white balance.
TEST (NeutralArea, SeveralGreysNeutralAlreadyChangeNothing)
{
    juce::Image picture (juce::Image::RGB, 30, 10, false);
    picture.clear ({ 0, 0, 10, 10 }, juce::Colour (60, 60, 60));
    picture.clear ({ 10, 0, 10, 10 }, juce::Colour (128, 128, 128));
    picture.clear ({ 20, 0, 10, 10 }, juce::Colour (220, 220, 220));

    const auto greys = NeutralArea::measureGreys (picture, { { 10, 0, 10, 10 }, { 0, 0, 10, 10 }, { 20, 0, 10, 10 } },
                                                  PhotoColourSpace::srgbSpace());
    ASSERT_TRUE (greys.whiteBalance.has_value()) << greys.whyNot;
    EXPECT_TRUE (greys.whiteBalance->isNeutral());

    for (const auto& curve : greys.curves)
        EXPECT_TRUE (curve.isIdentity());
}
