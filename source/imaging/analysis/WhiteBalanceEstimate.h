#pragma once

#include "imaging/analysis/ReducedLinearCopy.h"
#include "imaging/colour/CorrelatedColourTemperature.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace ochrella::imaging
{

// What Auto proposes as a photo's white balance: the colour of the light the
// photo was taken under, estimated from its linear-light pixels, as a
// chromaticity and as a temperature and tint; or why it proposes nothing.
//
// Each method takes a statistic of each channel over the pixels that hold a
// measurement (neither clipped nor near black) as the light's linear RGB:
//   greyWorld     the mean (the scene averages to grey)
//   shadesOfGrey  the Minkowski mean with p = 6 (leans toward the brighter
//                 surfaces, which reflect more of the light)
//   greyEdge      the Minkowski mean (p = 6) of the gradient's size after a
//                 small blur (the differences between surfaces average to grey)
//   brightPixels  the mean of the brightest 1 % (a white patch), refined on
//                 the brightest of the pixels whose colour is near it
// The photo's linear RGB is taken as linear sRGB's. Every call reads only
// its arguments: it may run on any thread.
struct WhiteBalanceEstimate
{
    enum class Method
    {
        greyWorld,
        shadesOfGrey,
        greyEdge,
        brightPixels
    };

    // Chosen on photos under casts (scripts/bench-white-balance-auto.sh
    // prints the figures behind each of these choices).
    static constexpr Method defaultMethod = Method::brightPixels;

    // The Temperature slider's range: a light beyond it is not proposed.
    static constexpr double lowestKelvin = 2000.0, highestKelvin = 15000.0;

    // Within this distance of D65 in the CIE 1960 uv diagram a photo looks
    // balanced already: many uncast photos' estimates lie closer, a 7500 K
    // cast further (0.0085).
    static constexpr double balancedDistance = 0.008;

    // Below this spread of the pixels' chromaticities (their root mean
    // square distance from their mean, in uv) one colour fills the picture:
    // a grey scene under a warm light cannot then be told from a warm scene.
    static constexpr double smallestSpread = 0.01;

    // When one colour dominates a varied picture (a sunset, autumn leaves, a
    // sky) the statistics part: the Minkowski mean follows the colour, the
    // brightest pixels and the edges less. Beyond this distance (in uv)
    // between the two furthest apart of the method's own, shades of grey,
    // grey edge and bright pixels, none is to be trusted.
    static constexpr double largestDisagreement = 0.025;

    // Lights lie near the Planckian locus: lamps within about 0.006 of it
    // (ANSI C78.377), daylight within 0.005. An estimate further off it, in
    // Duv, is a scene's colour (foliage, flowers) taken for the light's.
    static constexpr double largestDuv = 0.015;

    // The share of the way from D65 to the estimated light that the proposal
    // goes: an estimate overshoots on colourful photos, and a correction
    // short of the light loses less there than it costs on true casts.
    static constexpr double proposedShare = 0.8;

    static const char* const balancedAlready;
    static const char* const oneColour;
    static const char* const beyondRange;
    static const char* const nothingToMeasure;

    Method method = defaultMethod;
    Matrix3::Vector lightRgb { 1.0, 1.0, 1.0 };                         // the estimated light's white in linear sRGB, green at 1
    std::optional<Chromaticity::Xy> estimatedWhite;                     // nothing when the light has no blue (or red, or green)
    std::optional<CorrelatedColourTemperature::Light> estimatedLight;   // nothing beyond what a temperature describes

    // The white balance proposed: proposedShare of the way from D65 to the
    // estimated light, in uv.
    Chromaticity::Xy white;
    std::optional<CorrelatedColourTemperature::Light> light;

    double distanceFromD65 = 0.0;   // of the estimated white, in uv
    double spread = 0.0;            // in uv
    double disagreement = 0.0;      // in uv
    int measuredPixels = 0;

    // Empty when the estimate is proposed, else the line that says why not.
    juce::String abstention;

    bool proposes() const noexcept { return abstention.isEmpty(); }

    static WhiteBalanceEstimate of (const ReducedLinearCopy& pixels, Method method = defaultMethod);
    static WhiteBalanceEstimate of (const juce::Image& photo, const TransferCurve& curve, Method method = defaultMethod);

    static const char* nameOf (Method method) noexcept;

    // The white a share of the way from D65 to white, in uv.
    static Chromaticity::Xy partWayFromD65 (const Chromaticity::Xy& white, double share) noexcept;
};

}   // namespace ochrella::imaging
