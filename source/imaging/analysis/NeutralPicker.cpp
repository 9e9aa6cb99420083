/*
 * Finds the three slider percentages that bring a set of pixels nearest to grey. A picked
 * rectangle, or a whole photo filtered pixel by pixel, is boiled down to value counts per channel,
 * and both then share one calculation: means, ideal shifts, and a trial of the whole percentages
 * around them. The trials run on the counts, so the pixels are read only once. Clipping and limits
 * are kept in the result, which words its own message from them.
 */
#include "imaging/analysis/NeutralPicker.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/pixels/PixelScan.h"

#include <cmath>

namespace ochrella::imaging
{

namespace
{
    const char* const channelNames[] = { "red", "green", "blue" };

    // The mean value of a channel, or what it becomes once each value has passed through table.
    // pixels must be above zero, which fromCounts ensures by returning early.
    double meanOf (const std::array<juce::uint32, 256>& counts, juce::int64 pixels,
                   const ColourAdjust::ChannelTable* table = nullptr)
    {
        double sum = 0.0;

        for (size_t v = 0; v < 256; ++v)
            sum += (double) counts[v] * (table != nullptr ? (*table)[v] : (double) v);

        return sum / (double) pixels;
    }

    juce::String meansText (const std::array<double, 3>& means)
    {
        return juce::String (std::lround (means[0])) + " " + juce::String (std::lround (means[1])) + " "
                 + juce::String (std::lround (means[2]));
    }

    // Up to three whole percentages around the ideal one, within the slider's range.
    juce::Array<int> candidatesAround (double ideal)
    {
        juce::Array<int> candidates;
        // The ideal can reach about 67 either way, beyond what the slider holds. Candidates past
        // the limit fold together: 58.8 gives 59, 58 and 60, which all become 50 and leave one
        // candidate, while 50.4 leaves 50 and 49.
        const auto nearest = (int) std::lround (juce::jlimit (-60.0, 60.0, ideal));

        for (int p : { nearest, nearest - 1, nearest + 1 })
            candidates.addIfNotAlreadyThere (juce::jlimit (-50, 50, p));

        return candidates;
    }

