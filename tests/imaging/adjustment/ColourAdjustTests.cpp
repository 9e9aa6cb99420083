/*
 * Checks an image colour shift, given as a percentage of full scale per channel, against a slow
 * per-pixel procedure and against results worked by hand. Most tests make an image from a fixed
 * seed, run it through ColourAdjust or AdjustedImageMaker and compare the stored bytes with what
 * referenceAdjust or a fresh adjust call gives. Later tests cover reducing to a box, where the
 * shift is applied to the already reduced picture. The last group keeps one maker through several
 * calls, because its kept reduced source, balanced picture and result buffers can only go wrong
 * from one call to the next. There the order of calls matters: the getters are read after the make
 * call whose state they report.
 */
#include "imaging/adjustment/AdjustedImageMaker.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "IccProfiles.h"
#include "TestHelpers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace ochrella::imaging;

using juce::Image;
using juce::uint8;

namespace
{
    // One shift per channel, in percent of 255 levels: 10 adds 25.5 and -50 takes away 127.5. It
    // stays a plain aggregate so that the tables below can be written as brace lists.
    struct Sliders
    {
        double red, green, blue;
    };

    // GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
    // failing case; without it a Sliders value would be shown as raw bytes.
    std::ostream& operator<< (std::ostream& os, const Sliders& s)
    {
        return os << s.red << " / " << s.green << " / " << s.blue;
    }

    // The per-pixel procedure the fast kernel must match bit for bit: read
    // straight colours with getPixelAt, shift, truncate, limit, write them back
    // with setPixelAt, columns outside and rows inside.
    Image referenceAdjust (const Image& source, Sliders s)
    {
        // The pixels are changed in a deep copy, so the caller can go on comparing against the
        // same source. Each pixel is read once before it is written, so no shifted value is
        // shifted again.
        auto image = source.createCopy();
        // Divide first, then multiply: another order can round differently in double, and near a
        // whole number that changes the truncated result by one level.
        const auto redOffset = (s.red / 100.0) * 255.0;
        const auto greenOffset = (s.green / 100.0) * 255.0;
        const auto blueOffset = (s.blue / 100.0) * 255.0;

        for (int x = 0; x < image.getWidth(); ++x)
        {
            for (int y = 0; y < image.getHeight(); ++y)
            {
                // For ARGB this turns the stored premultiplied bytes into straight colour, and
                // setPixelAt premultiplies again. Both conversions round, so they are part of the
                // result that must be matched, even with a shift of zero.
                const auto c = image.getPixelAt (x, y);
                // The cast drops the fraction towards zero before limiting: 100 + 25.5 gives 125,
                // and 100 - 25.5 gives 74. Rounding to nearest would give other values.
                const auto r = juce::jlimit (0, 255, (int) (c.getRed() + redOffset));
                const auto g = juce::jlimit (0, 255, (int) (c.getGreen() + greenOffset));
                const auto b = juce::jlimit (0, 255, (int) (c.getBlue() + blueOffset));
                image.setPixelAt (x, y, juce::Colour ((uint8) r, (uint8) g, (uint8) b, c.getAlpha()));
            }
        }

        return image;
    }

