// Saving a 24-megapixel quality-95 JPEG shifted in colour: without
// re-compression (the patch of the entropy-coded data, and for comparison the
// coefficient re-coding alone) against today's save (decode, shift, encode,
// metadata), all in memory. Counters: the result's size, and its PSNR against
// the ideal shifted picture (the decoded source shifted per pixel).
#include <benchmark/benchmark.h>
#include "BenchPhotos.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/lossless/LosslessJpegShift.h"

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

using namespace ochrella::imaging;

namespace
{
    // Both the saves and the ideal picture in countFidelity use this one shift, so the PSNR
    // measures only how each save reaches it.
    constexpr double red = 10, green = -5, blue = 3;

    struct Errors
    {
        // Stays the first member: errorExit casts libjpeg's pointer to this manager back to the
        // whole Errors, which holds only while both share an address.
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    // libjpeg does not expect error_exit to return, and its default one ends the process. The jump
    // lands in the setjmp of cameraLikeJpeg instead.
    [[noreturn]] void errorExit (j_common_ptr c)   { std::longjmp (reinterpret_cast<Errors*> (c->err)->jump, 1); }

    // As a camera writes it: quality 95, 4:2:0, the standard Huffman tables.
    juce::MemoryBlock cameraLikeJpeg (const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        jpeg_compress_struct cinfo {};
        Errors errors {};
        cinfo.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = errorExit;
        // A null buffer with size 0 makes jpeg_mem_dest allocate the output itself and grow it as
        // needed.
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        juce::MemoryBlock result;

        if (setjmp (errors.jump) == 0)
        {
            jpeg_create_compress (&cinfo);
            jpeg_mem_dest (&cinfo, &buffer, &size);
            cinfo.image_width = (JDIMENSION) data.width;
            cinfo.image_height = (JDIMENSION) data.height;
            cinfo.input_components = 3;
            cinfo.in_color_space = JCS_EXT_BGR;
            // The defaults depend on in_color_space, so that is set first; they also load their
            // own quantisation tables, so the quality comes after.
            jpeg_set_defaults (&cinfo);
            jpeg_set_quality (&cinfo, 95, TRUE);
            jpeg_start_compress (&cinfo, TRUE);

            while (cinfo.next_scanline < cinfo.image_height)
            {
                // libjpeg's row type is not const, though compressing only reads the row.
                // jpeg_write_scanlines advances next_scanline, which ends the loop.
                auto row = const_cast<JSAMPROW> (data.getLinePointer ((int) cinfo.next_scanline));
                jpeg_write_scanlines (&cinfo, &row, 1);
            }

            // Flushes the last entropy-coded bytes and sets buffer and size to their final values,
            // so the copy has to follow it.
            jpeg_finish_compress (&cinfo);
            result.replaceAll (buffer, size);
        }

        jpeg_destroy_compress (&cinfo);
        // jpeg_destroy_compress leaves the memory destination's buffer to the caller; it came from
        // malloc, hence free.
        std::free (buffer);
        return result;
    }

    const juce::MemoryBlock& photo24MP()
    {
        // Encoded on the first call and then shared. The benchmarks call this before their timed
        // loops, so the encoding is not measured.
        static const auto jpeg = cameraLikeJpeg (BenchPhotos::make (6000, 4000, 7, 25));
        return jpeg;
    }

    // Other photos of the same kind: each is one interval, with no restart
    // markers, that the patch reads whole.
    juce::MemoryBlock otherPhoto (int seed)
    {
        return cameraLikeJpeg (BenchPhotos::make (6000, 4000, (juce::uint32) seed, 25));
    }

