#pragma once

// Helpers for every test: temporary folders, made-up pictures, ways to
// compare them, and gates that hold work until a test lets it go.

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace TestHelpers
{
    // HOME pointed at a fresh private folder for the whole test process (so
    // that no test ever reads or writes the user's files), deleted with the
    // object; ok is false when it could not be made.
    struct PrivateHome
    {
        PrivateHome();
        ~PrivateHome();
        bool ok = false;

    private:
        juce::File folder;
    };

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

    // True when both images are valid and have the same format, size and pixel bytes.
    bool imagesIdentical (const juce::Image& a, const juce::Image& b);

    // Peak signal-to-noise ratio of b against a over red, green and blue
    // (unpremultiplied), in dB; 0 when they cannot be compared.
    double psnr (const juce::Image& a, const juce::Image& b);

    // The same over samples of one depth (maxValue its largest), a and b of one length.
    double psnr (const std::vector<juce::uint16>& a, const std::vector<juce::uint16>& b, int maxValue);

    // A shell command's standard output (empty when it failed).
    juce::String commandOutput (const juce::String& command);

    // Deep files made and read by ImageMagick, not by the program: samples
    // interleaved as map says ("rgb", "rgba", "gray"), 16 bits each.
    std::vector<juce::uint16> randomSamples (size_t count, juce::uint32 seed);
    bool writeWithImageMagick (const juce::File& file, int width, int height, const juce::String& map,
                               const std::vector<juce::uint16>& samples, const juce::String& options = {});
    std::vector<juce::uint16> readWithImageMagick (const juce::File& file, const juce::String& map);

    // The shift of a D-bit value, computed on its own: v + p / 100 * (2^D - 1),
    // truncated toward zero and limited to 0 .. 2^D - 1.
    int shiftedValue (int v, double percentage, int bits);

    // A JPEG file's coding choices, as bytes: its quantisation tables and its
    // frame header (size, components, sampling factors), in file order.
    std::string jpegCodingTables (const juce::MemoryBlock& jpeg);

    // An XML text of depth elements, each inside the one before.
    std::string nestedXml (int depth);

    // Work that waits at a gate of its own name until the test opens it (or
    // all of them), and a record of which work started and how much of it
    // was under way at once. Shared by the jobs through a pointer, so it may
    // be copied into any number of functions.
    struct Gates
    {
        void pass (const juce::String& name)
        {
            std::unique_lock<std::mutex> guard (lock);
            started.add (name);
            mostAtOnce = juce::jmax (mostAtOnce, ++running);
            changed.notify_all();
            changed.wait (guard, [&] { return allOpen || open.count (name) > 0; });
            --running;
        }

        void openGate (const juce::String& name)
        {
            const std::lock_guard<std::mutex> guard (lock);
            open.insert (name);
            changed.notify_all();
        }

        void openAll()
        {
            const std::lock_guard<std::mutex> guard (lock);
            allOpen = true;
            changed.notify_all();
        }

        bool waitUntilStarted (const juce::String& name)
        {
            std::unique_lock<std::mutex> guard (lock);
            return changed.wait_for (guard, std::chrono::seconds (10), [&] { return started.contains (name); });
        }

        bool waitUntilStarted (int count)
        {
            std::unique_lock<std::mutex> guard (lock);
            return changed.wait_for (guard, std::chrono::seconds (10), [&] { return started.size() >= count; });
        }

        juce::StringArray startedSoFar()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return started;
        }

        int getMostAtOnce()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return mostAtOnce;
        }

    private:
        std::mutex lock;
        std::condition_variable changed;
        std::set<juce::String> open;
        bool allOpen = false;
        juce::StringArray started;
        int running = 0, mostAtOnce = 0;
    };

    // A grey card (18 % in linear light), a white sheet (85 %) and four
    // coloured patches around them, as a camera records them under a warm
    // light (about 2856 K, von Kries in the physiological cones, not the
    // CAT16 the correction uses) with the exposure lowered until the sheet
    // clips in no channel: 16-bit sRGB samples, R G B, at the given size and
    // depth. Card and sheet as shares of the picture.
    const juce::Rectangle<double> warmSceneCard (0.1, 0.25, 0.3, 0.375), warmSceneWhite (0.55, 0.25, 0.3, 0.375);
    std::vector<juce::uint16> warmScene (int width, int height, int bits);
}
