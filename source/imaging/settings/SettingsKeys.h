#pragma once

#include "imaging/settings/SliderSettingsKeys.h"

namespace ochrella::imaging
{

// The keys of the settings file, in one place. Settings files written by
// every earlier version use these exact texts: never change one.
namespace SettingsKeys
{
    using SliderSettingsKeys::redValue;
    using SliderSettingsKeys::greenValue;
    using SliderSettingsKeys::blueValue;
    inline constexpr const char* lastOpenedFolder = "lastOpenedFolder";
    inline constexpr const char* mainWindowPlace = "MainWindowPos";
    inline constexpr const char* previewWindowPlace = "PreviewWindowPos";
    inline constexpr const char* clippingMarks = "clippingMarks";
    inline constexpr const char* losslessJpeg = "saveJpegsWithoutRecompression";
    inline constexpr const char* photoMemoryLimit = "photoMemoryLimitMB";   // megabytes one photo may take to open
}

} // namespace ochrella::imaging
