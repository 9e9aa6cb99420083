#include "window/windows/PlacementRestorer.h"

namespace ochrella::window
{

namespace
{
    // How long to wait for a frame: without a window manager none ever comes.
    constexpr int checkIntervalMs = 50, checksBeforeGivingUp = 100;
}

PlacementRestorer::PlacementRestorer (juce::ResizableWindow& w) : window (&w) {}

void PlacementRestorer::paintBeforeTheWindowManagerAnswers()
{
    if (window != nullptr)
        if (auto* peer = window->getPeer())
            peer->performAnyPendingRepaintsNow();
}

PlacementRestorer::~PlacementRestorer()
{
    stopTimer();
}

bool PlacementRestorer::restore (const juce::String& storedText, bool keepSize)
{
    auto placement = WindowPlacement::fromString (storedText);

    if (! placement || window == nullptr)
        return false;

    if (keepSize)
        placement->bounds.setSize (window->getWidth(), window->getHeight());

    window->restoreWindowStateFromString (placement->toString());
    pending = placement;
    checksLeft = checksBeforeGivingUp;
    applyOnceFrameIsKnown();

    if (pending)
        startTimer (checkIntervalMs);

    return true;
}

void PlacementRestorer::windowMovedOrResized()
{
    if (pending)
        applyOnceFrameIsKnown();
}

void PlacementRestorer::timerCallback()
{
    if (--checksLeft <= 0)
        pending.reset();

    applyOnceFrameIsKnown();

    if (! pending)
        stopTimer();
}

void PlacementRestorer::applyOnceFrameIsKnown()
{
    if (window == nullptr || ! pending)
    {
        pending.reset();
        return;
    }

    auto* peer = window->getPeer();

    if (peer == nullptr || ! peer->getFrameSizeIfPresent())
        return;

    // Cleared first: restoring moves the window, which calls back here. The
    // size is asked for again too: a window manager may drop a size asked
    // for while it was still taking the window on.
    const auto placement = *pending;
    pending.reset();
    window->restoreWindowStateFromString (placement.toString());
}

} // namespace ochrella::window
