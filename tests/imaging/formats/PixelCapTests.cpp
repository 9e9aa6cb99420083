#include "imaging/formats/PixelCap.h"
#include "TestHelpers.h"

using namespace ochrella::imaging;

namespace
{
using Failure = DecodedImage::Failure;

struct SizeCase
{
    const char* what;
    juce::int64 width, height, pixels, maxSide;
    Failure expected;
};
}   // namespace

// The check every decoder makes from the header: the pixel cap is a bound on
// width times height (at it is allowed), a side limit bounds each side, and
// a side of zero is damage whatever the cap.
TEST (PixelCap, RefusesWhatTheHeaderSaysIsTooLargeOrEmpty)
{
    constexpr auto any = PixelCap::anySide;
    constexpr auto most = std::numeric_limits<juce::int64>::max();

    const SizeCase cases[] = {
        { "exactly the cap", 2, 3, 6, any, Failure::none },
        { "one pixel over the cap", 2, 3, 5, any, Failure::tooLarge },
        { "a cap of nothing", 1, 1, 0, any, Failure::tooLarge },
        { "no width", 0, 3, 6, any, Failure::damaged },
        { "no height", 3, 0, 6, any, Failure::damaged },
        { "a negative side", -1, 3, 6, any, Failure::damaged },
        { "empty, even over the side limit", 0, 2000000, most, PixelCap::canvasSide, Failure::damaged },
        { "a side at the canvas limit", PixelCap::canvasSide, 1, most, PixelCap::canvasSide, Failure::none },
        { "a wide side over the canvas limit", PixelCap::canvasSide + 1, 1, most, PixelCap::canvasSide, Failure::tooLarge },
        { "a tall side over the canvas limit", 1, PixelCap::canvasSide + 1, most, PixelCap::canvasSide, Failure::tooLarge },
        { "sides whose product overflows", 4294967295LL, 4294967295LL, 200000000, any, Failure::tooLarge },
        { "the largest sides", most, most, most, any, Failure::tooLarge },
        { "the largest side beside one pixel", most, 1, most, any, Failure::none },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PixelCap::check (c.width, c.height, { c.pixels, 0 }, c.maxSide), c.expected) << c.what;
}
