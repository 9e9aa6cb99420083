/*
 * Shows a component in a dialog that fits itself around it and reports its close button as a
 * command message to a target, without closing itself. A modal dialog belongs to the framework
 * once shown, a non-modal one to whoever called showDialog.
 */
#include "PVDialogWindow.h"

PVDialogWindow::PVDialogWindow (juce::DialogWindow::LaunchOptions& options, int closeId)
    : DialogWindow (options.dialogTitle, options.dialogBackgroundColour,
                    options.escapeKeyTriggersCloseButton, true),
      commandTarget (options.componentToCentreAround),
      closeCommandId (closeId)
{
    setUsingNativeTitleBar (options.useNativeTitleBar);

    // Ownership is asked about before release, which empties the holder.
    if (options.content.willDeleteObject())
        setContentOwned (options.content.release(), true);
    else
        setContentNonOwned (options.content.release(), true);

    // Comes after the content is set, because the content gives the window its size.
    centreAroundComponent (commandTarget, getWidth(), getHeight());
    setResizable (options.resizable, options.useBottomRightCornerResizer);
}

PVDialogWindow::~PVDialogWindow() = default;

PVDialogWindow* PVDialogWindow::showDialog (const juce::String& title, juce::Component* target,
                                            juce::Component* content, bool ownsContent,
                                            int closeCommandId, bool modal)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;

    if (ownsContent)
        options.content.setOwned (content);
    else
        options.content.setNonOwned (content);

    options.componentToCentreAround = target;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;

    auto dialog = std::make_unique<PVDialogWindow> (options, closeCommandId);
    auto* shown = dialog.get();

    if (modal)
        dialog.release()->enterModalState (true, nullptr, true);  // the framework deletes it when dismissed
    else
        dialog.release()->setVisible (true);                       // the caller deletes it

    // Left until the dialog is visible, since a hidden component can't take the focus.
    if (content != nullptr)
        content->grabKeyboardFocus();

    return shown;
}

void PVDialogWindow::inputAttemptWhenModal()
{
    juce::ModalComponentManager::getInstance()->bringModalComponentsToFront (true);
}

// Posting lets the target delete this window later from the message loop, not in the middle of its
// own callback.
void PVDialogWindow::closeButtonPressed()
{
    if (commandTarget != nullptr)
        commandTarget->postCommandMessage (closeCommandId);
}
