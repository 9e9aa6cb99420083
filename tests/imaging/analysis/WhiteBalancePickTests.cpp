#include "imaging/analysis/WhiteBalancePick.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"

#include <gtest/gtest.h>

using namespace ochrella::imaging;

namespace
{
    // A 120 x 90 photo: a dark-to-light ramp around a 60 x 40 card of one
    // colour (with a little noise, as a photographed card has).
    juce::Image photoWithCard (juce::Colour card)
    {
        juce::Image image (juce::Image::RGB, 120, 90, false);
        juce::Random random (3);

        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x)
            {
                const bool onCard = x >= 30 && x < 90 && y >= 20 && y < 60;
                const int n = onCard && card.getRed() > 3 && card.getRed() < 252 ? random.nextInt (5) - 2 : 0;
                auto noisy = [n] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, v + n); };
                image.setPixelAt (x, y, onCard ? juce::Colour (noisy (card.getRed()), noisy (card.getGreen()), noisy (card.getBlue()))
                                               : juce::Colour ((juce::uint8) (x * 2), (juce::uint8) (y * 2), (juce::uint8) 60));
            }

        return image;
    }

    const juce::Rectangle<int> cardArea { 30, 20, 60, 40 };
}

// The picker's rule: a cast card comes out neutral within a level in the
// balanced photo, a grey one gives the neutral setting itself, and an area
// that cannot be trusted sets nothing and says why.
TEST (WhiteBalancePick, MakesTheCardNeutralOrSaysWhyNot)
{
    struct Case { const char* what; juce::Colour card; bool trusted; };
    const Case cases[] = {
        { "a warm cast",        juce::Colour (150, 128, 100), true },
        { "a strong warm cast", juce::Colour (190, 140, 80), true },
        { "a cool cast",        juce::Colour (110, 128, 160), true },
        { "a green cast",       juce::Colour (120, 140, 118), true },
        { "grey already",       juce::Colour (128, 128, 128), true },
        { "clipped white",      juce::Colour (255, 255, 255), false },
        { "too dark",           juce::Colour (1, 1, 1), false },
    };
    const auto space = PhotoColourSpace::srgbSpace();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto photo = photoWithCard (c.card);
        const auto pick = WhiteBalancePick::fromArea (photo, cardArea, space);
        ASSERT_EQ (pick.whiteBalance.has_value(), c.trusted) << pick.line;

        if (! c.trusted)
        {
            EXPECT_TRUE (pick.line.startsWith (juce::String::fromUTF8 ("No white balance from 60 \xc3\x97 40 px: the "))) << pick.line;
            continue;
        }

        EXPECT_TRUE (pick.line.startsWith (juce::String::fromUTF8 ("White balance from 60 \xc3\x97 40 px: "))) << pick.line;

        if (c.card.getRed() == c.card.getBlue())
        {
            EXPECT_TRUE (pick.whiteBalance->isNeutral()) << pick.line;
            continue;
        }

        // The card's mean in the balanced photo, as a save writes it.
        const auto balanced = ColourAdjust::adjust (photo, 0.0, 0.0, 0.0, WhiteBalanceKernel (*pick.whiteBalance, space));
        double sum[3] = {};
        for (int y = cardArea.getY(); y < cardArea.getBottom(); ++y)
            for (int x = cardArea.getX(); x < cardArea.getRight(); ++x)
            {
                const auto p = balanced.getPixelAt (x, y);
                sum[0] += p.getRed(); sum[1] += p.getGreen(); sum[2] += p.getBlue();
            }
        const double n = cardArea.getWidth() * cardArea.getHeight();
        EXPECT_NEAR (sum[0] / n, sum[1] / n, 1.0) << pick.line;
        EXPECT_NEAR (sum[2] / n, sum[1] / n, 1.0) << pick.line;

        // The line's after means are those of the balanced card.
        EXPECT_NEAR (pick.after[0], sum[0] / n, 0.01);
        EXPECT_NEAR (pick.after[2], sum[2] / n, 0.01);
    }
}

// The line names the setting as the sliders hold it.
TEST (WhiteBalancePick, TheLineSaysWhatTheSlidersWillHold)
{
    const auto pick = WhiteBalancePick::fromArea (photoWithCard (juce::Colour (150, 128, 100)), cardArea, PhotoColourSpace::srgbSpace());
    ASSERT_TRUE (pick.whiteBalance.has_value());
    const auto& b = *pick.whiteBalance;
    EXPECT_EQ (b.kelvin, std::round (b.kelvin));
    EXPECT_EQ (b.tint, std::round (b.tint * 10.0) / 10.0);
    EXPECT_LT (b.kelvin, 5000.0) << "a warm card was lit by a warm light";
    EXPECT_TRUE (pick.line.contains (": " + juce::String ((int) b.kelvin) + " K, tint ")) << pick.line;
    EXPECT_TRUE (pick.line.contains ("(150 128 100 -> ")) << pick.line;
}

// Greys picked together: each comes out neutral with the kernel the pick
// gives, and one that cannot be trusted, or a fourth, sets nothing.
TEST (WhiteBalancePick, GreysPickedTogetherOrWhyNot)
{
    // Three warm greys of other brightness side by side (a tone curve's
    // leftovers), then a clipped white patch.
    juce::Image photo (juce::Image::RGB, 160, 40, false);
    const juce::Colour patches[] = { juce::Colour (70, 52, 38), juce::Colour (150, 128, 100), juce::Colour (228, 218, 200),
                                     juce::Colour (255, 255, 255) };
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x)
            photo.setPixelAt (x, y, patches[x / 40]);

    auto patch = [] (int i) { return juce::Rectangle<int> (i * 40 + 10, 10, 20, 20); };
    const auto space = PhotoColourSpace::srgbSpace();

    struct Case { std::vector<int> patches; const char* line; };
    const Case cases[] = {
        { { 1, 2 },       "White balance from 2 greys: " },
        { { 1, 2, 0 },    "White balance from 3 greys: " },
        { { 1, 3 },       "No white balance from 2 greys: the neutral area is clipped in a channel" },
        { { 1, 2, 0, 1 }, "No white balance from 4 greys: three greys at most" },
    };

    for (const auto& c : cases)
    {
        std::vector<juce::Rectangle<int>> areas;
        for (int i : c.patches)
            areas.push_back (patch (i));

        const auto pick = WhiteBalancePick::fromGreys (photo, areas, space);
        SCOPED_TRACE (pick.line);
        EXPECT_TRUE (pick.line.startsWith (c.line));

        if (pick.line.startsWith ("No "))
        {
            EXPECT_FALSE (pick.whiteBalance.has_value());
            EXPECT_TRUE (pick.kernel (space).isIdentity());
            continue;
        }

        ASSERT_TRUE (pick.bends());
        const auto balanced = ColourAdjust::adjust (photo, 0.0, 0.0, 0.0, pick.kernel (space));
        for (int i : c.patches)
        {
            const auto p = balanced.getPixelAt (i * 40 + 20, 20);
            EXPECT_LE (std::abs (p.getRed() - p.getGreen()), 1) << i;
            EXPECT_LE (std::abs (p.getBlue() - p.getGreen()), 1) << i;
        }
        EXPECT_TRUE (pick.line.endsWith ("(each grey now neutral)"));

        // The detail: each grey's means, before and after, in the order picked.
        EXPECT_EQ (juce::StringArray::fromLines (pick.detail).size(), (int) c.patches.size()) << pick.detail;
        EXPECT_TRUE (pick.detail.startsWith ("150 128 100 -> ")) << pick.detail;
    }
}
