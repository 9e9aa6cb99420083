#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ochrella::window
{

// Tells the window manager that a window belongs to another (X11's
// WM_TRANSIENT_FOR), so it is kept above its owner and goes with it; the
// framework does not say so for its dialogs, and a batch window could end up
// behind the main window with nothing to show it is there. Call it before the
// window is shown; does nothing where there is no X11 window.
namespace TransientWindow
{
    void keepAbove (juce::Component& window, juce::Component& owner);
}

} // namespace ochrella::window
