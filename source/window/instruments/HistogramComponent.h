#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "window/instruments/StampedText.h"
#include "imaging/analysis/Histogram.h"

namespace ochrella::window
{

// The after picture's red, green and blue histograms drawn over each other,
// and beside them each channel's share of pixels at 0 and at 255.
class HistogramComponent : public juce::Component
{
public:
    HistogramComponent();

    void setHistogram (const imaging::Histogram& newHistogram);
    const imaging::Histogram& getHistogram() const noexcept   { return histogram; }

    void paint (juce::Graphics& g) override;

    // The text beside the graph for one channel, e.g. "R  0: 0.0 %  255: 2.4 %".
    static juce::String clipText (const imaging::Histogram& h, int channel);

    // How wide the graph is; the texts take the rest.
    static constexpr int graphWidth = 256;

private:
    void renderTexts();
    void renderGraph();

    imaging::Histogram histogram;
    // The texts change far less often than the bars: drawn once into an image
    // while they stay the same, so a slider move repaints without laying out text.
    juce::StringArray texts, drawnTexts;
    juce::Image textImage;
    StampedText stampedText;
    // The bars, drawn pixel by pixel (a few microseconds) when the counts change.
    juce::Image graphImage;
    bool graphChanged = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistogramComponent)
};

} // namespace ochrella::window
