// Speed of the white balance before the shift on a 24-megapixel photo,
// 8-bit (tables) and 16-bit (the curve in floating point), against the
// shift alone (BM_FastFullSize in ColourAdjustBench.cpp).

#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"

#include <benchmark/benchmark.h>

using namespace ochrella::imaging;

namespace
{
constexpr int width = 6000, height = 4000;

juce::Image makePhoto()
{
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Random random (42);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto noise = random.nextInt (16);
            data.setPixelColour (x, y, juce::Colour ((juce::uint8) ((x * 255 / width + noise) & 0xff), (juce::uint8) ((y * 255 / height + noise) & 0xff), (juce::uint8) (((x + y) / 16 + noise) & 0xff)));
        }

    return image;
}

const WhiteBalanceKernel& warmLight()
{
    static const WhiteBalanceKernel kernel ({ 3200.0, -4.0 }, PhotoColourSpace::srgbSpace());
    return kernel;
}
}

static void BM_WhiteBalanceAndShift8Bit (benchmark::State& state)
{
    static const auto source = makePhoto();
    auto destination = ColourAdjust::newImageLike (source);

    for (auto _ : state)
    {
        ColourAdjust::applyShift (source, destination, 10.0, -10.0, 33.0, warmLight());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * width * height);
}
BENCHMARK (BM_WhiteBalanceAndShift8Bit)->Unit (benchmark::kMillisecond);

static void BM_WhiteBalanceAndShift16Bit (benchmark::State& state)
{
    DeepImage source;
    source.allocate (width, height, 3, 16);
    juce::Random random (42);

    for (auto& s : source.samples)
        s = (juce::uint16) random.nextInt (65536);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto image = source;
        state.ResumeTiming();
        ColourAdjust::applyShift (image, 10.0, -10.0, 33.0, warmLight());
        benchmark::DoNotOptimize (image.samples.data());
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * width * height);
}
BENCHMARK (BM_WhiteBalanceAndShift16Bit)->Unit (benchmark::kMillisecond);
