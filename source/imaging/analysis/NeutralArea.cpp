#include "imaging/analysis/NeutralArea.h"
#include "imaging/analysis/NeutralPicker.h"
#include "imaging/pixels/PixelScan.h"

#include <algorithm>
#include <cmath>

namespace ochrella::imaging
{

namespace
{
    // Below this luminance (1 % of white's, 8-bit sRGB 25) a mean is mostly
    // noise and the rounding of dark values (a level there is 4 % of the
    // value), and its chromaticity not to be trusted.
    constexpr double darkestLuminance = 0.01;

    // Channel means that differ by less than this, relatively, are one grey:
    // far below what a 16-bit value resolves.
    constexpr double sameMean = 1.0e-9;

    bool isNeutral (const std::array<double, 3>& mean) noexcept
    {
        const auto [lowest, highest] = std::minmax ({ mean[0], mean[1], mean[2] });
        return highest - lowest <= sameMean * highest;
    }

    // Sums the linear values of a part, and counts its clipped pixels.
    struct Sums
    {
        std::array<double, 3> sum {};
        juce::int64 pixels = 0, clipped = 0;

        void add (const std::array<float, 3>& linear, bool isClipped) noexcept
        {
            for (size_t c = 0; c < 3; ++c)
                sum[c] += linear[c];

            ++pixels;
            clipped += isClipped ? 1 : 0;
        }

        NeutralArea::Result result (const PhotoColourSpace& space) const
        {
            const auto n = (double) juce::jmax<juce::int64> (1, pixels);
            return NeutralArea::fromLinearMean ({ sum[0] / n, sum[1] / n, sum[2] / n }, (double) clipped / n, space);
        }
    };

    // Why a part's mean cannot be trusted; empty when it can.
    juce::String untrusted (const std::array<double, 3>& linearMean, double clippedShare, const PhotoColourSpace& space)
    {
        const auto xyz = space.toXyz * Matrix3::Vector { linearMean[0], linearMean[1], linearMean[2] };

        if (clippedShare > NeutralPicker::clippedShareLimit)
            return "the neutral area is clipped in a channel";

        if (! (xyz[1] >= darkestLuminance))
            return "the neutral area is too dark to measure";

        return {};
    }

    // Greys nearer in luminance than this ratio bend a channel too steeply
    // between them for the rounding of their means.
    constexpr double leastLuminanceRatio = 1.1;

    // The light of several greys: for red and for blue, the least departure
    // from green that any of them shows. A camera's tone curve, applied after
    // the cast, steepens the middle tones and so exaggerates the cast there
    // (by about its contrast there), and eases it only toward white and
    // black; the least cast of the greys is the nearest to the light's own.
    // The bend through the greys, not this light, makes each of them neutral.
    Matrix3::Vector lightOfGreys (const std::vector<NeutralArea::Result>& measured)
    {
        Matrix3::Vector light { 1.0, 1.0, 1.0 };

        for (const size_t c : { (size_t) 0, (size_t) 2 })
        {
            double least = 0.0;
            bool first = true;

            for (const auto& m : measured)
            {
                const double cast = std::log (m.linearMean[c] / m.linearMean[1]);

                if (first || std::abs (cast) < std::abs (least))
                    least = cast;

                first = false;
            }

            light[c] = std::exp (least);
        }

        return light;
    }

    // The white balance and the curves through every part: each channel
    // taken through the part's mean to the grey of the part's luminance, in
    // encoded values (the photo's transfer curve), where a camera's tone
    // curve bent them.
    template <typename Photo>
    NeutralArea::Greys greysOf (const Photo& photo, const std::vector<juce::Rectangle<int>>& areas, const PhotoColourSpace& space)
    {
        NeutralArea::Greys greys;

        if (areas.empty())
        {
            greys.whiteBalance = WhiteBalance::neutral();
            return greys;
        }

        std::vector<NeutralArea::Result> measured;

        for (const auto& area : areas)
        {
            measured.push_back (NeutralArea::measure (photo, area, space));

            // One part sets the light alone; several need only be trusted.
            const auto& m = measured.back();

            if (areas.size() == 1 ? ! m.whiteBalance.has_value() : ! m.trustedMean)
            {
                greys.whyNot = m.whyNot;
                return greys;
            }
        }

        if (measured.size() == 1)
        {
            greys.whiteBalance = measured.front().whiteBalance;
            return greys;
        }

        // Greys that are neutral already need neither a light nor a bend.
        if (std::all_of (measured.begin(), measured.end(), [] (const auto& m) { return isNeutral (m.linearMean); }))
        {
            greys.whiteBalance = WhiteBalance::neutral();
            return greys;
        }

        const auto light = lightOfGreys (measured);
        const auto fromLight = NeutralArea::fromLinearMean (light, 0.0, space);

        if (! fromLight.whiteBalance.has_value())
        {
            greys.whyNot = "the neutral areas' colour is beyond the white balance's range";
            return greys;
        }

        const auto whiteLuminance = (space.toXyz * Matrix3::Vector { 1.0, 1.0, 1.0 })[1];
        std::array<std::vector<std::pair<double, double>>, 3> points;
        std::vector<double> luminances;

        for (const auto& m : measured)
        {
            const auto grey = (space.toXyz * Matrix3::Vector { m.linearMean[0], m.linearMean[1], m.linearMean[2] })[1] / whiteLuminance;
            luminances.push_back (grey);

            for (size_t c = 0; c < 3; ++c)
            {
                const int channel = (int) c;
                points[c].emplace_back (space.curve.encode (channel, (float) m.linearMean[c]),
                                        space.curve.encode (channel, (float) grey));
            }
        }

        std::sort (luminances.begin(), luminances.end());

        for (size_t i = 1; i < luminances.size(); ++i)
        {
            if (luminances[i] < luminances[i - 1] * leastLuminanceRatio)
            {
                greys.whyNot = "two neutral areas are too close in brightness";
                return greys;
            }
        }

        for (size_t c = 0; c < 3; ++c)
        {
            auto curve = MonotoneCurve::through (points[c]);

            if (! curve.has_value())
            {
                greys.whyNot = "the neutral areas do not grow lighter together in every channel";
                return greys;
            }

            greys.curves[c] = std::move (*curve);
        }

        greys.whiteBalance = fromLight.whiteBalance;
        return greys;
    }

