/*
 * Shows a fixed-size panel with an icon and five labels, whose texts, fonts, colours and positions
 * come from one table. The constructor creates the labels from it and then sets the size, which
 * makes JUCE call resized() to place them. paint() fills the background and draws the icon, and
 * the labels appear above both as child components.
 */
#include "AboutComponent.h"
#include "OchrellaBinaryData.h"

const char* const AboutComponent::appIcon_png = OchrellaBinaryData::appIcon_png;
const int AboutComponent::appIcon_pngSize = OchrellaBinaryData::appIcon_pngSize;

namespace
{
    struct LabelSpec
    {
        const char* name;
        const char* text;
        float height;
        int style;
        juce::uint32 colour;
        juce::Rectangle<int> bounds;
    };

    // Texts describing the picture live beside it in resources/ as well.
    const LabelSpec labelSpecs[] =
    {
        { "appNameLabel", "Ochrella", 32.0f, juce::Font::plain, 0xfff70000, { 456, 24, 160, 32 } },
        { "copyrightLabel", "(c) 2026 the Ochrella developers", 20.0f, juce::Font::plain, 0xfff70000, { 456, 80, 208, 21 } },
        { "versionLabel", "v", 18.0f, juce::Font::plain, 0xfff70000, { 610, 34, 64, 19 } },
        { "imageCaptionLabel", "ABOUT_CAPTION", 14.0f, juce::Font::italic, 0xff7c7878, { 471, 344, 184, 80 } },
        { "creativeCommonsLabel", "ABOUT_CREDIT", 14.0f, juce::Font::plain, 0xff7c7878, { 455, 272, 224, 72 } },
    };

    // Without a running JUCEApplication, as when the component is hosted elsewhere, the strings
    // compiled into the program are used.
    juce::String applicationText (bool version)
    {
        if (auto* app = juce::JUCEApplication::getInstance())
            return version ? app->getApplicationVersion() : app->getApplicationName();
        return version ? JUCE_APPLICATION_VERSION_STRING : JUCE_APPLICATION_NAME_STRING;
    }
}

AboutComponent::AboutComponent()
{
    // In the order of labelSpecs, as is the list in resized(): row i describes entry i. The loops
    // count the table's rows, so a new row needs an entry in both lists or they read past the end.
    std::unique_ptr<juce::Label>* members[] = { &appNameLabel, &copyrightLabel, &versionLabel,
                                                &imageCaptionLabel, &creativeCommonsLabel };

    for (size_t i = 0; i < std::size (labelSpecs); ++i)
    {
        const auto& spec = labelSpecs[i];
        auto& label = *members[i];
        label = std::make_unique<juce::Label> (spec.name, juce::translate (spec.text));
        addAndMakeVisible (*label);
        label->setFont (juce::Font (spec.height, spec.style));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, juce::Colour (spec.colour));
        label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
        label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    }

    // A private copy: the cache shares one image per data pointer.
    appIconImage = juce::ImageCache::getFromMemory (appIcon_png, appIcon_pngSize).createCopy();

    // Calls resized(), which uses all five label pointers, so it must come after the loop that
    // creates them.
    setSize (688, 450);

    appNameLabel->setText (applicationText (false), juce::dontSendNotification);
    versionLabel->setText ("v" + applicationText (true), juce::dontSendNotification);
}

AboutComponent::~AboutComponent() = default;

void AboutComponent::resized()
{
    juce::Label* labels[] = { appNameLabel.get(), copyrightLabel.get(), versionLabel.get(),
                              imageCaptionLabel.get(), creativeCommonsLabel.get() };

    for (size_t i = 0; i < std::size (labelSpecs); ++i)
        labels[i]->setBounds (labelSpecs[i].bounds);
}

void AboutComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000023));
    // drawImage takes its opacity from the current colour, so the icon is blended very slightly
    // with the background.
    g.setColour (juce::Colours::black.withAlpha (0.988f));
    // Scales the whole icon to 512 x 512, partly outside the panel: from -36 it reaches x = 476,
    // and from -44 it reaches y = 468, past the height of 450. The overhang is clipped.
    g.drawImage (appIconImage, -36, -44, 512, 512, 0, 0,
                 appIconImage.getWidth(), appIconImage.getHeight(), false);
}
