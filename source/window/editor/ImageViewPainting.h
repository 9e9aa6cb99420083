#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ochrella::window
{

// What the before and after views draw around and instead of their image.
namespace ImageViewPainting
{
    const juce::Colour background   { 0xffffffff };
    const juce::Colour frame        { 0xffd3d3d3 };
    const juce::Colour hoverFrame   { 0xff008000 };
    const juce::Colour hint         { 0xffadd8e6 };
    const juce::Colour problemText  { 0xff8b0000 };

    // White, then the frame inside the bounds: green and 2 px while a drag
    // hovers, light grey and 1 px otherwise.
    void paintBackgroundAndFrame (juce::Graphics& g, juce::Rectangle<int> bounds, bool dragHover);

    // The hint on one line, centred, cut short with an ellipsis when it does
    // not fit; a non-empty problem goes on a line of its own below it.
    void paintHint (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& hintText,
                    const juce::String& problem = {});

    // The area being picked: a dashed outline, visible on light and dark.
    void paintPickRectangle (juce::Graphics& g, juce::Rectangle<int> area);
}

} // namespace ochrella::window
