/*
 * Checks how TransferCurve turns encoded values into linear light and back, with curves read from
 * ICC profiles and with sRGB's own. The builders at the top make profiles in memory through lcms2
 * or read installed ones, and profiles() lists them with whether a curve of their own is expected.
 * Four tests run through that list, so a new row is put to those four at once. The others use
 * single curves for known numbers, rounding, and input outside 0 to 1.
 */
#include "imaging/colour/TransferCurve.h"

#include "IccProfiles.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace ochrella::imaging;

namespace
{
// Takes over the three curves and frees them once the profile's bytes are made, so a caller must
// not use them afterwards. One pointer may stand for several channels, as in tabulated; the
// comparisons keep it from being freed twice.
juce::MemoryBlock rgbProfile (cmsToneCurve* red, cmsToneCurve* green, cmsToneCurve* blue)
{
    cmsToneCurve* curves[3] = { red, green, blue };
    auto bytes = IccProfiles::saved (cmsCreateRGBProfile (&IccProfiles::d65, &IccProfiles::srgbPrimaries, curves));
    cmsFreeToneCurve (red);
    if (green != red)
        cmsFreeToneCurve (green);
    if (blue != red && blue != green)
        cmsFreeToneCurve (blue);
    return bytes;
}

juce::MemoryBlock gammas (double red, double green, double blue)
{
    return rgbProfile (cmsBuildGamma (nullptr, red), cmsBuildGamma (nullptr, green), cmsBuildGamma (nullptr, blue));
}

// A curve given as samples, as many cameras' and scanners' profiles hold it.
juce::MemoryBlock tabulated (size_t count, std::function<double (double)> curveAt)
{
    std::vector<cmsUInt16Number> samples (count);

    // Sample i stands at i / (count - 1), which puts the last at exactly 1, so count must be at
    // least 2. curveAt has to stay within 0 to 1 to fit 16 bits. For 4096 samples of gamma 2.2,
    // 65535 * (19 / 4095) ^ 2.2 is about 0.48, so samples 0 to 19 are stored as 0 and sample 20 is
    // the first 1.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (cmsUInt16Number) std::lround (65535.0 * curveAt ((double) i / (double) (count - 1)));

    auto* curve = cmsBuildTabulatedToneCurve16 (nullptr, (cmsUInt32Number) samples.size(), samples.data());
    return rgbProfile (curve, curve, curve);
}

juce::MemoryBlock fileBytes (const char* path)
{
    juce::MemoryBlock bytes;
    // A file that cannot be read leaves the block empty, the same input as the "no profile" row,
    // so a profile missing from the machine shows up as a failed hasOwnCurves check.
    juce::File (path).loadFileAsData (bytes);
    return bytes;
}

struct ProfileCase
{
    const char* name;
    // Called anew by each test, so the shared list holds no profile data itself.
    std::function<juce::MemoryBlock()> bytes;
    bool hasOwnCurves;
};

const std::vector<ProfileCase>& profiles()
{
    static const std::vector<ProfileCase> cases {
        { "no profile", [] { return juce::MemoryBlock(); }, false },
        { "lcms2's sRGB", [] { return IccProfiles::saved (cmsCreate_sRGBProfile()); }, true },
        { "icc-profiles-free sRGB.icc", [] { return fileBytes ("/usr/share/color/icc/sRGB.icc"); }, true },
        { "Adobe RGB (1998) compatible", [] { return fileBytes ("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"); }, true },
        { "L* curves", [] { return fileBytes ("/usr/share/color/icc/LStar-RGB.icc"); }, true },
        { "gamma 1.8, 2.2, 2.6 per channel", [] { return gammas (1.8, 2.2, 2.6); }, true },
        { "linear", [] { return gammas (1.0, 1.0, 1.0); }, true },
        // sRGB's own curve as a table: rising everywhere.
        { "1024 samples of sRGB's curve", [] { return tabulated (1024, [] (double e) { return e <= 0.04045 ? e / 12.92 : std::pow ((e + 0.055) / 1.055, 2.4); }); }, true },
        // Its first 16-bit values are all 0: the darkest codes cannot be told apart.
        { "4096 samples of gamma 2.2", [] { return tabulated (4096, [] (double e) { return std::pow (e, 2.2); }); }, true },
        { "grey, gamma 2.2", [] {
                  // The grey profile has one curve for the whole picture, and the row expects it
                  // to count as the profile's own. It does not go through rgbProfile, so it is
                  // freed here.
                  auto* curve = cmsBuildGamma (nullptr, 2.2);
                  auto bytes = IccProfiles::saved (cmsCreateGrayProfile (cmsD50_xyY(), curve));
                  cmsFreeToneCurve (curve);
                  return bytes; }, true },
        { "Lab (no RGB curves)", [] { return IccProfiles::saved (cmsCreateLab4Profile (nullptr)); }, false },
        { "not a profile", [] { return juce::MemoryBlock ("not a profile at all", 20); }, false },
    };
    return cases;
}
}

