#include "window/windows/PVWindow.h"
#include "window/settings/AppProperties.h"
#include "window/windows/WindowPlacement.h"

namespace ochrella::window
{

PVWindow::PVWindow (const juce::String& name, juce::Component* target, juce::Component* content,
                    int closeId, AppProperties* settingsToUse, const juce::String& key,
                    const std::function<void (PVWindow&)>& beforeShowing)
    : DocumentWindow (name, juce::Colours::darkgrey, DocumentWindow::closeButton, true),
      commandTarget (target), settings (settingsToUse), settingsKey (key), closeCommandId (closeId)
{
    centreWithSize (content != nullptr ? content->getWidth() : 0,
                    content != nullptr ? content->getHeight() : 0);

    // The owner's size, when it gives one, wins over the stored one.
    if (beforeShowing)
        beforeShowing (*this);

    placeOnScreen (beforeShowing != nullptr);

    shownBounds = getBounds();
    setVisible (true);
    setContentOwned (content, false);
    placementRestorer.paintBeforeTheWindowManagerAnswers();
}

void PVWindow::placeOnScreen (bool keepSize)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

    if (display == nullptr)
        return;

    // A window its owner sizes opens with its top-left corner at the
    // display's centre, others centred; either as long as the whole window
    // fits from there: a large photo's window would otherwise open mostly
    // off screen.
    const auto area = display->userArea;
    const auto frame = WindowPlacement::expectedFrame();
    const auto placed = keepSize ? WindowPlacement::placeNewWindow (getWidth(), getHeight(), area, frame)
                                 : WindowPlacement::fitWithin (getBounds(), area, frame);

    // Shrunk to fit: that is its smallest size now.
    if (auto* limits = getConstrainer())
        if (placed.getWidth() < limits->getMinimumWidth() || placed.getHeight() < limits->getMinimumHeight())
            setResizeLimits (juce::jmin (placed.getWidth(), limits->getMinimumWidth()),
                             juce::jmin (placed.getHeight(), limits->getMinimumHeight()),
                             limits->getMaximumWidth(), limits->getMaximumHeight());

    setBounds (placed);

    auto placement = settings != nullptr && settingsKey.isNotEmpty()
                       ? WindowPlacement::fromString (settings->getValue (settingsKey, {}))
                       : std::nullopt;

    if (placement)
    {
        if (keepSize)
            placement->bounds.setSize (getWidth(), getHeight());

        // A place stored on a larger or a removed display comes back in.
        placement->bounds = WindowPlacement::bringBackOnScreen (placement->bounds, area, frame);
    }
    else
    {
        placement = WindowPlacement { placed, false };
    }

    // Asked for again once the window manager has framed the window: one
    // that takes its time may place it where it was first made.
    placementRestorer.restore (placement->toString());
}

PVWindow::~PVWindow()
{
    if (settings != nullptr && settingsKey.isNotEmpty())
        settings->setValue (settingsKey, WindowPlacement::of (*this).toString());
}

bool PVWindow::keyPressed (const juce::KeyPress& key)
{
    if (key.getTextCharacter() == 'x')
    {
        closeButtonPressed();
        return true;
    }

    return false;
}

void PVWindow::closeButtonPressed()
{
    if (commandTarget != nullptr)
        commandTarget->postCommandMessage (closeCommandId);
}

void PVWindow::moved()
{
    DocumentWindow::moved();
    placementRestorer.windowMovedOrResized();
}

void PVWindow::resized()
{
    DocumentWindow::resized();
    placementRestorer.windowMovedOrResized();

    // Some window managers drop a resize that a window asks for while they are
    // still taking it on, and leave it at the size it was first shown with
    // (1 x 1 for a window built around empty content). Nothing else makes the
    // window smaller than its resize limits, so below them, once shown, it
    // asks again for the place and size it was shown with; a few times at
    // most, so that it never fights a window manager that insists. Not for
    // what it reads now: while the window manager takes it on, a window can
    // read as 128 x 128 at 0, 0 for a moment.
    auto* limits = getConstrainer();

    if (limits == nullptr || ! isShowing() || sizeRequestsRepeated >= 3
         || (getWidth() >= limits->getMinimumWidth() && getHeight() >= limits->getMinimumHeight()))
        return;

    ++sizeRequestsRepeated;
    juce::MessageManager::callAsync ([safeThis = SafePointer<PVWindow> (this)]
    {
        if (safeThis != nullptr && (safeThis->getWidth() < safeThis->shownBounds.getWidth()
                                     || safeThis->getHeight() < safeThis->shownBounds.getHeight()))
            safeThis->setBoundsConstrained (safeThis->shownBounds);
    });
}

} // namespace ochrella::window
