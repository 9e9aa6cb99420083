/*
 * Draws the overlaid bars of three channels and, beside them, a line per channel with its shares
 * at 0 and 255. setHistogram only stores the data, marks the graph stale and asks for a repaint;
 * paint then renders whichever of the two cached images is out of date and copies them to the
 * screen. The graph's inside is redrawn as a whole, the texts line by line, by comparing the
 * wanted ones with those last drawn.
 */
#include "editor/HistogramComponent.h"
#include <array>
#include <cmath>
#include <vector>

namespace
{
    const juce::Colour channelColours[] = { juce::Colour (0xffd01c1c), juce::Colour (0xff1c9c2c), juce::Colour (0xff2c48d8) };
    const juce::Colour textBackground (0xffffffff);   // the panel's

    juce::String percentText (double share)
    {
        return juce::String (share * 100.0, 1) + " %";
    }
}

HistogramComponent::HistogramComponent()
{
    setInterceptsMouseClicks (false, false);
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
    // Starts 8 pixels right of the framed graph, which is at most graphWidth + 2 wide.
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
    juce::Graphics g (textImage);
    const int lineHeight = juce::jmax (1, area.getHeight() / 3);
    const juce::Font font (12.0f);
    g.setFont (font);

    for (int c = 0; c < 3; ++c)
    {
        // An index past the end of a StringArray reads as an empty string, so the size is checked
        // too: after a clear, a line is drawn even if its text is empty.
        if (drawnTexts[c] == texts[c] && drawnTexts.size() == 3)
            continue;

        const juce::Rectangle<int> line (0, c * lineHeight, area.getWidth(), lineHeight);
        textImage.clear (line, textBackground);
        g.setColour (channelColours[c].darker (0.3f));
        // Centres the text by its baseline: with a line of 20, ascent 9 and descent 3 the baseline
        // is at 13, leaving 4 pixels above and below.
        g.drawSingleLineText (texts[c], 0, line.getY() + (lineHeight + (int) font.getAscent() - (int) font.getDescent()) / 2);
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

    // No room for anything inside the frame; paint skips a null image.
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
    // Bit c of the index stands for channel c, so mixes[5] is red with blue laid over it. Blending
    // the eight colours once leaves a single lookup per pixel.
    juce::PixelRGB mixes[8];

    for (int set = 0; set < 8; ++set)
    {
        auto colour = background;

        for (int c = 0; c < 3; ++c)
            if ((set & (1 << c)) != 0)
                colour = colour.overlaidWith (channelColours[c].withAlpha (0.45f));

        mixes[set].set (colour.getPixelARGB());
    }

    const int innerWidth = w - 2, innerHeight = h - 2;

    // Bars taller than the scale are cut at the top; the ends' shares are in the texts.
    const auto highest = (double) histogram.fullHeightCount();
    std::array<std::vector<int>, 3> heights;

    for (int c = 0; c < 3; ++c)
    {
        heights[(size_t) c].resize ((size_t) innerWidth);

        for (int x = 0; x < innerWidth; ++x)
        {
            // Spreads the 256 values over the columns: with 128 columns, column 5 shows value 10
            // and the odd values are left out.
            const int v = x * 256 / innerWidth;
            heights[(size_t) c][(size_t) x] = juce::roundToInt (juce::jmin (1.0, histogram.count (c, v) / highest) * innerHeight);
        }
    }

    juce::Image::BitmapData data (graphImage, juce::Image::BitmapData::writeOnly);

    for (int y = 1; y < h - 1; ++y)
    {
        auto* line = reinterpret_cast<juce::PixelRGB*> (data.getLinePointer (y)) + 1;
        // With an inner height of 100 and a bar of 30, 30 > 100 - y holds for y from 71 to 100,
        // the lowest 30 rows.
        const int fromBottom = innerHeight - y;   // rows 1..innerHeight are inside the frame

        for (size_t i = 0; i < (size_t) innerWidth; ++i)
            line[i] = mixes[(heights[0][i] > fromBottom ? 1 : 0) | (heights[1][i] > fromBottom ? 2 : 0)
                              | (heights[2][i] > fromBottom ? 4 : 0)];
    }
}

void HistogramComponent::paint (juce::Graphics& g)
{
    if (graphChanged || graphImage.getHeight() != getHeight())
        renderGraph();

    if (graphImage.isValid())
        g.drawImageAt (graphImage, 0, 0);

    // setHistogram leaves the texts empty for a total of 0, so there is nothing to draw beside the
    // graph.
    if (histogram.getTotal() == 0)
        return;

    if (texts != drawnTexts || textImage.getHeight() != getHeight())
        renderTexts();

    if (textImage.isValid())
        g.drawImageAt (textImage, graphWidth + 10, 0);
}
