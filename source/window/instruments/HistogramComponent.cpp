#include "window/instruments/HistogramComponent.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace ochrella::imaging;

namespace ochrella::window
{

namespace
{
    const juce::Colour channelColours[] = { juce::Colour (0xffd01c1c), juce::Colour (0xff1c9c2c), juce::Colour (0xff2c48d8) };
    const juce::Colour textBackground (0xffffffff);   // the panel's

    juce::Font textFont()   { return juce::Font (12.0f); }

    // As juce::String (value, 1) writes it (a fixed-point stream of
    // precision 1, which is printf's %.1f), without a stream per number.
    juce::String percentText (double share)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.1f %%", share * 100.0);
        return text;
    }
}

HistogramComponent::HistogramComponent()
    : stampedText (textFont(), textBackground)
{
    setInterceptsMouseClicks (false, false);
    setOpaque (true);
}

void HistogramComponent::setHistogram (const Histogram& newHistogram)
{
    histogram = newHistogram;
    graphChanged = true;
    juce::StringArray newTexts;

    if (histogram.getTotal() > 0)
        for (int c = 0; c < 3; ++c)
            newTexts.add (clipText (histogram, c));

    texts = newTexts;
    repaint();
}

void HistogramComponent::renderTexts()
{
    const auto area = getLocalBounds().withTrimmedLeft (graphWidth + 10);

    if (area.isEmpty())
        return;

    // Opaque, on the panel's white: drawn later as a plain copy of lines.
    if (textImage.getWidth() != area.getWidth() || textImage.getHeight() != area.getHeight())
    {
        textImage = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        textImage.clear (textImage.getBounds(), textBackground);
        drawnTexts.clear();
    }

    // Only the lines that changed.
    const int lineHeight = juce::jmax (1, area.getHeight() / 3);
    const auto font = textFont();

    for (int c = 0; c < 3; ++c)
    {
        if (drawnTexts[c] == texts[c] && drawnTexts.size() == 3)
            continue;

        const juce::Rectangle<int> line (0, c * lineHeight, area.getWidth(), lineHeight);
        textImage.clear (line, textBackground);
        stampedText.draw (textImage, texts[c], channelColours[c].darker (0.3f), 0.0f,
                          line.getY() + (lineHeight + (int) font.getAscent() - (int) font.getDescent()) / 2);
    }

    drawnTexts = texts;
    while (drawnTexts.size() < 3)
        drawnTexts.add ({});
}

juce::String HistogramComponent::clipText (const Histogram& h, int channel)
{
    static const char* const names[] = { "R", "G", "B" };
    return juce::String (names[channel]) + "  0: " + percentText (h.shareAt (channel, 0))
             + "  255: " + percentText (h.shareAt (channel, 255));
}

void HistogramComponent::renderGraph()
{
    const int w = juce::jmin (graphWidth + 2, getWidth()), h = getHeight();
    graphChanged = false;

    if (w <= 2 || h <= 2)
    {
        graphImage = {};
        return;
    }

    if (graphImage.getWidth() != w || graphImage.getHeight() != h)
    {
        graphImage = juce::Image (juce::Image::RGB, w, h, false);
        graphImage.clear (graphImage.getBounds(), juce::Colour (0xffd3d3d3));   // the frame; the inside is drawn below
    }

    // The colour of a point covered by any set of the three bars, each laid
    // over the background with some transparency.
    const auto background = juce::Colour (0xfff4f4f4);
    juce::uint8 mixes[8][3];   // in the picture's byte order

    for (int set = 0; set < 8; ++set)
    {
        auto colour = background;

        for (int c = 0; c < 3; ++c)
            if ((set & (1 << c)) != 0)
                colour = colour.overlaidWith (channelColours[c].withAlpha (0.45f));

        juce::PixelRGB pixel;
        pixel.set (colour.getPixelARGB());
        std::memcpy (mixes[set], &pixel, 3);
    }

    const int innerWidth = w - 2, innerHeight = h - 2;

    // Bars taller than the scale are cut at the top; the ends' shares are in the texts.
    const auto highest = (double) histogram.fullHeightCount();
    // The topmost row inside the frame (1..innerHeight, innerHeight + 1 for
    // an empty bar) each bar covers: it covers the rows from there down.
    std::array<std::array<int, graphWidth>, 3> firstRow;
    // Per row, the columns where a bar begins: the only points in which the
    // row differs from the one above it.
    std::vector<int> startsAt ((size_t) innerHeight + 3, 0), columns ((size_t) innerWidth * 3);

    for (int x = 0; x < innerWidth; ++x)
    {
        const int v = x * 256 / innerWidth;

        for (size_t c = 0; c < 3; ++c)
        {
            const auto row = innerHeight + 1 - juce::roundToInt (juce::jmin (1.0, histogram.count ((int) c, v) / highest) * innerHeight);
            firstRow[c][(size_t) x] = row;
            ++startsAt[(size_t) row + 1];
        }
    }

    for (size_t row = 1; row < startsAt.size(); ++row)
        startsAt[row] += startsAt[row - 1];

    {
        auto next = startsAt;

        for (int x = 0; x < innerWidth; ++x)
            for (size_t c = 0; c < 3; ++c)
                columns[(size_t) next[(size_t) firstRow[c][(size_t) x]]++] = x;
    }

    juce::Image::BitmapData data (graphImage, juce::Image::BitmapData::writeOnly);
    const auto setAt = [&firstRow] (size_t x, int y)
    {
        return (y >= firstRow[0][x] ? 1 : 0) | (y >= firstRow[1][x] ? 2 : 0) | (y >= firstRow[2][x] ? 4 : 0);
    };

    for (int y = 1; y <= innerHeight; ++y)
    {
        auto* line = data.getPixelPointer (1, y);

        if (y == 1)
        {
            for (size_t x = 0; x < (size_t) innerWidth; ++x)
                std::memcpy (line + 3 * x, mixes[setAt (x, y)], 3);

            continue;
        }

        std::memcpy (line, line - data.lineStride, (size_t) innerWidth * 3);

        for (int i = startsAt[(size_t) y]; i < startsAt[(size_t) y + 1]; ++i)
        {
            const auto x = (size_t) columns[(size_t) i];
            std::memcpy (line + 3 * x, mixes[setAt (x, y)], 3);
        }
    }
}

void HistogramComponent::paint (juce::Graphics& g)
{
    if (graphChanged || graphImage.getHeight() != getHeight())
        renderGraph();

    // Opaque: every point is painted here (what the pictures leave gets the
    // panel's white), so the panel need not paint beneath it on every move.
    const int graphRight = graphImage.isValid() ? graphImage.getWidth() : 0;

    if (graphImage.isValid())
        g.drawImageAt (graphImage, 0, 0);

    if (histogram.getTotal() > 0 && (texts != drawnTexts || textImage.getHeight() != getHeight()))
        renderTexts();

    const bool textsShown = histogram.getTotal() > 0 && textImage.isValid();
    const int textLeft = textsShown ? graphWidth + 10 : getWidth();
    g.setColour (textBackground);
    g.fillRect (graphRight, 0, juce::jmax (0, textLeft - graphRight), getHeight());

    if (textsShown)
    {
        g.drawImageAt (textImage, textLeft, 0);
        g.fillRect (textLeft + textImage.getWidth(), 0, juce::jmax (0, getWidth() - textLeft - textImage.getWidth()), getHeight());
    }
}

} // namespace ochrella::window