    // Every combination of stored alpha and stored channel value, each channel
    // with a different value so that a mixed-up channel shows. It includes
    // bytes that are not valid premultiplied data (colour above alpha): the
    // per-pixel procedure has an answer for them too.
    Image makeEveryAlphaValuePair()
    {
        // Rows are alpha and columns are the value. The image is not cleared on creation because
        // the loops below write all 65536 pixels.
        Image image (Image::ARGB, 256, 256, false);
        const Image::BitmapData data (image, Image::BitmapData::writeOnly);

        // The bytes are stored directly because setPixelAt would premultiply and could not leave a
        // colour above its alpha. Column 200 of row 10 holds red 200, green 55 and blue 123 (1403
        // & 0xff). Since 7 is odd, blue also takes every byte value once per row, as red and green
        // do.
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < 256; ++v)
                reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (v, a))
                    ->setARGB ((uint8) a, (uint8) v, (uint8) (255 - v), (uint8) ((v * 7 + 3) & 0xff));

        return image;
    }

    // Finds the first differing pixel in row order for a failure message. Stored bytes are
    // compared but straight colours are printed, so the two colours in the message can look the
    // same, for instance when both pixels have alpha 0.
    std::string firstDifference (const Image& a, const Image& b)
    {
        // This has to come first: the loop uses the bounds and pixel stride of one image for both.
        if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
            return "size or format differ";

        const Image::BitmapData da (a, Image::BitmapData::readOnly);
        const Image::BitmapData db (b, Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), (size_t) da.pixelStride) != 0)
                    return "pixel " + std::to_string (x) + "," + std::to_string (y) + ": "
                           + a.getPixelAt (x, y).toString().toStdString() + " vs "
                           + b.getPixelAt (x, y).toString().toStdString();

        return "identical";
    }

    ::testing::AssertionResult sameImage (const Image& actual, const Image& expected)
    {
        // The helper decides the outcome; the search for the differing pixel runs only once a
        // comparison has failed.
        if (TestHelpers::imagesIdentical (actual, expected))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << firstDifference (actual, expected);
    }

    // Percentages. Apart from the all-zero triple, the three values in a triple differ, so swapped
    // channels show. Red and green reach both 50 and -50. The maker tests loop over this table
    // too, so a new triple extends both groups.
    const std::vector<Sliders> sliderTriples {
        { 0, 0, 0 },       { 1, -1, 0 },      { -1, 1, 10 },     { 10, -10, 20 },
        { -20, 20, -33 },  { 33, -33, 50 },   { 50, -50, -1 },   { -50, 50, 33 },
        { -10, 0, -20 },   { 20, 33, 1 },
    };
}

//==============================================================================
// The kernel against the per-pixel procedure on the same image, whole images
// compared byte for byte.
class ColourAdjustKernel : public ::testing::TestWithParam<Sliders> {};

TEST_P (ColourAdjustKernel, RandomRGBImagesMatchTheReference)
{
    // Odd widths leave padding at the end of each line; 61 columns take the
    // 16-pixel vector path and a scalar tail.
    for (const auto& size : { juce::Point<int> (61, 37), juce::Point<int> (1, 5), juce::Point<int> (16, 2) })
    {
        // The seed follows from the width (68, 12 and 23), so each size has its own picture, the
        // same on every run. Of 61 columns, 48 fill three blocks of 16 and 13 are left; width 1 is
        // all tail and width 16 has none.
        const auto source = TestHelpers::makeRandomImage (Image::RGB, size.x, size.y, 7u + (juce::uint32) size.x);
        const auto expected = referenceAdjust (source, GetParam());

        EXPECT_TRUE (sameImage (ColourAdjust::adjust (source, GetParam().red, GetParam().green, GetParam().blue),
                                expected)) << size.x << "x" << size.y;
    }
}

TEST_P (ColourAdjustKernel, EveryAlphaValuePairMatchesTheReference)
{
    // One image holds the whole input space of a channel for a given shift, so a wrong rounding
    // for a single pair of alpha and value cannot slip past.
    const auto source = makeEveryAlphaValuePair();
    const auto result = ColourAdjust::adjust (source, GetParam().red, GetParam().green, GetParam().blue);

    EXPECT_TRUE (sameImage (result, referenceAdjust (source, GetParam())));
}

TEST_P (ColourAdjustKernel, RandomARGBImagesMatchTheReference)
{
    const auto source = TestHelpers::makeRandomImage (Image::ARGB, 53, 41, 99u);

    EXPECT_TRUE (sameImage (ColourAdjust::adjust (source, GetParam().red, GetParam().green, GetParam().blue),
                            referenceAdjust (source, GetParam())));
}

TEST_P (ColourAdjustKernel, MostlyOpaqueARGBImagesMatchTheReference)
{
    // Opaque runs of every length between partly transparent pixels, as in a
    // photo with a cut-out.
    auto source = TestHelpers::makeRandomImage (Image::ARGB, 53, 41, 98u);
    {
        const Image::BitmapData data (source, Image::BitmapData::readWrite);

        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                if ((x + y * 3) % 11 < 9)
                    reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))->setAlpha (255);
    }

    EXPECT_TRUE (sameImage (ColourAdjust::adjust (source, GetParam().red, GetParam().green, GetParam().blue),
                            referenceAdjust (source, GetParam())));
}

TEST_P (ColourAdjustKernel, InPlaceMatchesTheReference)
{
    for (auto format : { Image::RGB, Image::ARGB })
    {
        const auto source = TestHelpers::makeRandomImage (format, 50, 9, 3u);
        auto image = source.createCopy();
        // Source and destination are the same image here, so the kernel may not read a pixel again
        // after writing it. The untouched source is kept for the reference.
        ColourAdjust::applyShift (image, image, GetParam().red, GetParam().green, GetParam().blue);

        EXPECT_TRUE (sameImage (image, referenceAdjust (source, GetParam())));
    }
}

