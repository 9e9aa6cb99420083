/*
 * Turns one or more picked areas of a photo into a white balance, the kernel that applies it and a
 * line of text with the result. The measuring is left to NeutralArea; the code here cuts the areas
 * to the photo, rounds the balance to the sliders' steps, and runs the kernel over each area to
 * report its channel means before and after. A single area goes through fromArea, and several
 * through fromGreys, which also keeps the exact balance and the curves. When the measurement
 * fails, the balance stays empty and the line gives the reason.
 */
#include "imaging/analysis/WhiteBalancePick.h"
#include "imaging/analysis/NeutralArea.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/pixels/PixelScan.h"

#include <algorithm>
#include <cmath>

namespace ochrella::imaging
{

namespace
{
    // An area's channel means, as loaded and balanced by kernel, in one
    // pass over its pixels (a large drag covers a million of them).
    struct Means
    {
        std::array<double, 3> before {}, after {};
    };

    // The sums of an RGB image's channels.
    std::array<juce::int64, 3> channelSums (const juce::Image& image)
    {
        // 64-bit sums, as a channel at 255 would overflow 32 bits after about 8.4 million pixels.
        std::array<juce::int64, 3> sums {};
        PixelScan::forEachRGB (image, image.getBounds(), [&] (juce::uint8 r, juce::uint8 g, juce::uint8 b)
        {
            sums[0] += r; sums[1] += g; sums[2] += b;
        });
        return sums;
    }

