#include "imaging/analysis/NeutralArea.h"
#include "imaging/colour/ChromaticAdaptation.h"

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

        struct Measured { const char* depth; NeutralArea::Result result; double kelvinShare, tint; };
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
