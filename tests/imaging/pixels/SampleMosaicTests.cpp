#include "imaging/pixels/SampleMosaic.h"
#include "TestHelpers.h"

using namespace ochrella::imaging;

// Each tile of the mosaic is the picture's pixels at the origin given for
// it, every channel and every line of it, at the picture's depth.
TEST (SampleMosaic, EachTileIsThePictureAtItsOrigin)
{
    DeepImage image;
    ASSERT_TRUE (image.allocate (9, 7, 4, 12));

    for (size_t i = 0; i < image.samples.size(); ++i)
        image.samples[i] = (juce::uint16) i;

    const juce::Point<int> origins[2][3] = { { { 0, 0 }, { 6, 0 }, { 3, 2 } }, { { 1, 4 }, { 6, 4 }, { 0, 3 } } };
    const int tile = 3;
    const auto mosaic = SampleMosaic::of (image, tile, 3, 2, [&] (int tx, int ty) { return origins[ty][tx]; });

    ASSERT_TRUE (mosaic.isValid());
    EXPECT_EQ (mosaic.width, 9);
    EXPECT_EQ (mosaic.height, 6);
    EXPECT_EQ (mosaic.channels, 4);
    EXPECT_EQ (mosaic.bitsPerSample, 12);

    for (int y = 0; y < mosaic.height; ++y)
        for (int x = 0; x < mosaic.width; ++x)
        {
            const auto from = origins[y / tile][x / tile] + juce::Point<int> (x % tile, y % tile);

            for (int c = 0; c < 4; ++c)
                ASSERT_EQ (mosaic.line (y)[x * 4 + c], image.line (from.y)[from.x * 4 + c]) << x << "," << y << " channel " << c;
        }
}
