#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ochrella::window
{

// The preview window's content: the adjusted image stretched over the whole area.
class PreviewComponent : public juce::Component
{
public:
    explicit PreviewComponent (const juce::Image& image);
    ~PreviewComponent() override;

    // Shows another image at its own pixel size until the next resize.
    void setImage (const juce::Image& image);

    // Shows image where the one shown is, at the same bounds: the same
    // picture with more pixels, replacing a quick stand-in.
    void showInPlace (const juce::Image& image);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ImageComponent& getImageComponent() noexcept { return *imageComponent; }

private:
    std::unique_ptr<juce::ImageComponent> imageComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewComponent)
};

} // namespace ochrella::window
