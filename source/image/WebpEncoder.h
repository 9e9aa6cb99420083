#pragma once

#include "image/DeepImage.h"
#include "image/MetadataBlocks.h"
#include "image/SourceEncoding.h"

#include <juce_core/juce_core.h>

// Writes WebP with libwebp from 8-bit samples (straight alpha kept): lossless when the source was (or was no WebP), else lossy at about the source's bits per pixel. The metadata go into the file's EXIF, XMP and ICCP chunks.
namespace WebpEncoder
{
    // False (and result untouched) for an invalid image or when the library fails.
    bool encode (const DeepImage& image, const SourceEncoding& source, const MetadataBlocks& metadata,
                 juce::MemoryBlock& result);
}