TEST_P (ColourAdjustKernel, LinesThatAreNotPackedMatchTheReference)
{
    // A clipped image keeps its parent's line stride.
    for (auto format : { Image::RGB, Image::ARGB })
    {
        const auto parent = TestHelpers::makeRandomImage (format, 90, 30, 11u);
        // The 70 columns begin 3 pixels into lines made for 90. In RGB a row uses 210 bytes but
        // the next one starts at least 270 bytes on, so code that steps by width instead of line
        // stride reads the wrong pixels.
        const auto source = parent.getClippedImage ({ 3, 4, 70, 20 });
        const auto result = ColourAdjust::adjust (source, GetParam().red, GetParam().green, GetParam().blue);

        EXPECT_TRUE (sameImage (result, referenceAdjust (source, GetParam())));
    }
}

// Runs each TEST_P of this suite once for every triple in the table.
INSTANTIATE_TEST_SUITE_P (ColourAdjustSliderTriples, ColourAdjustKernel, ::testing::ValuesIn (sliderTriples));

//==============================================================================
TEST (ColourAdjustKernelEdges, ShiftThatIsNotAPlainSaturatingAddStillMatches)
{
    // An offset a hair below 1: small values stay, larger ones round up to the
    // next whole number when added in double. No single saturating add does that.
    const auto percentage = (1.0 - std::ldexp (1.0, -50)) / 255.0 * 100.0;
    const auto offset = ColourAdjust::offsetFor (percentage);
    // These three checks guard the premise: the percentage must still give an offset below 1 after
    // its own rounding. Doubles near 201 lie 2^-45 apart, so 200 plus the offset rounds to exactly
    // 201, while 0 plus the offset truncates to 0.
    ASSERT_LT (offset, 1.0);
    ASSERT_EQ ((int) (0.0 + offset), 0);
    ASSERT_EQ ((int) (200.0 + offset), 201);

    const Sliders sliders { percentage, -percentage, 10 };
    const auto source = TestHelpers::makeRandomImage (Image::RGB, 64, 8, 5u);
    EXPECT_TRUE (sameImage (ColourAdjust::adjust (source, sliders.red, sliders.green, sliders.blue),
                            referenceAdjust (source, sliders)));
}

TEST (ColourAdjustKernelEdges, SingleChannelImagesAreCopiedUnchanged)
{
    // Such an image stores only alpha, which the reference writes back as it was. The second
    // comparison, with the source itself, shows that this really means no change.
    const auto source = TestHelpers::makeRandomImage (Image::SingleChannel, 20, 7, 8u);
    const Sliders sliders { 50, -50, 10 };
    const auto result = ColourAdjust::adjust (source, sliders.red, sliders.green, sliders.blue);

    EXPECT_TRUE (sameImage (result, referenceAdjust (source, sliders)));
    EXPECT_TRUE (sameImage (result, source));
}

TEST (ColourAdjustKernelEdges, PercentagesOutsideTheSliderRangeAreLimitedNotWrapped)
{
    const auto source = makeEveryAlphaValuePair();

    // The reference is given 200 percent, an offset of 510, which already drives any byte to 0 or
    // 255 just as larger shifts must. It cannot take 1.0e300 itself, because casting a double that
    // large to int is undefined.
    for (const Sliders s : { Sliders { 1000, -1000, 0 }, Sliders { 1.0e300, -1.0e300, 0 } })
        EXPECT_TRUE (sameImage (ColourAdjust::adjust (source, s.red, s.green, s.blue),
                                referenceAdjust (source, { s.red > 0 ? 200.0 : -200.0, s.green > 0 ? 200.0 : -200.0, 0 })))
            << s;

    // NaN counts as no shift.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // The comparison is with a zero shift, not with the source: bytes whose colour is above alpha
    // are changed by the trip through straight colour even when nothing is added.
    EXPECT_TRUE (sameImage (ColourAdjust::adjust (source, nan, 0, nan), referenceAdjust (source, { 0, 0, 0 })));
}

//==============================================================================
struct WorkedExample
{
    juce::Colour in;
    Sliders sliders;
    juce::Colour out;
};

// The expected colours are written out by hand, so an error that the kernel and referenceAdjust
// had in common would still show here.
class ColourAdjustWorkedExamples : public ::testing::TestWithParam<WorkedExample> {};

