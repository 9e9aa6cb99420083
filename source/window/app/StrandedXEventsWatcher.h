#pragma once

#include <juce_events/juce_events.h>

namespace ochrella::window
{

// The framework reads the X connection only when the connection's socket
// becomes readable. But every synchronous request the message thread makes
// (the framework asks for the pointer position and window properties from
// its timers) reads whatever events have arrived in the meantime into Xlib's
// queue, where the socket no longer shows them: a key press or a clipboard
// request from another program then waits until some other X traffic comes,
// for hundreds of milliseconds, or for ever on an idle desktop.
//
// This watcher looks at Xlib's queue a few times per frame; when events wait
// there, it sends the program's own hidden message window an empty client
// message, whose arrival makes the socket readable, so the framework reads
// the whole queue at once.
class StrandedXEventsWatcher : private juce::Timer
{
public:
    StrandedXEventsWatcher();
    ~StrandedXEventsWatcher() override;

    // How often the queue is looked at, in milliseconds.
    static constexpr int intervalMs = 8;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StrandedXEventsWatcher)
};

} // namespace ochrella::window