    double psnr (const juce::Image& a, const juce::Image& b)
    {
        // An invalid b has empty bounds and so fails the comparison too: a result that does not
        // decode counts as 0 dB.
        if (! a.isValid() || a.getBounds() != b.getBounds())
            return 0.0;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        double sum = 0.0;

        for (int y = 0; y < da.height; ++y)
        {
            const auto* p = da.getLinePointer (y);
            const auto* q = db.getLinePointer (y);

            // Compares bytes, three to a pixel, so the channel order does not matter as long as
            // both images share it; padding at the row's end is left out.
            for (int i = 0; i < da.width * 3; ++i)
                sum += (double) (p[i] - q[i]) * (p[i] - q[i]);
        }

        const auto mse = sum / (3.0 * da.width * da.height);
        // If every sample is off by 1, mse is 1 and the result 10 * log10 (65025), about 48.1 dB.
        // Identical pictures would divide by zero and get 99 instead.
        return mse > 0 ? 10.0 * std::log10 (255.0 * 255.0 / mse) : 99.0;
    }

    // The fidelity of a result, measured once per benchmark (outside its timing).
    void countFidelity (benchmark::State& state, const juce::MemoryBlock& result)
    {
        const auto& source = photo24MP();
        // The ideal is never encoded again, so a save that re-compresses shows that loss in its
        // PSNR.
        const auto ideal = ColourAdjust::adjust (ImageFileIO::loadFromMemory (source.getData(), source.getSize()).image, red, green, blue);
        state.counters["psnr_dB"] = psnr (ideal, ImageFileIO::loadFromMemory (result.getData(), result.getSize()).image);
        state.counters["bytes"] = (double) result.getSize();
        state.counters["source_bytes"] = (double) source.getSize();
    }

    juce::MemoryBlock saveToday (const juce::MemoryBlock& source)
    {
        auto photo = ImageFileIO::readFromMemory (source.getData(), source.getSize());
        auto image = photo.image;
        // juce::Image is a reference-counted handle; dropping this one leaves image to hold the
        // pixels that are shifted in place next.
        photo.image = {};
        ColourAdjust::applyShift (image, image, red, green, blue);
        juce::MemoryBlock encoded;
        ImageFileIO::encode (image, ImageFileIO::Format::jpeg, encoded);
        juce::String reason;
        photo.metadata.writeInto (encoded, image.getWidth(), image.getHeight(), reason);
        return encoded;
    }

    void runLossless (benchmark::State& state, LosslessJpegShift::Method method)
    {
        const auto& source = photo24MP();
        juce::MemoryBlock last;

        for (auto _ : state)
        {
            auto result = LosslessJpegShift::shift (source.getData(), source.getSize(), red, green, blue, method);
            benchmark::DoNotOptimize (result.jpeg.getData());
            // Moved, not copied, to keep a copy of the whole JPEG out of the timing; only the last
            // result is needed for countFidelity.
            last = std::move (result.jpeg);
        }

        countFidelity (state, last);
    }
}

static void BM_SaveJpeg24MPToday (benchmark::State& state)
{
    const auto& source = photo24MP();
    juce::MemoryBlock last;

    for (auto _ : state)
    {
        last = saveToday (source);
        benchmark::DoNotOptimize (last.getData());
    }

    countFidelity (state, last);
}
// Wall-clock time also covers work done on other threads, which the main thread's CPU time would
// miss.
BENCHMARK (BM_SaveJpeg24MPToday)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

static void BM_SaveJpeg24MPLossless (benchmark::State& state)
{
    runLossless (state, LosslessJpegShift::Method::fastest);
}
BENCHMARK (BM_SaveJpeg24MPLossless)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();

static void BM_SaveJpeg24MPRecoded (benchmark::State& state)
{
    runLossless (state, LosslessJpegShift::Method::coefficientsOnly);
}
BENCHMARK (BM_SaveJpeg24MPRecoded)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

static void BM_SaveJpeg24MPLosslessOtherPhotos (benchmark::State& state)
{
    // The argument is the photo's seed. No fidelity is counted here, because countFidelity
    // compares with the picture from photo24MP.
    const auto source = otherPhoto ((int) state.range (0));
    for (auto _ : state)
    {
        auto result = LosslessJpegShift::shift (source.getData(), source.getSize(), red, green, blue);
        benchmark::DoNotOptimize (result.jpeg.getData());
    }
}
// Runs once per seed, 1 to 4, none of them the 7 that photo24MP uses.
BENCHMARK (BM_SaveJpeg24MPLosslessOtherPhotos)->Arg (1)->Arg (2)->Arg (3)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
