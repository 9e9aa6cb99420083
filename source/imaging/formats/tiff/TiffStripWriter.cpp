/*
 * Builds a TIFF in memory from strips given in order from the top. start sets the tags and sizes
 * the buffers, then each strip is filled, by the caller through stripBuffer or by writeDeepLines,
 * and written by writeStrip, which advances nextRow. finish gives out the file only when nextRow
 * has reached the picture's height.
 */
#include "imaging/formats/tiff/TiffStripWriter.h"

#include <cstring>

namespace ochrella::imaging
{

namespace
{
    constexpr int jpegQuality = 90;

    void setResolution (TIFF* tiff, const PrintResolution& resolution)
    {
        if (! resolution.isDeclared())
            return;

        if (resolution.x > 0.0)
            TIFFSetField (tiff, TIFFTAG_XRESOLUTION, resolution.x);

        if (resolution.y > 0.0)
            TIFFSetField (tiff, TIFFTAG_YRESOLUTION, resolution.y);

        // A unit that TIFF does not define is written as inch, the standard's default.
        const bool known = resolution.unit == RESUNIT_NONE || resolution.unit == RESUNIT_INCH
                        || resolution.unit == RESUNIT_CENTIMETER;
        TIFFSetField (tiff, TIFFTAG_RESOLUTIONUNIT, (juce::uint16) (known ? resolution.unit : RESUNIT_INCH));
    }

    void setFields (TIFF* tiff, const TiffStripWriter::Layout& layout, int compression)
    {
        TIFFSetField (tiff, TIFFTAG_IMAGEWIDTH, (juce::uint32) layout.width);
        TIFFSetField (tiff, TIFFTAG_IMAGELENGTH, (juce::uint32) layout.height);
        TIFFSetField (tiff, TIFFTAG_BITSPERSAMPLE, (juce::uint16) layout.bits);
        TIFFSetField (tiff, TIFFTAG_SAMPLESPERPIXEL, (juce::uint16) layout.channels);
        TIFFSetField (tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField (tiff, TIFFTAG_ROWSPERSTRIP, (juce::uint32) TiffStripWriter::rowsPerStrip);
        // Must come before the JPEG and predictor tags below: libtiff knows those only once their
        // codec is chosen.
        TIFFSetField (tiff, TIFFTAG_COMPRESSION, (juce::uint16) compression);
        setResolution (tiff, layout.resolution);

        if (layout.channels == 4)
        {
            const juce::uint16 kinds[] = { (juce::uint16) (layout.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA) };
            TIFFSetField (tiff, TIFFTAG_EXTRASAMPLES, (juce::uint16) 1, kinds);
        }

        if (compression == COMPRESSION_JPEG)
        {
            // YCbCr with halved chroma, as a camera's JPEG; libtiff converts from RGB.
            TIFFSetField (tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField (tiff, TIFFTAG_YCBCRSUBSAMPLING, (juce::uint16) 2, (juce::uint16) 2);
            TIFFSetField (tiff, TIFFTAG_JPEGQUALITY, jpegQuality);
            // Tells libtiff that the strips hold RGB, although the file is marked YCbCr.
            TIFFSetField (tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            return;
        }

        TIFFSetField (tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);

        // Differences between neighbours compress far better than the values.
        if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
            TIFFSetField (tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
}

bool TiffStripWriter::start (const Layout& l, int compression)
{
    layout = l;
    tiff = file.open();

    if (tiff == nullptr)
        return false;

    setFields (tiff, layout, compression);
    // 100 pixels of 8-bit RGB make 300 bytes; rows are packed without padding.
    bytesPerRow = (size_t) layout.width * (size_t) layout.channels * (size_t) (layout.bits / 8);

    // LZW can make noisy samples a quarter larger; the tags are small.
    const auto samples = bytesPerRow * (size_t) layout.height;
    // For 1000 x 1000 in 8-bit RGB: 3,000,000 + 750,000 + 65,536 bytes. If that cannot be had, the
    // file grows as it is written.
    file.expectWritten (samples + samples / 4 + (1 << 16));

    try
    {
        strip.resize (bytesPerRow * (size_t) rowsPerStrip);

        // Its being non-empty is also what tells putDeepLine to premultiply.
        if (layout.associatedAlpha && layout.channels == 4)
            premultiplied.resize ((size_t) layout.width * 4);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    return true;
}

bool TiffStripWriter::writeStrip (int rows)
{
    if (tiff == nullptr || rows <= 0 || rows > rowsPerStrip || nextRow + rows > layout.height)
        return false;

    // The strip number is nextRow / 64, so only the last strip may be short: after 30 rows, the
    // next call would name strip 0 again.
    if (TIFFWriteEncodedStrip (tiff, TIFFComputeStrip (tiff, (juce::uint32) nextRow, 0), strip.data(),
                               (tmsize_t) (bytesPerRow * (size_t) rows)) < 0)
        return false;

    nextRow += rows;
    return true;
}

bool TiffStripWriter::writeDeepLines (const DeepImage& image, int first, int count)
{
    // Checked before copying, because the buffer holds rowsPerStrip rows of the layout's width and
    // channels. A count of 0 or less copies nothing and is refused by writeStrip.
    if (count > rowsPerStrip || image.width != layout.width || image.channels != layout.channels)
        return false;

    for (int r = 0; r < count; ++r)
        putDeepLine (image.line (first + r), strip.data() + (size_t) r * bytesPerRow);

    return writeStrip (count);
}

void TiffStripWriter::putDeepLine (const juce::uint16* in, juce::uint8* out)
{
    const auto samples = (size_t) layout.width * (size_t) layout.channels;

    if (! premultiplied.empty())
    {
        const auto maxValue = (juce::uint32) ((1 << layout.bits) - 1);

        for (size_t i = 0; i < samples; i += 4)
        {
            const juce::uint32 a = in[i + 3];

            // Adding half of maxValue rounds to nearest: 201 at alpha 128 of 255 gives (25728 +
            // 127) / 255 = 101, where plain division gives 100. At 16 bits the largest sum, 65535
            // * 65535 + 32767, still fits in 32 bits.
            for (size_t c = 0; c < 3; ++c)
                premultiplied[i + c] = (juce::uint16) ((in[i + c] * a + maxValue / 2) / maxValue);

            premultiplied[i + 3] = (juce::uint16) a;
        }

        in = premultiplied.data();
    }

    if (layout.bits == 16)
    {
        std::memcpy (out, in, samples * sizeof (juce::uint16));
        return;
    }

    // Keeps the low byte only, so the samples must already be in the range 0 to 255.
    for (size_t i = 0; i < samples; ++i)
        out[i] = (juce::uint8) in[i];
}

bool TiffStripWriter::finish (juce::MemoryBlock& result)
{
    // close comes before takeWritten because libtiff writes out the directory, and whatever it
    // still holds, only then. On failure result is left as it was.
    if (tiff == nullptr || nextRow != layout.height || ! file.close())
        return false;

    // close has freed the handle; with nullptr here, later calls to writeStrip or finish return
    // false.
    tiff = nullptr;
    result = file.takeWritten();
    return true;
}

} // namespace ochrella::imaging
