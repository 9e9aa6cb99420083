#pragma once

// Pictures with metadata built byte by byte, for the tests of what a load
// reads from them (upright turning, damaged blocks) and of what a save
// carries: EXIF structures whose damage is exact, inserted into encoded
// JPEG and PNG files, and pictures of coloured blocks whose layout shows
// which way up they came out.

#include "imaging/formats/ImageFileIO.h"

#include <juce_graphics/juce_graphics.h>
#include <initializer_list>
#include <vector>

namespace MetadataFixtures
{
    using Format = ochrella::imaging::ImageFileIO::Format;

    juce::MemoryBlock encoded (const juce::Image& image, Format format);
    juce::MemoryBlock concat (std::initializer_list<juce::MemoryBlock> parts);
    inline juce::MemoryBlock bytesOf (const char* text, size_t size)   { return juce::MemoryBlock (text, size); }

    //==========================================================================
    struct Entry
    {
        juce::uint16 tag, type;
        juce::uint32 count, value;   // the value field as stored (values of up to four bytes)
    };

    constexpr juce::uint16 shortType = 3, longType = 4, asciiType = 2;

    // A little-endian TIFF structure: IFD0 at offset 8 with these entries, then
    // the offset of the next IFD. claimedCount, when given, replaces the count.
    juce::MemoryBlock tiffWith (const std::vector<Entry>& entries, juce::uint32 nextIfd = 0, int claimedCount = -1);

    // IFD0 with this Orientation and a Make.
    juce::MemoryBlock tiffWithOrientation (juce::uint32 value);

    // Inserts a segment right after a JPEG's start marker.
    juce::MemoryBlock jpegWithSegment (const juce::MemoryBlock& jpeg, juce::uint8 marker, const juce::MemoryBlock& payload);

    // Inserts a chunk right after a PNG's IHDR.
    juce::MemoryBlock pngWithChunk (const juce::MemoryBlock& png, const char* type, const juce::MemoryBlock& data);

    // The TIFF structure as a JPEG's APP1 EXIF segment or a PNG's eXIf chunk.
    juce::MemoryBlock withExif (const juce::MemoryBlock& file, Format format, const juce::MemoryBlock& tiff);

    inline const char* extensionFor (Format format)   { return format == Format::jpeg ? "jpg" : "png"; }

    //==========================================================================
    // The upright picture "ABC/DEF" in 16-pixel blocks (the size of a JPEG
    // colour block, so that JPEG keeps the colours), and how a camera stores it
    // for each Orientation.
    struct StoredLayout { int orientation; const char* stored; };
    inline constexpr StoredLayout storedLayouts[] = {
        { 1, "ABC/DEF" },  { 2, "CBA/FED" },  { 3, "FED/CBA" },  { 4, "DEF/ABC" },
        { 5, "AD/BE/CF" }, { 6, "CF/BE/AD" }, { 7, "FC/EB/DA" }, { 8, "DA/EB/FC" },
    };

    constexpr int block = 16;

    juce::Image blocksOf (const juce::String& layout);

    // The letter of each block's centre ("?" when no colour is near).
    juce::String layoutOf (const juce::Image& image);

    ochrella::imaging::ImageFileIO::LoadResult loadBytes (const juce::MemoryBlock& bytes);
}
