/*
 * Drives the framework's message loop by hand and looks at the X server as a separate client
 * would. Waiting for a condition is built on the timed loop, in short slices, so the code under
 * test keeps getting its messages meanwhile. The X functions each open a display connection of
 * their own, ask or send over it and close it on return, answering 0 or false when none opens.
 */
#include "WindowTestHelpers.h"

using namespace ochrella::imaging;
using namespace ochrella::window;

// The framework's own step of its message loop; MessageManager only offers a
// timed loop when modal loops are compiled in, which the program does without.
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace TestHelpers
{
    void runMessageLoopFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        // The clock is read after the body, so even 0 milliseconds makes one dispatch.
        do
        {
            // With true the dispatch returns at once when nothing is pending; the sleep then keeps
            // the wait from spinning.
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        while (juce::Time::getMillisecondCounter() < end);
    }

    bool runMessageLoopUntil (std::function<bool()> predicate, int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (! predicate())
        {
            // The answer given at the deadline is a fresh one; with a timeout of 0 the predicate
            // is asked twice and no message runs.
            if (juce::Time::getMillisecondCounter() >= end)
                return predicate();

            runMessageLoopFor (5);
        }

        return true;
    }
}

// Xlib's macros (KeyPress, None, Bool...) clash with the framework's names:
// included last, and only for the functions below.
#include <X11/Xlib.h>

namespace TestHelpers
{
    namespace
    {
        struct OwnDisplay
        {
            OwnDisplay() : display (XOpenDisplay (nullptr)) {}
            ~OwnDisplay() { if (display != nullptr) XCloseDisplay (display); }
            Display* display;
        };
    }

    juce::uint64 dragSelectionOwner()
    {
        OwnDisplay own;

        if (own.display == nullptr)
            return 0;

        return (juce::uint64) XGetSelectionOwner (own.display, XInternAtom (own.display, "XdndSelection", False));
    }

    bool sendDropFinished (juce::uint64 sourceWindow)
    {
        OwnDisplay own;

        if (own.display == nullptr)
            return false;

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = own.display;
        event.xclient.window = (Window) sourceWindow;
        event.xclient.message_type = XInternAtom (own.display, "XdndFinished", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 0;   // the receiver's window: none of its own here
        event.xclient.data.l[1] = 1;   // the drop was accepted
        event.xclient.data.l[2] = (long) XInternAtom (own.display, "XdndActionCopy", False);

        // With no event mask the server delivers to the client that created the window, whatever
        // events it has selected.
        const bool sent = XSendEvent (own.display, (Window) sourceWindow, False, NoEventMask, &event) != 0;
        XSync (own.display, False);
        return sent;
    }

    bool pointerIsGrabbed()
    {
        OwnDisplay own;

        if (own.display == nullptr)
            return false;

        const auto root = DefaultRootWindow (own.display);
        // AlreadyGrabbed means that another client holds the pointer; a grab asked for over the
        // holder's own connection would not fail that way.
        const auto result = XGrabPointer (own.display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                          0, 0, CurrentTime);

        // A successful probe now holds the pointer itself and must let go.
        if (result == GrabSuccess)
            XUngrabPointer (own.display, CurrentTime);

        XSync (own.display, False);
        return result == AlreadyGrabbed;
    }
}

juce::File TestHelpers::fileAt (const juce::String& path)
{
    // Checked first because juce::File expects an absolute path.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
