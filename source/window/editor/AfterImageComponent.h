#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ochrella::window
{

class ImageEditorModel;

// The adjusted image; pressing and dragging it hands it to other programs as a file.
class AfterImageComponent : public juce::ImageComponent,
                            public juce::DragAndDropContainer
{
public:
    // A drag hands out the picture under photo's save name.
    explicit AfterImageComponent (const ImageEditorModel& photo);
    ~AfterImageComponent() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& sourceDetails,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    // The file written for the press under way or the drag not yet finished.
    const juce::File& getDragFile() const noexcept { return dragFile; }

    // Writes the view's image for a drag; false (and no file) when there is
    // nothing to hand out.
    bool prepareDragFile();

    // Deletes the drag file, if any.
    void deleteDragFile();

    static constexpr const char* hintText = "The adjusted image will appear here";

    // Off while the neutral picker is on: a press then picks, it hands out nothing.
    void setDragEnabled (bool shouldBeEnabled) noexcept   { dragEnabled = shouldBeEnabled; }
    bool isDragEnabled() const noexcept                  { return dragEnabled; }

    // Shown in place of the picture: the same picture with marks painted in
    // (invalid: the picture itself); never what is dragged out.
    void setMarkedPicture (const juce::Image& picture);
    const juce::Image& getMarkedPicture() const noexcept  { return markedPicture; }

    // The area being picked, in this view's coordinates (empty: none).
    void setPickRectangle (juce::Rectangle<int> area);

private:
    const ImageEditorModel& photo;
    bool dragEnabled = true;
    juce::Image markedPicture;
    juce::Rectangle<int> pickRectangle;
    juce::File dragFile;
    bool externalDragStarted = false;

    // Counts the drag files written, so that a late completion callback of an
    // earlier drag never deletes the file of a newer one (both may carry the
    // same name).
    juce::uint64 dragNumber = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AfterImageComponent)
};

} // namespace ochrella::window
