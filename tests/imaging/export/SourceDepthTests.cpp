// Saves of photos deeper than 8 bits: the source is read, shifted and written
// at its own depth. The sources are made by ImageMagick and the results read
// back by it, so neither side of a check is the program's own codec.
#include "CliTestHelpers.h"
#include "TestHelpers.h"
#include "imaging/files/PathNames.h"
#include "imaging/export/ExportStep.h"

using namespace ochrella::imaging;
using namespace ochrella::batch;
using namespace ochrella::cli;

namespace
{
using TestHelpers::readWithImageMagick;
using TestHelpers::shiftedValue;

constexpr double red = 13.0, green = -33.0, blue = 50.0;   // offsets with fractions, which truncate; the last clips

// What a 16-bit source with `channels` samples per pixel (grey, grey + alpha,
// RGB, RGBA) becomes, as RGBA: grey is spread over the three colours, alpha
// is kept as it is.
std::vector<juce::uint16> expectedRgba (const std::vector<juce::uint16>& source, int channels)
{
    std::vector<juce::uint16> result;
    const bool grey = channels <= 2, alpha = channels == 2 || channels == 4;

    for (size_t i = 0; i < source.size(); i += (size_t) channels)
    {
        const int r = source[i], g = grey ? r : source[i + 1], b = grey ? r : source[i + 2];
        result.push_back ((juce::uint16) shiftedValue (r, red, 16));
        result.push_back ((juce::uint16) shiftedValue (g, green, 16));
        result.push_back ((juce::uint16) shiftedValue (b, blue, 16));
        result.push_back (alpha ? source[i + (size_t) channels - 1] : 65535);
    }

    return result;
}

juce::String identify (const juce::File& file, const char* format)
{
    return TestHelpers::commandOutput ("identify -format '" + juce::String (format) + "' "
                                       + file.getFullPathName().quoted()).trim();
}

struct Source
{
    const char* name;
    int channels;
    const char* map;       // ImageMagick's order of the raw samples
    const char* options;   // how ImageMagick is told to store them
};

// Each PNG colour type that holds 16-bit samples.
const Source sources[] = {
    { "RGB",        3, "rgb",  "-define png:color-type=2 -define png:bit-depth=16" },
    { "RGBA",       4, "rgba", "-define png:color-type=6 -define png:bit-depth=16" },
    { "grey",       1, "gray", "-define png:color-type=0 -define png:bit-depth=16" },
    { "grey+alpha", 2, "rgba", "-define png:color-type=4 -define png:bit-depth=16" },
};

// The raw samples ImageMagick is given for a source (grey + alpha as RGBA
// with equal colours) and the samples the file holds.
void makeSource (const Source& s, const juce::File& file, int width, int height, std::vector<juce::uint16>& held)
{
    held = TestHelpers::randomSamples ((size_t) width * (size_t) height * (size_t) s.channels, 42);
    auto raw = held;

    if (s.channels == 2)
    {
        raw.clear();

        for (size_t i = 0; i < held.size(); i += 2)
            raw.insert (raw.end(), { held[i], held[i], held[i], held[i + 1] });
    }

    ASSERT_TRUE (TestHelpers::writeWithImageMagick (file, width, height, s.map, raw, s.options));
    ASSERT_EQ (identify (file, "%z"), "16");
}
} // namespace

// The way a batch and ochrella-cli save (and the window for a deep source):
// every 16-bit colour type comes out as 16-bit RGB(A), each sample the shift
// computed at 16 bits.
TEST (SourceDepth, SixteenBitPngIsShiftedAndSavedAtSixteenBits)
{
    TestHelpers::TempFolder temp;

    for (const auto& s : sources)
    {
        SCOPED_TRACE (s.name);
        const auto source = temp / (juce::String (s.name) + ".png");
        const auto saved = temp / (juce::String (s.name) + "_adjusted.png");
        std::vector<juce::uint16> held;
        makeSource (s, source, 37, 23, held);

        EXPECT_TRUE (ExportStep::savesAtSourceDepth (PathNames::fromFile (source), PathNames::fromFile (saved)));
        const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (saved),
                                                    red, green, blue, {});
        ASSERT_TRUE (result.saved) << result.error;
        EXPECT_EQ (identify (saved, "%z"), "16");
        EXPECT_EQ (identify (saved, "%wx%h"), "37x23");
        EXPECT_TRUE (readWithImageMagick (saved, "rgba") == expectedRgba (held, s.channels));
    }
}

