#pragma once

#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/formats/SourceEncoding.h"

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// A TIFF saved from a TIFF a band of strips at a time: read as deep samples
// (TiffStripReader), white-balanced and shifted as ColourAdjust shifts the
// whole picture, and written as TiffEncoder writes it (TiffStripWriter), so
// that the file is the one the whole-frame way writes without the picture
// in memory. Reading and writing run on two threads when ThreadBudget gives
// the photo two.
class BandedTiffSave
{
public:
    // The encoded picture (its metadata not yet put in) for a TIFF source
    // as stored, or false when this one must go the whole-frame way: not a
    // layout TiffStripReader reads, or a file that cannot be read or written
    // (the whole-frame way says why). resolution is the print resolution the
    // file is to declare, as the whole-frame save finds it; otherPages the
    // pictures after the first, which are not saved.
    static bool encode (const void* tiff, size_t size, double red, double green, double blue,
                        const WhiteBalanceKernel& whiteBalance, const PrintResolution& resolution,
                        juce::MemoryBlock& encoded, int& width, int& height, int& otherPages);

    static constexpr int bandsQueued = 3;

private:
    BandedTiffSave() = delete;
};

} // namespace ochrella::imaging
