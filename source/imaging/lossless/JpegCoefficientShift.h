#pragma once

#include "imaging/lossless/JpegDcCensus.h"
#include "imaging/lossless/JpegDcShift.h"

#include <juce_core/juce_core.h>


namespace ochrella::imaging
{

// The JPEG colour shift through libjpeg-turbo's coefficient interface: the
// source's quantised coefficients read whole (jpeg_read_coefficients), every
// DC coefficient moved by its component's delta, and written back
// (jpeg_write_coefficients) with the source's quantisation tables, sampling,
// restart interval and scan layout, optimised Huffman tables, and the source's
// APPn and COM markers as they are. Slower than JpegScanPatcher (the
// entropy-coded data is decoded and coded again) but takes any file the
// library reads, and nothing is decoded to pixels.
//
// Also answers, from the header alone, whether a file can be shifted this way
// at all. The reasons, which name what makes the picture need re-compression:
//   "not a JPEG source", "CMYK JPEG", "YCCK JPEG", "RGB JPEG",
//   "12-bit JPEG", "arithmetic-coded JPEG", "lossless JPEG",
//   "greyscale JPEG with unequal shifts", "damaged JPEG", and
//   damagedDataReason when libjpeg-turbo reads the compressed data only with
//   a warning that they are damaged (a bad code, data cut short or left over,
//   restart markers lost): a result would carry the damage.
class JpegCoefficientShift
{
public:
    static constexpr const char* damagedDataReason = "the source's compressed data are damaged";

    struct Header
    {
        juce::String whyNot;        // empty when the shift can be done
        bool progressive = false;
    };

    static Header inspect (const void* data, size_t size, const JpegDcShift::LevelShifts& shifts);

    // True when libjpeg-turbo reads every coefficient without a sign of
    // damage (what the pixel decoder would refuse, and stray bytes it skips).
    static bool decodesCleanly (const void* data, size_t size);

    struct Result
    {
        juce::MemoryBlock bytes;          // empty on failure
        juce::String whyNot;
        JpegDcCensus census;              // the source's blocks, as the scan patch counts them
    };

    static Result shift (const void* data, size_t size, const JpegDcShift::LevelShifts& shifts);
};

} // namespace ochrella::imaging
