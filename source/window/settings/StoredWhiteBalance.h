#pragma once

#include "imaging/colour/WhiteBalance.h"

#include <juce_core/juce_core.h>

namespace ochrella::window
{

class AppProperties;

// The window's white balance as the settings file keeps it and as its
// sliders hold it: whole kelvin within WhiteBalance's range and the tint to
// a tenth within its largest, so that the neutral setting read back is
// WhiteBalance::neutral() exactly. A file without the keys (written before
// there was a white balance), or with texts that are no numbers, reads as
// the neutral setting.
class StoredWhiteBalance
{
public:
    // What the sliders can hold nearest to kelvin and tint.
    static imaging::WhiteBalance snapped (double kelvin, double tint) noexcept;

    // From the stored texts; an empty text is a missing key.
    static imaging::WhiteBalance fromTexts (const juce::String& kelvinText, const juce::String& tintText);

    static imaging::WhiteBalance read (const AppProperties& settings);
    static void write (AppProperties& settings, const imaging::WhiteBalance& whiteBalance);
};

} // namespace ochrella::window
