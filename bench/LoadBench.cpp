// What the user waits for with a 24-megapixel photo: from the file to the
// adjusted image in the after view, and one slider move after that.
#include "BenchPhotos.h"
#include <benchmark/benchmark.h>
#include "imaging/adjustment/AdjustedImageMaker.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/formats/ImageFileIO.h"

using namespace ochrella::imaging;

namespace
{
    // A 6000 x 4000 JPEG of photo-like content (smooth gradients with fine
    // texture), written once per run.
    struct TemporaryPhoto
    {
        juce::File file;
        ~TemporaryPhoto() { file.deleteFile(); }
    };

    const juce::File& photoFile()
    {
        static const TemporaryPhoto photo { []
        {
            const auto image = BenchPhotos::makeBandedWithGrain();

            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getNonexistentChildFile ("ochrella-bench-24mp", ".jpg", false);

            // No file (invalid) when it could not be written: the benchmarks say so
            // instead of timing the error path.
            return ImageFileIO::write (f, image, ImageFileIO::Format::jpeg) ? f : juce::File();
        }() };
        return photo.file;
    }

    // The photo decoded, or the reason it is not there.
    ImageFileIO::LoadResult loadPhoto()
    {
        const auto& file = photoFile();

        if (file == juce::File())
            return { {}, "the test photo could not be written" };

        return ImageFileIO::load (file);
    }

    const juce::Rectangle<int> afterView { 0, 0, 500, 287 };
}

static void BM_Load24MPJpegAndShowAdjusted (benchmark::State& state)
{
    if (const auto first = loadPhoto(); ! first.image.isValid())
    {
        state.SkipWithError (("cannot load the test photo: " + first.error).toRawUTF8());
        return;
    }

    const auto& file = photoFile();

    for (auto _ : state)
    {
        AdjustedImageMaker maker;
        const auto loaded = ImageFileIO::load (file);
        auto shown = maker.make (loaded.image, 10.0, -10.0, 0.0, afterView);

        if (! shown.isValid())
        {
            state.SkipWithError ("the photo stopped loading during the run");
            break;
        }

        benchmark::DoNotOptimize (shown);
    }
}
BENCHMARK (BM_Load24MPJpegAndShowAdjusted)->Unit (benchmark::kMillisecond)->Iterations (5);

static void BM_SliderMoveOn24MPJpeg (benchmark::State& state)
{
    const auto loaded = loadPhoto();

    if (! loaded.image.isValid())
    {
        state.SkipWithError (("cannot load the test photo: " + loaded.error).toRawUTF8());
        return;
    }

    AdjustedImageMaker maker;
    auto shown = maker.make (loaded.image, 0.0, 0.0, 0.0, afterView);
    double red = 0.0;

    for (auto _ : state)
    {
        red = red >= 50.0 ? -50.0 : red + 1.0;
        shown = maker.make (loaded.image, red, 0.0, 0.0, afterView);
        benchmark::DoNotOptimize (shown);
    }
}
BENCHMARK (BM_SliderMoveOn24MPJpeg)->Unit (benchmark::kMicrosecond);
