#include "imaging/analysis/ClippingMarkLayer.h"
#include "imaging/analysis/ClippingMarks.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/analysis/Histogram.h"
#include "imaging/analysis/NeutralPicker.h"
#include "TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ochrella::imaging;

using juce::Image;

namespace
{
    ColourAdjust::ChannelTables tablesFor (double red, double green, double blue)
    {
        return { ColourAdjust::channelTable (red), ColourAdjust::channelTable (green), ColourAdjust::channelTable (blue) };
    }

    // A noisy patch around a colour, as a grey card under a cast looks in a photo.
    Image noisyPatch (Image::PixelFormat format, int w, int h, int r, int g, int b, int noise, juce::uint32 seed)
    {
        Image image (format, w, h, false);
        juce::Random random ((juce::int64) seed);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                auto jitter = [&] (int v) { return (juce::uint8) juce::jlimit (0, 255, v + random.nextInt (2 * noise + 1) - noise); };
                image.setPixelAt (x, y, juce::Colour (jitter (r), jitter (g), jitter (b)));
            }

        return image;
    }

    // Without a Graphics context: these tests run without the framework's fonts.
    void fill (Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                image.setPixelAt (x, y, colour);
    }

    void paste (Image& image, const Image& patch, juce::Point<int> at)
    {
        for (int y = 0; y < patch.getHeight(); ++y)
            for (int x = 0; x < patch.getWidth(); ++x)
                image.setPixelAt (at.x + x, at.y + y, patch.getPixelAt (x, y));
    }

    std::array<double, 3> meansOf (const Image& image, juce::Rectangle<int> area)
    {
        std::array<double, 3> sum {};

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                sum[0] += c.getRed();
                sum[1] += c.getGreen();
                sum[2] += c.getBlue();
            }

        for (auto& s : sum)
            s /= (double) area.getWidth() * area.getHeight();

        return sum;
    }
}

// Counted through the bitmap, against getPixelAt one pixel at a time; and
// the shifted picture's histogram, made from the counts alone, against the
// shifted picture's own.
TEST (Histogram, CountsMatchAnIndependentCountAndFollowAShift)
{
    for (auto format : { Image::RGB, Image::ARGB })
    {
        SCOPED_TRACE (format == Image::RGB ? "RGB" : "ARGB");
        const auto image = TestHelpers::makeRandomImage (format, 37, 23, 5);
        const auto h = Histogram::of (image);
        Histogram::Counts expected {};

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                ++expected[0][c.getRed()];
                ++expected[1][c.getGreen()];
                ++expected[2][c.getBlue()];
            }

        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                ASSERT_EQ (h.count (c, v), expected[(size_t) c][(size_t) v]) << c << " " << v;

        EXPECT_EQ (h.getTotal(), 37 * 23);
        EXPECT_DOUBLE_EQ (h.shareAt (0, 17), expected[0][17] / (double) (37 * 23));

        const auto shifted = Histogram::of (ColourAdjust::adjust (image, 30.0, -12.0, 50.0));
        const auto mapped = h.mappedThrough (tablesFor (30.0, -12.0, 50.0));

        if (format == Image::RGB)   // premultiplied storage rounds a shifted translucent pixel
        {
            for (int c = 0; c < 3; ++c)
                for (int v = 0; v < 256; ++v)
                    ASSERT_EQ (mapped.count (c, v), shifted.count (c, v)) << c << " " << v;
        }

        EXPECT_GT (mapped.shareAt (2, 255), 0.4);   // +50 % of blue clips nearly half the values
    }

    EXPECT_EQ (Histogram::of ({}).getTotal(), 0);
    EXPECT_EQ (Histogram::of ({}).shareAt (0, 0), 0.0);
}

