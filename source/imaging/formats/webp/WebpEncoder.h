#pragma once

#include "imaging/pixels/DeepImage.h"
#include "imaging/metadata/MetadataBlocks.h"
#include "imaging/formats/SourceEncoding.h"

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// Writes WebP with libwebp from 8-bit samples, straight alpha kept (the
// colour under a transparent pixel too): lossless when the source was
// lossless or its coding is not known, else lossy at about the source's bits
// per pixel, so that the copy comes out about as large (and as good) as the
// source. The metadata go into the file's EXIF, XMP and ICCP chunks.
namespace WebpEncoder
{
    // False (and result untouched) for an invalid image or when the library fails.
    bool encode (const DeepImage& image, const SourceEncoding& source, const MetadataBlocks& metadata,
                 juce::MemoryBlock& result);
}

} // namespace ochrella::imaging
