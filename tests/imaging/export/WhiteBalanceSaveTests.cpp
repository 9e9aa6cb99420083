// The neutral white balance leaves a save exactly as the shift alone makes
// it, 8-bit and deep. Sources are made by ImageMagick and the results read
// back by it, so neither side of a check is the program's own codec.
#include "TestHelpers.h"
#include "imaging/export/ExportStep.h"
#include "imaging/files/PathNames.h"

using namespace ochrella::imaging;

namespace
{
using TestHelpers::readWithImageMagick;
using TestHelpers::shiftedValue;

constexpr double red = 13.0, green = -33.0, blue = 50.0;   // offsets with fractions, which truncate; the last clips
}

TEST (WhiteBalanceSave, NeutralSettingSavesExactlyTheShift)
{
    struct Source
    {
        const char* name;
        int bits;
        const char* map;
    };
    const Source sources[] = { { "eight.png", 8, "rgb" }, { "eight-alpha.png", 8, "rgba" }, { "deep.png", 16, "rgb" }, { "deep-alpha.tif", 16, "rgba" } };
    TestHelpers::TempFolder temp;
    constexpr int width = 37, height = 11;

    for (const auto& s : sources)
    {
        SCOPED_TRACE (s.name);
        const auto channels = (size_t) juce::String (s.map).length();
        auto samples = TestHelpers::randomSamples ((size_t) width * height * channels, 5);

        if (s.bits == 8)
            for (auto& v : samples)
                v = (juce::uint16) ((v >> 8) * 257);

        const auto source = temp / s.name;
        ASSERT_TRUE (TestHelpers::writeWithImageMagick (source, width, height, s.map, samples,
                                                        "-depth " + juce::String (s.bits)));
        const auto result = temp / ("result-" + juce::String (s.name));
        const WhiteBalanceSetting neutral { WhiteBalance { 6504.0, 3.2 }, {} };
        const auto saved = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (result),
                                                   red, green, blue, {}, neutral);
        ASSERT_TRUE (saved.saved) << saved.error;
        EXPECT_TRUE (saved.whiteBalance.isNeutral());

        const auto written = readWithImageMagick (result, s.map);
        ASSERT_EQ (written.size(), samples.size());
        const double offsets[] = { red, green, blue };
        const int scale = s.bits == 8 ? 257 : 1;

        for (size_t i = 0; i < samples.size(); ++i)
        {
            const auto channel = i % channels;
            const int value = samples[i] / scale;
            const int expected = channel == 3 ? value : shiftedValue (value, offsets[channel], s.bits);
            ASSERT_EQ (written[i] / scale, expected) << "sample " << i;
        }
    }
}
