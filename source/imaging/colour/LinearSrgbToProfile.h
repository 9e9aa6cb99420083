#pragma once

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// Turns linear sRGB samples (floating point, unbounded: colours outside
// sRGB's gamut come as values below 0 or above 1) into an RGB ICC profile's
// own values, with lcms2. libjxl gives a lossy JPEG XL whose colours are
// described by a profile (not named) only in linear sRGB: this gets the
// file's own values back, which the adjustment works on and the profile
// describes. Safe to use from several threads at once.
class LinearSrgbToProfile
{
public:
    // channels: 3, or 4 with alpha (copied, not converted); wide: 16-bit
    // output over 0..65535, else 8-bit.
    LinearSrgbToProfile (const juce::MemoryBlock& profile, int channels, bool wide);
    ~LinearSrgbToProfile();

    // False when the profile is not an RGB one lcms2 can convert into.
    bool isValid() const noexcept   { return transform != nullptr; }

    void convert (const float* samples, void* out, size_t pixels) const noexcept;

private:
    void* transform = nullptr;   // lcms2's cmsHTRANSFORM

    JUCE_DECLARE_NON_COPYABLE (LinearSrgbToProfile)
};

} // namespace ochrella::imaging
