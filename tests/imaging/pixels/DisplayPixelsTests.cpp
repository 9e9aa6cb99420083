/*
 * Checks how decoded samples become the pixels a juce::Image stores, by comparing whole ARGB
 * words. The runs of samples go through runInto, where putRun writes them into an image one line
 * high, and storedPixels reads that line back. The last test instead premultiplies a picture in
 * place.
 */
#include "imaging/pixels/DisplayPixels.h"
#include "TestHelpers.h"

#include <cstring>
#include <vector>

using namespace ochrella::imaging;

namespace
{
struct RunCase
{
    const char* what;
    std::vector<juce::uint8> samples;
    // Samples from one pixel to the next, padding included: at 4 with 3 colours and no alpha, the
    // fourth sample is skipped.
    size_t pixelStep;
    int colours;
    bool alpha, premultiplied;
    std::vector<juce::uint32> expected;   // the pixels' ARGB as the image stores them
};

// The image's stored pixels, as 0xAARRGGBB (premultiplied where it has alpha).
std::vector<juce::uint32> storedPixels (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    std::vector<juce::uint32> pixels;

    for (int x = 0; x < data.width; ++x)
    {
        const auto* p = data.getPixelPointer (x, 0);

        // The format decides which pixel type the bytes are read as; RGB stores no alpha, so its
        // top byte is set to 0xff.
        if (image.getFormat() == juce::Image::ARGB)
            pixels.push_back (reinterpret_cast<const juce::PixelARGB*> (p)->getNativeARGB());
        else
            pixels.push_back (0xff000000u | reinterpret_cast<const juce::PixelRGB*> (p)->getNativeARGB());
    }

    return pixels;
}

juce::Image runInto (const DisplayPixels::Samples& run, bool alpha, int count)
{
    juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, count, 1, true);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    DisplayPixels::putRun (run, data.data, data.pixelStride, count);
    return image;
}
}   // namespace

// What every decoder's samples become on the screen: grey spread to three
// channels, straight alpha premultiplied (rounded as the framework does),
// premultiplied alpha kept with a colour above it held within it, and
// samples of other pixels' padding not read.
TEST (DisplayPixels, RunsOfSamplesBecomeTheImagesPixels)
{
    // Straight colours follow the framework's rounding: 255 under alpha 128 is (255 * 128 + 127)
    // >> 8 = 127, or 0x7f. A premultiplied 129 under alpha 128 is held at 128.
    const RunCase cases[] = {
        { "RGB", { 10, 20, 30, 250, 5, 0 }, 3, 3, false, false, { 0xff0a141e, 0xfffa0500 } },
        { "RGB with padding", { 10, 20, 30, 99, 40, 50, 60, 99 }, 4, 3, false, false, { 0xff0a141e, 0xff28323c } },
        { "grey", { 7, 200 }, 1, 1, false, false, { 0xff070707, 0xffc8c8c8 } },
        { "grey and alpha", { 200, 128, 9, 0 }, 2, 1, true, false, { 0x80646464, 0x00000000 } },
        { "straight RGBA", { 255, 128, 0, 128, 40, 50, 60, 255 }, 4, 3, true, false, { 0x807f4000, 0xff28323c } },
        { "premultiplied RGBA", { 100, 50, 0, 128, 40, 50, 60, 255 }, 4, 3, true, true, { 0x80643200, 0xff28323c } },
        { "premultiplied, colour above", { 200, 10, 129, 128 }, 4, 3, true, true, { 0x80800a80 } },
    };

    for (const auto& c : cases)
    {
        // The number of pixels comes from the expected list, so samples must hold that many times
        // pixelStep.
        DisplayPixels::Samples run { c.samples.data(), c.pixelStep };
        run.colours = c.colours;
        run.alpha = c.alpha;
        run.premultiplied = c.premultiplied;
        EXPECT_EQ (storedPixels (runInto (run, c.alpha, (int) c.expected.size())), c.expected) << c.what;
    }
}

// A 16-bit file's samples are shown through their high byte.
TEST (DisplayPixels, SixteenBitSamplesAreShownThroughTheirHighByte)
{
    const juce::uint16 samples[] = { 0x12ff, 0x3400, 0x56aa, 0x8001, 0xfffe, 0x0000, 0x00ff, 0xff00 };
    juce::uint8 bytes[sizeof (samples)];
    std::memcpy (bytes, samples, sizeof (samples));

    // Eight bytes make a pixel of four samples. The first pixel's high bytes are 12 34 56 80, and
    // its straight alpha turns 0x12 into (18 * 128 + 127) >> 8 = 9.
    auto run = DisplayPixels::highBytes (bytes, 8);
    run.alpha = true;
    EXPECT_EQ (storedPixels (runInto (run, true, 2)), (std::vector<juce::uint32> { 0x80091a2b, 0xffff0000 }));
}

TEST (DisplayPixels, PremultiplyingAPictureLeavesNoPixelOut)
{
    juce::Image image (juce::Image::ARGB, 3, 2, true);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    // setARGB stores the components as given, so the pixels are still straight until premultiply
    // runs.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))->setARGB (128, 255, 128, 0);

    DisplayPixels::premultiply (data);

    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ (reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getNativeARGB(), 0x807f4000u)
                << x << "," << y;
}
