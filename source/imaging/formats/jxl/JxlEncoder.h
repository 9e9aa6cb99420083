#pragma once

#include "imaging/pixels/DeepImage.h"
#include "imaging/metadata/MetadataBlocks.h"
#include "imaging/formats/SourceEncoding.h"

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// Writes JPEG XL with libjxl at the samples' depth (8 to 16 bits): lossless
// when the source was (or its coding is not known), else at a distance that
// keeps about the source's bits per pixel, lowered where that copy would be
// further from the picture than a JPEG at quality 85 of it (up to a tenth
// more bytes than the source); the metadata in Exif and xml boxes, and the
// source's named colour space or else the profile in the codestream.
namespace JxlEncoder
{
    // False (and result untouched) for an invalid image or when the library fails.
    bool encode (const DeepImage& image, const SourceEncoding& source, const MetadataBlocks& metadata,
                 juce::MemoryBlock& result);
}

} // namespace ochrella::imaging
