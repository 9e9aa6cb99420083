#pragma once

#include "imaging/colour/MonotoneCurve.h"
#include "imaging/colour/PhotoColourSpace.h"
#include "imaging/colour/WhiteBalance.h"
#include "imaging/pixels/DeepImage.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>
#include <vector>

namespace ochrella::imaging
{

// A white balance applied to a photo's values: each pixel made linear
// through its colour space's transfer curve, adapted by CAT16 from the
// light's white to D65 in the photo's own linear RGB (its primaries, see
// PhotoColourSpace), and encoded again by the same curve. Values the
// adaptation takes beyond the range are limited to it.
//
// With grey curves (several greys picked, see NeutralArea::measureGreys)
// each channel is first bent through its rising curve, on the encoded
// values (where a camera's tone curve acts), which makes every picked grey
// neutral; then made linear, and the adaptation does only what it does
// beyond scaling channels (ChromaticAdaptation::keepingGreys): the bend
// takes the place of its gains, so that greys stay as the bend made them.
// The bend is folded into the tables that make values linear.
//
// The neutral setting is the identity: isIdentity() is true and callers
// skip the linear step altogether, so that not even the curve's rounding
// touches a value. 8-bit values go through the curve's tables (TransferCurve::linear
// and encode8); deeper ones through the curve in floating point.
//
// Copies share the curve; every call is safe from several threads at once.
class WhiteBalanceKernel
{
public:
    // The identity.
    WhiteBalanceKernel() = default;

    using Curves = std::array<MonotoneCurve, 3>;

    WhiteBalanceKernel (const WhiteBalance& whiteBalance, const PhotoColourSpace& space, const Curves& greyCurves = {});

    bool isIdentity() const noexcept { return identity; }

    // The matrix in the photo's linear RGB, row by row: the adaptation, or
    // with grey curves its part that keeps greys.
    const Matrix3& adaptation() const noexcept { return matrix; }

    // One pixel's straight 8-bit values, in place.
    void apply (juce::uint8& red, juce::uint8& green, juce::uint8& blue) const noexcept
    {
        const float r = bent ? (*bentLinear)[0][red] : curve.linear (0, red);
        const float g = bent ? (*bentLinear)[1][green] : curve.linear (1, green);
        const float b = bent ? (*bentLinear)[2][blue] : curve.linear (2, blue);

        const float mixed[3] = { m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b,
                                 m[6] * r + m[7] * g + m[8] * b };

        red = curve.encode8 (0, mixed[0]);
        green = curve.encode8 (1, mixed[1]);
        blue = curve.encode8 (2, mixed[2]);
    }

    // Where a pixel's straight 8-bit red, green and blue lie in its bytes.
    struct Layout
    {
        int stride, red, green, blue;
    };

    // What each balanced 8-bit value of a channel becomes next (the channel
    // offsets' tables): red's, green's and blue's.
    using Tables = std::array<std::array<juce::uint8, 256>, 3>;

    // A run of pixels from src into dst (the same memory for in place), each
    // as apply does it and then through `after`; dst's other bytes are left
    // as they are.
    void applyToLine (const juce::uint8* src, juce::uint8* dst, int numPixels, Layout layout,
                      const Tables& after) const noexcept;

    // Every line of a picture, as applyToLine; a large one (a full-size
    // photo) split among the threads ThreadBudget allows a photo.
    void applyToLines (const juce::Image::BitmapData& src, const juce::Image::BitmapData& dst, Layout layout,
                       const Tables& after) const;

    // For a picture balanced again and again (the view's, through a
    // temperature drag): its red, green and blue made linear once, three
    // planes of width x height values (red's line after line, then
    // green's, then blue's).
    void linearise (const juce::Image::BitmapData& src, Layout layout, std::vector<float>& planes) const;

    // True when other's curve is this one's: planes linearised by either
    // serve both.
    bool hasCurveOf (const WhiteBalanceKernel& other) const noexcept { return linearTables == other.linearTables; }

    // What applyToLines gives with tables that leave every value as it is,
    // from the planes of the source that linearise made with a kernel of
    // the same curve. Not for the identity.
    void applyToLinear (const std::vector<float>& planes, const juce::Image::BitmapData& dst, Layout layout) const;

    // Every pixel of deep samples, in place; alpha is kept (it is straight).
    // A large picture is split among threads as above.
    void apply (DeepImage& image) const;

    // The same, then each channel through a table of maxValue() + 1 entries
    // (the channel offsets'), red's, green's and blue's, in the same pass;
    // the identity only takes the tables. Values beyond the depth (a caller
    // could give them) are limited first.
    using DeepTables = std::array<std::vector<juce::uint16>, 3>;
    void apply (DeepImage& image, const DeepTables& after) const;

private:
    float linearBent (int channel, float encoded) const noexcept;

    bool identity = true, bent = false;
    TransferCurve curve;
    Curves greys;
    // Each 8-bit value bent, then made linear; shared by copies, since
    // linearTables point into it.
    using BentTables = std::array<std::array<float, 256>, 3>;
    std::shared_ptr<const BentTables> bentLinear;
    Matrix3 matrix;
    std::array<float, 9> m { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f };

    // The 8-bit tables, read directly in applyToLine's loop.
    std::array<const float*, 3> linearTables {};
    std::array<const juce::uint32*, 3> encodeSteps {};

    struct WideTables;
    void balanceLine (const juce::uint8* src, juce::uint8* dst, int numPixels, Layout layout, const Tables& after,
                      const WideTables& wide) const noexcept;

    using DeepLinear = std::array<std::vector<float>, 3>;
    void balanceDeep (DeepImage& image, const DeepTables* after) const;
    void applyToDeepLines (DeepImage& image, int firstLine, int endLine, const DeepLinear& linear,
                           const DeepTables* after) const;
    static void mapDeepLines (DeepImage& image, int firstLine, int endLine, const DeepTables& after);
};

}   // namespace ochrella::imaging
