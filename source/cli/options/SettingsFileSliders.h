#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

namespace ochrella::cli
{

// The slider values the window keeps in its settings file, for
// ochrella-cli --from-settings: what was tuned in the window is what the
// batch applies. The file is read with the window's own reader
// (SettingsFileCodec), so every form the window reads is read here too.
class SettingsFileSliders
{
public:
    // The three values' texts as stored, or why there are none: the file
    // is missing or cannot be read, or holds none of the three (the window
    // stores all three at once, so a file with only some is damaged).
    //
    // The white balance's two texts (temperature and tint) are empty in a
    // file from before there was one: it reads as the neutral setting. The
    // window stores both at once, so a file with only one is damaged.
    struct Texts
    {
        juce::String red, green, blue;
        juce::String temperature, tint;   // both empty: none stored
        juce::String error;   // empty when the three were read
    };

    static Texts read (const std::filesystem::path& file);

    // The user's settings file, where the window keeps it
    // (AppProperties::getOptions): ~/.Ochrella/Ochrella.settings, with ~
    // the home folder ($HOME).
    static std::filesystem::path defaultFile();
};

} // namespace ochrella::cli
