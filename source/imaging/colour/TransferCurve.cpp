#include "imaging/colour/TransferCurve.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace ochrella::imaging
{

namespace
{
    struct ProfileCloser
    {
        void operator() (void* p) const noexcept { cmsCloseProfile (p); }
    };
    struct CurveFreer
    {
        void operator() (cmsToneCurve* c) const noexcept { cmsFreeToneCurve (c); }
    };

    using Profile = std::unique_ptr<void, ProfileCloser>;
    using Curve = std::unique_ptr<cmsToneCurve, CurveFreer>;

    // encode8 finds its value by the linear value's float bits: its exponent
    // (from 2^-32 at the lowest up to 1) and the top 9 bits of its mantissa pick a bucket,
    // steps of at most 0.2 %, finer than 8-bit values lie apart on any usual
    // curve; the rest of the mantissa tells which side of the bucket's one
    // threshold (if any) the value lies on.
    constexpr int mantissaBits = 9;
    constexpr juce::uint32 lowestExponent = 127 - 32;
    static_assert (TransferCurve::encodeLowBits == 23 - mantissaBits
                   && TransferCurve::encodeLowestBits == lowestExponent << 23);

    float floatOfBits (juce::uint32 bits) noexcept
    {
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }
}

struct TransferCurve::Channel
{
    // A parametric curve goes through lcms2's own formulas both ways. A
    // table is interpolated here in floating point: lcms2 evaluates tables
    // at 16 bits, which would join neighbouring dark values of a 16-bit photo.
    Curve forward, reverse;
    std::vector<float> samples;   // a rising table's values over 0..1, else empty

    std::array<float, 256> linear {};
    std::array<float, 255> thresholds {};   // the linear values halfway between 8-bit values, in the encoded domain
    std::vector<juce::uint32> steps;        // encode8 by buckets (see TransferCurve::encodeBySteps), or empty

    explicit Channel (const cmsToneCurve& curve)
        : forward (cmsDupToneCurve (&curve)), reverse (cmsReverseToneCurve (&curve))
    {
        const auto entries = cmsGetToneCurveEstimatedTableEntries (&curve);
        const auto* table = cmsGetToneCurveEstimatedTable (&curve);

        if (cmsGetToneCurveParametricType (&curve) == 0 && entries >= 2 && table != nullptr
            && std::is_sorted (table, table + entries))
        {
            for (cmsUInt32Number i = 0; i < entries; ++i)
                samples.push_back ((float) table[i] / 65535.0f);
        }

        for (int v = 0; v < 256; ++v)
            linear[(size_t) v] = toLinear ((float) v / 255.0f);

        for (int v = 0; v < 255; ++v)
            thresholds[(size_t) v] = toLinear (((float) v + 0.5f) / 255.0f);

        buildSteps();
    }

    // How many thresholds lie below x: the nearest 8-bit value, halfway
    // rounding down (where a curve is flat, a table's dark end, the value it
    // came from is the lowest of those it could have been). Needs the
    // thresholds in order.
    juce::uint8 countBelow (float x) const noexcept
    {
        return (juce::uint8) (std::lower_bound (thresholds.begin(), thresholds.end(), x) - thresholds.begin());
    }

    // One entry per bucket: the value of its lowest linear value in the top
    // 16 bits, and in the low ones the low mantissa bits of the one
    // threshold inside it (a value above it is one more), or all ones when
    // there is none. A curve whose thresholds are out of order, lie below
    // the lowest bucket or two to a bucket (a table's flat dark end) keeps
    // no steps and is encoded by counting.
    void buildSteps()
    {
        constexpr juce::uint32 none = (1u << TransferCurve::encodeLowBits) - 1;
        const auto oneBits = (juce::uint32) 127 << 23;

        if (! std::is_sorted (thresholds.begin(), thresholds.end())
             || ! (thresholds.front() >= floatOfBits (TransferCurve::encodeLowestBits) && thresholds.front() < 1.0f))
            return;

        // From the power of two at or below the lowest threshold (below it
        // every value is 0): the table sRGB's curve needs fits a core's
        // first-level cache.
        juce::uint32 first;
        std::memcpy (&first, &thresholds.front(), sizeof (first));
        first &= 0x7f800000u;
        const auto count = (size_t) ((oneBits - first) >> TransferCurve::encodeLowBits) + 1;
        steps.resize (count + 1);
        steps[0] = first;

        for (size_t b = 0; b < count; ++b)
        {
            const auto lowest = first + (juce::uint32) (b << TransferCurve::encodeLowBits);
            const auto highest = juce::jmin (lowest + none, oneBits);
            const auto below = countBelow (floatOfBits (lowest));
            const auto belowHighest = countBelow (floatOfBits (highest));

            if (belowHighest > below + 1)
            {
                steps.clear();
                return;
            }

            juce::uint32 threshold = none;

            if (belowHighest == below + 1)
            {
                std::memcpy (&threshold, &thresholds[below], sizeof (threshold));
                threshold &= none;
            }

            steps[b + 1] = ((juce::uint32) below << 16) | threshold;
        }
    }

    float toLinear (float encoded) const noexcept
    {
        if (samples.empty())
            return cmsEvalToneCurveFloat (forward.get(), encoded);

        const float last = (float) (samples.size() - 1);
        const float position = encoded > 0.0f ? juce::jmin (encoded * last, last) : 0.0f;   // NaN too
        const auto i = juce::jmin ((size_t) position, samples.size() - 2);
        const float fraction = position - (float) i;
        return samples[i] + fraction * (samples[i + 1] - samples[i]);
    }

    float toEncoded (float linearValue) const noexcept
    {
        if (samples.empty())
            return cmsEvalToneCurveFloat (reverse.get(), linearValue);

        if (! (linearValue > samples.front()))
            return 0.0f;

        if (linearValue >= samples.back())
            return 1.0f;

        // The segment that holds the value; on a flat stretch its start.
        const auto above = (size_t) (std::lower_bound (samples.begin(), samples.end(), linearValue) - samples.begin());
        const auto i = above - 1;
        const float fraction = (linearValue - samples[i]) / (samples[above] - samples[i]);
        return ((float) i + fraction) / (float) (samples.size() - 1);
    }
};

namespace
{
    using Channels = std::array<std::shared_ptr<const TransferCurve::Channel>, 3>;

    const Channels& srgbChannels()
    {
        static const Channels channels = [] {
            const Profile srgb (cmsCreate_sRGBProfile());
            const auto* curve = static_cast<const cmsToneCurve*> (cmsReadTag (srgb.get(), cmsSigRedTRCTag));
            jassert (curve != nullptr);
            const auto shared = std::make_shared<const TransferCurve::Channel> (*curve);
            return Channels { shared, shared, shared };
        }();

        return channels;
    }

    // The profile's own curves, when it is a matrix-shaper RGB or a grey
    // profile; none otherwise.
    std::optional<Channels> curvesOf (const juce::MemoryBlock& iccProfile)
    {
        if (iccProfile.isEmpty())
            return std::nullopt;

        const Profile profile (cmsOpenProfileFromMem (iccProfile.getData(), (cmsUInt32Number) iccProfile.getSize()));

        if (profile == nullptr)
            return std::nullopt;

        if (cmsGetColorSpace (profile.get()) == cmsSigGrayData && cmsIsTag (profile.get(), cmsSigGrayTRCTag))
        {
            const auto* grey = static_cast<const cmsToneCurve*> (cmsReadTag (profile.get(), cmsSigGrayTRCTag));

            if (grey == nullptr)
                return std::nullopt;

            const auto shared = std::make_shared<const TransferCurve::Channel> (*grey);
            return Channels { shared, shared, shared };
        }

        if (cmsGetColorSpace (profile.get()) != cmsSigRgbData || ! cmsIsMatrixShaper (profile.get()))
            return std::nullopt;

        Channels channels;
        const cmsTagSignature tags[3] = { cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag };

        for (size_t c = 0; c < 3; ++c)
        {
            const auto* curve = static_cast<const cmsToneCurve*> (cmsReadTag (profile.get(), tags[c]));

            if (curve == nullptr)
                return std::nullopt;

            channels[c] = std::make_shared<const TransferCurve::Channel> (*curve);
        }

        return channels;
    }
}

TransferCurve::TransferCurve()
    : channels (srgbChannels())
{
}

TransferCurve TransferCurve::fromProfile (const juce::MemoryBlock& iccProfile)
{
    TransferCurve result;

    if (auto own = curvesOf (iccProfile))
    {
        result.channels = *own;
        result.fromProfileCurves = true;
    }

    return result;
}

float TransferCurve::linear (int channel, juce::uint8 value) const noexcept
{
    return channels[(size_t) channel]->linear[value];
}

juce::uint8 TransferCurve::encode8 (int channel, float linearValue) const noexcept
{
    const auto& c = *channels[(size_t) channel];

    if (! c.steps.empty())
        return encodeBySteps (c.steps.data(), linearValue);

    const float x = linearValue > 0.0f ? juce::jmin (linearValue, 1.0f) : 0.0f;   // -0 and NaN too

    // Counted from the bucket's lowest linear value (0 for the lowest bucket).
    juce::uint32 bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const auto bucket = bits < encodeLowestBits ? 0u : (bits - encodeLowestBits) >> encodeLowBits;
    const float lowest = bucket == 0 ? 0.0f : floatOfBits (encodeLowestBits + (bucket << encodeLowBits));
    auto value = (size_t) (std::lower_bound (c.thresholds.begin(), c.thresholds.end(), lowest) - c.thresholds.begin());

    while (value < 255 && x > c.thresholds[value])
        ++value;

    return (juce::uint8) value;
}

const float* TransferCurve::linearTable (int channel) const noexcept
{
    return channels[(size_t) channel]->linear.data();
}

const juce::uint32* TransferCurve::encode8Steps (int channel) const noexcept
{
    const auto& steps = channels[(size_t) channel]->steps;
    return steps.empty() ? nullptr : steps.data();
}

float TransferCurve::linearise (int channel, float encoded) const noexcept
{
    return channels[(size_t) channel]->toLinear (encoded);
}

float TransferCurve::encode (int channel, float linearValue) const noexcept
{
    return channels[(size_t) channel]->toEncoded (linearValue);
}

}   // namespace ochrella::imaging
