#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

namespace ochrella::window
{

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

    // The frame a window manager is expected to add before it says what it
    // adds (a title bar and thin borders).
    static juce::BorderSize<int> expectedFrame();

    // A new window's client area of the given size, its top-left corner at
    // area's centre when the framed window fits there; otherwise moved, and
    // if need be shrunk, so that it lies within area.
    static juce::Rectangle<int> placeNewWindow (int width, int height, juce::Rectangle<int> area,
                                                juce::BorderSize<int> frame);

    // A stored client area, or the same moved (and if need be shrunk) into
    // area when less than half of the framed window lies within it.
    static juce::Rectangle<int> bringBackOnScreen (juce::Rectangle<int> client, juce::Rectangle<int> area,
                                                   juce::BorderSize<int> frame);

    // The client area moved, and shrunk if need be, so that with frame it
    // lies within area.
    static juce::Rectangle<int> fitWithin (juce::Rectangle<int> client, juce::Rectangle<int> area,
                                           juce::BorderSize<int> frame);
};

} // namespace ochrella::window