TEST (TransferCurve, TakesTheProfilesCurvesOrSrgbs)
{
    const auto srgb = TransferCurve::srgb();

    for (const auto& p : profiles())
    {
        SCOPED_TRACE (p.name);
        const auto bytes = p.bytes();
        const auto curve = TransferCurve::fromProfile (bytes);
        EXPECT_EQ (curve.isFromProfile(), p.hasOwnCurves);

        // Only the rows that fall back to sRGB go on, and they are compared exactly: the fallback
        // must be the same curve, not a close one.
        if (p.hasOwnCurves)
            continue;

        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                ASSERT_EQ (curve.linear (c, (juce::uint8) v), srgb.linear (c, (juce::uint8) v));
    }
}

TEST (TransferCurve, EveryEightBitValueComesBackAsItWas)
{
    for (const auto& p : profiles())
    {
        SCOPED_TRACE (p.name);
        const auto curve = TransferCurve::fromProfile (p.bytes());

        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR (curve.linear (c, 0), 0.0f, 1.0e-6f);
            EXPECT_NEAR (curve.linear (c, 255), 1.0f, 1.0e-5f);

            for (int v = 0; v < 256; ++v)
            {
                // Where the curve is flat (a table's dark end), the lowest
                // value of those it cannot tell apart.
                int lowest = v;
                // Walks down while the linear value stays exactly equal. In the 4096-sample table,
                // code 1 falls at sample 16.06, between two zeros, so codes 0 and 1 are both 0 in
                // linear light and encode8 must return 0 for either.
                while (lowest > 0 && curve.linear (c, (juce::uint8) (lowest - 1)) == curve.linear (c, (juce::uint8) v))
                    --lowest;

                // Without this guard v - 1 would wrap to 255 and black would be compared with
                // white.
                if (v > 0)
                {
                    ASSERT_GE (curve.linear (c, (juce::uint8) v), curve.linear (c, (juce::uint8) (v - 1))) << "channel " << c << ", " << v;
                }

                ASSERT_EQ (curve.encode8 (c, curve.linear (c, (juce::uint8) v)), lowest) << "channel " << c;
            }
        }
    }
}

TEST (TransferCurve, EverySixteenBitValueComesBackAsItWas)
{
    for (const auto& p : profiles())
    {
        SCOPED_TRACE (p.name);
        const auto curve = TransferCurve::fromProfile (p.bytes());

        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 65536; ++v)
            {
                const auto at = [&] (int code) { return curve.linearise (c, (float) code / 65535.0f); };
                const float linear = at (v);
                const float encoded = curve.encode (c, linear);

                // The exact inverse; and where the curve rises through v (not
                // on a table's flat dark end), v itself.
                ASSERT_NEAR (curve.linearise (c, encoded), linear, linear * 1.0e-5f + 1.0e-9f) << "channel " << c << ", " << v;

                // Needs a strict rise on both sides, and so leaves out 0 and 65535, which have one
                // neighbour each. In the 4096-sample table, code 100 lies between samples 6 and 7,
                // both 0, so only the inverse check above applies to it.
                if (v > 0 && v < 65535 && at (v - 1) < linear && linear < at (v + 1))
                {
                    ASSERT_EQ (std::lround (encoded * 65535.0f), v) << "channel " << c;
                }
            }
    }
}

TEST (TransferCurve, SrgbAndGammaCurvesHaveTheirPublishedValues)
{
    const auto srgb = TransferCurve::srgb();
    // 10 / 255 is about 0.039, under the 0.04045 where sRGB's curve turns from a straight line
    // into a power; 128 / 255 is well above it.
    EXPECT_NEAR (srgb.linear (0, 10), 10.0 / 255.0 / 12.92, 1.0e-6);   // the linear toe
    EXPECT_NEAR (srgb.linear (1, 128), std::pow ((128.0 / 255.0 + 0.055) / 1.055, 2.4), 1.0e-6);
    EXPECT_NEAR (srgb.linearise (2, 0.5f), 0.2140411, 1.0e-6);

    // A different gamma per channel makes a mix-up of channels show.
    const auto perChannel = TransferCurve::fromProfile (gammas (1.8, 2.2, 2.6));
    const double g[3] = { 1.8, 2.2, 2.6 };

    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR (perChannel.linear (c, 128), std::pow (128.0 / 255.0, g[c]), 1.0e-6) << "channel " << c;
        EXPECT_NEAR (perChannel.encode (c, 0.25f), std::pow (0.25, 1.0 / g[c]), 1.0e-6) << "channel " << c;
    }
}

