#pragma once

#include "imaging/pixels/DeepImage.h"
#include "imaging/formats/SourceEncoding.h"

#include <juce_graphics/juce_graphics.h>

namespace ochrella::imaging
{

// Writes TIFF with libtiff: RGB, or RGB with unassociated alpha (the
// straight colours, as a PNG holds them) or associated alpha (for a source
// that stored it so), in strips of 64 rows, at 8 bits from an image, or at
// the depth of deep samples (8 or 16 bits).
namespace TiffEncoder
{
    // The compression a save writes for a source that used sourceCompression
    // (libtiff's COMPRESSION_ number; 0 when the source was no TIFF): the
    // source's own when libtiff writes it for this picture (none, LZW,
    // Deflate, PackBits; JPEG for an opaque 8-bit picture), else Deflate.
    int compressionFor (int sourceCompression, int bitsPerSample, bool hasAlpha);

    // False (and result untouched) for an invalid image or when libtiff fails.
    // A declared resolution is written as the file's XResolution,
    // YResolution and ResolutionUnit (exiv2 keeps a TIFF's own tags when it
    // writes the metadata in, so they cannot come from the EXIF).
    bool encode (const juce::Image& image, juce::MemoryBlock& result, int sourceCompression = 0,
                 const PrintResolution& resolution = {});
    // With associatedAlpha the colours are stored premultiplied by their
    // alpha (rounded), marked as such, as the source stored them.
    bool encode (const DeepImage& image, juce::MemoryBlock& result, int sourceCompression = 0,
                 bool associatedAlpha = false, const PrintResolution& resolution = {});
}

} // namespace ochrella::imaging
