#include "imaging/pixels/DeepImageConversion.h"
#include "TestHelpers.h"

#include <array>
#include <vector>

using namespace ochrella::imaging;

namespace
{
struct StraightCase
{
    const char* what;
    juce::int64 maxValue;
    std::array<juce::uint16, 4> stored, straight;
};
}   // namespace

// Premultiplied colours made straight for the shift: divided by alpha with
// rounding, held within the depth when a damaged pixel's colour is above its
// alpha, nothing under a transparent pixel; alpha itself is kept.
TEST (DeepImageConversion, PremultipliedColoursAreMadeStraight)
{
    const StraightCase cases[] = {
        { "half alpha, rounded", 255, { 100, 50, 0, 128 }, { 199, 100, 0, 128 } },
        { "colour above its alpha", 255, { 200, 0, 0, 100 }, { 255, 0, 0, 100 } },
        { "the least alpha", 255, { 1, 1, 1, 1 }, { 255, 255, 255, 1 } },
        { "transparent", 255, { 5, 6, 7, 0 }, { 0, 0, 0, 0 } },
        { "opaque at 12 bits, unchanged", 4095, { 4095, 1000, 1, 4095 }, { 4095, 1000, 1, 4095 } },
        { "16 bits, held within the depth", 65535, { 30000, 65535, 0, 32768 }, { 59999, 65535, 0, 32768 } },
    };

    // All in one run, so that each pixel is seen to be reached.
    std::vector<juce::uint16> run;

    for (const auto& c : cases)
        run.insert (run.end(), c.stored.begin(), c.stored.end());

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto pixel = cases[i].stored;
        DeepImageConversion::unpremultiply (pixel.data(), 1, cases[i].maxValue);
        EXPECT_EQ (pixel, cases[i].straight) << cases[i].what;
    }

    DeepImageConversion::unpremultiply (run.data(), 4, 255);

    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (std::vector<juce::uint16> (run.begin() + (long) (4 * i), run.begin() + (long) (4 * i + 4)),
                   std::vector<juce::uint16> (cases[i].straight.begin(), cases[i].straight.end()))
            << cases[i].what;
}
