#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ochrella::window
{

// The About box's content: name, version, copyright, and the picture with its
// caption and credit, in a fixed layout on a dark background.
class AboutComponent : public juce::Component
{
public:
    AboutComponent();
    ~AboutComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static const char* const appIcon_png;
    static const int appIcon_pngSize;

    const juce::Image& getPicture() const noexcept { return appIconImage; }

private:
    std::unique_ptr<juce::Label> appNameLabel;
    std::unique_ptr<juce::Label> copyrightLabel;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::Label> imageCaptionLabel;
    std::unique_ptr<juce::Label> creativeCommonsLabel;
    juce::Image appIconImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutComponent)
};

} // namespace ochrella::window
