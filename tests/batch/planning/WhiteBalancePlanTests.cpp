// A batch's white balance for each photo: one value for all, each photo's
// own Auto, or each photo measured at the same areas. Photos are written and
// results read back by ImageMagick, not by the program's own codecs.
#include "TestHelpers.h"
#include "batch/planning/WhiteBalancePlan.h"
#include "batch/running/BatchRunner.h"
#include "imaging/export/PhotoWhiteBalance.h"
#include "imaging/files/PathNames.h"

#include <algorithm>
#include <cmath>

using namespace ochrella::imaging;
using namespace ochrella::batch;

namespace
{
const auto& cardShare = TestHelpers::warmSceneCard;
using TestHelpers::warmScene;

std::vector<juce::uint16> flat (int width, int height, juce::uint16 r, juce::uint16 g, juce::uint16 b)
{
    std::vector<juce::uint16> samples;

    for (int i = 0; i < width * height; ++i)
        samples.insert (samples.end(), { r, g, b });

    return samples;
}

// The largest difference between a part's channel means, in 8-bit levels.
double castOf (const juce::File& file, const juce::Rectangle<double>& share)
{
    const auto size = TestHelpers::commandOutput ("identify -format '%w %h' '" + file.getFullPathName() + "'");
    const int width = size.upToFirstOccurrenceOf (" ", false, false).getIntValue();
    const int height = size.fromFirstOccurrenceOf (" ", false, false).getIntValue();
    const auto samples = TestHelpers::readWithImageMagick (file, "rgb");
    const auto part = PhotoWhiteBalance::areaOf (share, width, height).reduced (1);
    std::array<double, 3> sum {};

    for (int y = part.getY(); y < part.getBottom(); ++y)
        for (int x = part.getX(); x < part.getRight(); ++x)
            for (size_t c = 0; c < 3; ++c)
                sum[c] += samples[((size_t) y * (size_t) width + (size_t) x) * 3 + c] / 257.0;

    return (*std::max_element (sum.begin(), sum.end()) - *std::min_element (sum.begin(), sum.end()))
             / (part.getWidth() * part.getHeight());
}

ExportResult save (const juce::File& source, const juce::File& destination, const WhiteBalancePlan& plan)
{
    const BatchItem item { PathNames::fromFile (source), PathNames::fromFile (destination) };
    AtomicFileWriter::Rules rules;
    rules.replaceExisting = true;
    return BatchRunner::adjustAndSave (item, 0.0, 0.0, 0.0, rules, false, false, plan.getSetting());
}
}

