/*
 * Decodes a strip-based TIFF one strip at a time and hands out its lines in bands of the caller's
 * size. open checks the layout and the strip positions and sizes the strip buffer; read then goes
 * forward only, with nextRow kept between calls, so a band may start or end inside a strip.
 */
#include "imaging/formats/tiff/TiffStripReader.h"
#include "imaging/formats/PixelCap.h"
#include "imaging/formats/tiff/TiffSampleLayout.h"
#include "imaging/pixels/DeepImageConversion.h"

#include <cstring>

namespace ochrella::imaging
{

TiffStripReader::TiffStripReader (const void* data, size_t byteCount)
    : size (byteCount), file (data, byteCount)
{}

bool TiffStripReader::open (const DecodedImage::Limits& limits)
{
    // The file's own bytes count against the limit: 100 MB allowed and a 30 MB file leave libtiff
    // 70 MB for one allocation.
    tiff = file.open ((tmsize_t) juce::jmax<juce::int64> (1, limits.memory - (juce::int64) size));

    if (tiff == nullptr || TIFFIsTiled (tiff) || ! readLayout (limits) || ! stripsInsideFile())
        return false;

    // libtiff's default is the largest 32-bit number, meaning one strip for all; a picture of 100
    // rows then gets 100, which keeps the buffer to the picture's size.
    rowsPerStrip = juce::jlimit<juce::uint32> (1, pictureHeight, rowsPerStrip);
    // 1000 pixels of 16-bit RGBA take 1000 * 4 * 2 = 8000 bytes.
    rowBytes = (size_t) pictureWidth * samplesPerPixel * (bits / 8);

    try
    {
        strip.resize (rowBytes * rowsPerStrip);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    return true;
}

bool TiffStripReader::readLayout (const DecodedImage::Limits& limits)
{
    TIFFGetField (tiff, TIFFTAG_IMAGEWIDTH, &pictureWidth);
    TIFFGetField (tiff, TIFFTAG_IMAGELENGTH, &pictureHeight);

    if (PixelCap::check (pictureWidth, pictureHeight, limits) != DecodedImage::Failure::none)
        return false;

    const auto layout = TiffSampleLayout::read (tiff);
    samplesPerPixel = layout.samplesPerPixel;
    bits = layout.bits;
    TIFFGetFieldDefaulted (tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    sourceEncoding.tiffCompression = layout.compression;
    sourceEncoding.otherPages = layout.otherPages;

    juce::uint16 count = 0;
    juce::uint16* kinds = nullptr;

    if (samplesPerPixel == 4 && TIFFGetField (tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count == 1)
    {
        // A fourth sample of unspecified kind leaves alpha false, so the final test expects 3
        // samples, finds 4 and refuses the file.
        alpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
        associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
        sourceEncoding.associatedAlpha = associated;
    }

    // Samples beyond RGB and its alpha are left to the whole-picture decoder.
    return layout.photometric == PHOTOMETRIC_RGB && layout.readsAsIntegers() && samplesPerPixel == (alpha ? 4 : 3);
}

bool TiffStripReader::stripsInsideFile() const
{
    const auto strips = TIFFNumberOfStrips (tiff);

    for (juce::uint32 i = 0; i < strips; ++i)
    {
        const auto offset = TIFFGetStrileOffset (tiff, i), count = TIFFGetStrileByteCount (tiff, i);

        // Written as a subtraction because offset + count could overflow; the first test keeps the
        // subtraction from wrapping. In a file of 1000 bytes, offset 900 with count 200 fails, as
        // 200 > 100.
        if (offset > (juce::uint64) size || count > (juce::uint64) size - offset)
            return false;
    }

    return strips > 0;
}

bool TiffStripReader::nextStrip()
{
    stripFirstRow = nextRow;
    // The last strip may be shorter: 100 rows in strips of 64 leave 36.
    stripRows = juce::jmin (rowsPerStrip, pictureHeight - nextRow);
    const auto want = (tmsize_t) (rowBytes * stripRows);
    // A strip that decodes to fewer bytes than its rows need counts as a failure.
    return TIFFReadEncodedStrip (tiff, TIFFComputeStrip (tiff, nextRow, 0), strip.data(), want) == want;
}

bool TiffStripReader::read (DeepImage& band, int count)
{
    if (tiff == nullptr || count <= 0 || nextRow + (juce::uint32) count > pictureHeight || band.height < count)
        return false;

    const auto samples = (size_t) pictureWidth * samplesPerPixel;

    for (int line = 0; line < count; ++line, ++nextRow)
    {
        // Before the first strip both numbers are 0, so row 0 loads it.
        if (nextRow >= stripFirstRow + stripRows && ! nextStrip())
            return false;

        const auto* in = strip.data() + (nextRow - stripFirstRow) * rowBytes;
        auto* out = band.line (line);

        // libtiff has already put 16-bit samples in the machine's byte order. 8-bit values are
        // widened without scaling: 255 stays 255.
        if (bits == 16)
            std::memcpy (out, in, samples * sizeof (juce::uint16));
        else
            for (size_t i = 0; i < samples; ++i)
                out[i] = in[i];

        if (associated)
            DeepImageConversion::unpremultiply (out, pictureWidth, band.maxValue());
    }

    return true;
}

} // namespace ochrella::imaging
