// The instruments' cost on a 24-megapixel photo: a slider move as the panel
// makes it (the after view's picture made and painted), without and with the
// histogram and the clipping marks; a pick over 400 x 400 pixels; Auto.

#include "window/editor/AfterImageComponent.h"
#include "window/instruments/HistogramComponent.h"
#include "window/editor/ImageEditorModel.h"
#include "imaging/analysis/ClippingMarks.h"
#include "imaging/adjustment/AdjustedImageMaker.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/analysis/NeutralPicker.h"
#include "BenchPhotos.h"

#include <benchmark/benchmark.h>

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    const juce::Image& photo24MP()
    {
        static const juce::Image photo = BenchPhotos::make (6000, 4000, 17, 25);
        return photo;
    }

    // What the panel does on a slider move, and what reaches the screen: the
    // after view (and the histogram) painted into an image as a repaint would.
    struct SliderMove
    {
        explicit SliderMove (int instruments) : withHistogram (instruments >= 1), withMarks (instruments >= 2)
        {
            afterView.setBounds (0, 0, 500, 287);
            histogramView.setBounds (0, 0, 484, 40);
            afterView.setVisible (true);
            histogramView.setVisible (true);
            maker.make (photo24MP(), 0.0, 0.0, 0.0, afterView.getLocalBounds());
            sourceHistogram = Histogram::of (maker.getFittedSource());
        }

        void move (double red)
        {
            afterView.setImage (maker.make (photo24MP(), red, -10.0, 20.0, afterView.getLocalBounds()));

            if (withHistogram)
            {
                const std::array<std::array<juce::uint8, 256>, 3> tables { ColourAdjust::channelTable (red),
                                                                           ColourAdjust::channelTable (-10.0),
                                                                           ColourAdjust::channelTable (20.0) };
                histogramView.setHistogram (sourceHistogram.mappedThrough (tables));

                if (withMarks)
                    afterView.setMarkedPicture (ClippingMarks::mark (maker.getFittedSource(), afterView.getImage(), tables).image);
            }

            juce::Graphics g (screen);
            afterView.paintEntireComponent (g, false);

            if (withHistogram)
                histogramView.paintEntireComponent (g, false);
        }

        bool withHistogram, withMarks;
        ImageEditorModel model;
        AfterImageComponent afterView { model };
        HistogramComponent histogramView;
        AdjustedImageMaker maker;
        Histogram sourceHistogram;
        juce::Image screen { juce::Image::RGB, 500, 287, true };
    };
}

// Arg 0: the after view alone (as before the instruments); 1: with the
// histogram; 2: with the histogram and the clipping marks.
static void BM_SliderMoveWithInstruments24MP (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    SliderMove slider ((int) state.range (0));
    int step = 0;

    for (auto _ : state)
    {
        slider.move ((double) (step % 101 - 50));
        step += 7;
    }
}
BENCHMARK (BM_SliderMoveWithInstruments24MP)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

static void BM_PickNeutral400x400On24MP (benchmark::State& state)
{
    const auto& photo = photo24MP();

    for (auto _ : state)
        benchmark::DoNotOptimize (NeutralPicker::fromArea (photo, { 2800, 1800, 400, 400 }));
}
BENCHMARK (BM_PickNeutral400x400On24MP)->Unit (benchmark::kMillisecond);

static void BM_Auto24MP (benchmark::State& state)
{
    const auto& photo = photo24MP();

    for (auto _ : state)
        benchmark::DoNotOptimize (NeutralPicker::automatic (photo));
}
BENCHMARK (BM_Auto24MP)->Unit (benchmark::kMillisecond)->Iterations (5);