    // Sums whole channel values and divides at the end. With an identity kernel the balancing is
    // skipped and after equals before.
    Means meansOf (const juce::Image& photo, juce::Rectangle<int> area, const WhiteBalanceKernel& kernel)
    {
        std::array<juce::int64, 3> before {}, after {};
        juce::int64 pixels = 0;
        const bool balancing = ! kernel.isIdentity();
        area = area.getIntersection (photo.getBounds());

        // An RGB photo's area balanced line by line, as the view's picture is.
        if (balancing && photo.getFormat() == juce::Image::RGB && ! area.isEmpty())
        {
            // The clipped image shares the photo's pixels, so it is opened for reading only and
            // the result goes to an image of its own. That one starts uncleared, as the kernel
            // writes all of it.
            const auto part = photo.getClippedImage (area);
            juce::Image balanced (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            {
                // The inner block ends both pixel views before channelSums opens the images again.
                const juce::Image::BitmapData src (part, juce::Image::BitmapData::readOnly);
                const juce::Image::BitmapData dst (balanced, juce::Image::BitmapData::writeOnly);
                const auto same = ColourAdjust::channelTable (0.0);
                kernel.applyToLines (src, dst, { src.pixelStride, juce::PixelRGB::indexR, juce::PixelRGB::indexG,
                                                 juce::PixelRGB::indexB }, { same, same, same });
            }

            before = channelSums (part);
            after = channelSums (balanced);
            pixels = (juce::int64) area.getWidth() * area.getHeight();
        }
        else PixelScan::forEachRGB (photo, area, [&] (juce::uint8 r, juce::uint8 g, juce::uint8 b)
        {
            before[0] += r; before[1] += g; before[2] += b;

            if (balancing)
                kernel.apply (r, g, b);

            // The channels r, g and b are the lambda's own copies, so the kernel changes what is
            // added here and not the photo.
            after[0] += r; after[1] += g; after[2] += b;
            ++pixels;
        });

        // An empty area has no pixels; dividing by at least 1 gives means of 0.
        const double n = (double) juce::jmax<juce::int64> (1, pixels);
        Means means;

        for (size_t c = 0; c < 3; ++c)
        {
            means.before[c] = (double) before[c] / n;
            means.after[c] = (double) after[c] / n;
        }

        return means;
    }

    juce::String meansText (const std::array<double, 3>& means)
    {
        return juce::String (std::lround (means[0])) + " " + juce::String (std::lround (means[1])) + " "
                 + juce::String (std::lround (means[2]));
    }

    // A whole tint without its ".0".
    juce::String tintText (double tint)
    {
        // A tint of -2.0 reads "-2" and 3.5 reads "3.5". Negative zero, which rounding can leave,
        // reads "0" through the cast to int.
        return tint == std::round (tint) ? juce::String ((int) tint) : juce::String (tint, 1);
    }

    // "3180 K, tint -2".
    juce::String balanceText (const WhiteBalance& balance)
    {
        return juce::String (juce::roundToInt (balance.kelvin)) + " K, tint " + tintText (balance.tint);
    }

    // The sliders' values: whole kelvin, the tint to a tenth, within their ranges.
    WhiteBalance snapped (const WhiteBalance& balance)
    {
        // Limits first and rounds after: 3179.6 K becomes 3180, and a tint of -2.04 becomes -20.4,
        // then -20, then -2.0.
        WhiteBalance s;
        s.kelvin = std::round (juce::jlimit (WhiteBalance::lowestKelvin, WhiteBalance::highestKelvin, balance.kelvin));
        s.tint = std::round (juce::jlimit (-WhiteBalance::largestTint, WhiteBalance::largestTint, balance.tint) * 10.0) / 10.0;
        return s;
    }
}

WhiteBalancePick WhiteBalancePick::fromArea (const juce::Image& photo, juce::Rectangle<int> area, const PhotoColourSpace& space)
{
    WhiteBalancePick pick;
    pick.area = area.getIntersection (photo.getBounds());

    // The multiplication sign is not ASCII, so its bytes have to be read as UTF-8.
    const auto times = juce::String::fromUTF8 (" \xc3\x97 ");
    const auto size = juce::String (pick.area.getWidth()) + times + juce::String (pick.area.getHeight()) + " px";
    const auto measured = NeutralArea::measure (photo, pick.area, space);

    if (! measured.whiteBalance.has_value() || pick.area.isEmpty())
    {
        // The area stays set, while whiteBalance and areas stay empty, so kernel() returns a
        // default one.
        pick.line = "No white balance from " + size + ": " + measured.whyNot;
        return pick;
    }

    // Neutral already: the neutral setting itself, so nothing changes.
    const auto balance = measured.whiteBalance->isNeutral() ? WhiteBalance::neutral() : snapped (*measured.whiteBalance);
    pick.whiteBalance = balance;

    // Uses the rounded balance, so the means in the line are what the sliders' values give, not
    // what the exact measurement would.
    const auto means = meansOf (photo, pick.area, balance.isNeutral() ? WhiteBalanceKernel() : WhiteBalanceKernel (balance, space));
    pick.before = means.before;
    pick.after = means.after;

    pick.areas = { pick.area };
    // For one area this is the rounded balance too, unlike in fromGreys.
    pick.measured = balance;
    pick.line = "White balance from " + size + ": " + balanceText (balance) + " (" + meansText (pick.before) + " -> "
                  + meansText (pick.after) + ")";
    return pick;
}

WhiteBalancePick WhiteBalancePick::fromGreys (const juce::Image& photo, const std::vector<juce::Rectangle<int>>& areas,
                                              const PhotoColourSpace& space)
{
    // No areas at all become an empty rectangle, which fromArea answers with a line saying there
    // is no white balance.
    if (areas.size() <= 1)
        return fromArea (photo, areas.empty() ? juce::Rectangle<int>() : areas.front(), space);

    WhiteBalancePick pick;

    for (const auto& a : areas)
        pick.areas.push_back (a.getIntersection (photo.getBounds()));

    pick.area = pick.areas.front();
    const auto what = juce::String ((int) areas.size()) + " greys";
    // Too many areas are refused before anything is measured. The text names the limit in words,
    // so it must change with mostAreas.
    const auto greys = areas.size() > NeutralArea::mostAreas ? NeutralArea::Greys { {}, {}, "three greys at most" }
                                                             : NeutralArea::measureGreys (photo, pick.areas, space);

    if (! greys.whiteBalance.has_value())
    {
        pick.line = "No white balance from " + what + ": " + greys.whyNot;
        return pick;
    }

    // The measured balance, the curves and whiteBalance must all be set before kernel() is called
    // below, as it reads them. The rounded balance is for the sliders and the line; the kernel
    // uses the exact one.
    pick.measured = *greys.whiteBalance;
    pick.curves = greys.curves;
    pick.whiteBalance = snapped (pick.measured);

    const auto balancing = pick.kernel (space);
    juce::StringArray means, afters;
    double widest = 0.0;

    for (const auto& a : pick.areas)
    {
        const auto [before, after] = meansOf (photo, a, balancing);

        // The pick's own means are those of the first grey. An area picked twice just stores the
        // same values again.
        if (a == pick.area)
            pick.before = before, pick.after = after;

        means.add (meansText (before) + " -> " + meansText (after));
        afters.add (meansText (after));
        // The widest gap between channels over all greys, taken before rounding. Means of 127.4,
        // 126.9 and 127.6 lie 0.7 apart and count as neutral, though they print as 127 127 128.
        widest = juce::jmax (widest, std::max ({ after[0], after[1], after[2] }) - std::min ({ after[0], after[1], after[2] }));
    }

    // Every grey's means would not fit the line: it says whether they came
    // out neutral, and the detail lists them.
    pick.line = "White balance from " + what + ": " + balanceText (*pick.whiteBalance) + " ("
                  + (widest <= 1.0 ? juce::String ("each grey now neutral") : "after: " + afters.joinIntoString ("; ")) + ")";
    pick.detail = means.joinIntoString ("\n");
    return pick;
}

// Chooses by what the pick holds: a default kernel without a balance or for a neutral one, the
// sliders' balance for a single area, and the exact balance with its curves for several greys.
WhiteBalanceKernel WhiteBalancePick::kernel (const PhotoColourSpace& space) const
{
    if (! whiteBalance.has_value())
        return {};

    if (! bends())
        return whiteBalance->isNeutral() ? WhiteBalanceKernel() : WhiteBalanceKernel (*whiteBalance, space);

    return WhiteBalanceKernel (measured, space, curves);
}

}   // namespace ochrella::imaging