// The drawing's full height: a quarter above the 97th percentile of the
// inner bars, against sorting them all, for photos with few colours, many
// ties, a few tall spikes, and none at all.
TEST (Histogram, FullHeightIsAQuarterAboveThe97thPercentile)
{
    struct Case { int width, height; juce::uint32 seed; int spikes; };

    for (const auto& c : { Case { 37, 23, 5, 0 }, Case { 300, 200, 9, 0 }, Case { 64, 64, 3, 40 }, Case { 4, 4, 1, 0 },
                           Case { 1, 1, 2, 0 } })
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + ", " + juce::String (c.spikes) + " spikes");
        auto image = TestHelpers::makeRandomImage (Image::RGB, c.width, c.height, c.seed);

        for (int i = 0; i < c.spikes; ++i)   // a flat area: one value in every channel many times
            fill (image, { 0, i, c.width, 1 }, juce::Colour ((juce::uint8) (10 + i % 3), 200, 100));

        const auto h = Histogram::of (image);
        std::vector<juce::uint32> inner;

        for (int ch = 0; ch < 3; ++ch)
            for (int v = 1; v < 255; ++v)
                inner.push_back (h.count (ch, v));

        std::sort (inner.begin(), inner.end());
        const auto expected = juce::jmax ((juce::uint32) 1, (juce::uint32) std::ceil (inner[inner.size() * 97 / 100] * 1.25));
        EXPECT_EQ (h.fullHeightCount(), expected);
    }

    EXPECT_EQ (Histogram().fullHeightCount(), 1u);
}

// The picker's rule on areas a photographer would pick.
TEST (NeutralPicker, SetsTheSlidersSoThatTheAreaComesOutNeutral)
{
    struct Case
    {
        const char* what;
        int r, g, b, noise;
        bool clipped;
        std::array<bool, 3> beyond;
        const char* describedAs;   // the start of the panel's line
    };

    const Case cases[] = {
        { "a neutral grey",              128, 128, 128, 0,  false, {}, "Neutral from 40 \xc3\x97 28 px: 128 128 128 -> 128 128 128" },
        { "a grey card, warm cast",      150, 128, 100, 6,  false, {}, "Neutral from 40 \xc3\x97 28 px: 150 128 100 -> " },
        { "a grey card, cool cast",       90, 110, 160, 12, false, {}, "Neutral from 40 \xc3\x97 28 px: " },
        { "a bright grey, slight cast",  240, 230, 225, 3,  false, {}, "Neutral from 40 \xc3\x97 28 px: " },
        { "a white that clipped in red", 255, 240, 220, 0,  true,  {}, "From 40 \xc3\x97 28 px: 255 240 220 -> " },
        { "a shadow clipped in blue",     30,  20,   0, 0,  true,  {}, "From 40 \xc3\x97 28 px: 30 20 0 -> " },
        { "beyond 50 % in blue",         250, 250,   3, 0,  false, { false, false, true }, "From 40 \xc3\x97 28 px: 250 250 3 -> " },
    };

    const juce::Rectangle<int> area (30, 20, 40, 28);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The area inside a photo of other colours, which must not count.
        auto photo = TestHelpers::makeRandomImage (Image::RGB, 120, 80, 9);
        paste (photo, noisyPatch (Image::RGB, 40, 28, c.r, c.g, c.b, c.noise, 3), area.getPosition());

        const auto result = NeutralPicker::fromArea (photo, area);
        EXPECT_EQ (result.area, area);
        EXPECT_EQ (result.pixels, 40 * 28);
        EXPECT_EQ (result.isClipped(), c.clipped);
        EXPECT_EQ (result.beyondLimit, c.beyond);
        EXPECT_TRUE (result.describe().startsWith (juce::String::fromUTF8 (c.describedAs))) << result.describe();

        // The means reported are the photo's, before and after the values chosen.
        const auto before = meansOf (photo, area);
        const auto after = meansOf (ColourAdjust::adjust (photo, result.percentages[0], result.percentages[1],
                                                          result.percentages[2]), area);

        for (size_t ch = 0; ch < 3; ++ch)
        {
            EXPECT_NEAR (result.before[ch], before[ch], 1e-9);
            EXPECT_NEAR (result.after[ch], after[ch], 1e-9);
            EXPECT_LE (std::abs (result.percentages[ch]), 50);
        }

        // Neutral: each channel within 1.3 levels of the result's grey, which
        // stays near the grey the area had.
        if (! c.clipped && c.beyond == std::array<bool, 3> {})
        {
            const double aimedAt = (before[0] + before[1] + before[2]) / 3.0;
            const double grey = (after[0] + after[1] + after[2]) / 3.0;
            EXPECT_LE (std::abs (grey - aimedAt), 2.0) << result.describe();

            for (size_t ch = 0; ch < 3; ++ch)
                EXPECT_LE (std::abs (after[ch] - grey), 1.3) << "channel " << ch << ": " << result.describe();
        }
    }
}

