#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <vector>

namespace ochrella::imaging
{

// The transfer curve of a photo's RGB colour space, per channel: from the
// file's values to linear light and back, as lcms2 evaluates the curves of
// the photo's ICC profile (its red, green and blue TRCs, or its grey TRC
// for all three), and as sRGB's curve when the photo has no profile or one
// whose curves are not separable from its colours (a table-based profile).
//
// 8-bit values go through tables: linear (v) is the curve at v / 255, and
// encode8 rounds to the nearest 8-bit value in the encoded domain, so that
// encode8 (linear (v)) == v for every v of a strictly rising curve. Deeper
// values go through the curves themselves, in floating point over 0..1
// (beyond it, a formula as lcms2 extends it; a table held at its ends).
//
// Copies share the curves; every call is safe from several threads at once.
class TransferCurve
{
public:
    // sRGB's curve, for all three channels.
    TransferCurve();

    static TransferCurve srgb() { return {}; }
    static TransferCurve fromProfile (const juce::MemoryBlock& iccProfile);

    // False when the profile gave no curves and sRGB's stand in.
    bool isFromProfile() const noexcept { return fromProfileCurves; }

    // channel: 0 red, 1 green, 2 blue.
    float linear (int channel, juce::uint8 value) const noexcept;
    juce::uint8 encode8 (int channel, float linearValue) const noexcept;

    float linearise (int channel, float encoded) const noexcept;
    float encode (int channel, float linearValue) const noexcept;

    struct Channel;

private:
    std::array<std::shared_ptr<const Channel>, 3> channels;
    bool fromProfileCurves = false;
};

}   // namespace ochrella::imaging
