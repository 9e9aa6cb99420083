#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstring>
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
// encode8 (linear (v)) == v for every v of a strictly rising curve; it looks
// the value up by the linear value's float bits (encode8Steps), with one
// comparison, where the curve allows that, and counts otherwise. Deeper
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

    // linear's 256 values for a channel.
    const float* linearTable (int channel) const noexcept;

    // encode8's table for a channel, or nullptr where it counts instead, for
    // loops over many pixels that call encodeBySteps inline.
    const juce::uint32* encode8Steps (int channel) const noexcept;

    static constexpr int encodeLowBits = 14;
    static constexpr juce::uint32 encodeLowestBits = (juce::uint32) (127 - 32) << 23;   // 2^-32, the lowest a table may start at

    static juce::uint8 encodeBySteps (const juce::uint32* steps, float linearValue) noexcept
    {
        const float x = linearValue > 0.0f ? juce::jmin (linearValue, 1.0f) : 0.0f;   // -0 and NaN too
        juce::uint32 bits;
        std::memcpy (&bits, &x, sizeof (bits));
        // steps[0]: the lowest bucket's lowest value's bits; its buckets follow.
        bits = juce::jmax (bits, steps[0]);
        const auto step = steps[1 + ((bits - steps[0]) >> encodeLowBits)];
        const auto low = bits & ((1u << encodeLowBits) - 1);
        return (juce::uint8) ((step >> 16) + (low > (step & 0xffffu) ? 1u : 0u));
    }

    float linearise (int channel, float encoded) const noexcept;
    float encode (int channel, float linearValue) const noexcept;

    struct Channel;

private:
    std::array<std::shared_ptr<const Channel>, 3> channels;
    bool fromProfileCurves = false;
};

}   // namespace ochrella::imaging
