#include "window/windows/PVDialogWindow.h"
#include "window/windows/TransientWindow.h"

namespace ochrella::window
{

PVDialogWindow::PVDialogWindow (juce::DialogWindow::LaunchOptions& options, int closeId)
    : DialogWindow (options.dialogTitle, options.dialogBackgroundColour,
                    options.escapeKeyTriggersCloseButton, true),
      commandTarget (options.componentToCentreAround),
      closeCommandId (closeId)
{
    setUsingNativeTitleBar (options.useNativeTitleBar);

    if (options.content.willDeleteObject())
        setContentOwned (options.content.release(), true);
    else
        setContentNonOwned (options.content.release(), true);

    centreAroundComponent (commandTarget, getWidth(), getHeight());
    setResizable (options.resizable, options.useBottomRightCornerResizer);

    fixedSize = { getWidth(), getHeight() };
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

    if (target != nullptr)
        TransientWindow::keepAbove (*dialog, *target);

    if (modal)
        dialog.release()->enterModalState (true, nullptr, true);  // the framework deletes it when dismissed
    else
        dialog.release()->setVisible (true);                       // the caller deletes it

    if (content != nullptr)
        content->grabKeyboardFocus();

    return shown;
}

void PVDialogWindow::inputAttemptWhenModal()
{
    juce::ModalComponentManager::getInstance()->bringModalComponentsToFront (true);
}

void PVDialogWindow::closeButtonPressed()
{
    if (commandTarget != nullptr)
        commandTarget->postCommandMessage (closeCommandId);
}

bool PVDialogWindow::escapeKeyPressed()
{
    // The framework's answer to Escape is to hide the window: a modal dialog
    // then ends its modal state and is deleted, but a window beside the main
    // window would only vanish, its owner never told. Escape closes it as its
    // close button does.
    if (isCurrentlyModal (false))
        return DialogWindow::escapeKeyPressed();

    closeButtonPressed();
    return true;
}

void PVDialogWindow::resized()
{
    DialogWindow::resized();

    // Some window managers drop what a window asks for while they are still
    // taking it on, and show it at a size and place of their own (openbox has
    // shown this dialog at 128 x 128 in the top-left corner). A dialog that
    // cannot be resized asks again for its size, centred over its target; a
    // few times at most, so that it never fights a window manager that insists.
    if (isResizable() || fixedSize.isOrigin() || juce::Point<int> (getWidth(), getHeight()) == fixedSize
         || sizeRequestsRepeated >= 3)
        return;

    ++sizeRequestsRepeated;
    juce::MessageManager::callAsync ([safeThis = SafePointer<PVDialogWindow> (this)]
    {
        if (safeThis != nullptr)
            safeThis->centreAroundComponent (safeThis->commandTarget, safeThis->fixedSize.x, safeThis->fixedSize.y);
    });
}

} // namespace ochrella::window