TEST_P (ColourAdjustWorkedExamples, OpaquePixelBecomesTheExpectedColour)
{
    const auto& example = GetParam();

    for (auto format : { Image::RGB, Image::ARGB })
    {
        // The example colours are opaque, so premultiplying changes nothing and the same expected
        // value holds with and without an alpha channel.
        Image source (format, 3, 2, true);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                source.setPixelAt (x, y, example.in);

        const auto result = ColourAdjust::adjust (source, example.sliders.red, example.sliders.green, example.sliders.blue);

        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ (result.getPixelAt (x, y).getARGB(), example.out.getARGB())
                    << example.sliders << " format " << (int) format << " gave " << result.getPixelAt (x, y).toString();
    }
}

INSTANTIATE_TEST_SUITE_P (ColourAdjustExamples, ColourAdjustWorkedExamples, ::testing::Values (
    WorkedExample { juce::Colour (100, 100, 100), { 10, -10, 0 },   juce::Colour (125, 74, 100) },
    WorkedExample { juce::Colour (250, 0, 128),   { 10, -10, -50 }, juce::Colour (255, 0, 0) },
    WorkedExample { juce::Colour (1, 200, 128),   { -1, 20, -33 },  juce::Colour (0, 251, 43) },
    WorkedExample { juce::Colour (128, 128, 128), { 50, -50, 0 },   juce::Colour (255, 0, 128) },
    WorkedExample { juce::Colour (127, 255, 0),   { -50, 50, 50 },  juce::Colour (0, 255, 127) }));

TEST (ColourAdjustOffsets, OffsetIsAPercentageOfFullScale)
{
    const std::pair<double, double> table[] { { 1, 2.55 }, { 10, 25.5 }, { 20, 51.0 }, { 33, 84.15 },
                                              { 50, 127.5 }, { -10, -25.5 }, { -50, -127.5 }, { 0, 0.0 } };

    // EXPECT_DOUBLE_EQ allows a few units in the last place, so the decimal table need not match
    // the computed product bit for bit.
    for (const auto& [percentage, offset] : table)
        EXPECT_DOUBLE_EQ (ColourAdjust::offsetFor (percentage), offset) << percentage;
}

TEST (ColourAdjustAlpha, AlphaNeverChangesAndTransparentPixelsStayTransparent)
{
    const auto source = makeEveryAlphaValuePair();
    const auto result = ColourAdjust::adjust (source, 50, 50, 50);

    // The steps of 15 and 17 include both ends, so fully transparent and fully opaque rows are
    // among those checked.
    for (int a = 0; a < 256; a += 15)
        for (int v = 0; v < 256; v += 17)
            ASSERT_EQ (result.getPixelAt (v, a).getAlpha(), a) << v;

    // The source pixel has alpha 0 but a stored red of 200. The result must be all zero bits,
    // without leftover or shifted colour under the transparency.
    EXPECT_EQ (result.getPixelAt (200, 0).getARGB(), 0u);

    const auto jpegLike = TestHelpers::makeRandomImage (Image::RGB, 10, 10, 1u);
    // A format without alpha reads back as opaque.
    EXPECT_EQ (ColourAdjust::adjust (jpegLike, -50, 50, 0).getPixelAt (4, 4).getAlpha(), 255);
}

//==============================================================================
struct FitCase
{
    // The source size, the box it must fit and the size expected from that.
    int width, height, boxWidth, boxHeight, fittedWidth, fittedHeight;
};

class ColourAdjustFitSize : public ::testing::TestWithParam<FitCase> {};

TEST_P (ColourAdjustFitSize, ReducesToFitAndNeverEnlarges)
{
    const auto& c = GetParam();
    // The box sits at 40, 50 on purpose: only its size may count, and the result is expected at
    // the origin.
    const auto size = ColourAdjust::fittedSize (c.width, c.height, { 40, 50, c.boxWidth, c.boxHeight });

    EXPECT_EQ (size, juce::Rectangle<int> (c.fittedWidth, c.fittedHeight))
        << c.width << "x" << c.height << " in " << c.boxWidth << "x" << c.boxHeight;
}

