#pragma once

#include "imaging/pixels/DeepImage.h"

#include <juce_graphics/juce_graphics.h>
#include <array>
#include <optional>

namespace ochrella::imaging
{

// The colour adjustment: every pixel's red, green and blue are shifted by a
// percentage of full scale, optionally after reducing the image to fit a box.
//
// A channel value v (straight, as Image::getPixelAt reads it) becomes
// clamp (int (v + offset), 0, 255) with offset = (percentage / 100.0) * 255.0,
// the conversion truncating toward zero; alpha never changes. The result is
// written the way Image::setPixelAt writes, so an image with alpha stores the
// new colour premultiplied. The result is bit-identical to that per-pixel
// procedure (getPixelAt, shift, setPixelAt) but works on whole lines through
// lookup tables, and through saturating vector adds where a table is a plain
// clamped shift.
class WhiteBalanceKernel;

namespace ColourAdjust
{
    // The channel offset for a percentage. A NaN percentage counts as 0.
    double offsetFor (double percentage) noexcept;

    // What each straight value (the index) of a channel becomes.
    using ChannelTable = std::array<juce::uint8, 256>;

    // Red's, green's and blue's tables, in that order.
    using ChannelTables = std::array<ChannelTable, 3>;

    // What each straight value of a channel becomes for a percentage.
    ChannelTable channelTable (double percentage) noexcept;

    // The size an image of width x height is reduced to so that it fits the
    // width and height of fitBox (its position is ignored). Returns the
    // image's own size when it fits already: an image is never enlarged.
    // A box without area gives an empty rectangle; a reduced side is never
    // below 1 pixel.
    juce::Rectangle<int> fittedSize (int width, int height, juce::Rectangle<int> fitBox) noexcept;

    // The source reduced to fittedSize as Image::rescaled does it with high
    // resampling quality, but drawn onto a cleared image so that the result is
    // the same on every call; or the source itself (the same shared image) when
    // it fits. Invalid when the source is invalid or the box has no area.
    juce::Image fitToBox (const juce::Image& source, juce::Rectangle<int> fitBox);

    // A new image with image's format, size and kind of pixel storage, its
    // pixels not cleared: a destination for applyShift.
    juce::Image newImageLike (const juce::Image& image);

    // Writes source's pixels, shifted, into destination. Both must be valid and
    // have the same format and size; they may be the same image (in place).
    void applyShift (const juce::Image& source, const juce::Image& destination,
                     double red, double green, double blue);

    // The same after a white balance: each pixel's straight values are
    // white-balanced first (WhiteBalanceKernel), then shifted as above. An
    // identity kernel gives exactly what applyShift gives without one.
    void applyShift (const juce::Image& source, const juce::Image& destination,
                     double red, double green, double blue, const WhiteBalanceKernel& whiteBalance);

    // Shifts deep samples of depth D in place: a value v
    // becomes clamp (int (v + percentage / 100 * (2^D - 1)), 0, 2^D - 1),
    // truncating toward zero as the 8-bit rule does; alpha never changes
    // (it is straight, so no colour is rounded through it). A white balance,
    // when it is not the identity, comes first.
    void applyShift (DeepImage& image, double red, double green, double blue);
    void applyShift (DeepImage& image, double red, double green, double blue,
                     const WhiteBalanceKernel& whiteBalance);

    // The adjusted image, a new image that shares nothing with source.
    // With a fit box the source is first reduced to fit it (see fittedSize).
    // Invalid when the source is invalid or the fit box has no area.
    juce::Image adjust (const juce::Image& source, double red, double green, double blue,
                        std::optional<juce::Rectangle<int>> fitBox = std::nullopt);

    // The same with a white balance before the shift.
    juce::Image adjust (const juce::Image& source, double red, double green, double blue,
                        const WhiteBalanceKernel& whiteBalance, std::optional<juce::Rectangle<int>> fitBox = std::nullopt);
}

} // namespace ochrella::imaging
