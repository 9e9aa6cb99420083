/*
 * Turns the two stored texts, kelvin and tint, into a white balance and back. Reading passes each
 * text through a strict number check, then clamps and rounds the pair. If either text fails the
 * check, both are dropped for the neutral setting.
 */
#include "window/settings/StoredWhiteBalance.h"
#include "window/settings/AppProperties.h"
#include "imaging/settings/SettingsKeys.h"

#include <cmath>

using namespace ochrella::imaging;

namespace ochrella::window
{

namespace
{
    // A plain decimal number, or nothing: a damaged text must not read as 0
    // (an extreme tint) where the neutral setting was meant.
    std::optional<double> numberIn (const juce::String& text)
    {
        const auto trimmed = text.trim();

        // The allowed characters contain no letters, so "1e5" and "nan" are refused, and the digit
        // test refuses a lone "-" or ".".
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-.0123456789") || ! trimmed.containsAnyOf ("0123456789"))
            return std::nullopt;

        const double value = trimmed.getDoubleValue();
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    }
}

WhiteBalance StoredWhiteBalance::snapped (double kelvin, double tint) noexcept
{
    WhiteBalance balance;
    // Within the limits, 3180.4 kelvin becomes 3180, and a tint of -2.04 goes through -20.4 and
    // -20 to -2.0.
    balance.kelvin = std::round (juce::jlimit (WhiteBalance::lowestKelvin, WhiteBalance::highestKelvin, kelvin));
    // Tenths divided back, so that 32 tenths is the very double 3.2 is.
    balance.tint = std::round (juce::jlimit (-WhiteBalance::largestTint, WhiteBalance::largestTint, tint) * 10.0) / 10.0;
    return balance;
}

WhiteBalance StoredWhiteBalance::fromTexts (const juce::String& kelvinText, const juce::String& tintText)
{
    const auto kelvin = numberIn (kelvinText);
    const auto tint = numberIn (tintText);

    if (! kelvin.has_value() || ! tint.has_value())
        return WhiteBalance::neutral();

    return snapped (*kelvin, *tint);
}

WhiteBalance StoredWhiteBalance::read (const AppProperties& settings)
{
    // The empty default makes a missing key fail the number check, so it ends as the neutral
    // setting.
    return fromTexts (settings.getValue (SettingsKeys::temperatureValue, {}), settings.getValue (SettingsKeys::tintValue, {}));
}

void StoredWhiteBalance::write (AppProperties& settings, const WhiteBalance& whiteBalance)
{
    // Nothing is clamped here: the texts carry whole kelvin and one decimal of tint, the steps
    // snapped() rounds to.
    settings.setValue (SettingsKeys::temperatureValue, juce::String (juce::roundToInt (whiteBalance.kelvin)));
    settings.setValue (SettingsKeys::tintValue, juce::String (whiteBalance.tint, 1));
}

} // namespace ochrella::window
