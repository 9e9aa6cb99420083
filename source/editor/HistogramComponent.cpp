#include "editor/HistogramComponent.h"
#include <cmath>

namespace
{
    const juce::Colour channelColours[] = { juce::Colour (0xffd01c1c), juce::Colour (0xff1c9c2c), juce::Colour (0xff2c48d8) };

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
    repaint();
}

juce::String HistogramComponent::clipText (const Histogram& h, int channel)
{
    static const char* const names[] = { "R", "G", "B" };
    return juce::String (names[channel]) + "  0: " + percentText (h.shareAt (channel, 0))
             + "  255: " + percentText (h.shareAt (channel, 255));
}

void HistogramComponent::paint (juce::Graphics& g)
{
    const auto graph = getLocalBounds().withWidth (juce::jmin (graphWidth + 2, getWidth())).toFloat();
    g.setColour (juce::Colour (0xfff4f4f4));
    g.fillRect (graph);
    g.setColour (juce::Colour (0xffd3d3d3));
    g.drawRect (graph, 1.0f);

    if (histogram.getTotal() == 0)
        return;

    // Bars taller than the scale are cut at the top; the ends' shares are in the texts.
    const auto highest = (float) histogram.fullHeightCount();
    const auto inner = graph.reduced (1.0f);
    const float barWidth = inner.getWidth() / 256.0f;

    for (int c = 0; c < 3; ++c)
    {
        juce::Path curve;
        curve.startNewSubPath (inner.getX(), inner.getBottom());

        for (int v = 0; v < 256; ++v)
        {
            const auto height = juce::jmin (1.0f, (float) histogram.count (c, v) / highest) * inner.getHeight();
            curve.lineTo (inner.getX() + v * barWidth, inner.getBottom() - height);
            curve.lineTo (inner.getX() + (v + 1) * barWidth, inner.getBottom() - height);
        }

        curve.lineTo (inner.getRight(), inner.getBottom());
        curve.closeSubPath();
        g.setColour (channelColours[c].withAlpha (0.35f));
        g.fillPath (curve);
        g.setColour (channelColours[c].withAlpha (0.8f));
        g.strokePath (curve, juce::PathStrokeType (1.0f));
    }

    auto texts = getLocalBounds().withTrimmedLeft (graphWidth + 10);
    const int lineHeight = juce::jmax (1, getHeight() / 3);
    g.setFont (juce::Font (12.0f));

    for (int c = 0; c < 3; ++c)
    {
        g.setColour (channelColours[c].darker (0.3f));
        g.drawText (clipText (histogram, c), texts.removeFromTop (lineHeight), juce::Justification::centredLeft, true);
    }
}
