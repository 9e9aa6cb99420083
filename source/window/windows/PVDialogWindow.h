#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ochrella::window
{

// "PV" as in PVWindow, the Preview window: this is the same kind of frame
// as a dialog, for About and for Adjust All in Folder.
// A dialog centred over a component, built and shown by one call. Its close
// button posts a command message to that component, which deletes it.
class PVDialogWindow : public juce::DialogWindow
{
public:
    PVDialogWindow (juce::DialogWindow::LaunchOptions& options, int closeCommandId);
    ~PVDialogWindow() override;

    // A modal dialog is deleted by the framework when Escape dismisses it:
    // hold the result in a Component::SafePointer.
    static PVDialogWindow* showDialog (const juce::String& title, juce::Component* target,
                                       juce::Component* content, bool ownsContent,
                                       int closeCommandId, bool modal);

    void inputAttemptWhenModal() override;
    void closeButtonPressed() override;
    bool escapeKeyPressed() override;
    void resized() override;

private:
    juce::Component* commandTarget;
    int closeCommandId;

    // The size the dialog was built with (it cannot be resized), and how often
    // it had to ask for it again.
    juce::Point<int> fixedSize;
    int sizeRequestsRepeated = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PVDialogWindow)
};

} // namespace ochrella::window
