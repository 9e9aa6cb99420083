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

    // encode8 finds its starting value by the linear value's float bits: its
    // exponent from 2^-32 up to 1 and the top 9 bits of its mantissa, steps
    // of at most 0.2 %, finer than 8-bit values lie apart on any usual curve.
    constexpr int mantissaBits = 9;
    constexpr juce::uint32 lowestExponent = 127 - 32;
    constexpr size_t bucketCount = ((size_t) 32 << mantissaBits) + 1;

    size_t bucketOf (float linearValue) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &linearValue, sizeof (bits));
        const juce::uint32 index = bits >> (23 - mantissaBits);
        const juce::uint32 first = lowestExponent << mantissaBits;
        return index < first ? 0 : (size_t) (index - first);
    }

    float lowestOfBucket (size_t bucket) noexcept
    {
        const juce::uint32 bits = (juce::uint32) ((bucket + ((size_t) lowestExponent << mantissaBits)) << (23 - mantissaBits));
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
    std::array<float, 255> thresholds {};     // the linear values halfway between 8-bit values, in the encoded domain
    std::vector<juce::uint8> startOfBucket;   // the 8-bit value of each bucket's lowest linear value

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

        startOfBucket.resize (bucketCount);

        for (size_t b = 0; b < bucketCount; ++b)
        {
            const float lowest = b == 0 ? 0.0f : lowestOfBucket (b);
            startOfBucket[b] = (juce::uint8) (std::lower_bound (thresholds.begin(), thresholds.end(), lowest) - thresholds.begin());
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
    const float x = linearValue > 0.0f ? juce::jmin (linearValue, 1.0f) : 0.0f;   // -0 and NaN too
    auto value = c.startOfBucket[bucketOf (x)];

    // Halfway rounds down: where a curve is flat (a table's dark end), the
    // value it came from is the lowest of those it could have been.
    while (value < 255 && x > c.thresholds[value])
        ++value;

    return value;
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
