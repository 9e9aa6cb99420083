#include "window/instruments/HistogramComponent.h"
#include "imaging/analysis/Histogram.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    // A picture of one row whose red holds value v count[v] times; green and blue at 128.
    juce::Image redCounts (const std::vector<int>& counts)
    {
        int total = 0;
        for (auto n : counts)
            total += n;

        juce::Image image (juce::Image::RGB, total, 1, false);
        int x = 0;

        for (size_t v = 0; v < counts.size(); ++v)
            for (int i = 0; i < counts[v]; ++i)
                image.setPixelAt (x++, 0, juce::Colour ((juce::uint8) v, 128, 128));

        return image;
    }
}

// The shares beside the graph are written as juce::String (share, 1) writes
// them, rounding cases included.
TEST (HistogramView, ShareTextsRoundAsTheFrameworksNumbers)
{
    struct Case { int atZero, at255, others; };

    for (const auto& c : { Case { 1, 5, 1994 }, Case { 3, 1, 1996 }, Case { 1999, 1, 0 }, Case { 0, 2000, 0 },
                           Case { 0, 0, 2000 }, Case { 1, 0, 7 } })
    {
        std::vector<int> counts (256, 0);
        counts[0] = c.atZero;
        counts[255] = c.at255;
        counts[128] = c.others;
        const auto h = Histogram::of (redCounts (counts));
        const auto expected = "R  0: " + juce::String (h.shareAt (0, 0) * 100.0, 1) + " %  255: "
                                + juce::String (h.shareAt (0, 255) * 100.0, 1) + " %";
        EXPECT_EQ (HistogramComponent::clipText (h, 0), expected);
    }
}

// Each column's bar covers exactly its share of the graph's height from the
// bottom up, against the rule for one bar read column by column.
TEST (HistogramView, BarsCoverTheirHeightFromTheBottom)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    std::vector<int> counts (256, 0);

    for (int v = 1; v < 255; ++v)
        counts[(size_t) v] = (v * 37) % 23 + (v % 50 == 0 ? 90 : 0);

    const auto histogram = Histogram::of (redCounts (counts));
    HistogramComponent view;
    view.setBounds (0, 0, 484, 40);
    view.setHistogram (histogram);
    juce::Image painted (juce::Image::RGB, 484, 40, true);
    {
        juce::Graphics g (painted);
        view.paintEntireComponent (g, false);
    }

    const int innerHeight = 38;
    const auto background = painted.getPixelAt (1 + 0, 1);   // value 0: no red
    const auto highest = (double) histogram.fullHeightCount();
    juce::Colour barColour;

    for (int x = 0; x < 256; ++x)
    {
        // Green and blue are all at 128: only red's bars below and above it.
        if (x == 128)
            continue;

        const int height = juce::roundToInt (juce::jmin (1.0, histogram.count (0, x) / highest) * innerHeight);

        for (int row = 1; row <= innerHeight; ++row)
        {
            const bool covered = row > innerHeight - height;
            const auto pixel = painted.getPixelAt (1 + x, row);

            if (! covered)
            {
                ASSERT_EQ (pixel, background) << "value " << x << ", row " << row;
                continue;
            }

            if (barColour.getARGB() == 0)
                barColour = pixel;

            ASSERT_NE (pixel, background) << "value " << x << ", row " << row;
            ASSERT_EQ (pixel, barColour) << "value " << x << ", row " << row;
        }
    }

    EXPECT_NE (barColour.getARGB(), 0u) << "some bar was drawn";
}
