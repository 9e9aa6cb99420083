#pragma once

#include "imaging/lossless/JpegDcCensus.h"
#include "imaging/lossless/JpegDcShift.h"

#include <juce_core/juce_core.h>


namespace ochrella::imaging
{

// Whether a JPEG shifted on its DC coefficients is at least as close to the
// ideal shifted picture (the decoded source shifted and clamped per pixel) as
// the ordinary save's re-encoding at quality 85. It differs from the ideal
// by the DC step's rounding, which is small, and where the shift pushes a
// component past 0..255: the decoder clips Y, Cb and Cr before it turns them
// into red, green and blue, so a coloured highlight pushed past white keeps
// some of its colour and a shadow pushed past black gains some. Where much of
// the picture goes there, the re-encoding is the closer.
//
// A picture of at most a megapixel is measured: its source decoded, shifted,
// re-encoded and compared with the lossless result, three decodes and an
// encoding of a picture that small (small pictures are also where the
// rounding of the DC step, of up to q/16 levels, can weigh more than a
// re-encoding's loss). A
// larger one is judged from its blocks' means (their DC values, which the
// patch counts as it reads): when the shift takes more than a fiftieth of a
// component's blocks past the range on average, the ordinary save is taken
// (on every photo measured, the re-encoding was then the closer or nearly
// so; the README gives the figures).
namespace JpegClipRule
{
    // The largest share, over the components, of blocks whose mean the shift
    // takes within margin levels of the range's end, or past it.
    double shareOfBlocksPushedOut (const JpegDcCensus& blocks, const JpegDcShift::LevelShifts& shifts, int margin);

    // Empty when the lossless result is to be kept; else the reason to save
    // the ordinary way: measured, "the ordinary save measured more faithful"
    // (with "(the shift clips 23 % of the picture)" when it clips 1 % or
    // more); judged from the blocks, "the shift clips 23 % of the picture".
    juce::String reasonToRecompress (const void* source, size_t sourceSize, const juce::MemoryBlock& lossless,
                                     const JpegDcCensus& blocks, double red, double green, double blue);
}

} // namespace ochrella::imaging
