// ochrella-cli's white balance: a cast corrected by a neutral area, the
// values --json gives back, and what --lossless does with a white balance.
// Results are read back by ImageMagick, not by the program's own codecs.
#include "CliTestHelpers.h"
#include "TestHelpers.h"
#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/TransferCurve.h"
#include "imaging/export/PhotoWhiteBalance.h"

#include <algorithm>
#include <cmath>

using namespace ochrella::imaging;
using namespace ochrella::cli;
using namespace CliTestHelpers;

namespace
{
constexpr int width = 48, height = 32;
const juce::Rectangle<int> card (6, 8, 14, 12), white (28, 8, 14, 12);

// A scene of a grey card (18 % in linear light), a white object (85 %)
// and a coloured background, as a camera without a white balance records
// it under a warm light: von Kries in the physiological cones (not the
// CAT16 the correction uses), the exposure lowered so that the white
// object clips in no channel. Samples as 16-bit sRGB, R G B.
std::vector<juce::uint16> warmCastScene (int bits)
{
    const auto light = Chromaticity::xyOf (Matrix3::Vector { 1.0985, 1.0, 0.3558 });   // about 2856 K (illuminant A)
    const auto cast = ChromaticAdaptation::fromD65InLinearSrgb (ChromaticAdaptation::Method::huntPointerEstevez, light);
    const auto castWhite = cast * Matrix3::Vector { 0.85, 0.85, 0.85 };
    const auto exposure = 0.97 / std::max ({ castWhite[0], castWhite[1], castWhite[2] });
    const auto curve = TransferCurve::srgb();
    const int maxValue = (1 << bits) - 1;
    std::vector<juce::uint16> samples;

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const Matrix3::Vector scene = card.contains (x, y)  ? Matrix3::Vector { 0.18, 0.18, 0.18 }
                                        : white.contains (x, y) ? Matrix3::Vector { 0.85, 0.85, 0.85 }
                                                                : Matrix3::Vector { 0.1, 0.3, 0.12 };
            const auto recorded = cast * scene;

            for (size_t c = 0; c < 3; ++c)
            {
                const auto encoded = curve.encode ((int) c, (float) (recorded[c] * exposure));
                samples.push_back ((juce::uint16) (std::lround (encoded * maxValue) * (65535 / maxValue)));
            }
        }
    }

    return samples;
}

// A part's channel means, in 8-bit levels, from 16-bit samples.
std::array<double, 3> meansOf (const std::vector<juce::uint16>& samples, juce::Rectangle<int> part)
{
    std::array<double, 3> sum {};

    for (int y = part.getY(); y < part.getBottom(); ++y)
        for (int x = part.getX(); x < part.getRight(); ++x)
            for (size_t c = 0; c < 3; ++c)
                sum[c] += samples[((size_t) y * width + (size_t) x) * 3 + c] / 257.0;

    const auto n = (double) (part.getWidth() * part.getHeight());
    return { sum[0] / n, sum[1] / n, sum[2] / n };
}

double spreadOf (const std::array<double, 3>& means)
{
    return *std::max_element (means.begin(), means.end()) - *std::min_element (means.begin(), means.end());
}

// The value of a number field as the line writes it.
juce::String fieldText (const juce::String& line, const char* name)
{
    return line.fromFirstOccurrenceOf ("\"" + juce::String (name) + "\": ", false, false)
        .upToFirstOccurrenceOf (",", false, false)
        .upToFirstOccurrenceOf ("}", false, false);
}
}

// The card comes out neutral within a level, the white object white (not
// clipped, not cyan), 8-bit and 16-bit; the temperature and tint --json
// gives, given back, make the same file.
TEST (CliWhiteBalance, NeutralAreaCorrectsAWarmCast)
{
    for (const int bits : { 8, 16 })
    {
        SCOPED_TRACE (juce::String (bits) + "-bit");
        TestHelpers::TempFolder temp;
        const auto source = temp / "warm.png";
        ASSERT_TRUE (TestHelpers::writeWithImageMagick (source, width, height, "rgb", warmCastScene (bits),
                                                        "-depth " + juce::String (bits)));

        const auto before = TestHelpers::readWithImageMagick (source, "rgb");
        ASSERT_GT (spreadOf (meansOf (before, card)), 20.0);   // a real cast

        const auto area = juce::String (card.getX()) + "," + juce::String (card.getY()) + ","
                        + juce::String (card.getWidth()) + "," + juce::String (card.getHeight());
        const auto run = runCli ({ "--json", "--neutral-area", area, source.getFullPathName() });
        ASSERT_EQ (run.status, CliBatch::exitOk) << run.err;

        const auto result = temp / "warm_adjusted.png";
        const auto after = TestHelpers::readWithImageMagick (result, "rgb");
        ASSERT_EQ (after.size(), before.size());
        EXPECT_LE (spreadOf (meansOf (after, card)), 1.0);

        const auto whiteMeans = meansOf (after, white);
        EXPECT_LE (spreadOf (whiteMeans), 2.0);
        EXPECT_LT (*std::max_element (whiteMeans.begin(), whiteMeans.end()), 254.5);

        const auto line = run.out.upToFirstOccurrenceOf ("\n", false, false);
        const auto temperature = fieldText (line, "temperature"), tint = fieldText (line, "tint");
        EXPECT_NEAR (temperature.getDoubleValue(), 2856.0, 150.0) << line;

        const auto again = temp / "again";
        ASSERT_TRUE (again.createDirectory().wasOk());
        const auto given = runCli ({ "--temperature", temperature, "--tint", tint, "--output", again.getFullPathName(),
                                     source.getFullPathName() });
        ASSERT_EQ (given.status, CliBatch::exitOk) << given.err;
        EXPECT_EQ (bytesOf (again.getChildFile ("warm_adjusted.png")), bytesOf (result));
    }
}