    NeutralArea::Result outside (juce::Rectangle<int> area, int width, int height)
    {
        NeutralArea::Result result;
        result.whyNot = "the neutral area " + NeutralArea::describe (area) + " is not inside the " + juce::String (width)
                      + " x " + juce::String (height) + " picture";
        return result;
    }
}

NeutralArea::Greys NeutralArea::measureGreys (const juce::Image& photo, const std::vector<juce::Rectangle<int>>& areas,
                                              const PhotoColourSpace& space)
{
    return greysOf (photo, areas, space);
}

NeutralArea::Greys NeutralArea::measureGreys (const DeepImage& photo, const std::vector<juce::Rectangle<int>>& areas,
                                              const PhotoColourSpace& space)
{
    return greysOf (photo, areas, space);
}

juce::String NeutralArea::describe (juce::Rectangle<int> area)
{
    return juce::String (area.getX()) + "," + juce::String (area.getY()) + "," + juce::String (area.getWidth()) + ","
         + juce::String (area.getHeight());
}

NeutralArea::Result NeutralArea::fromLinearMean (const std::array<double, 3>& linearMean, double clippedShare,
                                                 const PhotoColourSpace& space)
{
    Result result;
    result.linearMean = linearMean;
    const auto xyz = space.toXyz * Matrix3::Vector { linearMean[0], linearMean[1], linearMean[2] };

    if ((result.whyNot = untrusted (linearMean, clippedShare, space)).isNotEmpty())
        return result;

    result.trustedMean = true;

    if (isNeutral (linearMean))
        result.whiteBalance = WhiteBalance::neutral();
    else if (! (result.whiteBalance = WhiteBalance::ofLight (Chromaticity::xyOf (xyz))))
        result.whyNot = "the neutral area's colour is beyond the white balance's range";

    return result;
}

NeutralArea::Result NeutralArea::measure (const juce::Image& photo, juce::Rectangle<int> area, const PhotoColourSpace& space)
{
    if (! photo.isValid() || ! photo.getBounds().contains (area) || area.isEmpty())
        return outside (area, photo.getWidth(), photo.getHeight());

    // Counted by value first, then each value's linear value times its
    // count: a large drag covers a million pixels, and 256 values a channel
    // are all there can be.
    std::array<std::array<juce::int64, 256>, 3> counts {};
    juce::int64 pixels = 0, clipped = 0;

    PixelScan::forEachRGB (photo, area, [&] (juce::uint8 r, juce::uint8 g, juce::uint8 b)
    {
        ++counts[0][r];
        ++counts[1][g];
        ++counts[2][b];
        ++pixels;
        clipped += (r == 0 || r == 255 || g == 0 || g == 255 || b == 0 || b == 255) ? 1 : 0;
    });

    const auto n = (double) juce::jmax<juce::int64> (1, pixels);
    std::array<double, 3> mean {};

    for (size_t c = 0; c < 3; ++c)
    {
        double sum = 0.0;

        for (int v = 0; v < 256; ++v)
            sum += (double) counts[c][(size_t) v] * (double) space.curve.linear ((int) c, (juce::uint8) v);

        mean[c] = sum / n;
    }

    return fromLinearMean (mean, (double) clipped / n, space);
}

NeutralArea::Result NeutralArea::measure (const DeepImage& photo, juce::Rectangle<int> area, const PhotoColourSpace& space)
{
    if (! photo.isValid() || ! juce::Rectangle<int> (photo.width, photo.height).contains (area) || area.isEmpty())
        return outside (area, photo.width, photo.height);

    const int maxValue = photo.maxValue();
    const auto channels = (size_t) photo.channels;
    Sums sums;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto* p = photo.line (y) + (size_t) area.getX() * channels;

        for (int x = 0; x < area.getWidth(); ++x, p += channels)
        {
            bool clipped = false;
            std::array<float, 3> linear {};

            for (int c = 0; c < 3; ++c)
            {
                const int value = juce::jmin<int> (p[c], maxValue);
                linear[(size_t) c] = space.curve.linearise (c, (float) value / (float) maxValue);
                clipped = clipped || value == 0 || value == maxValue;
            }

            sums.add (linear, clipped);
        }
    }

    return sums.result (space);
}

}   // namespace ochrella::imaging
