#pragma once

#include "imaging/analysis/Histogram.h"
#include <juce_graphics/juce_graphics.h>
#include <array>

namespace ochrella::imaging
{

// The slider values that make part of a photo come out neutral grey: for the
// part's channel means m_r, m_g, m_b and their average m, each channel is
// shifted by m - m_c, as the nearest whole percentage the slider can hold,
// within -50..+50. Among the nearest percentages the one whose result is the
// most neutral is taken (the shift truncates, so the nearest percentage is
// not always the nearest result).
namespace NeutralPicker
{
    struct Result
    {
        juce::Rectangle<int> area;                  // in the photo's pixels (a pick)
        juce::int64 pixels = 0;                     // how many were measured (0: nothing to measure)
        std::array<double, 3> before {};            // the channel means as loaded
        std::array<double, 3> after {};             // the channel means with the values below
        std::array<int, 3> percentages {};          // the slider values
        std::array<double, 3> clippedHigh {}, clippedLow {};   // share at 255 and at 0, per channel
        std::array<bool, 3> beyondLimit {};         // wanted more than 50 % either way
        bool automatic = false;

        // A measured part clipped in some channel gives a wrong tint.
        bool isClipped() const noexcept;

        // The line the panel shows, e.g. "Neutral from 40 × 28 px: 141 128 109 -> 128 128 128",
        // or what it measured and why the result is not neutral.
        juce::String describe() const;
    };

    // A share of clipped pixels above which a pick says it is not to be trusted.
    constexpr double clippedShareLimit = 0.01;

    // The values for area (in photo's pixels, clipped to it).
    Result fromArea (const juce::Image& photo, juce::Rectangle<int> area);

    // A proposal from the whole photo: the rule applied to the pixels that are
    // neither near-black, near-white nor clipped in any channel.
    Result automatic (const juce::Image& photo);

    // The rule itself, for channel counts of the measured pixels.
    Result fromCounts (const Histogram::Counts& counts, juce::int64 pixels);

    // Whether a pixel counts for Auto.
    bool countsForAuto (juce::uint8 r, juce::uint8 g, juce::uint8 b) noexcept;
}

} // namespace ochrella::imaging
