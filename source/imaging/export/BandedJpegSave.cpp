#include "imaging/export/BandedJpegSave.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/formats/jpeg/JpegDecoder.h"
#include "imaging/formats/jpeg/JpegLineEncoder.h"
#include "imaging/work/ThreadBudget.h"

#include <juce_graphics/juce_graphics.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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
// The decoder's sink: each band shifted where it was decoded, then queued
// for the encoder's thread (or encoded at once on one thread).
class BandedJpegSave::Pipeline : public JpegDecoder::LineSink
{
public:
    Pipeline (double r, double g, double b, const WhiteBalanceKernel& kernel, bool twoThreads)
        : red (r), green (g), blue (b), whiteBalance (kernel), threaded (twoThreads)
    {}

    ~Pipeline() override   { stopEncoding(); }

    int bandLines() const noexcept override   { return BandedJpegSave::bandLines; }
    int linesHeld() const noexcept override   { return BandedJpegSave::bandLines * (threaded ? bandsQueued + 1 : 1); }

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

        for (int i = 0; i < (threaded ? bandsQueued + 1 : 1); ++i)
            free.push_back (juce::Image (juce::Image::RGB, width, BandedJpegSave::bandLines, true));

        if (threaded)
            startEncoderThread();

        return true;
    }

    juce::uint8* rowsFor (int, int, int& lineStride) override
    {
        std::unique_lock<std::mutex> hold (lock);
        changed.wait (hold, [this] { return ! free.empty() || stopped; });

        if (free.empty())   // the encoder stopped: the lines go nowhere
            free.push_back (juce::Image (juce::Image::RGB, width, BandedJpegSave::bandLines, true));

        current = free.front();
        free.pop_front();
        hold.unlock();

        const juce::Image::BitmapData data (current, juce::Image::BitmapData::writeOnly);
        lineStride = data.lineStride;
        return data.data;
    }

    void filled (int, int count) override
    {
        ColourAdjust::applyShift (current, current, red, green, blue, whiteBalance);

        if (! threaded)
        {
            encodeBand (current, count);
            free.push_back (current);
            return;
        }

        const std::lock_guard<std::mutex> hold (lock);

        if (stopped)
            free.push_back (current);
        else
            queued.push_back ({ current, count });

        current = {};
        changed.notify_all();
    }

    // After the decode: the file, when every line reached the encoder.
    bool finish (juce::MemoryBlock& result)
    {
        stopEncoding();

        if (encoderFault != nullptr)
            std::rethrow_exception (encoderFault);

        return linesEncoded == height && encoder.finish (result);
    }

    int width = 0, height = 0;

private:
    struct Band
    {
        juce::Image lines;
        int count = 0;
    };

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

    void encodeQueued()
    {
        try
        {
            for (;;)
            {
                Band band;

                {
                    std::unique_lock<std::mutex> hold (lock);
                    changed.wait (hold, [this] { return ! queued.empty() || decodingDone; });

                    if (queued.empty())
                        return;

                    band = queued.front();
                    queued.pop_front();
                }

                encodeBand (band.lines, band.count);
                const std::lock_guard<std::mutex> hold (lock);
                free.push_back (band.lines);
                changed.notify_all();
            }
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> hold (lock);
            encoderFault = std::current_exception();
            stopped = true;
            changed.notify_all();
        }
    }

    // A system that refuses the thread leaves the photo to one.
    void startEncoderThread()
    {
        try
        {
            encoderThread = std::thread ([this] { encodeQueued(); });
        }
        catch (const std::system_error&)
        {
            threaded = false;
        }
    }

    void stopEncoding()
    {
        if (! encoderThread.joinable())
            return;

        {
            const std::lock_guard<std::mutex> hold (lock);
            decodingDone = true;
            changed.notify_all();
        }

        encoderThread.join();
    }

    const double red, green, blue;
    const WhiteBalanceKernel& whiteBalance;
    bool threaded;
    SourceEncoding encoding;
    JpegLineEncoder encoder;
    std::vector<juce::uint8> greyLine;
    int linesEncoded = 0;

    juce::Image current;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<juce::Image> free;
    std::deque<Band> queued;
    bool decodingDone = false, stopped = false;
    std::exception_ptr encoderFault;
    std::thread encoderThread;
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