// An 8-bit PNG with an alpha channel is saved from its samples as stored,
// not from the premultiplied picture the window shows: the colour under a
// clear or nearly clear pixel is shifted as every other (interlaced files
// too, whose passes are read into the same lines).
TEST (SourceDepth, EightBitPngWithAlphaKeepsTheColoursUnderClearPixels)
{
    TestHelpers::TempFolder temp;

    for (const char* interlace : { "None", "PNG" })
        for (const auto& s : { Source { "RGBA", 4, "rgba", "-define png:color-type=6 -define png:bit-depth=8" },
                               Source { "grey+alpha", 2, "rgba", "-define png:color-type=4 -define png:bit-depth=8" } })
        {
            SCOPED_TRACE (juce::String (s.name) + " interlace " + interlace);
            const auto source = temp / "clear.png";
            const auto saved = temp / "clear_adjusted.png";
            const int width = 29, height = 13;
            auto held = TestHelpers::randomSamples ((size_t) width * height * (size_t) s.channels, 7);
            std::vector<juce::uint16> raw;

            for (size_t i = 0; i < held.size(); i += (size_t) s.channels)
            {
                auto& alpha = held[i + (size_t) s.channels - 1];
                alpha = (juce::uint16) ((i / (size_t) s.channels) % 3 == 0 ? 0 : alpha >> 8 == 0 ? 1 : alpha >> 8);

                for (int ch = 0; ch + 1 < s.channels; ++ch)
                    held[i + (size_t) ch] = (juce::uint16) (held[i + (size_t) ch] >> 8);

                for (int ch = 0; ch < 3; ++ch)
                    raw.push_back ((juce::uint16) (held[i + (size_t) (s.channels == 2 ? 0 : ch)] * 257));

                raw.push_back ((juce::uint16) (alpha * 257));
            }

            ASSERT_TRUE (TestHelpers::writeWithImageMagick (source, width, height, s.map, raw,
                                                            juce::String (s.options) + " -interlace " + interlace));
            ASSERT_EQ (identify (source, "%z"), "8");
            ASSERT_TRUE (ExportStep::savesAtSourceDepth (PathNames::fromFile (source), PathNames::fromFile (saved)));
            const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (saved),
                                                        red, green, blue, {});
            ASSERT_TRUE (result.saved) << result.error;
            EXPECT_EQ (identify (saved, "%z"), "8");

            std::vector<juce::uint16> expected;
            const bool grey = s.channels == 2;

            for (size_t i = 0; i < held.size(); i += (size_t) s.channels)
            {
                const int r = held[i], g = grey ? r : held[i + 1], b = grey ? r : held[i + 2];
                expected.push_back ((juce::uint16) (shiftedValue (r, red, 8) * 257));
                expected.push_back ((juce::uint16) (shiftedValue (g, green, 8) * 257));
                expected.push_back ((juce::uint16) (shiftedValue (b, blue, 8) * 257));
                expected.push_back ((juce::uint16) (held[i + (size_t) s.channels - 1] * 257));
            }

            EXPECT_TRUE (readWithImageMagick (saved, "rgba") == expected);
        }
}