    // The pick of one value per channel whose result is the most neutral: the
    // smallest spread of the three means, then the nearest to the grey aimed
    // at, then the nearest to the ideal percentages.
    void chooseMostNeutral (NeutralPicker::Result& r, const Histogram::Counts& counts, double grey,
                            const std::array<double, 3>& ideal)
    {
        std::array<juce::Array<int>, 3> candidates;
        std::array<std::vector<double>, 3> afterMeans;

        for (size_t c = 0; c < 3; ++c)
        {
            candidates[c] = candidatesAround (ideal[c]);

            for (int p : candidates[c])
            {
                const auto table = ColourAdjust::channelTable (p);
                afterMeans[c].push_back (meanOf (counts[c], r.pixels, &table));
            }
        }

        // Larger than any score can be, so the first combination is always taken and the result is
        // filled in.
        double best[3] = { 1.0e9, 1.0e9, 1.0e9 };

        for (int i = 0; i < candidates[0].size(); ++i)
            for (int j = 0; j < candidates[1].size(); ++j)
                for (int k = 0; k < candidates[2].size(); ++k)
                {
                    const int index[3] = { i, j, k };
                    std::array<double, 3> a;
                    double fromGrey = 0.0, fromIdeal = 0.0;

                    for (size_t c = 0; c < 3; ++c)
                    {
                        a[c] = afterMeans[c][(size_t) index[c]];
                        fromGrey += std::abs (a[c] - grey);
                        fromIdeal += std::abs (candidates[c][index[c]] - ideal[c]);
                    }

                    const double spread = juce::jmax (a[0], a[1], a[2]) - juce::jmin (a[0], a[1], a[2]);
                    // Rounded to a thousandth of a level, so that floating-point noise in the
                    // spread cannot decide before the next criterion is asked. A full tie keeps
                    // the earlier combination.
                    const double score[3] = { std::round (spread * 1000.0), std::round (fromGrey * 1000.0), fromIdeal };

                    if (std::lexicographical_compare (score, score + 3, best, best + 3))
                    {
                        std::copy (score, score + 3, best);
                        r.after = a;

                        for (size_t c = 0; c < 3; ++c)
                            r.percentages[c] = candidates[c][index[c]];
                    }
                }
    }
}

bool NeutralPicker::Result::isClipped() const noexcept
{
    for (size_t c = 0; c < 3; ++c)
        if (clippedHigh[c] > clippedShareLimit || clippedLow[c] > clippedShareLimit)
            return true;

    return false;
}

juce::String NeutralPicker::Result::describe() const
{
    if (pixels == 0)
        return automatic ? "Auto found nothing to measure: every pixel is near black, near white or clipped"
                         : "Nothing to measure there";

    const auto times = juce::String::fromUTF8 (" \xc3\x97 ");
    const auto source = automatic ? "Auto from " + juce::String (pixels) + " px"
                                  : juce::String (area.getWidth()) + times + juce::String (area.getHeight()) + " px";
    const auto values = meansText (before) + " -> " + meansText (after);

    juce::StringArray reasons;

    // At most one clipping reason per channel: where both ends are over the limit, white is the
    // one named.
    for (size_t c = 0; c < 3; ++c)
    {
        if (clippedHigh[c] > clippedShareLimit)
            reasons.add (juce::String ("clipped in ") + channelNames[c] + ": pick a grey that is not white");
        else if (clippedLow[c] > clippedShareLimit)
            reasons.add (juce::String ("clipped in ") + channelNames[c] + ": pick a grey that is not black");
    }

    for (size_t c = 0; c < 3; ++c)
        if (beyondLimit[c])
            reasons.add (juce::String (channelNames[c]) + " needs more than 50 %");

    if (reasons.isEmpty())
        return (automatic ? source : "Neutral from " + source) + ": " + values;

    return (automatic ? source : "From " + source) + ": " + values + ", not neutral: " + reasons.joinIntoString ("; ");
}

NeutralPicker::Result NeutralPicker::fromCounts (const Histogram::Counts& counts, juce::int64 pixels)
{
    Result r;
    r.pixels = pixels;

    if (pixels <= 0)
        return r;

    std::array<double, 3> ideal {};

    for (size_t c = 0; c < 3; ++c)
    {
        r.before[c] = meanOf (counts[c], pixels);
        r.clippedHigh[c] = counts[c][255] / (double) pixels;
        r.clippedLow[c] = counts[c][0] / (double) pixels;
    }

    const double grey = (r.before[0] + r.before[1] + r.before[2]) / 3.0;

    for (size_t c = 0; c < 3; ++c)
    {
        // From levels to percent, 100 % being 255 levels. Means of 141, 128 and 109 average 126,
        // so red wants -5.88, green -0.78 and blue 6.67.
        ideal[c] = (grey - r.before[c]) * 100.0 / 255.0;
        // Judged on the rounded figure, as the slider holds whole percentages: 50.4 is still
        // within reach, 50.6 is not.
        r.beyondLimit[c] = std::abs (std::round (ideal[c])) > 50.0;
    }

    chooseMostNeutral (r, counts, grey, ideal);
    return r;
}

NeutralPicker::Result NeutralPicker::fromArea (const juce::Image& photo, juce::Rectangle<int> area)
{
    // A rectangle wholly outside the photo becomes empty here and gives a count of zero. The cut
    // rectangle is also what the result reports.
    area = area.getIntersection (photo.getBounds());
    Histogram::Counts counts {};

    PixelScan::forEachRGB (photo, area, [&] (juce::uint8 r, juce::uint8 g, juce::uint8 b)
    {
        ++counts[0][r];
        ++counts[1][g];
        ++counts[2][b];
    });

    auto result = fromCounts (counts, (juce::int64) area.getWidth() * area.getHeight());
    result.area = area;
    return result;
}

bool NeutralPicker::countsForAuto (juce::uint8 r, juce::uint8 g, juce::uint8 b) noexcept
{
    // The lowest and highest channel settle all four tests: 10, 120, 250 counts despite its strong
    // colour, while 3, 10, 23 is too dark and 236, 240, 250 too light.
    const auto lowest = juce::jmin (r, g, b), highest = juce::jmax (r, g, b);

    // Clipped (or nearly) in some channel, near black, near white.
    return lowest > 2 && highest < 253 && highest >= 24 && lowest <= 235;
}

NeutralPicker::Result NeutralPicker::automatic (const juce::Image& photo)
{
    Histogram::Counts counts {};
    juce::int64 pixels = 0;

    PixelScan::forEachRGB (photo, photo.getBounds(), [&] (juce::uint8 r, juce::uint8 g, juce::uint8 b)
    {
        if (countsForAuto (r, g, b))
        {
            ++counts[0][r];
            ++counts[1][g];
            ++counts[2][b];
            ++pixels;
        }
    });

    // The means are over the counted pixels only. Values 0 and 255 never get in, so the clipped
    // shares stay zero here.
    auto result = fromCounts (counts, pixels);
    result.automatic = true;
    return result;
}

} // namespace ochrella::imaging
