// The framework's X11 declarations (its connection, its X function table),
// as its own modules include them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "window/windows/TransientWindow.h"

namespace ochrella::window
{

namespace TransientWindow
{
    void keepAbove (juce::Component& window, juce::Component& owner)
    {
       #if JUCE_LINUX || JUCE_BSD
        auto* windowPeer = window.getPeer();
        auto* ownerPeer = owner.getPeer();
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

        // The property is set on native windows, so both components need their peers by now. Equal
        // peers mean both sit in one native window, which would be made transient for itself.
        if (windowPeer == nullptr || ownerPeer == nullptr || display == nullptr || windowPeer == ownerPeer)
            return;

        // Xlib reads 32-bit format data as an array of longs, which is what ::Window is, and
        // copies it during the call, so the address of a local is enough.
        auto ownerWindow = (::Window) ownerPeer->getNativeHandle();
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xChangeProperty (display, (::Window) windowPeer->getNativeHandle(),
                                                          XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                                                          reinterpret_cast<unsigned char*> (&ownerWindow), 1);
       #else
        juce::ignoreUnused (window, owner);
       #endif
    }
}

} // namespace ochrella::window
