/*
 * Stateless drawing for a view that shows a frame, a hint or a pick outline. Each call paints
 * straight into the given Graphics and leaves its colour, and for texts its font, changed there.
 */
#include "window/editor/ImageViewPainting.h"

namespace ochrella::window
{

namespace ImageViewPainting
{
    void paintBackgroundAndFrame (juce::Graphics& g, juce::Rectangle<int> bounds, bool dragHover)
    {
        g.setColour (background);
        g.fillRect (bounds);
        g.setColour (dragHover ? hoverFrame : frame);
        g.drawRect (bounds, dragHover ? 2 : 1);
    }

    void paintHint (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& hintText,
                    const juce::String& problem)
    {
        g.setColour (hint);
        g.setFont (juce::Font (28.0f, juce::Font::italic));
        g.drawText (hintText, bounds, juce::Justification::centred, true);

        if (problem.isNotEmpty())
        {
            // The problem's line starts 22 px below the middle and is 22 px high: in bounds 300
            // high it covers rows 172 to 193.
            auto line = bounds.withTrimmedTop (bounds.getHeight() / 2 + 22).withHeight (22).reduced (8, 0);
            g.setColour (problemText);
            g.setFont (juce::Font (15.0f));
            g.drawText (problem, line, juce::Justification::centred, true);
        }
    }
}

void ImageViewPainting::paintPickRectangle (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;

    // A dashed stroke is centred on its path, so the half-pixel inset keeps its 1 px width inside
    // area.
    const auto r = area.toFloat().reduced (0.5f);
    g.setColour (juce::Colours::white);
    g.drawRect (r, 1.0f);
    juce::Path outline;
    outline.addRectangle (r);
    // Black dashes, 4 px on and 4 px off, go over the solid white line, which stays visible in the
    // gaps.
    const float dashes[] = { 4.0f, 4.0f };
    juce::Path dashed;
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (juce::Colours::black);
    g.fillPath (dashed);
}

} // namespace ochrella::window
