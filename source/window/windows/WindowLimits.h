#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ochrella::window
{

// Resize limits of a window with the system's title bar. The framework hands
// its limits to the window manager minus the frame the manager draws, while
// the window's own bounds exclude that frame: adding the frame back keeps the
// smallest client area exactly at the size asked for.
namespace WindowLimits
{
    juce::Point<int> minimumWindowSize (int clientWidth, int clientHeight, juce::BorderSize<int> frame);
}

} // namespace ochrella::window
