#include "AfterImageComponent.h"
#include "DragOutFiles.h"
#include "ImageEditorModel.h"
#include "ImageViewPainting.h"

AfterImageComponent::AfterImageComponent() : ImageComponent (juce::String())
{
}

AfterImageComponent::~AfterImageComponent()
{
    deleteDragFile();
}

bool AfterImageComponent::prepareDragFile()
{
    deleteDragFile();   // a file left by an earlier drag that never finished

    auto* model = ImageEditorModel::getInstance();

    if (model == nullptr || ! getImage().isValid())
        return false;

    const auto folder = DragOutFiles::privateFolder();

    if (folder == juce::File())
        return false;

    const auto file = folder.getChildFile (model->formSaveFileName());

    if (! model->saveImageFile (file, getImage()))
        return false;

    dragFile = file;
    return true;
}

void AfterImageComponent::deleteDragFile()
{
    if (dragFile != juce::File())
        dragFile.deleteFile();

    dragFile = juce::File();
    externalDragStarted = false;
}

void AfterImageComponent::mouseDown (const juce::MouseEvent&)
{
    if (prepareDragFile())
        startDragging (juce::var ("image drag"), this, juce::ScaledImage(), false, nullptr);
}

void AfterImageComponent::mouseDrag (const juce::MouseEvent&)
{
    if (dragFile == juce::File() || externalDragStarted)
        return;

    // The receiving program reads the file after the drop, which may come
    // after the button is released: the file is kept until the drag has
    // finished and deleted then (or at the next press, or at quit).
    juce::Component::SafePointer<AfterImageComponent> safeThis (this);
    const auto fileForThisDrag = dragFile;

    externalDragStarted = performExternalDragDropOfFiles ({ DragOutFiles::fileUriFor (dragFile) }, true, this,
                                                          [safeThis, fileForThisDrag]
    {
        if (safeThis != nullptr && safeThis->dragFile == fileForThisDrag)
            safeThis->deleteDragFile();
    });
}

void AfterImageComponent::mouseUp (const juce::MouseEvent&)
{
    // A plain click leaves nothing behind; a drag under way keeps its file
    // until the receiver is done with it.
    if (! externalDragStarted)
        deleteDragFile();
}

void AfterImageComponent::paint (juce::Graphics& g)
{
    ImageViewPainting::paintBackgroundAndFrame (g, getLocalBounds(), false);

    if (getImage().isValid())
        ImageComponent::paint (g);
    else
        ImageViewPainting::paintHint (g, getLocalBounds(), hintText);
}

void AfterImageComponent::resized()
{
}

bool AfterImageComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                                juce::StringArray&, bool&)
{
    return true;
}