// The expected sizes follow from dividing both sides by the larger of the two ratios and
// truncating. For 4000x3000 the ratios are 8 and about 10.45, so the height sets the scale and the
// width becomes 382.67, cut to 382.
INSTANTIATE_TEST_SUITE_P (ColourAdjustFitTable, ColourAdjustFitSize, ::testing::Values (
    FitCase { 4000, 3000, 500, 287, 382, 287 },
    FitCase { 1920, 1080, 500, 287, 500, 281 },
    FitCase { 550, 300, 500, 287, 499, 272 },    // 550 / 1.1 is just below 500 in double
    FitCase { 300, 200, 500, 287, 300, 200 },    // fits: unchanged
    FitCase { 500, 287, 500, 287, 500, 287 },    // exactly the box
    FitCase { 600, 100, 500, 287, 500, 83 },     // wider only
    FitCase { 100, 574, 500, 287, 50, 287 },     // taller only
    FitCase { 100000, 1, 500, 287, 500, 1 },     // the short side keeps one pixel
    FitCase { 300, 200, 0, 287, 0, 0 },          // a box without area
    FitCase { 300, 200, 500, -1, 0, 0 }));

TEST (ColourAdjustFit, ImageThatFitsIsUsedAsItIsButNotShared)
{
    for (const auto& box : { juce::Rectangle<int> (500, 287), juce::Rectangle<int> (300, 200) })
    {
        const auto source = TestHelpers::makeRandomImage (Image::RGB, 300, 200, 4u);
        const auto result = ColourAdjust::adjust (source, 0, 0, 0, box);

        EXPECT_TRUE (sameImage (result, source));
        // Even with no shift and no reduction the result needs pixels of its own, or drawing into
        // it would change the source. The reference count of 1 shows that the call kept no handle
        // to the source either.
        EXPECT_NE (result.getPixelData(), source.getPixelData());
        EXPECT_EQ (source.getReferenceCount(), 1);
    }
}

TEST (ColourAdjustFit, LargerImageIsReducedToTheFittedSize)
{
    const auto source = TestHelpers::makeRandomImage (Image::ARGB, 600, 400, 4u);
    const auto before = source.createCopy();

    const auto result = ColourAdjust::adjust (source, 10, 10, 10, juce::Rectangle<int> (100, 100));

    // 600 / 100 is the larger ratio, so the height is 400 / 6 = 66.67, cut to 66.
    EXPECT_EQ (result.getBounds(), juce::Rectangle<int> (100, 66));
    EXPECT_EQ (result.getFormat(), Image::ARGB);
    EXPECT_TRUE (sameImage (source, before));
}

TEST (ColourAdjustFit, ReductionIsRepeatableAndIsJuceRescaledButForItsLastColumn)
{
    for (auto format : { Image::RGB, Image::ARGB })
    {
        const auto source = TestHelpers::makeRandomImage (format, 550, 300, 12u);
        const juce::Rectangle<int> box (500, 287);
        const auto first = ColourAdjust::fitToBox (source, box);

        // Leave bright garbage on the heap where the next image may land.
        {
            // The same size as the reduced image, so the allocator may well hand its memory to the
            // next reduction. If fitToBox left any pixel unwritten or blended it with old
            // contents, second would then differ from first.
            Image junk (format, 499, 272, false);
            junk.clear (junk.getBounds(), juce::Colours::white);
        }

        const auto second = ColourAdjust::fitToBox (source, box);
        EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (499, 272));
        EXPECT_TRUE (sameImage (second, first));

        const auto rescaled = source.rescaled (499, 272, juce::Graphics::highResamplingQuality);
        // Only columns 0 to 497 are compared; column 498, the last of the 499, is left out on both
        // sides.
        EXPECT_TRUE (sameImage (first.getClippedImage ({ 0, 0, 498, 272 }).createCopy(),
                                rescaled.getClippedImage ({ 0, 0, 498, 272 }).createCopy()));

        // Reduced afresh or not, the adjusted result is the kernel on the reduction.
        const Sliders s { -33, 10, 50 };
        // The order matters: shifting before reducing would clip and truncate the full-size pixels
        // first and then average them, which gives other values.
        EXPECT_TRUE (sameImage (ColourAdjust::adjust (source, s.red, s.green, s.blue, box),
                                referenceAdjust (first, s)));
    }
}

TEST (ColourAdjustFit, InvalidSourceOrEmptyBoxGivesInvalidImage)
{
    EXPECT_FALSE (ColourAdjust::adjust (Image(), 10, 0, 0).isValid());
    EXPECT_FALSE (ColourAdjust::adjust (Image(), 10, 0, 0, juce::Rectangle<int> (500, 287)).isValid());

    const auto source = TestHelpers::makeRandomImage (Image::RGB, 30, 20, 4u);
    EXPECT_FALSE (ColourAdjust::adjust (source, 10, 0, 0, juce::Rectangle<int> (0, 0)).isValid());
}

