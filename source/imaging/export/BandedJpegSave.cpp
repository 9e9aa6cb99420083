#include "imaging/export/BandedJpegSave.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/export/BandPipeline.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/formats/jpeg/JpegDecoder.h"
#include "imaging/formats/jpeg/JpegLineEncoder.h"
#include "imaging/work/ThreadBudget.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ochrella::imaging
{

namespace
{
    // True when every grey value stays grey through the adjustment, which
    // acts on each pixel alone: then a grey picture comes out grey whatever
    // its values.
    bool greysStayGrey (double red, double green, double blue, const WhiteBalanceKernel& whiteBalance)
    {
        juce::Image greys (juce::Image::RGB, 256, 1, false);

        for (int v = 0; v < 256; ++v)
            greys.setPixelAt (v, 0, juce::Colour ((juce::uint8) v, (juce::uint8) v, (juce::uint8) v));

        ColourAdjust::applyShift (greys, greys, red, green, blue, whiteBalance);

        for (int v = 0; v < 256; ++v)
            if (const auto c = greys.getPixelAt (v, 0); c.getRed() != c.getGreen() || c.getBlue() != c.getGreen())
                return false;

        return true;
    }
}

//==============================================================================
// The decoder's sink: each band shifted where it was decoded, then passed
// to the encoder (BandPipeline: on its own thread, or at once on one).
class BandedJpegSave::Pipeline : public JpegDecoder::LineSink
{
public:
    Pipeline (double r, double g, double b, const WhiteBalanceKernel& kernel, bool twoThreads)
        : red (r), green (g), blue (b), whiteBalance (kernel), bands (twoThreads, bandsQueued)
    {}

    int bandLines() const noexcept override   { return BandedJpegSave::bandLines; }
    int linesHeld() const noexcept override   { return BandedJpegSave::bandLines * bands.bandsHeld(); }

    bool start (int w, int h, const SourceEncoding& sourceEncoding) override
    {
        width = w;
        height = h;
        encoding = sourceEncoding;
        JpegLineEncoder::Coding coding;
        auto layout = JpegLineEncoder::Layout::stored;

        // As JpegEncoder codes a picture from a JPEG: its tables and
        // sampling, a greyscale one as one component while it stays grey.
        if (encoding.jpeg.isKnown())
        {
            coding.source = &encoding.jpeg;

            if (encoding.jpeg.components == 1)
            {
                if (! greysStayGrey (red, green, blue, whiteBalance))
                    return false;

                coding.grey = true;
                layout = JpegLineEncoder::Layout::grey;
                greyLine.resize ((size_t) width);
            }
        }

        if (! encoder.start (width, height, coding, layout))
            return false;

        bands.start ([this] { return juce::Image (juce::Image::RGB, width, BandedJpegSave::bandLines, true); },
                     [this] (const juce::Image& band, int count) { encodeBand (band, count); });
        return true;
    }

    juce::uint8* rowsFor (int, int, int& lineStride) override
    {
        current = &bands.next();
        const juce::Image::BitmapData data (*current, juce::Image::BitmapData::writeOnly);
        lineStride = data.lineStride;
        return data.data;
    }

    void filled (int, int count) override
    {
        ColourAdjust::applyShift (*current, *current, red, green, blue, whiteBalance);
        bands.filled (count);
    }

    // After the decode: the file, when every line reached the encoder.
    bool finish (juce::MemoryBlock& result)
    {
        bands.finish();
        return linesEncoded == height && encoder.finish (result);
    }

    int width = 0, height = 0;

private:
    void encodeBand (const juce::Image& band, int count)
    {
        const juce::Image::BitmapData data (band, juce::Image::BitmapData::readOnly);
        std::vector<const juce::uint8*> rows ((size_t) count);

        for (int i = 0; i < count; ++i)
            rows[(size_t) i] = data.getLinePointer (i);

        if (! greyLine.empty())
            return encodeGrey (rows);

        if (encoder.write (rows.data(), count))
            linesEncoded += count;
    }

    // A grey line's values are its green ones.
    void encodeGrey (const std::vector<const juce::uint8*>& rows)
    {
        for (const auto* row : rows)
        {
            for (int x = 0; x < width; ++x)
                greyLine[(size_t) x] = reinterpret_cast<const juce::PixelRGB*> (row + 3 * x)->getGreen();

            const juce::uint8* line = greyLine.data();

            if (encoder.write (&line, 1))
                ++linesEncoded;
        }
    }

    const double red, green, blue;
    const WhiteBalanceKernel& whiteBalance;
    SourceEncoding encoding;
    JpegLineEncoder encoder;
    std::vector<juce::uint8> greyLine;
    int linesEncoded = 0;
    juce::Image* current = nullptr;
    BandPipeline<juce::Image> bands;   // last: its encoder thread stops before the rest goes
};

//==============================================================================
bool BandedJpegSave::encode (const void* jpeg, size_t size, double red, double green, double blue,
                             const WhiteBalanceKernel& whiteBalance, juce::MemoryBlock& encoded, int& width, int& height)
{
    Pipeline pipeline (red, green, blue, whiteBalance, ThreadBudget::perPhoto() >= 2);
    MemorySource source (jpeg, size);
    const auto decoded = JpegDecoder::decode (source, { ImageFileIO::maxPixels, ImageFileIO::memoryLimit() }, pipeline);

    if (decoded.failure != DecodedImage::Failure::none)
        return false;

    width = pipeline.width;
    height = pipeline.height;
    return pipeline.finish (encoded);
}

} // namespace ochrella::imaging
