#pragma once

// Helpers for the tests of the window's program: the message loop, and the
// part of another X client in drag and drop.
#include "TestHelpers.h"
#include "window/app/AppContext.h"
#include <juce_gui_extra/juce_gui_extra.h>

namespace TestHelpers
{
    // Runs the message loop for the given time, delivering timers and
    // asynchronous messages.
    void runMessageLoopFor (int milliseconds);

    // Runs the message loop until predicate is true or the timeout passes;
    // returns the predicate's last answer.
    bool runMessageLoopUntil (std::function<bool()> predicate, int timeoutMilliseconds = 5000);

    // Another X client, as a drop receiver is: the window that owns the
    // drag-and-drop selection (0 when none does), and the receiver's message
    // that it has finished with a drop, sent to a drag's source window.
    juce::uint64 dragSelectionOwner();
    bool sendDropFinished (juce::uint64 sourceWindow);

    // True while some client holds the pointer grabbed (a drag under way).
    bool pointerIsGrabbed();

    // The file at an absolute path; no file for an empty or relative one.
    juce::File fileAt (const juce::String& path);
}

// Tests that need the message loop or a window derive from this.
class MessageLoopTest : public ::testing::Test
{
protected:
    void pump (int milliseconds = 50) { TestHelpers::runMessageLoopFor (milliseconds); }
    bool pumpUntil (std::function<bool()> predicate, int timeoutMilliseconds = 5000)
    {
        return TestHelpers::runMessageLoopUntil (std::move (predicate), timeoutMilliseconds);
    }
};

// Tests of the window's components, with their own application state as the
// program owns it (the settings file in the test process's private home).
class AppContextTest : public MessageLoopTest
{
protected:
    // Makes path (none for an empty or relative one) the current photo, then
    // runs the message loop a little.
    void setCurrentPath (const juce::String& path)
    {
        context.photo.setCurrentFile (TestHelpers::fileAt (path));
        pump (30);
    }

    ochrella::window::AppContext context;
};