// An area that cannot be measured fails its photo alone, with the reason.
TEST (CliWhiteBalance, AnAreaThatCannotBeMeasuredFailsItsPhoto)
{
    TestHelpers::TempFolder temp;
    ASSERT_TRUE (TestHelpers::writeWithImageMagick (temp / "warm.png", width, height, "rgb", warmCastScene (8), "-depth 8"));
    writeImage (temp / "small.png", TestHelpers::makeRandomImage (juce::Image::RGB, 20, 20, 1), ImageFileIO::Format::png);
    const auto root = temp.folder.getFullPathName();

    const auto run = runCli ({ "--neutral-area", "20,6,10,10", root });
    EXPECT_EQ (run.status, CliBatch::exitSomeFailed);
    EXPECT_EQ (run.err, root + "/small.png: the neutral area 20,6,10,10 is not inside the 20 x 20 picture\n");
    EXPECT_TRUE ((temp / "warm_adjusted.png").existsAsFile());
    EXPECT_FALSE ((temp / "small_adjusted.png").exists());
}

// A white balance cannot be written into a JPEG's compressed data: with
// --lossless such a JPEG is re-compressed and named with the reason, unless
// its neutral area is neutral already.
TEST (CliWhiteBalance, LosslessWithAWhiteBalanceRecompresses)
{
    TestHelpers::TempFolder temp;
    writeCameraJpeg (temp / "camera.jpg");
    juce::Image grey (juce::Image::RGB, 32, 32, false);
    grey.clear (grey.getBounds(), juce::Colour::greyLevel (0.5f));
    writeImage (temp / "grey.jpg", grey, ImageFileIO::Format::jpeg);
    const auto camera = (temp / "camera.jpg").getFullPathName(), greyCard = (temp / "grey.jpg").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        const char* err;
        const char* out;
    };
    const Case cases[] = {
        { { "--lossless", "--temperature", "3000", camera }, "camera.jpg: re-compressed: white balance\n", "1 written (1 re-compressed), 0 skipped (result exists already), 0 failed\n" },
        { { "--lossless", "--neutral-area", "0,0,20,20", camera }, "camera.jpg: re-compressed: white balance\n", "1 written (1 re-compressed), 0 skipped (result exists already), 0 failed\n" },
        { { "--lossless", "--neutral-area", "0,0,20,20", "--red", "4", greyCard }, "", "1 written, 0 skipped (result exists already), 0 failed\n" },
        { { "--lossless", "--temperature", "6504", "--tint", "3.2", camera }, "", "1 written, 0 skipped (result exists already), 0 failed\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto args = c.args;
        args.insert (0, "--overwrite");
        const auto run = runCli (args);
        EXPECT_EQ (run.status, CliBatch::exitOk);
        EXPECT_EQ (run.err, *c.err == 0 ? juce::String() : temp.folder.getFullPathName() + "/" + c.err);
        EXPECT_EQ (run.out, c.out);
    }
}

namespace
{
// Three greys side by side (dark, middle, light) under a warm light,
// then through a camera's S-curve on the encoded values: 8-bit samples.
const juce::Rectangle<int> greyCards[] = { { 0, 0, 16, 32 }, { 16, 0, 16, 32 }, { 32, 0, 16, 32 } };

std::vector<juce::uint16> greysBehindAToneCurve()
{
    const double levels[] = { 0.06, 0.2, 0.55 };
    const auto cast = ChromaticAdaptation::fromD65InLinearSrgb (ChromaticAdaptation::Method::huntPointerEstevez,
                                                                Chromaticity::xyOf (Matrix3::Vector { 1.0985, 1.0, 0.3558 }));
    const auto curve = TransferCurve::srgb();
    std::vector<juce::uint16> samples;

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto level = levels[x / 16];
            const auto recorded = cast * Matrix3::Vector { level, level, level };

            for (size_t c = 0; c < 3; ++c)
            {
                const double e = curve.encode ((int) c, (float) (recorded[c] * 0.7));
                const double a = std::pow (e, 1.5), b = std::pow (1.0 - e, 1.5);
                samples.push_back ((juce::uint16) (std::lround (255.0 * a / (a + b)) * 257));
            }
        }
    }

    return samples;
}