TEST (TransferCurve, EncodesToTheNearestEightBitValue)
{
    for (const auto& bytes : { juce::MemoryBlock(), gammas (1.8, 2.2, 2.6) })
    {
        const auto curve = TransferCurve::fromProfile (bytes);

        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 255; ++v)
            {
                // Either side of the halfway point: 100.45 must go down to 100 and 100.55 up to
                // 101. The loop ends at 254 because v + 1 has to be a code.
                EXPECT_EQ (curve.encode8 (c, curve.linearise (c, ((float) v + 0.45f) / 255.0f)), v) << "channel " << c;
                EXPECT_EQ (curve.encode8 (c, curve.linearise (c, ((float) v + 0.55f) / 255.0f)), v + 1) << "channel " << c;
            }
    }

    const auto srgb = TransferCurve::srgb();
    const float beyond[] = { -0.1f, -0.0f, 1.5f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1.0e-30f };
    // Matches beyond entry by entry: what is below zero, and NaN, becomes 0; what is above 1
    // becomes 255.
    const int expected[] = { 0, 0, 255, 255, 0, 0, 0 };

    for (size_t i = 0; i < std::size (beyond); ++i)
        EXPECT_EQ (srgb.encode8 (0, beyond[i]), expected[i]) << beyond[i];
}

TEST (TransferCurve, ATableIsHeldAtItsEnds)
{
    const auto curve = TransferCurve::fromProfile (fileBytes ("/usr/share/color/icc/sRGB.icc"));
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (float below : { -0.5f, -0.0f, nan })
    {
        // Compared with the curve's own value at 0, which need not be exactly 0, while encode
        // below must give exactly 0.
        EXPECT_EQ (curve.linearise (0, below), curve.linear (0, 0)) << below;
        EXPECT_EQ (curve.encode (0, below), 0.0f) << below;
    }

    EXPECT_EQ (curve.linearise (1, 1.5f), curve.linear (1, 255));
    EXPECT_EQ (curve.encode (1, 1.5f), 1.0f);
}

// encode8 looks its value up by the float's bits where the curve allows it;
// the lookup must give what counting the halfway thresholds below the value
// gives, for every float. Both only change at a threshold or (the lookup)
// at a bucket's edge, so checking both sides of every threshold and the two
// ends of every bucket checks every value between them too.
TEST (TransferCurve, EncodesEveryLinearValueAsCountingTheThresholdsBelowIt)
{
    const auto floatOf = [] (juce::uint32 bits) { float f; std::memcpy (&f, &bits, sizeof (f)); return f; };
    // A bucket is the run of floats that differ only in their low encodeLowBits bits; bucketBits
    // masks those bits, and oneBits is the bit pattern of 1.0f.
    constexpr juce::uint32 bucketBits = (1u << TransferCurve::encodeLowBits) - 1, oneBits = 0x3f800000u;
    // Counts the channels that have a lookup. Without the final check on it, the test could pass
    // with no lookup in use; 3 * 7 asks for seven of the twelve profiles.
    int withSteps = 0;

    for (const auto& p : profiles())
    {
        SCOPED_TRACE (p.name);
        const auto curve = TransferCurve::fromProfile (p.bytes());

        for (int c = 0; c < 3; ++c)
        {
            std::vector<float> thresholds;

            // 256 codes have 255 halfway points between them, so the number of thresholds below a
            // value is its code.
            for (int v = 0; v < 255; ++v)
                thresholds.push_back (curve.linearise (c, ((float) v + 0.5f) / 255.0f));

            // lower_bound in counted needs sorted thresholds, so a channel without them is left
            // out.
            if (! std::is_sorted (thresholds.begin(), thresholds.end()))
                continue;

            withSteps += curve.encode8Steps (c) != nullptr ? 1 : 0;

            const auto counted = [&] (float x) {
                // Written as x > 0 so that NaN, for which the comparison is false, becomes 0.
                // lower_bound then counts the thresholds strictly below, so a value equal to a
                // threshold takes the lower code.
                const float limited = x > 0.0f ? std::min (x, 1.0f) : 0.0f;
                return (int) (std::lower_bound (thresholds.begin(), thresholds.end(), limited) - thresholds.begin());
            };

            std::vector<float> values { 0.0f, -0.0f, -1.0f, 1.0f, 2.0f, 1.0e-40f, std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

            for (const auto t : thresholds)
                values.insert (values.end(), { t, std::nextafter (t, 0.0f), std::nextafter (t, 2.0f) });

            // Positive floats sort in the same order as their bit patterns, so adding bucketBits +
            // 1 moves to the next bucket, and lowest - 1 is the last float of the one before.
            for (auto lowest = TransferCurve::encodeLowestBits; lowest < oneBits; lowest += bucketBits + 1)
                values.insert (values.end(), { floatOf (lowest), floatOf (lowest + bucketBits), floatOf (lowest - 1) });

            for (const auto x : values)
                ASSERT_EQ ((int) curve.encode8 (c, x), counted (x)) << "channel " << c << ", " << x;
        }
    }

    // The lookup is what sRGB, gammas, L* and linear profiles take.
    EXPECT_GE (withSteps, 3 * 7);
}
