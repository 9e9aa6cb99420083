/*
 * Estimates the colour of the light in a photo from its reduced linear copy and decides whether
 * that estimate is fit to propose. A per-channel statistic stands for the light's linear RGB; it
 * becomes a chromaticity, then a temperature and tint, and the proposal lies part of the way back
 * toward D65. Beside it, the spread of the pixels' colours and the distance between the methods'
 * estimates are measured, and abstentionOf weighs them all in a fixed order. Each step passes its
 * result on by value, and the one thing kept between calls is D65's own uv.
 */
#include "imaging/analysis/WhiteBalanceEstimate.h"

#include "imaging/colour/LinearSrgb.h"

#include <algorithm>
#include <cmath>

namespace ochrella::imaging
{

// These lines go into abstention, where a text that is not empty makes proposes() false.
const char* const WhiteBalanceEstimate::balancedAlready = "Auto: looks balanced already";
const char* const WhiteBalanceEstimate::oneColour = "Auto: not sure (one colour fills the picture)";
const char* const WhiteBalanceEstimate::beyondRange = "Auto: not sure (the light is beyond the temperature range)";
const char* const WhiteBalanceEstimate::nothingToMeasure = "Auto: not sure (too dark or clipped to measure)";

namespace
{
    using Rgb = ReducedLinearCopy::Rgb;
    using Sums = std::array<double, 3>;

    // Shared by shadesOfGrey and greyEdge. A higher power moves the result from the plain mean
    // toward the largest value.
    constexpr double minkowskiPower = 6.0;
    constexpr double brightShare = 0.01;

    // The brightest pixels can be a coloured lamp or a sunlit coloured
    // surface as well as a white one. The estimate is refined twice on the
    // pixels whose colour lies near it: the brightest of those, which drops
    // the coloured ones and keeps the whites and light greys.
    constexpr double nearEstimate = 0.015;   // in uv
    constexpr double refinedShare = 0.03;    // of the pixels near the estimate
    constexpr double fewestNear = 0.01;      // of every measured pixel, or the first estimate stands
    constexpr int refinements = 2;

    // What a method makes of the pixels. Light may be a sum or a mean: the chromaticity and
    // lightRgb depend on the ratios between channels alone, so a common factor drops out.
    struct Statistic
    {
        Sums light {};
        // How many values went into light, which differs by method: pixels, gradients, or just the
        // brightest share. Zero means there was nothing to measure.
        int pixels = 0;
    };

    // Leaves the sums undivided, as the scale of light does not matter.
    Statistic greyWorld (const ReducedLinearCopy& copy)
    {
        Statistic s;

        for (int y = 0; y < copy.getHeight(); ++y)
            for (int x = 0; x < copy.getWidth(); ++x)
                if (copy.isUsable (x, y))
                {
                    for (size_t c = 0; c < 3; ++c)
                        s.light[c] += copy.at (x, y)[c];

                    ++s.pixels;
                }

        return s;
    }

    // The p-th root of the mean of p-th powers, for each channel by itself. With values 0.2 and
    // 0.8 the powers average about 0.131 and the sixth root is about 0.71, where a plain mean
    // gives 0.5.
    Statistic minkowski (const std::vector<Rgb>& values)
    {
        Statistic s;

        for (const auto& v : values)
            for (size_t c = 0; c < 3; ++c)
                s.light[c] += std::pow ((double) v[c], minkowskiPower);

        // The divisor is at least 1, so an empty list gives zero light instead of a division by
        // zero; its pixel count of 0 then marks it as no estimate.
        for (auto& l : s.light)
            l = std::pow (l / (double) std::max<size_t> (1, values.size()), 1.0 / minkowskiPower);

        s.pixels = (int) values.size();
        return s;
    }

