#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

// A window's placement as stored in the settings: the client area's x, y,
// width and height separated by single spaces, after "fs " when the window
// was full screen. Any other text is not a placement.
class WindowPlacement
{
public:
    juce::Rectangle<int> bounds;
    bool fullScreen = false;

    juce::String toString() const;

    // The placement a text holds, or nothing for any other text (the
    // framework's own Linux form with its frame sizes among them).
    static std::optional<WindowPlacement> fromString (const juce::String& text);

    // Where window stands now (its last normal bounds when full screen).
    static WindowPlacement of (juce::ResizableWindow& window);
};
