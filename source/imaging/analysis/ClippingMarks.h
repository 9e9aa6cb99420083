#pragma once

#include "imaging/analysis/Histogram.h"
#include <juce_graphics/juce_graphics.h>
#include <array>

namespace ochrella::imaging
{

// Marks where a shift clips: the pixels that some channel reaches 255 (or
// 0) in the shifted picture but not in before. They are painted into a copy
// for the screen, never into the picture itself, so that what is saved or
// dragged out stays the adjusted picture.
namespace ClippingMarks
{
    // Pushed to 255 in some channel, and pushed to 0 (where both, 255 wins).
    const juce::Colour highColour { 0xffff00ff };
    const juce::Colour lowColour  { 0xff00b4ff };

    struct Marked
    {
        juce::Image image;              // after with the marks; after itself when nothing clips
        juce::int64 high = 0, low = 0;  // how many pixels of each
    };

    // The picture mark() lays its marks into: reusable when that is an image
    // of after's size and format that nobody else holds, else a new image,
    // which reusable (if given) then refers to.
    juce::Image bufferFor (const juce::Image& after, juce::Image* reusable);

    // Whether shifting a picture with these counts through tables clips any
    // pixel: when not, there is nothing to mark and no pass to make.
    bool anyClipped (const Histogram& before, const ColourAdjust::ChannelTables& tables);

    // after is before shifted through tables (what each straight value of a
    // channel becomes), of the same size and format. Invalid when either is.
    // The copy is made in reusable when that is an image of after's size and
    // format that nobody else holds (no fresh memory on every slider move);
    // otherwise in a new image, which reusable then refers to.
    Marked mark (const juce::Image& before, const juce::Image& after,
                 const ColourAdjust::ChannelTables& tables, juce::Image* reusable = nullptr);
}

} // namespace ochrella::imaging
