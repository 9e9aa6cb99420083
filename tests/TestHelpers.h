#pragma once

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <functional>

namespace TestHelpers
{
    // Runs the message loop for the given time, delivering timers and
    // asynchronous messages.
    void runMessageLoopFor (int milliseconds);

    // Runs the message loop until predicate is true or the timeout passes;
    // returns the predicate's last answer.
    bool runMessageLoopUntil (std::function<bool()> predicate, int timeoutMilliseconds = 5000);

    // A fresh, empty folder that is deleted with the object.
    struct TempFolder
    {
        TempFolder();
        ~TempFolder();
        juce::File folder;
        juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }
    };

    // An image filled with a reproducible pseudo-random pattern.
    juce::Image makeRandomImage (juce::Image::PixelFormat format, int width, int height, juce::uint32 seed);

    // Smooth shading with a little grain, as in a photograph: what the
    // encoders' size rules are measured on (random noise does not compress).
    juce::Image makePhotoLikeImage (juce::Image::PixelFormat format, int width, int height, juce::uint32 seed);

    // True when both images have the same format, size and pixel bytes.
    bool imagesIdentical (const juce::Image& a, const juce::Image& b);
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