TEST (ColourAdjustFit, FullSizeResultIsNotSharedAndSourceIsUnchanged)
{
    for (auto format : { Image::RGB, Image::ARGB })
    {
        // With no box given there is no reduction, so this covers the path that keeps the full
        // size.
        const auto source = TestHelpers::makeRandomImage (format, 40, 30, 6u);
        const auto before = source.createCopy();
        const auto result = ColourAdjust::adjust (source, 0, 0, 0);

        EXPECT_NE (result.getPixelData(), source.getPixelData());
        EXPECT_TRUE (sameImage (source, before));
        EXPECT_EQ (source.getReferenceCount(), 1);
    }
}

//==============================================================================
// The maker keeps the reduced source and its result buffers between calls.
class ColourAdjustMaker : public ::testing::Test
{
protected:
    const juce::Rectangle<int> view { 0, 0, 100, 80 };
    const Image source = TestHelpers::makeRandomImage (Image::ARGB, 400, 250, 21u);
    // A deep copy, so it does not raise the source's reference count, which a test below relies
    // on. Members are initialised in the order they are declared, so this one must stay after
    // source.
    const Image untouched = source.createCopy();
    AdjustedImageMaker maker;
};

TEST_F (ColourAdjustMaker, FittedResultIsTheKernelOnTheReducedSourceAndEqualsReducingAfresh)
{
    for (const auto& s : sliderTriples)
    {
        // Only the first pass has to reduce the source; later passes change nothing but the shift.
        // Each result goes out of scope before the next call, so its buffer can be used again.
        const auto result = maker.make (source, s.red, s.green, s.blue, view);
        const auto& reduced = maker.getFittedSource();

        ASSERT_EQ (reduced.getBounds(), juce::Rectangle<int> (100, 62));   // 400 x 250 reduced by 4
        // The first check ties the result to the reduced source the maker holds; the second shows
        // that this picture equals one reduced afresh.
        EXPECT_TRUE (sameImage (result, referenceAdjust (reduced, s))) << s;
        EXPECT_TRUE (sameImage (result, ColourAdjust::adjust (source, s.red, s.green, s.blue, view))) << s;
    }

    EXPECT_TRUE (sameImage (source, untouched));
}

// Through a run of white balance and offset moves as a drag gives them, each
// fitted result is the balance and shift of the reduced source made afresh:
// the balanced reduced source kept between offset moves (and its linear
// values kept between white balance moves) is never stale after a white
// balance move or one in another colour space, and the neutral one gives
// the plain result.
TEST_F (ColourAdjustMaker, FittedResultsWithAWhiteBalanceAreNeverStale)
{
    const auto srgb = PhotoColourSpace::srgbSpace();
    const auto gamma = PhotoColourSpace::fromProfile (IccProfiles::withGamma (IccProfiles::srgbPrimaries, 1.8));
    // The space is held by reference, so srgb and gamma must outlive the table.
    struct Move { WhiteBalance balance; Sliders s; const PhotoColourSpace& space; };
    // The order is the test. From one move to the next only the offsets change, then only the
    // temperature, then only the tint. Then come neutral, a change of balance and offsets
    // together, a return to the first values, a new colour space, a move within it, and the way
    // back.
    const Move moves[] = {
        { { 3200.0, 3.2 }, { 0, 0, 0 }, srgb }, { { 3200.0, 3.2 }, { 12, -3, 0 }, srgb }, { { 3300.0, 3.2 }, { 12, -3, 0 }, srgb },
        { { 3300.0, -8.0 }, { 12, -3, 0 }, srgb }, { WhiteBalance::neutral(), { 12, -3, 0 }, srgb }, { { 9000.0, 3.2 }, { -40, 0, 50 }, srgb },
        { { 3200.0, 3.2 }, { 0, 0, 0 }, srgb }, { { 3400.0, 3.2 }, { 0, 0, 0 }, gamma }, { { 3500.0, 3.2 }, { 0, 0, 0 }, gamma },
        { { 3600.0, 3.2 }, { 0, 0, 0 }, srgb },
    };

    // With alpha and without: the two ways a fitted result is made.
    const Image opaque = TestHelpers::makeRandomImage (Image::RGB, 400, 250, 22u);

    // One maker serves both photos, so the switch from the first to the second also has to replace
    // everything kept for the first.
    for (const auto& photo : { source, opaque })
    for (const auto& m : moves)
    {
        SCOPED_TRACE (juce::String (m.balance.kelvin) + " K, tint " + juce::String (m.balance.tint)
                        + (photo.hasAlphaChannel() ? ", ARGB" : ", RGB"));
        // A neutral balance goes with a default kernel. Kernel and balance are passed to make side
        // by side, so they must describe the same setting.
        const auto kernel = m.balance.isNeutral() ? WhiteBalanceKernel() : WhiteBalanceKernel (m.balance, m.space);
        const auto result = maker.make (photo, m.s.red, m.s.green, m.s.blue, kernel, m.balance, view);
        // Both sides use the same kernel, so this proves that nothing kept is out of date, not
        // that the white balance itself is right.
        EXPECT_TRUE (sameImage (result, ColourAdjust::adjust (photo, m.s.red, m.s.green, m.s.blue, kernel, view))) << m.s;

        // What the histogram counts: the reduced source balanced, or itself at neutral.
        const auto& reduced = maker.getFittedSource();
        EXPECT_TRUE (sameImage (maker.getBalancedFittedSource(),
                                m.balance.isNeutral() ? reduced : ColourAdjust::adjust (reduced, 0, 0, 0, kernel))) << m.s;
    }

    EXPECT_TRUE (sameImage (source, untouched));
}

