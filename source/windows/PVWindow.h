#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A free-standing window with a close button that remembers its placement
// under a settings key. It never closes itself: a close request posts a
// command message to its target, which deletes it.
class PVWindow : public juce::DocumentWindow
{
public:
    // Takes ownership of content. commandTarget must outlive the window.
    PVWindow (const juce::String& name, juce::Component* commandTarget, juce::Component* content,
              int closeCommandId, const juce::String& settingsKey);
    ~PVWindow() override;

    bool keyPressed (const juce::KeyPress& key) override;
    void closeButtonPressed() override;
    void resized() override;

private:
    juce::Component* commandTarget;
    juce::String settingsKey;
    int closeCommandId;
    int sizeRequestsRepeated = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PVWindow)
};