TEST (NeutralPicker, ANeutralAreaChangesNothingAndAClampedOneSaysWhy)
{
    const auto grey = noisyPatch (Image::RGB, 16, 16, 100, 100, 100, 0, 1);
    EXPECT_EQ (NeutralPicker::fromArea (grey, grey.getBounds()).percentages, (std::array<int, 3> {}));

    const auto extreme = noisyPatch (Image::RGB, 16, 16, 250, 250, 3, 0, 1);
    const auto result = NeutralPicker::fromArea (extreme, extreme.getBounds());
    EXPECT_EQ (result.percentages[2], 50);
    EXPECT_TRUE (result.describe().endsWith ("not neutral: blue needs more than 50 %")) << result.describe();

    // An area outside the photo measures nothing.
    const auto none = NeutralPicker::fromArea (grey, { 100, 100, 9, 9 });
    EXPECT_EQ (none.pixels, 0);
    EXPECT_EQ (none.percentages, (std::array<int, 3> {}));
    EXPECT_EQ (none.describe(), "Nothing to measure there");
}

// A scene of many colours under a known cast, with blown highlights and deep
// shadows that must not pull the proposal: Auto takes the cast back out.
TEST (NeutralPicker, AutoTakesAKnownCastOutOfASceneAndIgnoresClippedPixels)
{
    const int w = 300, h = 200;
    Image scene (Image::RGB, w, h, false);
    juce::Random random (42);

    // Grey-world scene: colours symmetric around grey, so its means are neutral...
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2)
        {
            const int dr = random.nextInt (81) - 40, dg = random.nextInt (81) - 40, db = random.nextInt (81) - 40;
            const int base = 60 + random.nextInt (120);
            scene.setPixelAt (x, y, juce::Colour ((juce::uint8) (base + dr), (juce::uint8) (base + dg), (juce::uint8) (base + db)));
            scene.setPixelAt (x + 1, y, juce::Colour ((juce::uint8) (base - dr), (juce::uint8) (base - dg), (juce::uint8) (base - db)));
        }

    // ...then a warm cast of +20 red, -15 blue levels, a blown sky and a black band.
    auto cast = ColourAdjust::adjust (scene, 20 * 100.0 / 255.0 + 0.1, 0.0, -15 * 100.0 / 255.0 - 0.1);
    fill (cast, { 0, 0, w, 30 }, juce::Colour (255, 250, 200));
    fill (cast, { 0, h - 30, w, 30 }, juce::Colours::black);

    const auto result = NeutralPicker::automatic (cast);
    EXPECT_TRUE (result.automatic);
    EXPECT_EQ (result.pixels, (juce::int64) w * (h - 60));
    EXPECT_NEAR (result.percentages[0] - result.percentages[1], -8, 1) << "red " << result.percentages[0];
    EXPECT_NEAR (result.percentages[2] - result.percentages[1], 6, 1) << "blue " << result.percentages[2];
    EXPECT_TRUE (result.describe().startsWith ("Auto from 42000 px: ")) << result.describe();

    Image blank (Image::RGB, 8, 8, true);
    EXPECT_EQ (NeutralPicker::automatic (blank).describe(),
               "Auto found nothing to measure: every pixel is near black, near white or clipped");
}

