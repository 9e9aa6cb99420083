#include "image/LosslessJpegShift.h"
#include "image/ImageMetadata.h"
#include "image/JpegClipRule.h"
#include "image/JpegCoefficientShift.h"
#include "image/JpegScanPatcher.h"
#include "image/JpegSegments.h"

namespace
{
    // What follows the source's picture (a motion photo's video, whose
    // offsets its XMP counts from the file's end), after the new picture's end.
    void keepWhatFollowsThePicture (const void* source, size_t size, juce::MemoryBlock& jpeg)
    {
        const auto* b = static_cast<const std::uint8_t*> (source);
        const auto end = JpegSegments::endOfImage (b, size);

        if (end < size)
            jpeg.append (b + end, size - end);
    }
}

LosslessJpegShift::Result LosslessJpegShift::shift (const void* data, size_t size, double red, double green, double blue,
                                                    Method method)
{
    Result result;
    const auto shifts = JpegDcShift::levelShiftsFor (red, green, blue);
    const auto header = JpegCoefficientShift::inspect (data, size, shifts);

    if (header.whyNot.isNotEmpty())
    {
        result.whyNot = header.whyNot;
        return result;
    }

    // The patch reads only the scans it changes; a progressive file's other
    // scans must be known to decode, or a damaged source would pass as a result.
    if (header.progressive && ! JpegCoefficientShift::decodesCleanly (data, size))
    {
        result.whyNot = JpegCoefficientShift::damagedDataReason;
        return result;
    }

    JpegClipRule::BlockMeans blocks;

    if (method == Method::fastest)
    {
        auto patched = JpegScanPatcher::patch (static_cast<const std::uint8_t*> (data), size, shifts);

        // Re-coded, the damage would be made whole in the library's own
        // way (blocks it could not read left grey) and pass as a good file.
        if (patched.damaged)
        {
            result.whyNot = JpegCoefficientShift::damagedDataReason;
            return result;
        }

        if (patched.patched)
        {
            result.jpeg = std::move (patched.bytes);
            result.patched = true;
            result.dcDeltas = patched.dcDeltas;
            result.numComponents = patched.numComponents;
            blocks = { patched.numComponents, JpegScanPatcher::dcCountOffset, patched.dcQuantisers, std::move (patched.dcCounts) };
        }
    }

    // Each restart interval's first codes may grow: with a restart marker
    // after every few blocks that adds up, and optimised tables do better.
    const bool grewMuch = result.patched && (double) result.jpeg.getSize() > 1.01 * (double) size;

    if (! result.patched || grewMuch)
    {
        auto recoded = JpegCoefficientShift::shift (data, size, shifts);

        if (recoded.bytes.isEmpty() && ! result.patched)
        {
            result.whyNot = recoded.whyNot;
            return result;
        }

        if (! recoded.bytes.isEmpty() && (! result.patched || recoded.bytes.getSize() < result.jpeg.getSize()))
        {
            result.jpeg = std::move (recoded.bytes);
            result.patched = false;
            result.dcDeltas = recoded.dcDeltas;
            result.numComponents = recoded.numComponents;
            blocks = { recoded.numComponents, JpegCoefficientShift::dcCountOffset, recoded.dcQuantisers, std::move (recoded.dcCounts) };
        }
    }

    if (method == Method::fastest)
    {
        if (auto why = JpegClipRule::reasonToRecompress (data, size, result.jpeg, blocks, red, green, blue); why.isNotEmpty())
        {
            Result recompress;
            recompress.whyNot = why;
            return recompress;
        }
    }

    result.metadataNote = ImageMetadata::dropExifThumbnail (result.jpeg);
    keepWhatFollowsThePicture (data, size, result.jpeg);
    return result;
}
