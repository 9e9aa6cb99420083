// A JPEG saved from a JPEG in bands of lines is the file the whole-frame
// way writes, byte for byte, on one thread and on two: every sampling,
// greyscale, progressive, with a profile or EXIF, a white balance and
// offsets, sizes whose last band is partial. What the bands cannot take
// (a photo to turn upright, greys the adjustment colours) goes the whole way.
#include "BandedSaveCases.h"
#include "MetadataFixtures.h"
#include "TestHelpers.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/export/BandedJpegSave.h"

using namespace ochrella::imaging;
using namespace BandedSaveCases;

namespace
{
struct Source
{
    const char* name;
    int width, height;
    const char* map;        // "rgb" or "gray"
    const char* options;    // ImageMagick's, for how the file is coded
    bool profile;           // an Adobe RGB-like profile, which the white balance reads
    int orientation;        // EXIF Orientation (0: no EXIF)
};

// Bands are BandedJpegSave::bandLines high: heights below, at and past
// several bands, most with a partial last one.
const Source sources[] = {
    { "420.jpg",             97, 333, "rgb",  "-sampling-factor 2x2 -quality 92", false, 0 },
    { "422.jpg",            130,  65, "rgb",  "-sampling-factor 2x1 -quality 88", false, 0 },
    { "444.jpg",             61, 256, "rgb",  "-sampling-factor 1x1 -quality 95", false, 0 },
    { "progressive.jpg",     75, 150, "rgb",  "-sampling-factor 2x2 -interlace JPEG", true, 0 },
    { "exif.jpg",            50, 129, "rgb",  "-sampling-factor 2x2", true, 1 },
    { "grey.jpg",            83, 201, "gray", "-quality 90", false, 0 },
    { "small.jpg",            7,   5, "rgb",  "-sampling-factor 2x2", false, 0 },
    { "turned.jpg",          64,  90, "rgb",  "-sampling-factor 2x2", false, 6 },
};

const Setting settings[] = {
    { "equal shift", 6.0, 6.0, 6.0, WhiteBalance {} },
    { "offsets", 13.0, -33.0, 50.0, WhiteBalance {} },
    { "white balance and offsets", 5.0, -3.0, 2.0, WhiteBalance { 4200.0, 8.0 } },
};

juce::MemoryBlock iccSegment()
{
    juce::MemoryBlock segment ("ICC_PROFILE\0\1\1", 14);
    const auto profile = wideProfile();
    segment.append (profile.getData(), profile.getSize());
    return segment;
}

// The source file, made by ImageMagick with its metadata put in byte by byte.
juce::File makeSource (const TestHelpers::TempFolder& temp, const Source& s, juce::uint32 seed)
{
    const auto file = temp / s.name;
    const size_t channels = juce::String (s.map) == "gray" ? 1 : 3;
    auto samples = TestHelpers::randomSamples ((size_t) s.width * (size_t) s.height * channels, seed);

    for (auto& v : samples)
        v = (juce::uint16) ((v >> 8) * 257);

    if (! TestHelpers::writeWithImageMagick (file, s.width, s.height, s.map, samples, s.options))
        return {};

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);

    if (s.profile)
        bytes = MetadataFixtures::jpegWithSegment (bytes, 0xe2, iccSegment());

    if (s.orientation != 0)
        bytes = MetadataFixtures::withExif (bytes, MetadataFixtures::Format::jpeg,
                                            MetadataFixtures::tiffWithOrientation ((juce::uint32) s.orientation));

    return file.replaceWithData (bytes.getData(), bytes.getSize()) ? file : juce::File();
}

}

TEST (BandedJpegSave, WritesTheWholeFrameFileByteForByte)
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

                // Both the ordinary save and the one asked to keep the
                // compression, which a white balance or a colour shift of
                // greys sends to re-compression.
                for (const bool lossless : { false, true })
                    expectSameFileBothWays (source, temp.folder, ".jpg", setting, lossless);

                // The bands take every one of them but a grey picture the
                // adjustment colours; a turned photo never reaches them.
                const auto bytes = bytesOf (source);
                const bool coloursGreys = juce::String (s.map) == "gray" && setting.red != setting.green;
                juce::MemoryBlock encoded;
                int width = 0, height = 0;
                const auto profile = s.profile ? wideProfile() : juce::MemoryBlock();
                EXPECT_EQ (BandedJpegSave::encode (bytes.getData(), bytes.getSize(), setting.red, setting.green, setting.blue,
                                                   kernelFor (setting, profile), encoded, width, height),
                           ! coloursGreys);
            }

            if (s.orientation == 6)
            {
                expectTurnedUpright (source, temp / "upright.jpg", settings[1], s.width, s.height);
            }
        }
    });
}

TEST (BandedJpegSave, DamagedSourceFailsAsTheWholeFrameWay)
{
    TestHelpers::TempFolder temp;
    const auto source = makeSource (temp, sources[0], 3);
    ASSERT_TRUE (source.existsAsFile());
    const auto bytes = bytesOf (source);
    const auto cut = temp / "cut.jpg";
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    expectFailsAsTheWholeFrameWay (cut, ".jpg", settings[1]);
}
