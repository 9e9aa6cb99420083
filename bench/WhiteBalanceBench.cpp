// Speed of the white balance before the shift on a 24-megapixel photo,
// 8-bit (tables) and 16-bit (the curve in floating point), against the
// shift alone (BM_FastFullSize in ColourAdjustBench.cpp).

#include "imaging/adjustment/AdjustedImageMaker.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/analysis/Histogram.h"
#include "window/editor/AfterImageComponent.h"
#include "window/editor/ImageEditorModel.h"
#include "window/instruments/HistogramComponent.h"

#include <benchmark/benchmark.h>
#include <cmath>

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

//==============================================================================
// One step of a slider drag in the window on a 24-megapixel photo, as the
// editor takes it (ImageEditorComponent::updateAfterView): the kernel made
// anew when the white balance changed, AdjustedImageMaker remaking the
// 500 x 287 view's picture (the last one still shown), the histogram
// counted again when the balanced picture changed and mapped through the
// offsets, the after view and the histogram painted. Arg 0: a channel
// slider moves at the neutral white balance (the move before there was a
// white balance); 1: the temperature moves; 2: a channel slider moves
// under a white balance. BM_DragStep/1 over BM_DragStep/0 is what a
// temperature drag costs against a channel drag.
namespace
{
struct DragStep
{
    DragStep()
    {
        afterView.setBounds (0, 0, 500, 287);
        histogramView.setBounds (0, 0, 484, 40);
        afterView.setVisible (true);
        histogramView.setVisible (true);
    }

    void move (const WhiteBalance& balance, double red)
    {
        if (balance != kernelBalance)
        {
            kernelBalance = balance;
            kernel = balance.isNeutral() ? WhiteBalanceKernel() : WhiteBalanceKernel (balance, PhotoColourSpace::srgbSpace());
        }

        afterView.setImage (maker.make (photo(), red, -10.0, 20.0, kernel, kernelBalance, afterView.getLocalBounds()));

        if (maker.getBalancedFittedSource() != counted)
        {
            counted = maker.getBalancedFittedSource();
            histogram = Histogram::of (counted);
        }

        const ColourAdjust::ChannelTables tables { ColourAdjust::channelTable (red), ColourAdjust::channelTable (-10.0),
                                                   ColourAdjust::channelTable (20.0) };
        histogramView.setHistogram (histogram.mappedThrough (tables));

        juce::Graphics g (screen);
        afterView.paintEntireComponent (g, false);
        histogramView.paintEntireComponent (g, false);
    }

    static const juce::Image& photo()
    {
        static const auto image = makePhoto();
        return image;
    }

    ochrella::window::ImageEditorModel model;
    ochrella::window::AfterImageComponent afterView { model };
    ochrella::window::HistogramComponent histogramView;
    AdjustedImageMaker maker;
    WhiteBalance kernelBalance;
    WhiteBalanceKernel kernel;
    juce::Image counted;
    Histogram histogram;
    juce::Image screen { juce::Image::RGB, 500, 287, true };
};
}

static void BM_DragStep (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto mode = state.range (0);
    const WhiteBalance set { 3200.0, -4.0 };
    DragStep drag;
    drag.move (mode == 0 ? WhiteBalance::neutral() : set, 0.0);
    int step = 0;

    for (auto _ : state)
    {
        ++step;

        // Even steps in mireds, as the slider moves, between 2500 and 6250 K.
        if (mode == 1)
            drag.move ({ std::round (1.0e6 / (160.0 + (double) (step % 240))), -4.0 }, 10.0);
        else
            drag.move (mode == 0 ? WhiteBalance::neutral() : set, (double) (step % 101 - 50));
    }
}
BENCHMARK (BM_DragStep)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