// Each plan over photos of a series that differ in size and depth: the
// same value everywhere; each photo's own Auto, which corrects a cast and
// leaves a photo it cannot judge neutral with the reason; each photo
// measured at the same shares of its size, or at the same pixels, a photo
// where the area cannot be trusted failing with the reason.
TEST (WhiteBalancePlan, EachPhotoGetsItsOwnWhiteBalance)
{
    TestHelpers::TempFolder temp;
    struct Photo { const char* name; int width, height, bits; std::vector<juce::uint16> samples; };
    const Photo photos[] = {
        { "warm.png", 48, 32, 8, warmScene (48, 32, 8) },
        { "warm-large.png", 120, 80, 8, warmScene (120, 80, 8) },
        { "warm-16.png", 96, 64, 16, warmScene (96, 64, 16) },
        { "grey.png", 40, 40, 8, flat (40, 40, 128 * 257, 128 * 257, 128 * 257) },
        { "bright.png", 40, 40, 8, flat (40, 40, 255 * 257, 240 * 257, 200 * 257) },
        { "small.png", 20, 14, 8, warmScene (20, 14, 8) },
    };

    for (const auto& photo : photos)
        ASSERT_TRUE (TestHelpers::writeWithImageMagick (temp / photo.name, photo.width, photo.height, "rgb", photo.samples,
                                                        "-depth " + juce::String (photo.bits)));

    const auto sameWarm = WhiteBalancePlan::same ({ 3000.0, -2.0 });
    const auto ownAuto = WhiteBalancePlan::eachOwnAuto();
    const auto atCard = WhiteBalancePlan::eachMeasuredAt ({ cardShare });
    const auto atCardPixels = WhiteBalancePlan::eachMeasuredAtPixels ({ PhotoWhiteBalance::areaOf (cardShare, 48, 32) });

    struct Case
    {
        const char* plan;
        const WhiteBalancePlan& whiteBalance;
        const char* photo;
        const char* described;   // nullptr: a measured light, about 2856 K (illuminant A)
        const char* failure;     // the failure's reason contains this (nullptr: saved)
    };
    const Case cases[] = {
        { "same", sameWarm, "warm.png", "3000 K, tint -2.0", nullptr },
        { "same", sameWarm, "grey.png", "3000 K, tint -2.0", nullptr },
        { "auto", ownAuto, "warm.png", nullptr, nullptr },
        { "auto", ownAuto, "warm-16.png", nullptr, nullptr },
        { "auto", ownAuto, "grey.png", "neutral (Auto: ", nullptr },
        { "shares", atCard, "warm.png", nullptr, nullptr },
        { "shares", atCard, "warm-large.png", nullptr, nullptr },
        { "shares", atCard, "warm-16.png", nullptr, nullptr },
        { "shares", atCard, "bright.png", nullptr, "clipped" },
        { "shares", atCard, "small.png", nullptr, "too small" },
        { "pixels", atCardPixels, "warm.png", nullptr, nullptr },
        { "pixels", atCardPixels, "small.png", nullptr, "is not inside the 20 x 14 picture" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.plan) + " " + c.photo);
        const auto source = temp / c.photo;
        const auto result = temp / ("result-" + juce::String (c.photo));
        result.deleteFile();
        const auto outcome = save (source, result, c.whiteBalance);

        if (c.failure != nullptr)
        {
            EXPECT_FALSE (outcome.saved);
            EXPECT_TRUE (outcome.error.contains (c.failure)) << outcome.error;
            EXPECT_FALSE (result.exists());
            continue;
        }

        ASSERT_TRUE (outcome.saved) << outcome.error;
        const auto described = WhiteBalancePlan::describe (outcome);

        if (c.described == nullptr && c.whiteBalance.getKind() == WhiteBalancePlan::Kind::eachOwnAuto)
        {
            // Auto goes only part of the way toward the light it estimates.
            EXPECT_LT (outcome.whiteBalance.kelvin, 4500.0);
            EXPECT_TRUE (outcome.whiteBalanceNote.isEmpty());
            EXPECT_LT (castOf (result, cardShare), castOf (source, cardShare) / 2.0);
        }
        else if (c.described == nullptr)
        {
            EXPECT_NEAR (outcome.whiteBalance.kelvin, 2856.0, 150.0);
            EXPECT_LE (castOf (result, cardShare), 1.0);
        }
        else
        {
            EXPECT_TRUE (described.startsWith (c.described)) << described;
        }

        // A photo Auto left neutral is the file a neutral white balance makes.
        if (outcome.whiteBalanceNote.isNotEmpty())
        {
            EXPECT_TRUE (outcome.whiteBalance.isNeutral());
            const auto neutral = temp / "neutral.png";
            ASSERT_TRUE (save (source, neutral, WhiteBalancePlan::same (WhiteBalance::neutral())).saved);
            EXPECT_EQ (neutral.loadFileAsString(), result.loadFileAsString());
        }
    }
}

// The settings file keeps a plan's kind by name; a name it does not know
// (a later version's, or damage) is the same white balance for every photo.
TEST (WhiteBalancePlan, KindsReadBackByName)
{
    for (const auto kind : { WhiteBalancePlan::Kind::same, WhiteBalancePlan::Kind::eachOwnAuto, WhiteBalancePlan::Kind::eachMeasured })
        EXPECT_EQ (WhiteBalancePlan::kindNamed (WhiteBalancePlan::nameOf (kind)), kind);

    for (const auto* unknown : { "", "EachOwnAuto", "eachMeasured ", "auto" })
        EXPECT_EQ (WhiteBalancePlan::kindNamed (unknown), WhiteBalancePlan::Kind::same) << unknown;
}
