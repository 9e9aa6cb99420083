#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

// Marks where a shift clips: the pixels that some channel reaches 255 (or
// 0) in after but not in before, which is the same picture unshifted and of
// the same size. Drawn over the after picture, never into it, so that what is
// saved or dragged out stays the adjusted picture itself.
namespace ClippingMarks
{
    // Pushed to 255 in some channel, and pushed to 0 (where both, 255 wins).
    const juce::Colour highColour { 0xffff00ff };
    const juce::Colour lowColour  { 0xff00b4ff };

    struct Overlay
    {
        juce::Image image;              // ARGB, transparent but for the marks; invalid when none
        juce::int64 high = 0, low = 0;  // how many pixels of each
    };

    // Marks for before shifted through tables (what each straight value of a
    // channel becomes). Invalid when before is.
    Overlay make (const juce::Image& before, const std::array<std::array<juce::uint8, 256>, 3>& tables);
}