TEST_F (ColourAdjustMaker, FullSizeResultMatchesTheReference)
{
    for (auto format : { Image::RGB, Image::ARGB })
    {
        const auto image = TestHelpers::makeRandomImage (format, 77, 33, 2u);
        const Sliders s { 33, -10, 1 };

        // Without a box the maker works on the full-size source. The second call repeats the same
        // shift, which must give the same pixels when the maker already has state from the first.
        EXPECT_TRUE (sameImage (maker.make (image, s.red, s.green, s.blue), referenceAdjust (image, s)));
        EXPECT_TRUE (sameImage (maker.make (image, s.red, s.green, s.blue), ColourAdjust::adjust (image, s.red, s.green, s.blue)));
    }
}

TEST_F (ColourAdjustMaker, ReducedSourceIsKeptWhileSourceAndBoxSizeAreUnchanged)
{
    const auto first = maker.make (source, 10, 0, 0, view);
    // Only the address is noted. It holds no reference, so it does not influence what the maker
    // keeps or reuses.
    const auto* reduced = maker.getFittedSource().getPixelData();

    // Copying an Image shares its pixel data, so the source must be recognised by its pixels'
    // identity and not by the handle passed in.
    Image sameImageOtherHandle = source;
    maker.make (sameImageOtherHandle, -20, 5, 1, view);
    EXPECT_EQ (maker.getFittedSource().getPixelData(), reduced);

    // The box moves but keeps its size, which alone decides the reduction.
    maker.make (source, 33, 0, 0, view.withPosition (17, 9));
    EXPECT_EQ (maker.getFittedSource().getPixelData(), reduced);

    // Back to the first values: exactly the first result, column for column.
    EXPECT_TRUE (sameImage (maker.make (source, 10, 0, 0, view), first));
}

TEST_F (ColourAdjustMaker, ReducedSourceIsRemadeWhenSourceOrBoxChanges)
{
    maker.make (source, 10, 0, 0, view);
    const auto* reduced = maker.getFittedSource().getPixelData();

    // Equal pixels, but another image.
    const auto copy = source.createCopy();
    // Recognition goes by identity, not content: a deep copy counts as a new source although its
    // pixels are equal.
    maker.make (copy, 10, 0, 0, view);
    EXPECT_NE (maker.getFittedSource().getPixelData(), reduced);

    const auto result = maker.make (copy, 10, 0, 0, juce::Rectangle<int> (50, 50));
    // The box is smaller now: 400 / 50 = 8, and 250 / 8 = 31.25 is cut to 31.
    EXPECT_EQ (maker.getFittedSource().getBounds(), juce::Rectangle<int> (50, 31));
    EXPECT_EQ (result.getBounds(), juce::Rectangle<int> (50, 31));

    // A source that fits is used as it is.
    const auto small = TestHelpers::makeRandomImage (Image::RGB, 60, 40, 1u);
    EXPECT_TRUE (sameImage (maker.make (small, 0, 0, 0, view), small));
    // A source that fits is shared with the maker, not copied, so results must go into a separate
    // buffer or they would overwrite the caller's image.
    EXPECT_EQ (maker.getFittedSource().getPixelData(), small.getPixelData());
    EXPECT_TRUE (sameImage (small, maker.getFittedSource()));
}

