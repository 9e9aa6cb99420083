#include "imaging/analysis/ReducedLinearCopy.h"
#include "imaging/analysis/WhiteBalanceEstimate.h"
#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/LinearSrgb.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace ochrella::imaging;

namespace
{
using Method = WhiteBalanceEstimate::Method;
using Light = CorrelatedColourTemperature::Light;
using Rgb = Matrix3::Vector;

const Method methods[] = { Method::greyWorld, Method::shadesOfGrey, Method::greyEdge, Method::brightPixels };

// Surfaces whose channels are spread alike (every permutation of each
// colour's reflectances), so that each channel's mean, Minkowski mean,
// edges and brightest values all come out equal under a neutral light; and
// the brightest surface is a white, as a white-patch rule assumes.
std::vector<Rgb> surfaces()
{
    std::vector<Rgb> out;

    for (const Rgb& colour : { Rgb { 0.04, 0.2, 0.5 }, Rgb { 0.1, 0.3, 0.06 }, Rgb { 0.6, 0.15, 0.35 } })
    {
        Rgb p = colour;
        std::sort (p.begin(), p.end());

        do
            out.push_back (p);
        while (std::next_permutation (p.begin(), p.end()));
    }

    for (double grey : { 0.03, 0.18, 0.4 })
        out.push_back ({ grey, grey, grey });

    return out;
}

constexpr int patchSize = 12, border = 3, patchesAcross = 18;
constexpr double whiteReflectance = 0.85;

// A grid of flat patches on a mid-grey ground in linear sRGB, lit by D65;
// every 7th patch the white, the others cycling through the surfaces. The
// ground keeps the edges alike in each channel too: each is between a
// surface and the grey.
std::function<Rgb (int, int)> patchScene()
{
    const auto colours = surfaces();
    return [colours] (int x, int y) {
        const int px = x % patchSize, py = y % patchSize;

        if (px < border || py < border || px >= patchSize - border || py >= patchSize - border)
            return Rgb { 0.18, 0.18, 0.18 };

        const int patch = (y / patchSize) * patchesAcross + x / patchSize;
        return patch % 7 == 3 ? Rgb { whiteReflectance, whiteReflectance, whiteReflectance }
                              : colours[(size_t) ((patch * 5) % (int) colours.size())];
    };
}

// The scene as an 8-bit sRGB photo, under a light (D65 when none): von
// Kries in the eye's cones from D65 to the light's white, the exposure
// lowered so that the white does not clip.
juce::Image photoOf (const std::function<Rgb (int, int)>& scene, std::optional<Light> light = std::nullopt,
                     int width = patchSize * patchesAcross, int height = patchSize * patchesAcross)
{
    const auto cast = light ? ChromaticAdaptation::fromD65InLinearSrgb (ChromaticAdaptation::Method::huntPointerEstevez,
                                                                        CorrelatedColourTemperature::chromaticityOf (*light))
                            : Matrix3::identity();
    const auto white = cast * Rgb { whiteReflectance, whiteReflectance, whiteReflectance };
    const double exposure = std::min (1.0, 0.9 / std::max ({ white[0], white[1], white[2] }));
    const TransferCurve srgb;
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto linear = cast * scene (x, y);
            auto* p = data.getPixelPointer (x, y);
            p[juce::PixelRGB::indexR] = srgb.encode8 (0, (float) (linear[0] * exposure));
            p[juce::PixelRGB::indexG] = srgb.encode8 (1, (float) (linear[1] * exposure));
            p[juce::PixelRGB::indexB] = srgb.encode8 (2, (float) (linear[2] * exposure));
        }

    return image;
}

WhiteBalanceEstimate estimate (const juce::Image& photo, Method method)
{
    return WhiteBalanceEstimate::of (photo, TransferCurve::srgb(), method);
}

