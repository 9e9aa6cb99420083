#include "image/LosslessJpegShift.h"
#include "image/ImageMetadata.h"
#include "image/JpegClipRule.h"
#include "image/JpegCoefficientShift.h"
#include "image/JpegScanPatcher.h"

namespace
{
    // The segments exiv2 carries: EXIF and XMP (APP1), ICC (APP2), IPTC (APP13).
    bool isMetadataSegment (int code)   { return code == 0xe1 || code == 0xe2 || code == 0xed; }

    // The file without its metadata segments, up to the first scan; the rest
    // as it is. Left as it is when its markers cannot be followed.
    void dropMetadataSegments (juce::MemoryBlock& jpeg)
    {
        const auto* b = static_cast<const juce::uint8*> (jpeg.getData());
        const auto size = jpeg.getSize();
        juce::MemoryOutputStream kept (size);
        kept.write (b, 2);
        size_t pos = 2;

        while (pos + 4 <= size && b[pos] == 0xff)
        {
            const int code = b[pos + 1];
            const size_t length = ((size_t) b[pos + 2] << 8) | b[pos + 3];

            if (code == 0xda)
                break;

            if (code == 0xff || length < 2 || pos + 2 + length > size)
                return;

            if (! isMetadataSegment (code))
                kept.write (b + pos, 2 + length);

            pos += 2 + length;
        }

        if (pos + 4 > size || b[pos] != 0xff || b[pos + 1] != 0xda)
            return;

        kept.write (b + pos, size - pos);
        jpeg = kept.getMemoryBlock();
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

    juce::String reason;

    if (! ImageMetadata::dropExifThumbnail (result.jpeg, reason))
    {
        dropMetadataSegments (result.jpeg);
        result.metadataNote = reason;
    }

    return result;
}
