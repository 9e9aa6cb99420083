#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "window/windows/PlacementRestorer.h"
#include <functional>

namespace ochrella::window
{

class AppProperties;

// "PV" stands for the Preview window: this is its frame (View > Preview
// Window); what it shows is a PreviewComponent.
// A free-standing window with a close button that remembers its placement
// under a settings key (when it is given a settings store). It never closes itself: a close request posts a
// command message to its target, which deletes it.
class PVWindow : public juce::DocumentWindow
{
public:
    // Takes ownership of content. commandTarget and settings (null: the
    // placement is not stored) must outlive the window.
    // beforeShowing, when given, sizes the placed window before it appears,
    // so that the window manager takes it on at its final size and place.
    PVWindow (const juce::String& name, juce::Component* commandTarget, juce::Component* content,
              int closeCommandId, AppProperties* settings, const juce::String& settingsKey,
              const std::function<void (PVWindow&)>& beforeShowing = {});
    ~PVWindow() override;

    bool keyPressed (const juce::KeyPress& key) override;
    void closeButtonPressed() override;
    void resized() override;
    void moved() override;

private:
    // On the primary display: the stored place when there is one and it is
    // mostly on screen, else the centre rule kept within the display.
    void placeOnScreen (bool keepSize);

    juce::Component* commandTarget;
    AppProperties* settings;
    juce::String settingsKey;
    int closeCommandId;
    int sizeRequestsRepeated = 0;
    juce::Rectangle<int> shownBounds;   // where the window asked to appear
    PlacementRestorer placementRestorer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PVWindow)
};

} // namespace ochrella::window