// A turned 16-bit photo is saved upright at 16 bits, with its metadata
// (Orientation then 1); ochrella-cli takes the same path.
TEST (SourceDepth, TurnedSixteenBitPngKeepsItsMetadataThroughOchrellaCli)
{
    TestHelpers::TempFolder temp;
    const auto source = temp / "turned.png";
    std::vector<juce::uint16> held;
    makeSource (sources[0], source, 5, 3, held);
    ASSERT_EQ (std::system (("exiftool -q -overwrite_original -Orientation#=6 -Artist=Ochre "
                             + source.getFullPathName().quoted()).toRawUTF8()), 0);

    const auto run = CliTestHelpers::runCli ({ "--red", "13", "--green", "-33", "--blue", "50", source.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto saved = temp / "turned_adjusted.png";
    EXPECT_EQ (identify (saved, "%z %wx%h"), "16 3x5");
    EXPECT_EQ (TestHelpers::commandOutput ("exiftool -s3 -Orientation# -Artist " + saved.getFullPathName().quoted()),
               "1\nOchre\n");

    // Orientation 6: the stored column 0 is the upright top row, read from the bottom.
    const auto stored = expectedRgba (held, 3);
    std::vector<juce::uint16> upright;

    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                upright.push_back (stored[(size_t) (((2 - x) * 5 + y) * 4 + c)]);

    EXPECT_TRUE (readWithImageMagick (saved, "rgba") == upright);
}

// Only a destination that holds 16 bits gets them: the same source saved as
// a JPEG is the 8-bit picture shifted as ever, and an 8-bit PNG stays 8-bit.
TEST (SourceDepth, DestinationsWithoutSixteenBitsAndEightBitSourcesSaveAsBefore)
{
    TestHelpers::TempFolder temp;
    const auto deep = temp / "deep.png";
    std::vector<juce::uint16> held;
    makeSource (sources[0], deep, 8, 8, held);
    const auto asJpeg = temp / "deep.jpg";
    EXPECT_FALSE (ExportStep::savesAtSourceDepth (PathNames::fromFile (deep), PathNames::fromFile (asJpeg)));
    EXPECT_TRUE (ExportStep::adjustFile (PathNames::fromFile (deep), PathNames::fromFile (asJpeg), red, green, blue, {}).saved);
    EXPECT_EQ (identify (asJpeg, "%m %z"), "JPEG 8");

    const auto shallow = temp / "shallow.png";
    CliTestHelpers::writeImage (shallow, TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);
    const auto fromShallow = temp / "shallow_adjusted.png";
    EXPECT_FALSE (ExportStep::savesAtSourceDepth (PathNames::fromFile (shallow), PathNames::fromFile (fromShallow)));
    EXPECT_TRUE (ExportStep::adjustFile (PathNames::fromFile (shallow), PathNames::fromFile (fromShallow), red, green, blue, {}).saved);
    EXPECT_EQ (identify (fromShallow, "%z"), "8");
}

// The window shows a 16-bit PNG through an 8-bit copy; damaged deep files
// give the same reasons as at 8 bits, at either depth.
TEST (SourceDepth, SixteenBitPngOpensAsEightBitsAndDamageGivesItsReason)
{
    TestHelpers::TempFolder temp;
    const auto source = temp / "deep.png";
    std::vector<juce::uint16> held;
    makeSource (sources[1], source, 9, 4, held);

    const auto shown = ImageFileIO::load (source).image;
    ASSERT_TRUE (shown.isValid());
    EXPECT_EQ (shown.getPixelAt (0, 0).getRed(), held[0] >> 8);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (source.loadFileAsData (bytes));

    for (auto depth : { ImageFileIO::Depth::eightBits, ImageFileIO::Depth::deep })
    {
        const auto whole = ImageFileIO::readFromMemory (bytes.getData(), bytes.getSize(), depth);
        EXPECT_EQ (whole.deep.isValid(), depth == ImageFileIO::Depth::deep);
        const auto cut = ImageFileIO::readFromMemory (bytes.getData(), bytes.getSize() - 20, depth);
        EXPECT_FALSE (cut.image.isValid() || cut.deep.isValid());
        EXPECT_EQ (cut.error, "the file is incomplete");
    }
}
