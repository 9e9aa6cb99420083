#pragma once

#include "window/windows/WindowPlacement.h"

namespace ochrella::window
{

// Puts a window at its stored placement, and once more as soon as the window
// manager's frame around it is known. Until then the framework cannot tell
// how far the frame will push the client area, so a window restored early
// would land shifted by the frame, a little further at every start.
class PlacementRestorer : private juce::Timer
{
public:
    explicit PlacementRestorer (juce::ResizableWindow& window);
    ~PlacementRestorer() override;

    // Applies storedText when it is a placement; false (and nothing moves)
    // otherwise. With keepSize, only the stored position is used and the
    // window keeps the size its owner gave it.
    bool restore (const juce::String& storedText, bool keepSize = false);

    // The window calls this when it moved or was resized: the frame may be known now.
    void windowMovedOrResized();

    // The window calls this once it is shown and placed, before any event is
    // handled. At a window's first paint the framework sends the window's
    // bounds to the window manager once more: the ones it believes in at that
    // moment. Painted later, those can be a place read while the window
    // manager was still taking the window on (from inside a frame it makes in
    // the screen's top-left corner and moves into place only after, or from a
    // configure event sent before it answered the placement asked for), and
    // the window would be moved back there. Painted now, the request repeats
    // the place just asked for.
    void paintBeforeTheWindowManagerAnswers();

private:
    void timerCallback() override;
    void applyOnceFrameIsKnown();

    juce::Component::SafePointer<juce::ResizableWindow> window;
    std::optional<WindowPlacement> pending;
    int checksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlacementRestorer)
};

} // namespace ochrella::window
