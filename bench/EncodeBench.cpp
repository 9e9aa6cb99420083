// Encoding a 24-megapixel adjusted photo: the framework's writers against
// ours, and the file sizes each gives (counters "bytes").
#include <benchmark/benchmark.h>
#include "BenchPhotos.h"
#include "imaging/formats/jpeg/JpegEncoder.h"
#include "imaging/formats/png/PngEncoder.h"

using namespace ochrella::imaging;

namespace
{
    const juce::Image& photo24MP()
    {
        // Made on the first call and kept until the process ends, so each benchmark here that
        // takes it encodes identical pixels. A grain range of 25 shifts each pixel by -12 to 12.
        static const auto image = BenchPhotos::make (6000, 4000, 7, 25);
        return image;
    }

    // The same photo with an (opaque) alpha channel, as a PNG with one is
    // held: what Save As to a .jpg name encodes for such a source.
    const juce::Image& photo24MPWithAlpha()
    {
        // Seed and grain match the picture above, and the random draws do not depend on the
        // format, so the colour values are equal and only the alpha channel differs.
        static const auto image = BenchPhotos::make (6000, 4000, 7, 25, juce::Image::ARGB);
        return image;
    }

    // The default picture is evaluated at the call, before the timed loop starts, so making it
    // never counts as encoding time.
    template <typename Encode>
    void runEncoder (benchmark::State& state, Encode encode, const juce::Image& image = photo24MP())
    {
        size_t bytes = 0;

        for (auto _ : state)
        {
            // A new block each round makes every encode start from empty storage, so growing and
            // freeing the output is part of the measured time.
            juce::MemoryBlock out;
            encode (image, out);
            bytes = out.getSize();
            benchmark::DoNotOptimize (out.getData());
        }

        state.counters["bytes"] = (double) bytes;
    }
}

static void BM_EncodeJpeg24MPFramework (benchmark::State& state)
{
    runEncoder (state, [] (const juce::Image& image, juce::MemoryBlock& out)
    {
        // The stream trims the block to the bytes written when it is destroyed. It has to end with
        // this lambda, before runEncoder reads the size, or spare capacity would be counted too.
        juce::MemoryOutputStream stream (out, false);
        juce::JPEGImageFormat().writeImageToStream (image, stream);
    });
}
// Elapsed time is reported, so work done on other threads would still show in the figure.
BENCHMARK (BM_EncodeJpeg24MPFramework)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

static void BM_EncodeJpeg24MPOurs (benchmark::State& state)
{
    runEncoder (state, [] (const juce::Image& image, juce::MemoryBlock& out) { JpegEncoder::encode (image, out); });
}
BENCHMARK (BM_EncodeJpeg24MPOurs)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

static void BM_EncodeJpeg24MPWithAlphaFramework (benchmark::State& state)
{
    runEncoder (state, [] (const juce::Image& image, juce::MemoryBlock& out)
    {
        juce::MemoryOutputStream stream (out, false);
        juce::JPEGImageFormat().writeImageToStream (image, stream);
    }, photo24MPWithAlpha());
}
BENCHMARK (BM_EncodeJpeg24MPWithAlphaFramework)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

static void BM_EncodeJpeg24MPWithAlphaOurs (benchmark::State& state)
{
    runEncoder (state, [] (const juce::Image& image, juce::MemoryBlock& out) { JpegEncoder::encode (image, out); },
                photo24MPWithAlpha());
}
BENCHMARK (BM_EncodeJpeg24MPWithAlphaOurs)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

static void BM_EncodePng24MPFramework (benchmark::State& state)
{
    runEncoder (state, [] (const juce::Image& image, juce::MemoryBlock& out)
    {
        juce::MemoryOutputStream stream (out, false);
        juce::PNGImageFormat().writeImageToStream (image, stream);
    });
}
BENCHMARK (BM_EncodePng24MPFramework)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

// Argument: the zlib level (3 is the one the program uses).
static void BM_EncodePng24MPOurs (benchmark::State& state)
{
    PngEncoder::Options options;
    options.zlibLevel = (int) state.range (0);
    // Capturing the options by reference is enough, because runEncoder finishes all its calls
    // before this function returns.
    runEncoder (state, [&] (const juce::Image& image, juce::MemoryBlock& out) { PngEncoder::encode (image, out, options); });
}
// Each level is a run of its own with two rounds, so time and size can be compared per level.
BENCHMARK (BM_EncodePng24MPOurs)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
