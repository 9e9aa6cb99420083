#include "imaging/formats/tiff/TiffEncoder.h"
#include "imaging/formats/tiff/TiffMemoryFile.h"

#include <cstring>
#include <functional>
#include <vector>

namespace ochrella::imaging
{

namespace
{
    constexpr juce::uint32 rowsPerStrip = 64;   // a multiple of JPEG's 16-row blocks
    constexpr int jpegQuality = 90;

    struct Layout
    {
        int width, height, channels, bits;
        // Fills one row of samples in the machine's byte order.
        std::function<void (int y, juce::uint8* out)> readRow;
        bool associatedAlpha = false;
        PrintResolution resolution;
    };

    void setResolution (TIFF* tiff, const PrintResolution& resolution)
    {
        if (! resolution.isDeclared())
            return;

        if (resolution.x > 0.0)
            TIFFSetField (tiff, TIFFTAG_XRESOLUTION, resolution.x);

        if (resolution.y > 0.0)
            TIFFSetField (tiff, TIFFTAG_YRESOLUTION, resolution.y);

        const bool known = resolution.unit == RESUNIT_NONE || resolution.unit == RESUNIT_INCH
                        || resolution.unit == RESUNIT_CENTIMETER;
        TIFFSetField (tiff, TIFFTAG_RESOLUTIONUNIT, (juce::uint16) (known ? resolution.unit : RESUNIT_INCH));
    }

    void setFields (TIFF* tiff, const Layout& layout, int compression)
    {
        TIFFSetField (tiff, TIFFTAG_IMAGEWIDTH, (juce::uint32) layout.width);
        TIFFSetField (tiff, TIFFTAG_IMAGELENGTH, (juce::uint32) layout.height);
        TIFFSetField (tiff, TIFFTAG_BITSPERSAMPLE, (juce::uint16) layout.bits);
        TIFFSetField (tiff, TIFFTAG_SAMPLESPERPIXEL, (juce::uint16) layout.channels);
        TIFFSetField (tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField (tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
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
            TIFFSetField (tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            return;
        }

        TIFFSetField (tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);

        // Differences between neighbours compress far better than the values.
        if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
            TIFFSetField (tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }

    bool encodeLayout (const Layout& layout, int compression, juce::MemoryBlock& result)
    {
        TiffMemoryFile file;
        auto* tiff = file.open();

        if (tiff == nullptr)
            return false;

        setFields (tiff, layout, compression);
        const auto rowBytes = (size_t) layout.width * (size_t) layout.channels * (size_t) (layout.bits / 8);
        std::vector<juce::uint8> strip;

        try
        {
            strip.resize (rowBytes * rowsPerStrip);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }

        for (int y = 0; y < layout.height; y += (int) rowsPerStrip)
        {
            const int rows = juce::jmin ((int) rowsPerStrip, layout.height - y);

            for (int r = 0; r < rows; ++r)
                layout.readRow (y + r, strip.data() + (size_t) r * rowBytes);

            if (TIFFWriteEncodedStrip (tiff, TIFFComputeStrip (tiff, (juce::uint32) y, 0), strip.data(),
                                       (tmsize_t) (rowBytes * (size_t) rows)) < 0)
                return false;
        }

        if (! file.close())
            return false;

        result = file.takeWritten();
        return true;
    }
}

int TiffEncoder::compressionFor (int sourceCompression, int bitsPerSample, bool hasAlpha)
{
    switch (sourceCompression)
    {
        case COMPRESSION_NONE:
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_PACKBITS:
            return sourceCompression;
        case COMPRESSION_DEFLATE:
            return COMPRESSION_ADOBE_DEFLATE;   // the same codec under its registered number
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG:
            return bitsPerSample == 8 && ! hasAlpha ? COMPRESSION_JPEG : COMPRESSION_ADOBE_DEFLATE;
        default:
            return COMPRESSION_ADOBE_DEFLATE;
    }
}

bool TiffEncoder::encode (const juce::Image& image, juce::MemoryBlock& result, int sourceCompression,
                          const PrintResolution& resolution)
{
    if (! image.isValid())
        return false;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const bool alpha = image.hasAlphaChannel();

    const Layout layout { data.width, data.height, alpha ? 4 : 3, 8, [&data, alpha] (int y, juce::uint8* out)
    {
        for (int x = 0; x < data.width; ++x)
        {
            // Single-channel images are read as the ARGB they stand for.
            const auto* src = data.getPixelPointer (x, y);
            auto p = data.pixelFormat == juce::Image::RGB ? juce::PixelARGB (255, src[juce::PixelRGB::indexR], src[juce::PixelRGB::indexG], src[juce::PixelRGB::indexB])
                   : data.pixelFormat == juce::Image::ARGB ? *reinterpret_cast<const juce::PixelARGB*> (src)
                                                           : juce::PixelARGB (*src, *src, *src, *src);
            p.unpremultiply();
            *out++ = p.getRed();
            *out++ = p.getGreen();
            *out++ = p.getBlue();

            if (alpha)
                *out++ = p.getAlpha();
        }
    }, false, resolution };

    return encodeLayout (layout, compressionFor (sourceCompression, 8, alpha), result);
}

bool TiffEncoder::encode (const DeepImage& image, juce::MemoryBlock& result, int sourceCompression, bool associatedAlpha,
                          const PrintResolution& resolution)
{
    if (! image.isValid() || (image.bitsPerSample != 16 && image.bitsPerSample != 8))
        return false;

    const bool premultiply = associatedAlpha && image.hasAlpha();
    std::vector<juce::uint16> row (premultiply ? image.samplesPerLine() : 0);

    const Layout layout { image.width, image.height, image.channels, image.bitsPerSample, [&image, premultiply, &row] (int y, juce::uint8* out)
    {
        const auto* in = image.line (y);

        if (premultiply)
        {
            const auto maxValue = (juce::uint32) image.maxValue();

            for (size_t i = 0; i < row.size(); i += 4)
            {
                const juce::uint32 a = in[i + 3];

                for (size_t c = 0; c < 3; ++c)
                    row[i + c] = (juce::uint16) ((in[i + c] * a + maxValue / 2) / maxValue);

                row[i + 3] = (juce::uint16) a;
            }

            in = row.data();
        }

        if (image.bitsPerSample == 16)
        {
            std::memcpy (out, in, image.samplesPerLine() * sizeof (juce::uint16));
            return;
        }

        for (size_t i = 0; i < image.samplesPerLine(); ++i)
            out[i] = (juce::uint8) in[i];
    }, premultiply, resolution };

    return encodeLayout (layout, compressionFor (sourceCompression, image.bitsPerSample, image.hasAlpha()), result);
}

} // namespace ochrella::imaging
