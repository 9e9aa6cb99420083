#include "window/editor/BeforeImageComponent.h"
#include "window/editor/DragOutFiles.h"
#include "window/editor/ImageEditorModel.h"
#include "imaging/formats/ImageFileIO.h"
#include "window/editor/ImageViewPainting.h"

using namespace ochrella::imaging;

namespace ochrella::window
{

BeforeImageComponent::BeforeImageComponent (ImageEditorModel& photoToSet)
    : ImageComponent (juce::String()), photo (photoToSet)
{
}

BeforeImageComponent::~BeforeImageComponent() = default;

void BeforeImageComponent::paint (juce::Graphics& g)
{
    ImageViewPainting::paintBackgroundAndFrame (g, getLocalBounds(), dragHover);

    if (getImage().isValid())
        ImageComponent::paint (g);
    else if (loadingText.isNotEmpty())
        ImageViewPainting::paintHint (g, getLocalBounds(), loadingText);
    else
        ImageViewPainting::paintHint (g, getLocalBounds(), hintText, problem);

    ImageViewPainting::paintPickRectangle (g, pickRectangle);
}

void BeforeImageComponent::setPickRectangle (juce::Rectangle<int> area)
{
    if (area != pickRectangle)
    {
        pickRectangle = area;
        repaint();
    }
}

void BeforeImageComponent::resized()
{
}

bool BeforeImageComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only the name is looked at; whether it decodes is the panel's business.
    // A path that is not absolute is no local file (the framework strips
    // "file://" only, so other URIs arrive as such). The after view's own drag
    // file is refused: it is deleted as soon as the drag has finished, so it
    // would become a current image that vanishes at once.
    if (! dropsAccepted || files.size() != 1 || ! juce::File::isAbsolutePath (files[0]))
        return false;

    // Under a question the framework takes a drop without delivering it or
    // saying the drag left, which would leave the green frame on.
    if (isCurrentlyBlockedByAnotherModalComponent())
        return false;

    const juce::File file (files[0]);
    return ImageFileIO::formatForFile (file) != ImageFileIO::Format::none
        && ! DragOutFiles::isInPrivateFolder (file);
}

void BeforeImageComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void BeforeImageComponent::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void BeforeImageComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (dropsAccepted && ! files.isEmpty() && juce::File::isAbsolutePath (files[0]))
        photo.setCurrentFile (juce::File (files[0]));

    dragHover = false;
    repaint();
}

void BeforeImageComponent::setProblem (const juce::String& reason)
{
    if (problem != reason)
    {
        problem = reason;
        repaint();
    }
}

void BeforeImageComponent::setLoadingText (const juce::String& text)
{
    if (loadingText != text)
    {
        loadingText = text;
        repaint();
    }
}

} // namespace ochrella::window
