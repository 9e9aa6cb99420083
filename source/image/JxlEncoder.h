#pragma once

#include "image/DeepImage.h"
#include "image/MetadataBlocks.h"
#include "image/SourceEncoding.h"

#include <juce_core/juce_core.h>

// Writes JPEG XL with libjxl at the samples' depth (8 to 16 bits): lossless when the source was (or was no JPEG XL), else at a distance that keeps about the source's bits per pixel; the metadata in Exif and xml boxes and the profile in the codestream.
namespace JxlEncoder
{
    // False (and result untouched) for an invalid image or when the library fails.
    bool encode (const DeepImage& image, const SourceEncoding& source, const MetadataBlocks& metadata,
                 juce::MemoryBlock& result);
}
