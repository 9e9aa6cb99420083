/*
 * Builds and lays out a fixed panel of five labels beside a large picture. One table holds each
 * label's text, font, colour and bounds; the constructor makes the labels from it and resized()
 * places them from it, both by row index. Name and version are then overwritten with what the
 * application reports about itself.
 */
#include "window/windows/AboutComponent.h"
#include "OchrellaBinaryData.h"

namespace ochrella::window
{

const char* const AboutComponent::appIcon_png = OchrellaBinaryData::appIcon_png;
const int AboutComponent::appIcon_pngSize = OchrellaBinaryData::appIcon_pngSize;

namespace
{
    // The bounds are in the component's own coordinates, for the fixed size of 688 by 450 set in
    // the constructor.
    struct LabelStyle
    {
        const char* name;
        const char* text;
        float height;
        int fontStyle;
        juce::uint32 colour;
        juce::Rectangle<int> bounds;
    };

    // The picture's source, author and licence are in resources/appIcon-NOTICE.txt;
    // caption and credit say only what that source documents.
    const LabelStyle labelStyles[] =
    {
        { "appNameLabel", "Ochrella", 32.0f, juce::Font::plain, 0xfff70000, { 456, 24, 160, 32 } },
        { "copyrightLabel", "\xc2\xa9 2026 Ochrella team", 20.0f, juce::Font::plain, 0xfff70000, { 456, 80, 208, 21 } },
        { "versionLabel", "v", 18.0f, juce::Font::plain, 0xfff70000, { 610, 34, 64, 19 } },
        { "imageCaptionLabel",
          "Mars: the view from the crest of Husband Hill in Gusev Crater, taken by the rover Spirit, "
          "24 to 27 August 2005.",
          14.0f, juce::Font::italic, 0xff7c7878, { 471, 344, 184, 80 } },
        { "creativeCommonsLabel",
          "Adapted from the \"Husband Hill Summit\" panorama by NASA/JPL-Caltech/Cornell "
          "& Michael Smith (Stellarium), GPL v2 or later.",
          14.0f, juce::Font::plain, 0xff7c7878, { 455, 272, 224, 72 } },
    };

    // Asks the running application object first; when there is none, the names compiled in through
    // the JUCE macros are used.
    juce::String applicationText (bool version)
    {
        if (auto* app = juce::JUCEApplication::getInstance())
            return version ? app->getApplicationVersion() : app->getApplicationName();
        return version ? JUCE_APPLICATION_VERSION_STRING : JUCE_APPLICATION_NAME_STRING;
    }
}

AboutComponent::AboutComponent()
{
    // Same order as labelStyles: row i is built into members[i]. The loops run to the table's
    // size, so a new row needs an entry here and in resized() too, or they index past these
    // arrays.
    std::unique_ptr<juce::Label>* members[] = { &appNameLabel, &copyrightLabel, &versionLabel,
                                                &imageCaptionLabel, &creativeCommonsLabel };

    for (size_t i = 0; i < std::size (labelStyles); ++i)
    {
        const auto& row = labelStyles[i];
        auto& label = *members[i];
        label = std::make_unique<juce::Label> (row.name, juce::translate (juce::String::fromUTF8 (row.text)));
        addAndMakeVisible (*label);
        label->setFont (juce::Font (row.height, row.fontStyle));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, juce::Colour (row.colour));
        label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
        label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    }

    // A private copy: the cache shares one image per data pointer.
    appIconImage = juce::ImageCache::getFromMemory (appIcon_png, appIcon_pngSize).createCopy();

    // Calls resized() at once, which uses every label, so it must come after the loop that makes
    // them.
    setSize (688, 450);

    // Replaces the table's texts; a version of 1.2.0 would show as "v1.2.0".
    appNameLabel->setText (applicationText (false), juce::dontSendNotification);
    versionLabel->setText ("v" + applicationText (true), juce::dontSendNotification);
}

AboutComponent::~AboutComponent()
{
    // The labels go in the order they were made, then the picture.
    appNameLabel.reset();
    copyrightLabel.reset();
    versionLabel.reset();
    imageCaptionLabel.reset();
    creativeCommonsLabel.reset();
    appIconImage = {};
}

void AboutComponent::resized()
{
    juce::Label* labels[] = { appNameLabel.get(), copyrightLabel.get(), versionLabel.get(),
                              imageCaptionLabel.get(), creativeCommonsLabel.get() };

    for (size_t i = 0; i < std::size (labelStyles); ++i)
        labels[i]->setBounds (labelStyles[i].bounds);
}

void AboutComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000023));
    // Only the alpha matters to the picture: drawImage() takes its opacity from the current
    // colour, so the dark background shows through very slightly.
    g.setColour (juce::Colours::black.withAlpha (0.988f));
    // The 512 pixel square starts at (-36, -44) and so ends at (476, 468): the left, top and
    // bottom edges are cut off by the component's bounds. The labels are children and are painted
    // over it.
    g.drawImage (appIconImage, -36, -44, 512, 512, 0, 0,
                 appIconImage.getWidth(), appIconImage.getHeight(), false);
}

} // namespace ochrella::window
