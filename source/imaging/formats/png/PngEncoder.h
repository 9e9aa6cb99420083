#pragma once

#include "imaging/pixels/DeepImage.h"

#include <juce_graphics/juce_graphics.h>

namespace ochrella::imaging
{

// Writes PNG quickly and losslessly: 8-bit RGB for opaque images and 8-bit
// RGBA (unpremultiplied, as the framework's writer stores it) for images
// with alpha; 16-bit RGB or RGBA from samples kept at 16 bits. Speed comes
// from three choices:
// - a fast zlib level (3) with the row filter picked per row by the usual
//   smallest-sum rule;
// - the rows are cut into horizontal strips that are filtered and deflated
//   on the photo's share of the cores (ThreadBudget) at once, each strip
//   primed with the 32 KB before it, and the pieces joined into one valid
//   zlib stream (each but the last ends on a byte boundary with an empty
//   stored block, as parallel gzip tools do; the Adler-32 checksums are
//   combined); each piece is an IDAT chunk of its own, checksummed by the
//   core that made it, and no buffer is zeroed or copied more than once;
//   the cut does not depend on the number of cores, so a picture gives the
//   same file on every machine;
// - opaque lines are read as stored, without a colour object per pixel.
namespace PngEncoder
{
    struct Options
    {
        int zlibLevel = 3;
        int threads = 0;          // 0: the photo's share of the cores (ThreadBudget)
        int rowsPerStrip = 0;     // 0: chosen from the image's size
    };

    // False (and result untouched) for an invalid image or when zlib fails.
    bool encode (const juce::Image& image, juce::MemoryBlock& result, const Options& options = {});

    // The same for samples kept at 8 or 16 bits (false for another depth).
    bool encode (const DeepImage& image, juce::MemoryBlock& result, const Options& options = {});
}

} // namespace ochrella::imaging
