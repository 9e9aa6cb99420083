#pragma once

#include "imaging/formats/SourceEncoding.h"
#include "imaging/formats/tiff/TiffMemoryFile.h"
#include "imaging/pixels/DeepImage.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace ochrella::imaging
{

// Writes a TIFF strip by strip as TiffEncoder lays it out (its tags, strips
// of rowsPerStrip rows), so that a picture written a band at a time is the
// file written from the whole picture.
class TiffStripWriter
{
public:
    static constexpr int rowsPerStrip = 64;   // a multiple of JPEG's 16-row blocks

    struct Layout
    {
        int width = 0, height = 0, channels = 3, bits = 8;
        bool associatedAlpha = false;
        PrintResolution resolution;
    };

    // False when libtiff refuses the file or the strip buffer cannot be had.
    bool start (const Layout& layout, int compression);

    // The next strip's rows of samples in the machine's byte order, filled
    // by the caller: rowsPerStrip rows, fewer for the last strip.
    juce::uint8* stripBuffer() noexcept   { return strip.data(); }
    size_t rowBytes() const noexcept      { return bytesPerRow; }
    bool writeStrip (int rows);

    // Deep samples (straight alpha) from lines first .. first + count of
    // image, at most rowsPerStrip of them, written as the next strip:
    // premultiplied when the layout asks for associated alpha.
    bool writeDeepLines (const DeepImage& image, int first, int count);

    bool finish (juce::MemoryBlock& result);

private:
    void putDeepLine (const juce::uint16* in, juce::uint8* out);

    TiffMemoryFile file;
    TIFF* tiff = nullptr;
    Layout layout;
    size_t bytesPerRow = 0;
    int nextRow = 0;
    std::vector<juce::uint8> strip;
    std::vector<juce::uint16> premultiplied;
};

} // namespace ochrella::imaging
