#pragma once

#include "imaging/adjustment/WhiteBalanceKernel.h"

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// A JPEG saved from a JPEG a band of lines at a time: decoded, white-balanced
// and shifted (ColourAdjust's computation, pixel by pixel the same), and
// encoded as JpegEncoder encodes the whole picture, so that the file is the
// one the whole-frame way writes, without a full-size picture in memory.
// Decoding and encoding run on two threads with a few bands between them
// when ThreadBudget gives the photo two, else one after the other.
class BandedJpegSave
{
public:
    // The encoded picture (its metadata not yet put in) for a JPEG source
    // as stored, or false when this one must go the whole-frame way: it
    // cannot be decoded or encoded (the whole-frame way says why), or it is
    // a greyscale file whose greys the adjustment would colour (only the
    // whole picture tells whether it stays grey).
    static bool encode (const void* jpeg, size_t size, double red, double green, double blue,
                        const WhiteBalanceKernel& whiteBalance, juce::MemoryBlock& encoded, int& width, int& height);

    // Lines in a band, and bands between the two threads.
    static constexpr int bandLines = 64;
    static constexpr int bandsQueued = 3;

private:
    class Pipeline;

    BandedJpegSave() = delete;
};

} // namespace ochrella::imaging