    std::vector<Rgb> usablePixels (const ReducedLinearCopy& copy)
    {
        std::vector<Rgb> values;
        values.reserve ((size_t) copy.usableCount());

        for (int y = 0; y < copy.getHeight(); ++y)
            for (int x = 0; x < copy.getWidth(); ++x)
                if (copy.isUsable (x, y))
                    values.push_back (copy.at (x, y));

        return values;
    }

    // The scale of rgb drops out here, so a channel sum and a single pixel can be compared in the
    // same diagram.
    Chromaticity::Uv uvOfLinear (const Matrix3::Vector& rgb)
    {
        return Chromaticity::uvOf (Chromaticity::xyOf (LinearSrgb::toXyz() * rgb));
    }

    double distance (const Chromaticity::Uv& a, const Chromaticity::Uv& b) noexcept
    {
        return std::hypot (a.u - b.u, a.v - b.v);
    }

    // The sum of the brightest share of values (which it reorders).
    Statistic brightestOf (std::vector<Rgb>& values, double share)
    {
        const auto brightness = [] (const Rgb& v) { return v[0] + v[1] + v[2]; };
        // At least one value counts even in a tiny picture: 1 % of 40 values rounds to 0 and is
        // raised to 1. For 512 x 384 values it is 1966.
        const auto count = std::max<size_t> (1, (size_t) std::lround ((double) values.size() * share));
        Statistic s;

        // This has to come before the selection, as count is 1 even for an empty list and would
        // reach past its end.
        if (values.empty())
            return s;

        // A partial selection is enough: it puts the count brightest first, in no particular
        // order, without the cost of sorting them all.
        std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) (count - 1), values.end(),
                          [&] (const Rgb& a, const Rgb& b) { return brightness (a) > brightness (b); });

        for (size_t i = 0; i < count; ++i)
            for (size_t c = 0; c < 3; ++c)
                s.light[c] += values[i][c];

