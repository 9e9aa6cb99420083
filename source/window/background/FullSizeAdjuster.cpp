/*
 * Packs a source image and its adjustment values into a closure for the one LatestJob, whose
 * worker makes the adjusted image. Both kinds of request share that job, so either overtakes the
 * other.
 */
#include "window/background/FullSizeAdjuster.h"
#include "imaging/adjustment/ColourAdjust.h"

using namespace ochrella::imaging;

namespace ochrella::window
{

FullSizeAdjuster::FullSizeAdjuster (Receiver onReady, Adjust adjustToUse)
    : adjust (std::move (adjustToUse)), job (std::move (onReady))
{
}

FullSizeAdjuster::Adjust FullSizeAdjuster::defaultAdjust()
{
    return [] (const juce::Image& source, double red, double green, double blue)
    {
        return ColourAdjust::adjust (source, red, green, blue);
    };
}

void FullSizeAdjuster::request (const juce::Image& source, double red, double green, double blue)
{
    // The job gets its own copy of adjust, so a later setAdjust does not reach work already queued
    // or running.
    job.request ([source, red, green, blue, work = adjust] { return work (source, red, green, blue); });
}

void FullSizeAdjuster::request (const juce::Image& source, double red, double green, double blue,
                                const WhiteBalanceKernel& whiteBalance)
{
    // The replaceable adjust takes no kernel, so it serves identity requests only.
    if (whiteBalance.isIdentity())
    {
        request (source, red, green, blue);
        return;
    }

    job.request ([source, red, green, blue, whiteBalance] { return ColourAdjust::adjust (source, red, green, blue, whiteBalance); });
}

} // namespace ochrella::window