// Marks where the shift takes a channel to an end it was not at, against a
// per-pixel reading of the two pictures.
TEST (ClippingMarks, MarkExactlyThePixelsTheShiftClips)
{
    const auto rgb = TestHelpers::makeRandomImage (Image::RGB, 41, 29, 8);
    Image argb (Image::ARGB, rgb.getWidth(), rgb.getHeight(), false);
    paste (argb, rgb, {});

    struct Case { double r, g, b; };
    for (const auto& c : { Case { 40.0, 0.0, 0.0 }, Case { 0.0, -30.0, 0.0 }, Case { 20.0, -20.0, 50.0 }, Case { 0.0, 0.0, 0.0 } })
    for (const auto& before : { rgb, argb })
    {
        SCOPED_TRACE (juce::String (c.r) + " " + juce::String (c.g) + " " + juce::String (c.b)
                        + (before.getFormat() == Image::RGB ? " RGB" : " ARGB"));
        const auto after = ColourAdjust::adjust (before, c.r, c.g, c.b);
        const auto marks = ClippingMarks::mark (before, after, tablesFor (c.r, c.g, c.b));
        juce::int64 high = 0, low = 0;

        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
            {
                const auto b = before.getPixelAt (x, y), a = after.getPixelAt (x, y);
                const bool toHigh = (a.getRed() == 255 && b.getRed() < 255) || (a.getGreen() == 255 && b.getGreen() < 255)
                                     || (a.getBlue() == 255 && b.getBlue() < 255);
                const bool toLow = (a.getRed() == 0 && b.getRed() > 0) || (a.getGreen() == 0 && b.getGreen() > 0)
                                    || (a.getBlue() == 0 && b.getBlue() > 0);
                const auto expected = toHigh ? ClippingMarks::highColour : toLow ? ClippingMarks::lowColour : a;
                high += toHigh ? 1 : 0;
                low += (! toHigh && toLow) ? 1 : 0;

                ASSERT_EQ (marks.image.getPixelAt (x, y), expected) << x << ", " << y;
            }

        EXPECT_EQ (marks.high, high);
        EXPECT_EQ (marks.low, low);
        // The picture itself is never marked; without marks the copy is not made.
        EXPECT_EQ (marks.image == after, high + low == 0);
        EXPECT_EQ (ClippingMarks::anyClipped (Histogram::of (before), tablesFor (c.r, c.g, c.b)), high + low > 0);
    }
}

// The marker that sorts the picture's channels once gives the same marked
// picture and counts as the pixel-by-pixel marking: rows of 16-pixel blocks
// with and without a remainder, narrower than a block, one channel or several
// reaching either end, nothing clipping, and pictures it leaves to the other.
TEST (ClippingMarks, TheMarkerMarksAsThePixelByPixelMarking)
{
    struct Case { int width, height; double r, g, b; };

    for (const auto& c : { Case { 41, 29, 40.0, 0.0, 0.0 }, Case { 48, 7, 0.0, -30.0, 0.0 }, Case { 7, 5, 20.0, -20.0, 50.0 },
                           Case { 33, 9, -45.0, 45.0, -10.0 }, Case { 64, 3, 0.0, 0.0, 0.0 }, Case { 17, 4, 50.0, 50.0, 50.0 } })
    for (const auto format : { Image::RGB, Image::ARGB })
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + ", " + juce::String (c.r) + " "
                        + juce::String (c.g) + " " + juce::String (c.b) + (format == Image::RGB ? " RGB" : " ARGB"));
        auto before = TestHelpers::makeRandomImage (Image::RGB, c.width, c.height, 11);

        if (format == Image::ARGB)
        {
            Image argb (Image::ARGB, c.width, c.height, false);
            paste (argb, before, {});
            before = argb;
        }

        const auto after = ColourAdjust::adjust (before, c.r, c.g, c.b);
        const auto tables = tablesFor (c.r, c.g, c.b);
        const auto expected = ClippingMarks::mark (before, after, tables);
        ClippingMarkLayer marker;
        marker.index (before);
        Image buffer;
        const auto marks = marker.mark (after, tables, &buffer);

        EXPECT_EQ (marks.high, expected.high);
        EXPECT_EQ (marks.low, expected.low);
        EXPECT_EQ (marks.image == after, expected.image == after);
        ASSERT_TRUE (TestHelpers::imagesIdentical (marks.image, expected.image));

        // A second move into the same buffer, nobody holding the first.
        const auto again = ColourAdjust::adjust (before, -c.r, c.g, c.b);
        const auto more = marker.mark (again, tablesFor (-c.r, c.g, c.b), &buffer);
        EXPECT_TRUE (TestHelpers::imagesIdentical (more.image, ClippingMarks::mark (before, again, tablesFor (-c.r, c.g, c.b)).image));
    }
}
