/*
 * Collects the tags that decide whether a picture's samples can be read directly as integers.
 * Reading them may also change how libtiff decodes the file, so it has to come before the first
 * strip is decoded.
 */
#include "imaging/formats/tiff/TiffSampleLayout.h"

namespace ochrella::imaging
{

TiffSampleLayout TiffSampleLayout::read (TIFF* tiff)
{
    TiffSampleLayout layout;
    TIFFGetFieldDefaulted (tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    TIFFGetFieldDefaulted (tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted (tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted (tiff, TIFFTAG_SAMPLEFORMAT, &layout.format);
    TIFFGetFieldDefaulted (tiff, TIFFTAG_COMPRESSION, &layout.compression);
    // libtiff has no default for this tag; when it is missing, the member's initial 0 stays.
    TIFFGetField (tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric);
    layout.otherPages = juce::jmax (0, (int) TIFFNumberOfDirectories (tiff) - 1);

    // libtiff turns JPEG's YCbCr into RGB itself.
    if (layout.compression == COMPRESSION_JPEG && layout.photometric == PHOTOMETRIC_YCBCR)
    {
        // Without this the samples would arrive as YCbCr while the layout calls them RGB.
        TIFFSetField (tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        layout.photometric = PHOTOMETRIC_RGB;
    }

    return layout;
}

bool TiffSampleLayout::readsAsIntegers() const
{
    return (bits == 8 || bits == 16) && planar == PLANARCONFIG_CONTIG
        && (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID) && TIFFIsCODECConfigured (compression);
}

} // namespace ochrella::imaging
