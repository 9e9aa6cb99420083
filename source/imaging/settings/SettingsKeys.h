#pragma once

namespace ochrella::imaging
{

// The keys of the settings file, in one place: the window reads and writes
// them all, ochrella-cli reads the slider values (--from-settings). Settings
// files written by every earlier version use these exact texts: never change one.
namespace SettingsKeys
{
    inline constexpr const char* redValue = "redValue";
    inline constexpr const char* greenValue = "greenValue";
    inline constexpr const char* blueValue = "blueValue";
    // The white balance: kelvin, and the tint (Duv x 1000) to a tenth.
    // Files from before it lack both and read as the neutral setting.
    inline constexpr const char* temperatureValue = "temperatureValue";
    inline constexpr const char* tintValue = "tintValue";
    // How Adjust All in Folder last set each photo's white balance
    // (WhiteBalancePlan::nameOf); files from before it read as the sliders'.
    inline constexpr const char* batchWhiteBalance = "batchWhiteBalance";
    inline constexpr const char* lastOpenedFolder = "lastOpenedFolder";
    inline constexpr const char* mainWindowPlace = "MainWindowPos";
    inline constexpr const char* previewWindowPlace = "PreviewWindowPos";
    inline constexpr const char* clippingMarks = "clippingMarks";
    inline constexpr const char* losslessJpeg = "saveJpegsWithoutRecompression";
    inline constexpr const char* photoMemoryLimit = "photoMemoryLimitMB";   // megabytes one photo may take to open
}

} // namespace ochrella::imaging