juce::String areaText (juce::Rectangle<int> r)
{
    return juce::String (r.getX()) + "," + juce::String (r.getY()) + "," + juce::String (r.getWidth()) + ","
         + juce::String (r.getHeight());
}
}

// Behind a tone curve one grey leaves the others tinted; three
// --neutral-area make each of them neutral within a level.
TEST (CliWhiteBalance, ThreeNeutralAreasMakeEachGreyNeutral)
{
    TestHelpers::TempFolder temp;
    const auto source = temp / "greys.png";
    ASSERT_TRUE (TestHelpers::writeWithImageMagick (source, width, height, "rgb", greysBehindAToneCurve(), "-depth 8"));

    struct Case
    {
        const char* name;
        juce::StringArray areas;
        bool allNeutral;
    };
    const Case cases[] = {
        { "one", { areaText (greyCards[1]) }, false },
        { "three", { areaText (greyCards[1]), areaText (greyCards[0]), areaText (greyCards[2]) }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray args { "--overwrite" };

        for (const auto& area : c.areas)
            args.addArray ({ "--neutral-area", area });

        args.add (source.getFullPathName());
        const auto run = runCli (args);
        ASSERT_EQ (run.status, CliBatch::exitOk) << run.err;

        const auto after = TestHelpers::readWithImageMagick (temp / "greys_adjusted.png", "rgb");
        double largest = 0.0;

        for (const auto& card : greyCards)
            largest = std::max (largest, spreadOf (meansOf (after, card.reduced (2))));

        if (c.allNeutral)
            EXPECT_LE (largest, 1.0);
        else
            EXPECT_GT (largest, 3.0);
    }
}

// --auto-white-balance corrects each photo for itself: a warm cast toward
// neutral, with --json's temperature and tint making the same file given
// back; a photo Auto cannot judge is saved neutral, named with why, and its
// line says why too.
TEST (CliWhiteBalance, AutoWhiteBalanceCorrectsEachPhotoOrSaysWhyNot)
{
    TestHelpers::TempFolder temp;
    ASSERT_TRUE (TestHelpers::writeWithImageMagick (temp / "warm.png", width, height, "rgb", TestHelpers::warmScene (width, height, 8),
                                                    "-depth 8"));
    juce::Image grey (juce::Image::RGB, 32, 32, false);
    grey.clear (grey.getBounds(), juce::Colour::greyLevel (0.5f));
    writeImage (temp / "grey.png", grey, ImageFileIO::Format::png);
    const auto root = temp.folder.getFullPathName();

    const auto run = runCli ({ "--json", "--jobs", "1", "--auto-white-balance", root + "/grey.png", root + "/warm.png" });
    ASSERT_EQ (run.status, CliBatch::exitOk) << run.err;
    const auto lines = juce::StringArray::fromLines (run.out.trim());
    ASSERT_EQ (lines.size(), 3) << run.out;
    const auto greyLine = lines[0], warmLine = lines[1];

    EXPECT_TRUE (run.err.startsWith (root + "/grey.png: white balance neutral (Auto: ")) << run.err;
    EXPECT_EQ (juce::StringArray::fromLines (run.err.trim()).size(), 1) << run.err;
    EXPECT_EQ (fieldText (greyLine, "temperature") + " " + fieldText (greyLine, "tint"), "6504 3.2");
    EXPECT_TRUE (greyLine.contains ("\"abstained\": \"Auto: ")) << greyLine;
    EXPECT_TRUE (bytesOf (temp / "grey_adjusted.png") == bytesOf (temp / "grey.png")
                 || TestHelpers::readWithImageMagick (temp / "grey_adjusted.png", "rgb")
                      == TestHelpers::readWithImageMagick (temp / "grey.png", "rgb"));

    EXPECT_FALSE (warmLine.contains ("abstained")) << warmLine;
    const auto temperature = fieldText (warmLine, "temperature"), tint = fieldText (warmLine, "tint");
    EXPECT_LT (temperature.getDoubleValue(), 4500.0) << warmLine;
    const auto source = TestHelpers::readWithImageMagick (temp / "warm.png", "rgb");
    const auto corrected = TestHelpers::readWithImageMagick (temp / "warm_adjusted.png", "rgb");
    const auto sceneCard = PhotoWhiteBalance::areaOf (TestHelpers::warmSceneCard, width, height).reduced (1);
    EXPECT_LT (spreadOf (meansOf (corrected, sceneCard)), spreadOf (meansOf (source, sceneCard)) / 2.0);

    const auto again = temp / "again";
    ASSERT_TRUE (again.createDirectory().wasOk());
    const auto given = runCli ({ "--temperature", temperature, "--tint", tint, "--output", again.getFullPathName(), root + "/warm.png" });
    ASSERT_EQ (given.status, CliBatch::exitOk) << given.err;
    EXPECT_EQ (bytesOf (again.getChildFile ("warm_adjusted.png")), bytesOf (temp / "warm_adjusted.png"));
}
