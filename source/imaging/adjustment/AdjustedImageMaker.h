#pragma once

#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"

namespace ochrella::imaging
{

// Makes adjusted images like ColourAdjust::adjust, for a caller that asks again
// and again with the same loaded image, as the after view does on every slider
// move:
// - the reduced source is kept while the source (the same shared image data)
//   and the fit box's size are unchanged, so a slider move only shifts at most
//   the box's pixels, and the result never varies between two moves back to the
//   same slider values;
// - result buffers are reused, but only once nobody else holds them any more
//   (reference count 1): an image that a caller still keeps is never written.
// The source's pixels must not change while it stays the source (loaded images
// are never written in place). For use on one thread.
class AdjustedImageMaker
{
public:
    AdjustedImageMaker() = default;

    // Same inputs and result as ColourAdjust::adjust.
    juce::Image make (const juce::Image& source, double red, double green, double blue,
                      std::optional<juce::Rectangle<int>> fitBox = std::nullopt);

    // The same after a white balance (whiteBalance's kernel); the identity
    // kernel gives exactly what make gives without it. A fitted result also
    // keeps the reduced source balanced, once per white balance, for what
    // counts the picture's values (getBalancedFittedSource).
    juce::Image make (const juce::Image& source, double red, double green, double blue,
                      const WhiteBalanceKernel& kernel, const WhiteBalance& whiteBalance,
                      std::optional<juce::Rectangle<int>> fitBox = std::nullopt);

    // Takes fitted as source reduced to fitBox's size, made elsewhere (on
    // a worker thread, with ColourAdjust::fitToBox), so that the next fitted
    // call with that source and box size does not reduce it again.
    void useFittedSource (const juce::Image& source, juce::Rectangle<int> fitBox, const juce::Image& fitted);

    // Makes the balanced picture again on the next call, for a kernel that
    // changed while the white balance it was named by did not.
    void forgetBalance();

    // Lets go of every kept image, freeing their memory.
    void clear();

    // The reduced source that fitted results are computed from (invalid before
    // the first fitted call).
    const juce::Image& getFittedSource() const noexcept   { return fittedSource; }

    // What the channel offsets of the last fitted result shifted: the reduced
    // source white-balanced, or the reduced source itself at the neutral setting.
    const juce::Image& getBalancedFittedSource() const noexcept
    {
        return balancedSource.isValid() ? balancedSource : fittedSource;
    }

private:
    juce::Image takeBuffer (juce::Image* buffers, int numBuffers, const juce::Image& layoutToMatch);

    // Kept as a handle, not a pointer, so that its address cannot be taken by
    // another image while it is compared with.
    juce::Image fittedFrom;
    int fittedBoxWidth = 0, fittedBoxHeight = 0;
    juce::Image fittedSource;

    // The reduced source balanced, and what it was balanced from and with.
    juce::Image balancedSource, balancedFrom;
    WhiteBalance balancedWith;
    juce::Image balancedBuffers[2];
    void balanceFittedSource (const WhiteBalanceKernel& kernel, const WhiteBalance& whiteBalance);

    // The reduced source's values made linear (an opaque one's), kept
    // while the source and the kernel's curve stay: a temperature or tint
    // drag then only adapts and encodes. The kernel that made them holds
    // its curve, so no other curve can take its place unnoticed.
    std::vector<float> linearPlanes;
    juce::Image linearFrom;
    WhiteBalanceKernel linearisedWith;
    bool balanceFromLinear (const WhiteBalanceKernel& kernel);

    // Two view-sized buffers: while the view shows one result, the one it
    // showed before is free again. One full-size buffer: those are large.
    juce::Image fittedBuffers[2];
    juce::Image fullSizeBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdjustedImageMaker)
};

} // namespace ochrella::imaging
