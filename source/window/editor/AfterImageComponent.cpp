#include "window/editor/AfterImageComponent.h"
#include "window/editor/DragOutFiles.h"
#include "window/editor/ImageEditorModel.h"
#include "window/editor/ImageViewPainting.h"

using namespace ochrella::imaging;

namespace ochrella::window
{

AfterImageComponent::AfterImageComponent (const ImageEditorModel& photoToName)
    : ImageComponent (juce::String()), photo (photoToName)
{
}

AfterImageComponent::~AfterImageComponent()
{
    // At quit (the panel goes with the main window): no drag file outlives
    // the program, nor does the then empty folder.
    deleteDragFile();
    DragOutFiles::removePrivateFolderIfEmpty();
}

bool AfterImageComponent::prepareDragFile()
{
    deleteDragFile();   // a file left by an earlier drag whose receiver never finished

    if (! getImage().isValid())
        return false;

    const auto folder = DragOutFiles::privateFolder();

    if (folder == juce::File())
        return false;

    const auto file = folder.getChildFile (photo.formSaveFileName());

    // The model refuses when there is no current image or its format cannot
    // be written (GIF); nothing is written then.
    if (! photo.saveImageFile (file, getImage()))
        return false;

    dragFile = file;
    ++dragNumber;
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
    // The file is written on the press, so it is ready when the system drag
    // starts with the first movement.
    //
    // No framework drag (startDragging) is started here: its snapshot would
    // only follow the mouse inside this view, and on X11 the repaints and
    // pointer queries it makes from timers can pull the button release of a
    // quick click into Xlib's queue, where the framework's event loop leaves
    // it until the mouse moves again (so a click kept its file until then).
    if (dragEnabled)
        prepareDragFile();
}

void AfterImageComponent::mouseDrag (const juce::MouseEvent&)
{
    if (dragFile == juce::File() || externalDragStarted)
        return;

    // The receiving program reads the file after the drop, which comes after
    // the button is released: the file is kept until the drag has finished
    // (the receiver reported it is done, or nobody took the drop) and deleted
    // then, or at the next press, or at quit.
    juce::Component::SafePointer<AfterImageComponent> safeThis (this);
    const auto thisDrag = dragNumber;

    externalDragStarted = performExternalDragDropOfFiles ({ DragOutFiles::fileUriFor (dragFile) }, true, this,
                                                          [safeThis, thisDrag]
    {
        if (safeThis != nullptr && safeThis->dragNumber == thisDrag)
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
    {
        if (markedPicture.isValid())
            g.drawImage (markedPicture, getLocalBounds().toFloat(), getImagePlacement());
        else
            ImageComponent::paint (g);
    }
    else
    {
        ImageViewPainting::paintHint (g, getLocalBounds(), hintText);
    }

    ImageViewPainting::paintPickRectangle (g, pickRectangle);
}

void AfterImageComponent::setMarkedPicture (const juce::Image& picture)
{
    if (picture.isNull() && markedPicture.isNull())
        return;

    markedPicture = picture;
    repaint();
}

void AfterImageComponent::setPickRectangle (juce::Rectangle<int> area)
{
    if (area != pickRectangle)
    {
        pickRectangle = area;
        repaint();
    }
}

void AfterImageComponent::resized()
{
}

bool AfterImageComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                                juce::StringArray&, bool&)
{
    // The system drag is started by mouseDrag itself, with the encoded URI;
    // no framework drag is ever turned into a second one.
    return true;
}

} // namespace ochrella::window
