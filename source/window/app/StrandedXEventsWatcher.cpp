// The framework's X11 declarations (its connection, its X function table),
// as its own modules include them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "window/app/StrandedXEventsWatcher.h"

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
    // The framework's hidden window that owns the clipboard; its events are
    // read and otherwise ignored.
    extern ::Window juce_messageWindowHandle;
}
#endif

namespace ochrella::window
{

StrandedXEventsWatcher::StrandedXEventsWatcher()
{
    startTimer (intervalMs);
}

StrandedXEventsWatcher::~StrandedXEventsWatcher()
{
    stopTimer();
}

void StrandedXEventsWatcher::timerCallback()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr || juce::juce_messageWindowHandle == 0)
        return;

    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    if (x->xEventsQueued (display, QueuedAlready) == 0)
        return;

    XEvent nudge {};
    nudge.xclient.type = ClientMessage;
    nudge.xclient.display = display;
    nudge.xclient.window = juce::juce_messageWindowHandle;
    nudge.xclient.message_type = None;
    nudge.xclient.format = 32;
    x->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &nudge);
    x->xFlush (display);
   #endif
}

} // namespace ochrella::window
