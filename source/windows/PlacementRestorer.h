#pragma once

#include "windows/WindowPlacement.h"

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

private:
    void timerCallback() override;
    void applyOnceFrameIsKnown();

    juce::Component::SafePointer<juce::ResizableWindow> window;
    std::optional<WindowPlacement> pending;
    int checksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlacementRestorer)
};
