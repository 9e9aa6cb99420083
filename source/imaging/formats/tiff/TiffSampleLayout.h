#pragma once

#include <juce_core/juce_core.h>
#include <tiffio.h>

namespace ochrella::imaging
{

// How a TIFF's first picture stores its samples, as its tags say (or
// libtiff's defaults), for the readers that decide from it whether they
// read the picture.
struct TiffSampleLayout
{
    juce::uint16 samplesPerPixel = 1, bits = 8, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT,
                 compression = COMPRESSION_NONE, photometric = 0;
    int otherPages = 0;

    // A JPEG-compressed picture's YCbCr is asked of libtiff as RGB, and
    // then counts as RGB.
    static TiffSampleLayout read (TIFF* tiff);

    // 8 or 16 bits of unsigned integers, interleaved, in a codec libtiff has.
    bool readsAsIntegers() const;
};

} // namespace ochrella::imaging