        s.pixels = (int) count;
        return s;
    }

    // Guards what follows from a light without red, green or blue: the refinement and whiteOf stop
    // here, and the division by green in of() relies on it.
    bool hasEveryChannel (const Statistic& s) noexcept
    {
        return s.pixels > 0 && *std::min_element (s.light.begin(), s.light.end()) > 0.0;
    }

    // Starts from the brightest 1 % of all pixels, then twice gathers the pixels near the current
    // estimate and takes the brightest 3 % of those as the next one.
    Statistic brightPixels (const ReducedLinearCopy& copy)
    {
        auto values = usablePixels (copy);
        auto s = brightestOf (values, brightShare);
        std::vector<Rgb> near;

        for (int round = 0; round < refinements && hasEveryChannel (s); ++round)
        {
            const auto estimate = uvOfLinear (s.light);
            // Each round searches all the values again, not the last round's near ones, so a pixel
            // left out at first can come in once the estimate has moved.
            near.clear();

            for (const auto& v : values)
                if (distance (uvOfLinear ({ v[0], v[1], v[2] }), estimate) < nearEstimate)
                    near.push_back (v);

            // The extra 1.0 keeps near from being empty in small pictures. With 10000 values the
            // first estimate uses 100, and a round needs 101 near pixels to go on; with 20 values
            // it needs 2. On a break, s stays as the round before left it.
            if ((double) near.size() < fewestNear * (double) values.size() + 1.0)
                break;

            s = brightestOf (near, refinedShare);
        }

        return s;
    }

    // A plane of the copy's size, row by row, and the grey-edge steps on it.
    template <typename T>
    struct Plane
    {
        int width = 0, height = 0;
        // T must not be bool: std::vector<bool> has no plain references for at() to return, which
        // is why the usable plane holds bytes.
        std::vector<T> values;

        Plane (int w, int h, T initial) : width (w), height (h), values ((size_t) w * (size_t) h, initial) {}

        T& at (int x, int y) noexcept { return values[(size_t) y * (size_t) width + (size_t) x]; }
        const T& at (int x, int y) const noexcept { return values[(size_t) y * (size_t) width + (size_t) x]; }
    };

    // A binomial blur (1 4 6 4 1) / 16 along each axis, about a Gaussian of
    // one pixel: it keeps noise and JPEG blocks out of the gradients.
    Plane<Rgb> blurred (const ReducedLinearCopy& copy)
    {
        // The weights add up to 1, so an even area keeps its value.
        constexpr float weights[5] = { 1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16 };
        const int w = copy.getWidth(), h = copy.getHeight();
        Plane<Rgb> across (w, h, Rgb {}), out (w, h, Rgb {});

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = -2; k <= 2; ++k)
                {
                    // Beyond the border the edge pixel is repeated, so the weights still add up to
                    // 1 there.
                    const auto& v = copy.at (juce::jlimit (0, w - 1, x + k), y);

                    for (size_t c = 0; c < 3; ++c)
                        across.at (x, y)[c] += weights[k + 2] * v[c];
                }

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = -2; k <= 2; ++k)
                {
                    // The second pass reads the first one's result, which makes the two a 5 x 5
                    // blur for ten reads a pixel instead of 25.
                    const auto& v = across.at (x, juce::jlimit (0, h - 1, y + k));

                    for (size_t c = 0; c < 3; ++c)
                        out.at (x, y)[c] += weights[k + 2] * v[c];
                }

        return out;
    }

    // Whether every pixel within radius (a square) holds a measurement: the
    // blur and the derivative reach that far.
    Plane<juce::uint8> usableAround (const ReducedLinearCopy& copy, int radius)
    {
        const int w = copy.getWidth(), h = copy.getHeight();
        // Both planes start at 0 and the loops skip a border of radius pixels, so pixels whose
        // square leaves the picture count as unusable. A picture narrower or lower than 7 pixels
        // has none for radius 3.
        Plane<juce::uint8> across (w, h, 0), out (w, h, 0);

        for (int y = 0; y < h; ++y)
            for (int x = radius; x < w - radius; ++x)
            {
                bool all = true;

                for (int k = -radius; k <= radius && all; ++k)
                    all = copy.isUsable (x + k, y);

                across.at (x, y) = all ? 1 : 0;
            }

        // Each across value already answers for its row, so a column of them answers for the whole
        // square.
        for (int y = radius; y < h - radius; ++y)
            for (int x = 0; x < w; ++x)
            {
                bool all = true;

                for (int k = -radius; k <= radius && all; ++k)
                    all = across.at (x, y + k) != 0;

                out.at (x, y) = all ? 1 : 0;
            }

        return out;
    }

    // Takes the size of the gradient in each channel separately and hands the list to minkowski,
    // as if the gradients were pixels.
    Statistic greyEdge (const ReducedLinearCopy& copy)
    {
        const auto smooth = blurred (copy);
        // The blur reaches 2 pixels and the central difference 1 more, hence 3. The blur itself
        // also mixes in clipped and near-black pixels; this mask keeps the gradients they touch
        // out.
        const auto usable = usableAround (copy, 3);
        std::vector<Rgb> gradients;

        for (int y = 1; y < copy.getHeight() - 1; ++y)
            for (int x = 1; x < copy.getWidth() - 1; ++x)
            {
                if (usable.at (x, y) == 0)
                    continue;

                Rgb g;

                for (size_t c = 0; c < 3; ++c)
                {
                    const float dx = 0.5f * (smooth.at (x + 1, y)[c] - smooth.at (x - 1, y)[c]);
                    const float dy = 0.5f * (smooth.at (x, y + 1)[c] - smooth.at (x, y - 1)[c]);
                    g[c] = std::sqrt (dx * dx + dy * dy);
                }

                gradients.push_back (g);
            }

        return minkowski (gradients);
    }

    Statistic statisticOf (const ReducedLinearCopy& copy, WhiteBalanceEstimate::Method method)
    {
        switch (method)
        {
            case WhiteBalanceEstimate::Method::greyWorld: return greyWorld (copy);
            case WhiteBalanceEstimate::Method::shadesOfGrey: return minkowski (usablePixels (copy));
            case WhiteBalanceEstimate::Method::greyEdge: return greyEdge (copy);
            case WhiteBalanceEstimate::Method::brightPixels: return brightPixels (copy);
        }

        // Reached only by a value outside the enum. The empty statistic has no pixels, so it leads
        // to no white. Without a default case the compiler can warn of a method left out above.
        return {};
    }

    // Where the measured pixels' chromaticities lie: their mean, and how far
    // they lie from it (root mean square, in uv).
    struct Spread
    {
        Chromaticity::Uv mean;
        double distance = 0.0;
    };

    // Every usable pixel counts alike, whatever its brightness. Without usable pixels the distance
    // stays 0, which abstentionOf must not take for a single colour.
    Spread spreadOf (const ReducedLinearCopy& copy)
    {
        std::vector<Chromaticity::Uv> uvs;

        for (const auto& p : usablePixels (copy))
            uvs.push_back (uvOfLinear ({ p[0], p[1], p[2] }));

        Spread s;

        if (uvs.empty())
            return s;

        for (const auto& uv : uvs)
        {
            s.mean.u += uv.u / (double) uvs.size();
            s.mean.v += uv.v / (double) uvs.size();
        }

        double squares = 0.0;

        for (const auto& uv : uvs)
            squares += std::pow (distance (uv, s.mean), 2.0);

        s.distance = std::sqrt (squares / (double) uvs.size());
        return s;
    }

    const Chromaticity::Uv& d65() noexcept
    {
        // Worked out on first use; the language makes that initialisation safe across threads.
        static const auto uv = Chromaticity::uvOf (LinearSrgb::white());
        return uv;
    }

    // The first reason that holds wins, so the order of the checks matters. An empty text means
    // the estimate is proposed.
    juce::String abstentionOf (const WhiteBalanceEstimate& e, const Spread& spread, int usablePixels)
    {
        using E = WhiteBalanceEstimate;

        // A picture of one colour says nothing of the light, unless that
        // colour is grey under D65's light already.
        if (usablePixels > 0 && e.spread < E::smallestSpread)
            return distance (spread.mean, d65()) < E::balancedDistance ? E::balancedAlready : E::oneColour;

        // Comes after the check on spread, so a plain picture is named as such even when its
        // method found nothing, as greyEdge may.
        if (e.measuredPixels == 0)
            return E::nothingToMeasure;

        const auto& l = e.estimatedLight;

        // Has to stand before the check on distanceFromD65: that stays 0 when there is no
        // estimated white, and would pass for balanced.
        if (! l || l->kelvin < E::lowestKelvin || l->kelvin > E::highestKelvin)
            return E::beyondRange;

        if (e.distanceFromD65 < E::balancedDistance)
            return E::balancedAlready;

        // Checked after the distance from D65, so an estimate close to D65 counts as balanced even
        // where the methods part.
        if (e.disagreement > E::largestDisagreement || std::abs (l->duv) > E::largestDuv)
            return E::oneColour;

        // The estimated light has a temperature here, but the proposal part of the way to it may
        // still have none.
        if (! e.light)
            return E::beyondRange;

        return {};
    }

    // A channel the light has none of puts it beyond every temperature (and
    // beyond sRGB's gamut): no white to estimate.
    std::optional<Chromaticity::Xy> whiteOf (const Statistic& statistic)
    {
        if (! hasEveryChannel (statistic))
            return std::nullopt;

        return Chromaticity::xyOf (LinearSrgb::toXyz() * statistic.light);
    }

    // How far apart the two furthest estimates lie, in uv, of the method's
    // own and those that lean toward the light rather than the scene's
    // colours: grey world is left out unless it is the method, as it follows
    // a dominant colour by design and so parts from the others on every
    // colourful photo, cast or not.
    double disagreementOf (const ReducedLinearCopy& copy, WhiteBalanceEstimate::Method method,
                           const std::array<std::optional<Chromaticity::Xy>, 4>& known)
    {
        std::vector<Chromaticity::Uv> whites;

        // Runs over the enum's values as 0 to 3, so a new method needs this bound and the size of
        // known changed too.
        for (int m = 0; m < 4; ++m)
        {
            if (m == (int) WhiteBalanceEstimate::Method::greyWorld && method != WhiteBalanceEstimate::Method::greyWorld)
                continue;

            // A white passed in known is reused, which spares measuring the chosen method twice.
            const auto white = known[(size_t) m] ? known[(size_t) m] : whiteOf (statisticOf (copy, (WhiteBalanceEstimate::Method) m));

            if (white)
                whites.push_back (Chromaticity::uvOf (*white));
        }

        // Methods without a white are left out, and fewer than two whites give 0, which counts as
        // agreement.
        double largest = 0.0;

        for (size_t i = 0; i < whites.size(); ++i)
            for (size_t j = i + 1; j < whites.size(); ++j)
                largest = std::max (largest, distance (whites[i], whites[j]));

        return largest;
    }
}

