/*
 * Draws one image over the whole component through a child image component. Each resize gives the
 * child the full area, and the image is stretched to match even where its proportions differ.
 */
#include "window/windows/PreviewComponent.h"

namespace ochrella::window
{

PreviewComponent::PreviewComponent (const juce::Image& image)
{
    imageComponent = std::make_unique<juce::ImageComponent>();
    addAndMakeVisible (*imageComponent);
    imageComponent->setName ("imageComponent");
    imageComponent->setImage (image);
    imageComponent->setSize (image.getWidth(), image.getHeight());
    imageComponent->setImagePlacement (juce::RectanglePlacement::stretchToFit);
}

PreviewComponent::~PreviewComponent() = default;

void PreviewComponent::setImage (const juce::Image& image)
{
    imageComponent->setImage (image);
    // Only the child takes the image's size; this component keeps its bounds until its owner
    // resizes it.
    imageComponent->setSize (image.getWidth(), image.getHeight());
}

void PreviewComponent::showInPlace (const juce::Image& image)
{
    imageComponent->setImage (image);
}

void PreviewComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void PreviewComponent::resized()
{
    imageComponent->setBounds (0, 0, getWidth(), getHeight());
}

} // namespace ochrella::window