void paint (juce::Image& photo, juce::Rectangle<int> area, juce::uint8 r, juce::uint8 g, juce::uint8 b)
{
    juce::Image::BitmapData data (photo, juce::Image::BitmapData::readWrite);

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            auto* p = data.getPixelPointer (x, y);
            p[juce::PixelRGB::indexR] = r;
            p[juce::PixelRGB::indexG] = g;
            p[juce::PixelRGB::indexB] = b;
        }
}
}

TEST (WhiteBalanceEstimate, EachMethodFindsTheLightOfACastScene)
{
    const Light lightsToFind[] = { { 2700.0, 0.0 }, { 3200.0, 0.0 }, { 5000.0, 0.012 }, { 5000.0, -0.012 }, { 8000.0, 0.0 }, { 10000.0, 0.0 } };
    const auto scene = patchScene();

    for (auto method : methods)
        for (const auto& light : lightsToFind)
        {
            SCOPED_TRACE (juce::String (WhiteBalanceEstimate::nameOf (method)) + " under " + juce::String (light.kelvin) + " K, Duv "
                          + juce::String (light.duv));
            const auto e = estimate (photoOf (scene, light), method);
            ASSERT_TRUE (e.estimatedLight && e.light);
            EXPECT_TRUE (e.proposes()) << e.abstention;
            EXPECT_NEAR (e.estimatedLight->kelvin, light.kelvin, light.kelvin * 0.03);
            EXPECT_NEAR (e.estimatedLight->duv, light.duv, 0.003);

            // The proposal lies on the way from D65 to the light, short of it.
            const double mired = 1.0e6 / e.light->kelvin, estimatedMired = 1.0e6 / e.estimatedLight->kelvin, d65Mired = 1.0e6 / 6504.0;
            EXPECT_GT (std::abs (mired - d65Mired), 0.5 * std::abs (estimatedMired - d65Mired));
            EXPECT_LT (std::abs (mired - d65Mired), std::abs (estimatedMired - d65Mired));
            EXPECT_GT ((mired - d65Mired) * (estimatedMired - d65Mired), 0.0);

            // proposedShare of the way there, in uv.
            const auto d65 = Chromaticity::uvOf (LinearSrgb::white()), proposed = Chromaticity::uvOf (e.white),
                       estimated = Chromaticity::uvOf (*e.estimatedWhite);
            EXPECT_NEAR (std::hypot (proposed.u - d65.u, proposed.v - d65.v) / std::hypot (estimated.u - d65.u, estimated.v - d65.v), 0.8, 0.001);
        }
}

TEST (WhiteBalanceEstimate, ClippedAndNearBlackPixelsAreLeftOut)
{
    const Light warm { 3200.0, 0.0 };
    const auto scene = patchScene();

    for (auto method : methods)
    {
        SCOPED_TRACE (WhiteBalanceEstimate::nameOf (method));
        auto photo = photoOf (scene, warm);
        const auto clean = estimate (photo, method);

        // A blown highlight that has lost the light's colour (clipped in two
        // channels, far brighter than the white), and a shadow of coloured noise.
        paint (photo, { 0, 0, 48, 40 }, 255, 255, 190);
        paint (photo, { 130, 150, 60, 50 }, 0, 2, 4);

        const auto spoilt = estimate (photo, method);
        ASSERT_TRUE (clean.estimatedLight && spoilt.estimatedLight);
        EXPECT_LT (spoilt.measuredPixels, clean.measuredPixels);
        EXPECT_EQ (ReducedLinearCopy (photo, TransferCurve::srgb()).usableCount(), photo.getWidth() * photo.getHeight() - 48 * 40 - 60 * 50);
        EXPECT_NEAR (spoilt.estimatedLight->kelvin, clean.estimatedLight->kelvin, clean.estimatedLight->kelvin * 0.01);
        EXPECT_NEAR (spoilt.estimatedLight->duv, clean.estimatedLight->duv, 0.001);
    }
}

