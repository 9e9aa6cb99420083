#pragma once

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// A photo's metadata as the raw blocks that formats exiv2 cannot write into
// (WebP, HEIF, AVIF, JPEG XL) carry in chunks or boxes of their own: their
// encoders embed these themselves.
struct MetadataBlocks
{
    juce::MemoryBlock exif;   // a TIFF structure from its byte-order mark on ("II*\0" or "MM\0*"), no "Exif\0\0" prefix
    juce::MemoryBlock xmp;    // the XMP packet, UTF-8
    juce::MemoryBlock icc;    // the ICC colour profile

    bool isEmpty() const noexcept   { return exif.isEmpty() && xmp.isEmpty() && icc.isEmpty(); }
};

} // namespace ochrella::imaging
