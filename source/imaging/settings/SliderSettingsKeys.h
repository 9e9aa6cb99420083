#pragma once

namespace ochrella::imaging
{

// The settings file's keys for the slider values, which ochrella-cli reads
// too (--from-settings) and so cannot take from the window's SettingsKeys.
// Settings files written by every earlier version use these exact texts:
// never change one.
namespace SliderSettingsKeys
{
    inline constexpr const char* redValue = "redValue";
    inline constexpr const char* greenValue = "greenValue";
    inline constexpr const char* blueValue = "blueValue";
}

} // namespace ochrella::imaging
