/*
 * Encodes an 8-bit image or a deep one as a TIFF in memory. Both encode methods settle the codec
 * with compressionFor, describe the picture in a TiffStripWriter::Layout and write it strip by
 * strip from the top; result is handed to the writer at the finish, after the last strip. An 8-bit
 * image has its rows converted by a callback given to encodeRows, while a deep image's lines go to
 * the writer directly.
 */
#include "imaging/formats/tiff/TiffEncoder.h"
#include "imaging/formats/tiff/TiffStripWriter.h"

#include <functional>

namespace ochrella::imaging
{

namespace
{
    // readRow must fill one row of writer.rowBytes() bytes at out, and is called for each y from
    // the top down. The last strip may have fewer rows than the others.
    bool encodeRows (const TiffStripWriter::Layout& layout, int compression, juce::MemoryBlock& result,
                     const std::function<void (int y, juce::uint8* out)>& readRow)
    {
        TiffStripWriter writer;

        if (! writer.start (layout, compression))
            return false;

        for (int y = 0; y < layout.height; y += TiffStripWriter::rowsPerStrip)
        {
            const int rows = juce::jmin (TiffStripWriter::rowsPerStrip, layout.height - y);

            for (int r = 0; r < rows; ++r)
                readRow (y + r, writer.stripBuffer() + (size_t) r * writer.rowBytes());

            if (! writer.writeStrip (rows))
                return false;
        }

        return writer.finish (result);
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
            // JPEG is kept for 8-bit pictures without alpha; a JPEG source now held at 16 bits, or
            // with an alpha channel, gets Deflate, which loses nothing.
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

    // Alpha is written straight here, hence the false for premultiplication; the row callback
    // divides it out.
    const TiffStripWriter::Layout layout { data.width, data.height, alpha ? 4 : 3, 8, false, resolution };

    return encodeRows (layout, compressionFor (sourceCompression, 8, alpha), result, [&data, alpha] (int y, juce::uint8* out)
    {
        for (int x = 0; x < data.width; ++x)
        {
            // Single-channel images are read as the ARGB they stand for.
            const auto* src = data.getPixelPointer (x, y);
            auto p = data.pixelFormat == juce::Image::RGB ? juce::PixelARGB (255, src[juce::PixelRGB::indexR], src[juce::PixelRGB::indexG], src[juce::PixelRGB::indexB])
                   : data.pixelFormat == juce::Image::ARGB ? *reinterpret_cast<const juce::PixelARGB*> (src)
                                                           : juce::PixelARGB (*src, *src, *src, *src);
            // The image stores colours multiplied by alpha: red 64 at alpha 128 becomes 64 x 255 /
            // 128, about 127. RGB pixels were given alpha 255 and stay as they are.
            p.unpremultiply();
            *out++ = p.getRed();
            *out++ = p.getGreen();
            *out++ = p.getBlue();

            if (alpha)
                *out++ = p.getAlpha();
        }
    });
}

bool TiffEncoder::encode (const DeepImage& image, juce::MemoryBlock& result, int sourceCompression, bool associatedAlpha,
                          const PrintResolution& resolution)
{
    if (! image.isValid() || (image.bitsPerSample != 16 && image.bitsPerSample != 8))
        return false;

    // Without an alpha channel there is nothing to multiply by, so the request for associated
    // alpha is dropped.
    const bool premultiply = associatedAlpha && image.hasAlpha();
    const TiffStripWriter::Layout layout { image.width, image.height, image.channels, image.bitsPerSample, premultiply, resolution };
    TiffStripWriter writer;

    if (! writer.start (layout, compressionFor (sourceCompression, image.bitsPerSample, image.hasAlpha())))
        return false;

    for (int y = 0; y < image.height; y += TiffStripWriter::rowsPerStrip)
        if (! writer.writeDeepLines (image, y, juce::jmin (TiffStripWriter::rowsPerStrip, image.height - y)))
            return false;

    return writer.finish (result);
}

} // namespace ochrella::imaging
