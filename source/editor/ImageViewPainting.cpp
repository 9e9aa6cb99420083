/*
 * Paints an image view's background and frame, and the hint text with an optional problem line
 * below it.
 */
#include "editor/ImageViewPainting.h"

namespace ImageViewPainting
{
    void paintBackgroundAndFrame (juce::Graphics& g, juce::Rectangle<int> bounds, bool dragHover)
    {
        g.setColour (background);
        g.fillRect (bounds);
        // Drawn after the fill, which would cover it; drawRect stays inside bounds, even 2 pixels
        // thick.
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
            // In a view 200 high the line takes rows 122 to 143, below the hint centred at 100.
            auto line = bounds.withTrimmedTop (bounds.getHeight() / 2 + 22).withHeight (22).reduced (8, 0);
            g.setColour (problemText);
            g.setFont (juce::Font (15.0f));
            g.drawText (problem, line, juce::Justification::centred, true);
        }
    }
}
