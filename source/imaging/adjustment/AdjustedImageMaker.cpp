#include "imaging/adjustment/AdjustedImageMaker.h"

#include <iterator>
#include <utility>

namespace ochrella::imaging
{

namespace
{
    // Whether a buffer made for a can hold a result for b.
    bool sameLayout (const juce::Image& a, const juce::Image& b)
    {
        return a.getFormat() == b.getFormat()
            && a.getWidth() == b.getWidth()
            && a.getHeight() == b.getHeight()
            && a.getPixelData()->createType()->getTypeID() == b.getPixelData()->createType()->getTypeID();
    }
}

juce::Image AdjustedImageMaker::make (const juce::Image& source, double red, double green, double blue,
                                      std::optional<juce::Rectangle<int>> fitBox)
{
    return make (source, red, green, blue, WhiteBalanceKernel(), WhiteBalance::neutral(), fitBox);
}

juce::Image AdjustedImageMaker::make (const juce::Image& source, double red, double green, double blue,
                                      const WhiteBalanceKernel& kernel, const WhiteBalance& whiteBalance,
                                      std::optional<juce::Rectangle<int>> fitBox)
{
    if (! source.isValid())
    {
        clear();
        return {};
    }

    // A full-size buffer for another image is large and of no further use.
    if (fullSizeBuffer.isValid() && ! sameLayout (fullSizeBuffer, source))
        fullSizeBuffer = {};

    if (! fitBox.has_value())
    {
        auto result = takeBuffer (&fullSizeBuffer, 1, source);
        ColourAdjust::applyShift (source, result, red, green, blue, kernel);
        return result;
    }

    if (fittedFrom.getPixelData() != source.getPixelData()
         || fittedBoxWidth != fitBox->getWidth() || fittedBoxHeight != fitBox->getHeight())
    {
        fittedSource = ColourAdjust::fitToBox (source, *fitBox);
        fittedFrom = source;
        fittedBoxWidth = fitBox->getWidth();
        fittedBoxHeight = fitBox->getHeight();
    }

    if (! fittedSource.isValid())
        return {};

    balanceFittedSource (kernel, whiteBalance);
    auto result = takeBuffer (fittedBuffers, (int) std::size (fittedBuffers), fittedSource);

    // Without alpha the kept balanced picture holds the balanced values
    // exactly, so only the shift is left. With alpha, balanced and shifted
    // in one pass, as the full size is: a balanced picture kept in between
    // would round a translucent pixel's colour through its alpha twice.
    if (balancedSource.isValid() && ! fittedSource.hasAlphaChannel())
        ColourAdjust::applyShift (balancedSource, result, red, green, blue);
    else
        ColourAdjust::applyShift (fittedSource, result, red, green, blue, kernel);

    return result;
}

void AdjustedImageMaker::balanceFittedSource (const WhiteBalanceKernel& kernel, const WhiteBalance& whiteBalance)
{
    if (kernel.isIdentity())
    {
        balancedSource = balancedFrom = {};
        return;
    }

    if (balancedSource.isValid() && balancedFrom == fittedSource && balancedWith == whiteBalance)
        return;

    // Written into a buffer nobody else holds: the histogram keeps the
    // last one it counted until it counts this one, so two take turns.
    balancedSource = {};
    balancedSource = takeBuffer (balancedBuffers, (int) std::size (balancedBuffers), fittedSource);

    if (! balanceFromLinear (kernel))
        ColourAdjust::applyShift (fittedSource, balancedSource, 0.0, 0.0, 0.0, kernel);

    balancedFrom = fittedSource;
    balancedWith = whiteBalance;
}

bool AdjustedImageMaker::balanceFromLinear (const WhiteBalanceKernel& kernel)
{
    // A view-sized picture only: three floats a pixel.
    constexpr juce::int64 largestPicture = 1 << 22;

    if (fittedSource.getFormat() != juce::Image::RGB
         || (juce::int64) fittedSource.getWidth() * fittedSource.getHeight() > largestPicture)
        return false;

    const juce::Image::BitmapData src (fittedSource, juce::Image::BitmapData::readOnly);

    if (src.pixelStride != 3)
        return false;

    const WhiteBalanceKernel::Layout layout { 3, juce::PixelRGB::indexR, juce::PixelRGB::indexG, juce::PixelRGB::indexB };

    if (linearFrom != fittedSource || ! kernel.hasCurveOf (linearisedWith))
    {
        kernel.linearise (src, layout, linearPlanes);
        linearFrom = fittedSource;
        linearisedWith = kernel;
    }

    const juce::Image::BitmapData dst (balancedSource, juce::Image::BitmapData::writeOnly);
    kernel.applyToLinear (linearPlanes, dst, layout);
    return true;
}

void AdjustedImageMaker::useFittedSource (const juce::Image& source, juce::Rectangle<int> fitBox, const juce::Image& fitted)
{
    fittedSource = fitted;
    fittedFrom = source;
    fittedBoxWidth = fitBox.getWidth();
    fittedBoxHeight = fitBox.getHeight();
}

void AdjustedImageMaker::forgetBalance()
{
    balancedFrom = {};
}

void AdjustedImageMaker::clear()
{
    fittedFrom = {};
    fittedBoxWidth = fittedBoxHeight = 0;
    fittedSource = {};
    balancedSource = balancedFrom = {};

    for (auto& buffer : balancedBuffers)
        buffer = {};

    linearPlanes = {};
    linearFrom = {};
    linearisedWith = {};

    for (auto& buffer : fittedBuffers)
        buffer = {};

    fullSizeBuffer = {};
}

juce::Image AdjustedImageMaker::takeBuffer (juce::Image* buffers, int numBuffers, const juce::Image& layoutToMatch)
{
    // A buffer whose only holder is this object can be overwritten: every image
    // handed out earlier that a caller still keeps has a higher count.
    for (int i = 0; i < numBuffers; ++i)
        if (buffers[i].isValid() && buffers[i].getReferenceCount() == 1 && sameLayout (buffers[i], layoutToMatch))
            return buffers[i];

    // Replace a slot nobody else uses, else the oldest one: forgetting an image
    // a caller still holds leaves it to that caller.
    int slot = 0;

    for (int i = 0; i < numBuffers; ++i)
    {
        if (! buffers[i].isValid() || buffers[i].getReferenceCount() == 1)
        {
            slot = i;
            break;
        }
    }

    // Drop the old buffer before allocating, so that two large ones never
    // exist at once just because of this object.
    buffers[slot] = {};

    for (int i = slot; i + 1 < numBuffers; ++i)
        std::swap (buffers[i], buffers[i + 1]);

    buffers[numBuffers - 1] = ColourAdjust::newImageLike (layoutToMatch);
    return buffers[numBuffers - 1];
}

} // namespace ochrella::imaging