TEST (WhiteBalanceEstimate, AbstainsAndSaysWhy)
{
    struct Case
    {
        const char* name;
        juce::Image photo;
        const char* reason;   // nullptr: proposes
    };

    const auto scene = patchScene();
    juce::Random random (5);
    const auto oneColour = [&random] (int, int) {   // an orange wall, a little noise
        const double n = 0.02 * random.nextDouble();
        return Rgb { 0.5 + n, 0.22 + n, 0.06 + n };
    };

    const auto warmWall = [&scene] (int x, int y) {   // the scene seen past an orange wall that fills most of it
        return x < 150 ? Rgb { 0.5, 0.22, 0.06 } : scene (x, y);
    };

    juce::Image black (juce::Image::RGB, 64, 64, true), white (juce::Image::RGB, 64, 64, false);
    white.clear (white.getBounds(), juce::Colours::white);

    const Case cases[] = {
        { "a neutral scene under D65", photoOf (scene), WhiteBalanceEstimate::balancedAlready },
        { "a neutral scene under 6200 K", photoOf (scene, Light { 6200.0, 0.003 }), WhiteBalanceEstimate::balancedAlready },
        { "one colour, under D65", photoOf (oneColour), WhiteBalanceEstimate::oneColour },
        { "a grey card under 3200 K", photoOf ([] (int, int) { return Rgb { 0.18, 0.18, 0.18 }; }, Light { 3200.0, 0.0 }),
          WhiteBalanceEstimate::oneColour },
        { "a scene under a light 0.03 off the Planckian locus", photoOf (scene, Light { 5000.0, 0.03 }), WhiteBalanceEstimate::oneColour },
        { "a scene under a light 0.02 below the Planckian locus", photoOf (scene, Light { 4000.0, -0.02 }), WhiteBalanceEstimate::oneColour },
        { "a scene under 1700 K", photoOf (scene, Light { 1700.0, 0.0 }), WhiteBalanceEstimate::beyondRange },
        { "a scene under 30000 K", photoOf (scene, Light { 30000.0, 0.0 }), WhiteBalanceEstimate::beyondRange },
        { "black", black, WhiteBalanceEstimate::nothingToMeasure },
        { "clipped white", white, WhiteBalanceEstimate::nothingToMeasure },
        { "a scene under 4300 K", photoOf (scene, Light { 4300.0, 0.0 }), nullptr },
    };

    EXPECT_STREQ (WhiteBalanceEstimate::balancedAlready, "Auto: looks balanced already");
    EXPECT_STREQ (WhiteBalanceEstimate::oneColour, "Auto: not sure (one colour fills the picture)");

    for (const auto& c : cases)
        for (auto method : methods)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + WhiteBalanceEstimate::nameOf (method));
            const auto e = estimate (c.photo, method);
            EXPECT_EQ (e.abstention, juce::String (c.reason == nullptr ? "" : c.reason));
            EXPECT_EQ (e.proposes(), c.reason == nullptr);
        }

    // Grey world follows the wall, so the others part from it; the default
    // finds the light by the whites past the wall.
    const auto wallPhoto = photoOf (warmWall, Light { 4300.0, 0.0 });
    EXPECT_EQ (estimate (wallPhoto, Method::greyWorld).abstention, juce::String (WhiteBalanceEstimate::oneColour));
    const auto past = estimate (wallPhoto, WhiteBalanceEstimate::defaultMethod);
    ASSERT_TRUE (past.proposes()) << past.abstention;
    EXPECT_NEAR (past.estimatedLight->kelvin, 4300.0, 4300.0 * 0.02);
}

