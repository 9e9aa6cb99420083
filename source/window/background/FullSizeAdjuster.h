#pragma once

#include "window/background/LatestJob.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include <juce_graphics/juce_graphics.h>
#include <atomic>
#include <functional>
#include <memory>

namespace ochrella::window
{

// Makes full-size adjusted images on a worker thread for the message thread
// (for a 24-megapixel photo, up to a few hundred milliseconds where fresh
// memory comes in 4 KB pages). The latest request wins (see LatestJob).
class FullSizeAdjuster
{
public:
    using Adjust = std::function<juce::Image (const juce::Image&, double red, double green, double blue)>;
    using Receiver = std::function<void (const juce::Image&)>;

    // onReady is called on the message thread with each result still wanted.
    explicit FullSizeAdjuster (Receiver onReady, Adjust adjust = defaultAdjust());

    // Asks for source shifted by the slider values. The image is shared, not
    // copied: the caller must not write into it meanwhile (decoded photos
    // are never written into).
    void request (const juce::Image& source, double red, double green, double blue);

    // The same after a white balance; the identity kernel is the request above.
    void request (const juce::Image& source, double red, double green, double blue,
                  const imaging::WhiteBalanceKernel& whiteBalance);

    // Nothing asked for so far is handed out.
    void cancel() noexcept                   { job.cancel(); }

    // True from a request until its result has been handed out or cancelled.
    bool isWaiting() const noexcept          { return job.isWaiting(); }

    // Another way to adjust, for requests from now on (tests hold the work with it).
    void setAdjust (Adjust newAdjust)        { adjust = std::move (newAdjust); }

    static Adjust defaultAdjust();

private:
    Adjust adjust;
    // Last, so it goes first: its destructor waits for the running job.
    LatestJob<juce::Image> job;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullSizeAdjuster)
};

} // namespace ochrella::window
