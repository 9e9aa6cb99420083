#pragma once

#include "imaging/formats/DecodedImage.h"
#include "imaging/formats/tiff/TiffMemoryFile.h"
#include "imaging/pixels/DeepImage.h"

#include <vector>

namespace ochrella::imaging
{

// Reads a TIFF held in memory a band of lines at a time as deep samples
// (straight alpha), the values TiffDecoder gives for the whole picture, for
// the layouts that come in strips of whole lines: the first picture stored
// in strips (not tiles), RGB or RGBA samples interleaved, 8 or 16 bits.
class TiffStripReader
{
public:
    // Keeps data, which must outlive this reader.
    TiffStripReader (const void* data, size_t size);

    // False when the file is not one of those layouts, or not one the
    // whole-picture decoder would read (too large, cut short, damaged):
    // then that decoder is the one to say why.
    bool open (const DecodedImage::Limits& limits);

    int width() const noexcept              { return (int) pictureWidth; }
    int height() const noexcept             { return (int) pictureHeight; }
    int channels() const noexcept           { return alpha ? 4 : 3; }
    int bitsPerSample() const noexcept      { return bits; }
    const SourceEncoding& encoding() const noexcept   { return sourceEncoding; }

    // The next count lines into the first lines of band (as wide as the
    // picture, with its channels and depth); false when a strip cannot be decoded.
    bool read (DeepImage& band, int count);

private:
    bool readLayout (const DecodedImage::Limits& limits);
    bool stripsInsideFile() const;
    bool nextStrip();

    const size_t size;
    TiffMemoryFile file;
    TIFF* tiff = nullptr;   // owned by file
    juce::uint32 pictureWidth = 0, pictureHeight = 0, rowsPerStrip = 0;
    juce::uint16 samplesPerPixel = 1, bits = 8;
    bool alpha = false, associated = false;
    SourceEncoding sourceEncoding;

    std::vector<juce::uint8> strip;
    size_t rowBytes = 0;
    juce::uint32 stripFirstRow = 0, stripRows = 0, nextRow = 0;

    JUCE_DECLARE_NON_COPYABLE (TiffStripReader)
};

} // namespace ochrella::imaging
