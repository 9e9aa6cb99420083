#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

private:
    const ImageEditorModel& photo;
    juce::File dragFile;
    bool externalDragStarted = false;

    // Counts the drag files written, so that a late completion callback of an
    // earlier drag never deletes the file of a newer one (both may carry the
    // same name).
    juce::uint64 dragNumber = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AfterImageComponent)
};
