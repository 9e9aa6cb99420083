#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <thread>

namespace ochrella::cli
{

// Turns SIGINT, SIGTERM and SIGHUP into a call on a thread of its own, where
// it may take locks and wait (a signal handler may do neither). A second such
// signal ends the process at once, as a user pressing Ctrl+C twice expects:
// even then no file is left half-written, since every file is written
// without a name until it is complete.
//
// The signals are blocked in the constructing thread and so in every thread
// started after it: make the watcher before any other thread exists.
class StopSignalWatcher
{
public:
    explicit StopSignalWatcher (std::function<void (int signalNumber)> onFirstSignal);
    ~StopSignalWatcher();

private:
    void watch();

    std::function<void (int)> onFirstSignal;
    int signalFd = -1, wakeFd = -1;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StopSignalWatcher)
};

} // namespace ochrella::cli