// Whites, a few brighter coloured highlights (a lamp's glow on a yellow
// surface, say) and darker surfaces, lit by a light, as a reduced copy: the
// bright pixels' first pick holds some highlights, which their refinement
// on the pixels near its colour drops.
TEST (WhiteBalanceEstimate, BrightPixelsLookPastBrightColouredHighlights)
{
    constexpr int side = 100, whites = 400, highlights = 20;
    const auto colours = surfaces();

    for (const auto& light : { Light { 2700.0, 0.0 }, Light { 4300.0, 0.0 }, Light { 5000.0, 0.012 }, Light { 10000.0, 0.0 } })
    {
        SCOPED_TRACE (juce::String (light.kelvin) + " K, Duv " + juce::String (light.duv));
        const auto white = CorrelatedColourTemperature::chromaticityOf (light);
        const auto cast = ChromaticAdaptation::fromD65InLinearSrgb (ChromaticAdaptation::Method::huntPointerEstevez, white);
        std::vector<ReducedLinearCopy::Rgb> pixels;

        for (int i = 0; i < side * side; ++i)
        {
            const Rgb surface = i < highlights ? Rgb { 1.3, 1.0, 0.5 }
                              : i < highlights + whites ? Rgb { 0.9, 0.9, 0.9 }
                                                        : colours[(size_t) i % colours.size()];
            const auto lit = cast * surface;
            pixels.push_back ({ (float) (0.6 * lit[0]), (float) (0.6 * lit[1]), (float) (0.6 * lit[2]) });
        }

        const ReducedLinearCopy copy (side, side, std::move (pixels), std::vector<bool> ((size_t) (side * side), true));
        const auto e = WhiteBalanceEstimate::of (copy, Method::brightPixels);
        ASSERT_TRUE (e.estimatedWhite);
        const auto found = Chromaticity::uvOf (*e.estimatedWhite), wanted = Chromaticity::uvOf (white);
        EXPECT_LT (std::hypot (found.u - wanted.u, found.v - wanted.v), 0.0005);
    }
}

TEST (ReducedLinearCopy, AveragesBlocksInLinearLightAndMarksWhatHoldsNoMeasurement)
{
    // 4 x 4 into 2 x 2 blocks: black and a full channel average to half
    // the linear light (not to half the encoded value); a block with one
    // clipped pixel holds no measurement, nor does a near-black one.
    juce::Image photo (juce::Image::RGB, 4, 4, true);
    juce::Image::BitmapData data (photo, juce::Image::BitmapData::writeOnly);
    const auto set = [&data] (int x, int y, juce::uint8 r, juce::uint8 g, juce::uint8 b) {
        auto* p = data.getPixelPointer (x, y);
        p[juce::PixelRGB::indexR] = r;
        p[juce::PixelRGB::indexG] = g;
        p[juce::PixelRGB::indexB] = b;
    };

    for (int y = 0; y < 2; ++y)   // top left: half black, half (249, 128, 64)
    {
        set (0, y, 249, 128, 64);
        set (1, y, 0, 0, 0);
    }

    for (int y = 0; y < 2; ++y)   // top right: grey with one clipped pixel
        for (int x = 2; x < 4; ++x)
            set (x, y, 100, 100, 100);

    set (3, 1, 100, 250, 100);

    for (int y = 2; y < 4; ++y)   // bottom left: grey; bottom right: near black
        for (int x = 0; x < 4; ++x)
            x < 2 ? set (x, y, 120, 120, 120) : set (x, y, 8, 8, 8);

    const TransferCurve srgb;
    const ReducedLinearCopy copy (photo, srgb, 2);
    ASSERT_EQ (copy.getWidth(), 2);
    ASSERT_EQ (copy.getHeight(), 2);

    EXPECT_FLOAT_EQ (copy.at (0, 0)[0], srgb.linear (0, 249) / 2);
    EXPECT_FLOAT_EQ (copy.at (0, 0)[1], srgb.linear (1, 128) / 2);
    EXPECT_FLOAT_EQ (copy.at (0, 0)[2], srgb.linear (2, 64) / 2);
    EXPECT_FLOAT_EQ (copy.at (0, 1)[1], srgb.linear (1, 120));

    EXPECT_TRUE (copy.isUsable (0, 0));
    EXPECT_FALSE (copy.isUsable (1, 0));
    EXPECT_TRUE (copy.isUsable (0, 1));
    EXPECT_FALSE (copy.isUsable (1, 1));
    EXPECT_EQ (copy.usableCount(), 2);
}
