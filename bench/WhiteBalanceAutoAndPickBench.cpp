// What Auto and a white balance pick cost on a 24-megapixel photo: Auto
// measures the whole photo (its reduced linear copy and the estimate on it),
// a pick the area clicked or dragged (its mean in linear light, the white
// balance that makes it neutral, and the area balanced for the line).
//
//   build/bench/ochrella_bench --benchmark_filter='Auto|Pick'

#include "BenchPhotos.h"

#include "imaging/analysis/WhiteBalanceEstimate.h"
#include "imaging/analysis/WhiteBalancePick.h"

#include <benchmark/benchmark.h>

using namespace ochrella::imaging;

namespace
{
constexpr int width = 6000, height = 4000;

const juce::Image& photo()
{
    static const auto image = BenchPhotos::make (width, height, 11);
    return image;
}
}

static void BM_AutoWhiteBalance24MP (benchmark::State& state)
{
    const auto& image = photo();
    const auto space = PhotoColourSpace::srgbSpace();

    for (auto _ : state)
        benchmark::DoNotOptimize (WhiteBalanceEstimate::of (image, space.curve));
}
BENCHMARK (BM_AutoWhiteBalance24MP)->Unit (benchmark::kMillisecond);

// The area's side: a click's smallest square (9), a click's five view
// pixels on a photo shown 200 times smaller in area (30), and drags over a
// patch of it (300 x 200, 1200 x 800).
static void BM_PickWhiteBalance24MP (benchmark::State& state)
{
    const auto& image = photo();
    const auto space = PhotoColourSpace::srgbSpace();
    const int w = (int) state.range (0), h = (int) state.range (1);
    const juce::Rectangle<int> area ((width - w) / 2, (height - h) / 2, w, h);

    for (auto _ : state)
        benchmark::DoNotOptimize (WhiteBalancePick::fromArea (image, area, space));

    state.SetItemsProcessed ((int64_t) state.iterations() * w * h);
}
BENCHMARK (BM_PickWhiteBalance24MP)->Args ({ 9, 9 })->Args ({ 30, 30 })->Args ({ 300, 200 })->Args ({ 1200, 800 })->Unit (benchmark::kMillisecond);
