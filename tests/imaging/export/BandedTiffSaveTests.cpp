// A TIFF saved from a TIFF in bands of strips is the file the whole-frame
// way writes, byte for byte, on one thread and on two: 8 and 16 bits, with
// straight or associated alpha, every compression, source strips smaller
// and larger than a band, a profile and EXIF, a white balance and offsets,
// heights whose last band is partial. What the bands cannot take (a photo
// to turn upright, tiles, greys) goes the whole way; a file that fails does
// so as the whole way fails, and writes nothing.
#include "BandedSaveCases.h"
#include "TestHelpers.h"
#include "imaging/export/BandedTiffSave.h"

using namespace ochrella::imaging;
using namespace BandedSaveCases;

namespace
{
struct Source
{
    const char* name;
    int width, height;
    const char* map;        // "rgb", "rgba" or "gray"
    const char* options;    // ImageMagick's, for how the file is laid out and coded
    bool profileAndExif;    // an Adobe RGB-like profile (which the white balance reads) and EXIF
    bool takesBands;        // false: only the whole picture is read
};

// Bands are TiffStripWriter::rowsPerStrip high: heights below, at and past
// several bands, most with a partial last one.
const Source sources[] = {
    { "lzw8.tif",        97, 333, "rgb",  "-depth 8 -compress lzw -define tiff:rows-per-strip=7", false, true },
    { "deflate16.tif",   61, 256, "rgb",  "-depth 16 -compress zip", true, true },
    { "alpha16.tif",     75, 150, "rgba", "-depth 16 -compress none -define tiff:rows-per-strip=150", false, true },
    { "associated8.tif", 50, 129, "rgba", "-depth 8 -compress rle -define tiff:alpha=associated", true, true },
    { "jpeg8.tif",       64,  90, "rgb",  "-depth 8 -compress jpeg -quality 90", false, true },
    { "small16.tif",      7,   5, "rgb",  "-depth 16 -compress lzw", false, true },
    { "turned16.tif",    64,  90, "rgb",  "-depth 16 -compress zip -orient RightTop", false, true },
    { "tiled16.tif",     70, 100, "rgb",  "-depth 16 -compress zip -define tiff:tile-geometry=32x32", false, false },
    { "grey16.tif",      40,  70, "gray", "-depth 16 -compress zip", false, false },
};

const Setting settings[] = {
    { "neutral", 0.0, 0.0, 0.0, WhiteBalance {} },
    { "offsets", 13.0, -33.0, 50.0, WhiteBalance {} },
    { "white balance and offsets", 5.0, -3.0, 2.0, WhiteBalance { 4200.0, 8.0 } },
};

// The source file, made by ImageMagick, its EXIF put in by exiftool.
juce::File makeSource (const TestHelpers::TempFolder& temp, const Source& s, juce::uint32 seed)
{
    const auto file = temp / s.name;
    const juce::String map (s.map);
    const size_t channels = map == "rgba" ? 4 : map == "gray" ? 1 : 3;
    auto samples = TestHelpers::randomSamples ((size_t) s.width * (size_t) s.height * channels, seed);

    // Some transparent and some opaque pixels, where alpha matters most.
    for (size_t i = 3; channels == 4 && i < samples.size(); i += 4 * 5)
        samples[i] = (i / 20) % 2 == 0 ? 0 : 0xffff;

    juce::String options (s.options);

    if (s.profileAndExif)
    {
        const auto profile = temp / "wide.icc";
        const auto icc = wideProfile();

        if (! profile.replaceWithData (icc.getData(), icc.getSize()))
            return {};

        options << " -profile " << profile.getFullPathName().quoted() << " -density 240 -units PixelsPerInch";
    }

    if (! TestHelpers::writeWithImageMagick (file, s.width, s.height, s.map, samples, options))
        return {};

    if (s.profileAndExif
         && std::system (("exiftool -q -overwrite_original -Artist=Ochre -ExposureTime=1/125 -FNumber=5.6 "
                          + file.getFullPathName().quoted()).toRawUTF8()) != 0)
        return {};

    return file;
}

}

TEST (BandedTiffSave, WritesTheWholeFrameFileByteForByte)
{
    TestHelpers::TempFolder temp;

    onTwoThreadsAndOne ([&] (const char* threads)
    {
        for (const auto& s : sources)
        {
            const auto source = makeSource (temp, s, (juce::uint32) s.width);
            ASSERT_TRUE (source.existsAsFile()) << s.name;

            for (const auto& setting : settings)
            {
                SCOPED_TRACE (juce::String (s.name) + ", " + setting.name + threads);
                expectSameFileBothWays (source, temp.folder, ".tif", setting, false);

                const auto bytes = bytesOf (source);
                juce::MemoryBlock encoded;
                int width = 0, height = 0, otherPages = -1;
                const auto profile = s.profileAndExif ? wideProfile() : juce::MemoryBlock();
                EXPECT_EQ (BandedTiffSave::encode (bytes.getData(), bytes.getSize(), setting.red, setting.green, setting.blue,
                                                   kernelFor (setting, profile), {}, encoded, width, height, otherPages),
                           s.takesBands);
            }

            if (juce::String (s.options).contains ("RightTop"))
            {
                expectTurnedUpright (source, temp / "upright.tif", settings[1], s.width, s.height);
            }
        }
    });
}

TEST (BandedTiffSave, FailingSourceFailsAsTheWholeFrameWay)
{
    TestHelpers::TempFolder temp;
    const auto source = makeSource (temp, sources[0], 3);
    ASSERT_TRUE (source.existsAsFile());
    const auto bytes = bytesOf (source);

    // Cut short, and a strip's data spoilt half way down the picture (found
    // only once earlier bands have been written).
    auto spoilt = bytes;
    std::memset (static_cast<char*> (spoilt.getData()) + 8 + (spoilt.getSize() - 8) / 2, 0xff, 64);
    const std::pair<const char*, juce::MemoryBlock> files[] = {
        { "cut.tif", juce::MemoryBlock (bytes.getData(), bytes.getSize() / 2) },
        { "spoilt.tif", spoilt },
    };

    for (const auto& [name, content] : files)
    {
        SCOPED_TRACE (name);
        const auto file = temp / name;
        ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));
        expectFailsAsTheWholeFrameWay (file, ".tif", settings[1]);
    }
}
