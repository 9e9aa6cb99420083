#pragma once

#include "imaging/lossless/JpegDcCensus.h"

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// A JPEG's colours shifted without re-compressing it: only the DC
// coefficients change, by the rounding of 8 x offset / q (at most q/16
// levels from the pixel path's shift), so the result keeps the source's
// quality, size, quantisation, sampling and scan layout.
//
// The fast way patches the entropy-coded data (JpegScanPatcher); when it
// cannot (a DC code missing from the file's table, anything unusual) the
// coefficients are re-coded with libjpeg-turbo (JpegCoefficientShift).
//
// Every marker segment of the source is kept byte for byte - its EXIF
// Orientation too: the picture is not turned upright, which would need a
// re-compression - but the EXIF, which loses its thumbnail (it would still
// show the unadjusted picture) and keeps every other byte. A damaged block
// is kept as it is, a damaged EXIF with its thumbnail, and metadataNote
// names it. What follows the source's picture (a motion photo's video, an
// appended trailer) follows the new one byte for byte, and a multi-picture
// (MPF) index's offsets to it move by what the picture grew or shrank.
//
// When the shift cannot be made this way (see JpegCoefficientShift for the
// reasons), when the source's compressed data are damaged, or when the
// ordinary save would be closer to the ideal shifted picture because the
// shift clips much of it (JpegClipRule), jpeg stays empty and whyNot names
// the reason, for the caller's "(re-compressed: CMYK JPEG)".
class LosslessJpegShift
{
public:
    struct Result
    {
        juce::MemoryBlock jpeg;           // the new file; empty when it cannot be made this way
        juce::String whyNot;              // then: why
        juce::String metadataNote;        // a damaged block kept as it was: which ("the XMP is damaged and kept as it was")
        bool patched = false;             // the fast way (else re-coded)
        JpegDcCensus census;              // what the shift did to each component's DC, and the blocks it counted
    };

    // fastest: the patch, else the re-coding, unless the ordinary save is
    // the closer; coefficientsOnly: the re-coding alone, whatever it clips
    // (for comparing the two ways).
    enum class Method { fastest, coefficientsOnly };

    // red, green, blue: the sliders' percentages, as ColourAdjust takes them.
    static Result shift (const void* data, size_t size, double red, double green, double blue,
                         Method method = Method::fastest);
};

} // namespace ochrella::imaging