TEST_F (ColourAdjustMaker, ImageStillHeldByACallerIsNeverOverwritten)
{
    for (auto box : { std::optional<juce::Rectangle<int>> (view), std::optional<juce::Rectangle<int>>() })
    {
        // Like an image view: it keeps each result until the next one replaces it.
        auto shown = maker.make (source, 10, 10, 10, box);
        auto kept = maker.make (source, 20, 20, 20, box);
        const auto keptPixels = kept.createCopy();

        for (int move = 0; move < 5; ++move)
        {
            // Two earlier results are still held when this runs, so the maker has to write into a
            // third buffer. Assigning to shown afterwards releases the older one, which keeps the
            // number held at two.
            const auto next = maker.make (source, -move * 10.0, 0, 5, box);
            EXPECT_NE (next.getPixelData(), kept.getPixelData());
            EXPECT_NE (next.getPixelData(), shown.getPixelData());
            shown = next;
        }

        EXPECT_TRUE (sameImage (kept, keptPixels));
    }

    EXPECT_TRUE (sameImage (source, untouched));
}

// The balanced picture is what the histogram counts; it keeps the one it
// counted last through the next move, which must not write into it.
TEST_F (ColourAdjustMaker, BalancedPictureStillHeldByACallerIsNeverOverwritten)
{
    const auto space = PhotoColourSpace::srgbSpace();

    for (const auto& photo : { source, TestHelpers::makeRandomImage (Image::RGB, 400, 250, 23u) })
    {
        for (int move = 0; move < 5; ++move)
        {
            // The two balances never meet: this one goes from 3000 to 5000 and next from 9000 down
            // to 7000, so every call has to make a new balanced picture.
            const WhiteBalance balance { 3000.0 + 500.0 * move, 3.2 };
            maker.make (photo, 0, 0, 0, WhiteBalanceKernel (balance, space), balance, view);
            // This handle shares the maker's pixels and stays alive through the next call. The
            // deep copy below records what they held before it.
            const auto counted = maker.getBalancedFittedSource();
            const auto countedPixels = counted.createCopy();
            const WhiteBalance next { 9000.0 - 500.0 * move, 3.2 };
            maker.make (photo, 0, 0, 0, WhiteBalanceKernel (next, space), next, view);
            EXPECT_TRUE (sameImage (counted, countedPixels)) << move;
        }
    }
}

TEST_F (ColourAdjustMaker, BufferIsReusedOnceNobodyHoldsIt)
{
    for (auto box : { std::optional<juce::Rectangle<int>> (view), std::optional<juce::Rectangle<int>>() })
    {
        auto result = maker.make (source, 10, 10, 10, box);
        const auto* buffer = result.getPixelData();
        // The handle must be emptied before the next call. Assigning the new result directly would
        // keep the old buffer held while make runs, and it could not be reused.
        result = {};

        result = maker.make (source, -10, 0, 50, box);
        EXPECT_EQ (result.getPixelData(), buffer);
        // The second shift differs from the first, so anything left in the reused buffer would
        // show.
        EXPECT_TRUE (sameImage (result, referenceAdjust (box ? maker.getFittedSource() : source, { -10, 0, 50 })));
    }
}

TEST_F (ColourAdjustMaker, InvalidSourceGivesInvalidImageAndLetsGo)
{
    maker.make (source, 10, 0, 0, view);
    // Between calls the maker holds on to the source, so its pixels stay in memory even if the
    // caller drops them.
    EXPECT_GT (source.getReferenceCount(), 1);

    EXPECT_FALSE (maker.make (Image(), 10, 0, 0, view).isValid());
    EXPECT_FALSE (maker.make (Image(), 10, 0, 0).isValid());
    EXPECT_FALSE (maker.getFittedSource().isValid());
    // An invalid source also clears what was kept, so the fixture's own handle is the only one
    // left.
    EXPECT_EQ (source.getReferenceCount(), 1);

    // A valid source with an empty box gives an invalid image as well, as ColourAdjust::adjust
    // does.
    EXPECT_FALSE (maker.make (source, 10, 0, 0, juce::Rectangle<int>()).isValid());
}
