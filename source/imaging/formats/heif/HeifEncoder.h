#pragma once

#include "imaging/pixels/DeepImage.h"
#include "imaging/metadata/MetadataBlocks.h"
#include "imaging/formats/SourceEncoding.h"

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// Writes HEIF (HEVC) or AVIF (AV1) with libheif at 8, 10 or 12 bits (straight alpha as an alpha plane), at about the source's bits per pixel when it had any, its EXIF and XMP as metadata items and its profile as the colour profile.
namespace HeifEncoder
{
    // False (and result untouched) for an invalid image or when the library fails.
    bool encode (const DeepImage& image, const SourceEncoding& source, const MetadataBlocks& metadata,
                 juce::MemoryBlock& result, bool av1);
}

} // namespace ochrella::imaging
