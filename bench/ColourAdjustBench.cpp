// Speed of the colour adjustment on a 24-megapixel photo, against the
// per-pixel getPixelAt/setPixelAt procedure and a plain copy of the same bytes.

#include "imaging/adjustment/AdjustedImageMaker.h"
#include "imaging/adjustment/ColourAdjust.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>

using namespace ochrella::imaging;

namespace
{
    constexpr int photoWidth = 6000, photoHeight = 4000;
    constexpr int viewWidth = 500, viewHeight = 287;
    constexpr double red = 10.0, green = -10.0, blue = 33.0;

    // Smooth gradients with noise, like a photo; ARGB gets partly transparent
    // regions as well as opaque ones.
    juce::Image makePhoto (juce::Image::PixelFormat format, int width, int height)
    {
        juce::Image image (format, width, height, false);
        juce::Random random (42);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto noise = random.nextInt (16);
                const auto r = (juce::uint8) ((x * 255 / width + noise) & 0xff);
                const auto g = (juce::uint8) ((y * 255 / height + noise) & 0xff);
                const auto b = (juce::uint8) (((x + y) / 16 + noise) & 0xff);
                const auto a = format == juce::Image::ARGB && x < width / 2
                                   ? (juce::uint8) ((y * 255 / height) ^ noise)
                                   : (juce::uint8) 255;
                data.setPixelColour (x, y, juce::Colour (r, g, b, a));
            }
        }

        return image;
    }

    const juce::Image& photo (juce::Image::PixelFormat format)
    {
        static const juce::Image rgb = makePhoto (juce::Image::RGB, photoWidth, photoHeight);
        static const juce::Image argb = makePhoto (juce::Image::ARGB, photoWidth, photoHeight);
        return format == juce::Image::RGB ? rgb : argb;
    }

    juce::Image::PixelFormat formatOf (const benchmark::State& state)
    {
        return state.range (0) == 0 ? juce::Image::RGB : juce::Image::ARGB;
    }

    void setBytes (benchmark::State& state, const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        state.SetBytesProcessed ((int64_t) state.iterations() * data.lineStride * data.height);
        state.SetLabel (image.getFormat() == juce::Image::RGB ? "RGB" : "ARGB");
    }

    // The per-pixel procedure the fast kernel must match.
    juce::Image referenceAdjust (const juce::Image& source, double r, double g, double b)
    {
        auto image = source.createCopy();
        const auto ro = (r / 100.0) * 255.0, go = (g / 100.0) * 255.0, bo = (b / 100.0) * 255.0;

        for (int x = 0; x < image.getWidth(); ++x)
        {
            for (int y = 0; y < image.getHeight(); ++y)
            {
                const auto c = image.getPixelAt (x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) juce::jlimit (0, 255, (int) (c.getRed() + ro)),
                                                      (juce::uint8) juce::jlimit (0, 255, (int) (c.getGreen() + go)),
                                                      (juce::uint8) juce::jlimit (0, 255, (int) (c.getBlue() + bo)),
                                                      c.getAlpha()));
            }
        }

        return image;
    }
}