WhiteBalanceEstimate WhiteBalanceEstimate::of (const ReducedLinearCopy& pixels, Method method)
{
    WhiteBalanceEstimate e;
    e.method = method;
    const auto statistic = statisticOf (pixels, method);
    const auto spread = spreadOf (pixels);
    e.spread = spread.distance;
    e.measuredPixels = statistic.pixels;
    e.estimatedWhite = whiteOf (statistic);

    if (e.estimatedWhite)
    {
        // Scales the light to green at 1: sums of 2.0, 1.6 and 1.2 become 1.25, 1 and 0.75.
        for (size_t c = 0; c < 3; ++c)
            e.lightRgb[c] = statistic.light[c] / statistic.light[1];

        e.estimatedLight = CorrelatedColourTemperature::of (*e.estimatedWhite);
        e.distanceFromD65 = distance (Chromaticity::uvOf (*e.estimatedWhite), d65());
        // The proposal is filled in before the abstention is decided, so white and light can hold
        // values that are not proposed; proposes() tells which.
        e.white = partWayFromD65 (*e.estimatedWhite, proposedShare);
        e.light = CorrelatedColourTemperature::of (e.white);

        std::array<std::optional<Chromaticity::Xy>, 4> known;
        known[(size_t) method] = e.estimatedWhite;
        e.disagreement = disagreementOf (pixels, method, known);
    }

    e.abstention = abstentionOf (e, spread, pixels.usableCount());
    return e;
}

Chromaticity::Xy WhiteBalanceEstimate::partWayFromD65 (const Chromaticity::Xy& white, double share) noexcept
{
    const auto uv = Chromaticity::uvOf (white);
    const auto& d = d65();
    // A straight line in uv: share 0 gives D65 and 1 gives white. At 0.8, a white 0.02 from D65 is
    // brought to 0.016.
    return Chromaticity::xyOf (Chromaticity::Uv { d.u + share * (uv.u - d.u), d.v + share * (uv.v - d.v) });
}

WhiteBalanceEstimate WhiteBalanceEstimate::of (const juce::Image& photo, const TransferCurve& curve, Method method)
{
    return of (ReducedLinearCopy (photo, curve), method);
}

const char* WhiteBalanceEstimate::nameOf (Method method) noexcept
{
    // The texts spell out the power and the share, so they must change along with minkowskiPower
    // and brightShare.
    switch (method)
    {
        case Method::greyWorld: return "grey world";
        case Method::shadesOfGrey: return "shades of grey (p = 6)";
        case Method::greyEdge: return "grey edge (p = 6)";
        case Method::brightPixels: return "bright pixels (1 %, refined)";
    }

    return "";
}

}   // namespace ochrella::imaging
