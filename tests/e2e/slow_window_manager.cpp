// Loaded into openbox (LD_PRELOAD) by the scenarios that need a slow window
// manager: each time it lets go of the display it held while taking a window
// on, it pauses before its next step (placing the window among them). On a
// busy machine a window manager is now and then that slow; here it is every
// time, so a program that trusts where its window reads while the window
// manager is half way through fails every time instead of once in twenty.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
    constexpr useconds_t pauseMicroseconds = 200000;
}

extern "C" int XUngrabServer (Display* display)
{
    using Function = int (*) (Display*);
    static const auto ungrab = reinterpret_cast<Function> (dlsym (RTLD_NEXT, "XUngrabServer"));

    const int result = ungrab (display);
    XFlush (display);   // the display is let go before the pause, not after it
    usleep (pauseMicroseconds);
    return result;
}
