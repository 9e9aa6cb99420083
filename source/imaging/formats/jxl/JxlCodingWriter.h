#pragma once

#include "imaging/pixels/DeepImage.h"
#include "imaging/metadata/MetadataBlocks.h"
#include "imaging/formats/SourceEncoding.h"

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// One picture written as a JPEG XL file with libjxl at a coding the caller
// chose: JxlEncoder chooses it (lossless, or the distance that keeps the
// source's size) and writes each trial and the result through this.
//
// The samples are stored at the image's depth (8 to 16 bits), alpha
// straight, in the named colour space when one is given, else in the ICC
// profile's when one is given, else in sRGB. EXIF and XMP go into
// "Exif" and "xml " boxes of the container, which is written only when
// there are such boxes (a bare codestream otherwise).
class JxlCodingWriter
{
public:
    struct Coding
    {
        bool lossless = true;
        float distance = 1.0f;   // for lossy coding: libjxl's Butteraugli distance (1 = visually lossless)
        int effort = 4;          // libjxl's 1 (fastest) to 9
    };

    // False (result untouched) for an invalid image or when libjxl fails.
    static bool write (const DeepImage& image, const MetadataBlocks& metadata, const Coding& coding,
                       juce::MemoryBlock& result, const SourceEncoding::NamedColours& colours = {});

private:
    JxlCodingWriter() = delete;
};

} // namespace ochrella::imaging
