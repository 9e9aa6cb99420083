#include "imaging/lossless/LosslessJpegShift.h"
#include "imaging/metadata/ImageMetadata.h"
#include "imaging/lossless/JpegClipRule.h"
#include "imaging/lossless/JpegCoefficientShift.h"
#include "imaging/lossless/JpegScanPatcher.h"
#include "imaging/formats/jpeg/JpegSegments.h"

#include <cstring>
#include <utility>

namespace ochrella::imaging
{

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

    // Where an APP2 "MPF" segment's TIFF structure starts, and its end; zero when there is none.
    std::pair<size_t, size_t> multiPictureIndex (const std::uint8_t* b, size_t size)
    {
        for (const auto& segment : JpegSegments::header (b, size))
            if (segment.marker == 0xe2 && segment.size >= 16 && std::memcmp (b + segment.start + 4, "MPF\0", 4) == 0)
                return { segment.start + 8, segment.start + segment.size };

        return { 0, 0 };
    }

    // A multi-picture file (a phone's gain or depth map, a camera's second
    // picture, appended after the first's end) indexes its pictures by their
    // offsets from its MPF segment's TIFF header: those past the first
    // picture move by what it grew or shrank. Only those four-byte offsets
    // change; an index that cannot be followed is left as it is.
    void keepPictureOffsetsTrue (const std::uint8_t* source, size_t sourceSize, juce::MemoryBlock& jpeg)
    {
        auto* b = static_cast<std::uint8_t*> (jpeg.getData());
        const auto [oldIndex, oldIndexEnd] = multiPictureIndex (source, sourceSize);
        const auto [index, indexEnd] = multiPictureIndex (b, jpeg.getSize());
        const auto oldEnd = JpegSegments::endOfImage (source, sourceSize), end = JpegSegments::endOfImage (b, jpeg.getSize());

        if (oldIndex == 0 || index == 0 || oldEnd >= sourceSize || oldEnd < oldIndex || end < index
            || oldIndexEnd - oldIndex != indexEnd - index)
            return;

        const auto delta = (juce::int64) (end - index) - (juce::int64) (oldEnd - oldIndex);
        const auto length = indexEnd - index;
        auto* tiff = b + index;
        const bool little = tiff[0] == 'I';

        if (delta == 0 || length < 8 || ! (little ? tiff[1] == 'I' : (tiff[0] == 'M' && tiff[1] == 'M')))
            return;

        const auto read16 = [&] (size_t at) { return little ? (size_t) juce::ByteOrder::littleEndianShort (tiff + at)
                                                            : (size_t) juce::ByteOrder::bigEndianShort (tiff + at); };
        const auto read32 = [&] (size_t at) { return little ? (size_t) juce::ByteOrder::littleEndianInt (tiff + at)
                                                            : (size_t) juce::ByteOrder::bigEndianInt (tiff + at); };
        const auto write32 = [&] (size_t at, juce::uint32 v)
        {
            for (int i = 0; i < 4; ++i)
                tiff[at + (size_t) i] = (std::uint8_t) (v >> (little ? 8 * i : 24 - 8 * i));
        };

        const auto directory = read32 (4);

        if (directory > length - 2)
            return;

        const auto entries = read16 (directory);

        for (size_t i = 0; i < entries && directory + 2 + 12 * (i + 1) <= length; ++i)
        {
            const auto entry = directory + 2 + 12 * i;

            if (read16 (entry) != 0xb002)   // MPEntry: 16 bytes a picture, its offset at 8
                continue;

            const auto count = read32 (entry + 4), at = read32 (entry + 8);

            if (count % 16 != 0 || at > length || count > length - at)
                return;

            for (size_t e = at; e < at + count; e += 16)
            {
                const auto offset = read32 (e + 8);

                if (offset != 0 && offset >= oldEnd - oldIndex)
                    write32 (e + 8, (juce::uint32) ((juce::int64) offset + delta));
            }
        }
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
            result.census = std::move (patched.census);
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
            result.census = std::move (recoded.census);
        }
    }

    if (method == Method::fastest)
    {
        if (auto why = JpegClipRule::reasonToRecompress (data, size, result.jpeg, result.census, red, green, blue); why.isNotEmpty())
        {
            Result recompress;
            recompress.whyNot = why;
            return recompress;
        }
    }

    result.metadataNote = ImageMetadata::dropExifThumbnail (result.jpeg);
    keepWhatFollowsThePicture (data, size, result.jpeg);
    keepPictureOffsetsTrue (static_cast<const std::uint8_t*> (data), size, result.jpeg);
    return result;
}

} // namespace ochrella::imaging