//==============================================================================
// The copy every adjustment has to beat: the same bytes into an image that
// already exists.
static void BM_PlainCopy (benchmark::State& state)
{
    const auto& source = photo (formatOf (state));
    juce::Image destination (source.getFormat(), source.getWidth(), source.getHeight(), true);
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (destination, juce::Image::BitmapData::writeOnly);

    for (auto _ : state)
    {
        for (int y = 0; y < src.height; ++y)
            std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), (size_t) (src.width * src.pixelStride));

        benchmark::ClobberMemory();
    }

    setBytes (state, source);
}
BENCHMARK (BM_PlainCopy)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// The same copy into a freshly allocated image each time (page faults included).
static void BM_CopyIntoNewImage (benchmark::State& state)
{
    const auto& source = photo (formatOf (state));

    for (auto _ : state)
        benchmark::DoNotOptimize (source.createCopy());

    setBytes (state, source);
}
BENCHMARK (BM_CopyIntoNewImage)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// Full size, the result buffer reused as it is for repeated saves.
static void BM_FastFullSize (benchmark::State& state)
{
    const auto& source = photo (formatOf (state));
    AdjustedImageMaker maker;
    maker.make (source, 0.0, 0.0, 0.0);   // the buffer exists before timing starts

    for (auto _ : state)
        benchmark::DoNotOptimize (maker.make (source, red, green, blue));

    setBytes (state, source);
}
BENCHMARK (BM_FastFullSize)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// Full size into a new image each time.
static void BM_FastFullSizeNewImage (benchmark::State& state)
{
    const auto& source = photo (formatOf (state));

    for (auto _ : state)
        benchmark::DoNotOptimize (ColourAdjust::adjust (source, red, green, blue));

    setBytes (state, source);
}
BENCHMARK (BM_FastFullSizeNewImage)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// Full size with percentages whose shifts are not plain saturating adds
// (an offset a hair below 1, which rounds up to 1 when added to larger
// values), so every pixel goes through the lookup tables. Whole-number
// percentages never come here.
static void BM_FastFullSizeTablesOnly (benchmark::State& state)
{
    const auto& source = photo (formatOf (state));
    const auto almostOne = (1.0 - std::ldexp (1.0, -50)) / 255.0 * 100.0;
    AdjustedImageMaker maker;
    maker.make (source, 0.0, 0.0, 0.0);

    for (auto _ : state)
        benchmark::DoNotOptimize (maker.make (source, almostOne, almostOne, almostOne));

    setBytes (state, source);
}
BENCHMARK (BM_FastFullSizeTablesOnly)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

static void BM_ReferenceFullSize (benchmark::State& state)
{
    const auto& source = photo (formatOf (state));

    for (auto _ : state)
        benchmark::DoNotOptimize (referenceAdjust (source, red, green, blue));

    setBytes (state, source);
}
BENCHMARK (BM_ReferenceFullSize)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (2);

//==============================================================================
// A slider move in the fitted mode: the reduced source is kept, the result
// shown in a view (held while the next one is made, as an ImageComponent does).
static void BM_SliderMoveCached (benchmark::State& state)
{
    const auto& source = photo (formatOf (state));
    const juce::Rectangle<int> view (viewWidth, viewHeight);
    AdjustedImageMaker maker;
    juce::Image shown = maker.make (source, 0.0, 0.0, 0.0, view);
    int step = 0;

    for (auto _ : state)
    {
        shown = maker.make (source, (double) (step % 101 - 50), green, blue, view);
        step += 7;
    }

    setBytes (state, shown);
}
BENCHMARK (BM_SliderMoveCached)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// The same move reducing the 24 MP source afresh each time.
static void BM_SliderMoveUncached (benchmark::State& state)
{
    const auto& source = photo (formatOf (state));
    const juce::Rectangle<int> view (viewWidth, viewHeight);
    juce::Image shown;
    int step = 0;

    for (auto _ : state)
    {
        shown = ColourAdjust::adjust (source, (double) (step % 101 - 50), green, blue, view);
        step += 7;
    }

    setBytes (state, shown);
}
BENCHMARK (BM_SliderMoveUncached)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// Adjusting an image that already has the view's size (382 x 287 is what a
// 4:3 photo reduces to; 500 x 287 fills the view).
static void BM_AdjustViewSized (benchmark::State& state)
{
    const auto source = makePhoto (formatOf (state), viewWidth, viewHeight);
    AdjustedImageMaker maker;
    juce::Image shown = maker.make (source, 0.0, 0.0, 0.0);
    int step = 0;

    for (auto _ : state)
    {
        shown = maker.make (source, (double) (step % 101 - 50), green, blue);
        step += 7;
    }

    setBytes (state, shown);
}
BENCHMARK (BM_AdjustViewSized)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
