#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ochrella::window
{

class ImageEditorModel;

// The image as loaded, and the place where an image file can be dropped.
class BeforeImageComponent : public juce::ImageComponent,
                             public juce::FileDragAndDropTarget
{
public:
    // A dropped file becomes photo's current file.
    explicit BeforeImageComponent (ImageEditorModel& photo);
    ~BeforeImageComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Why the current file could not be shown, drawn under the hint; empty for none.
    void setProblem (const juce::String& reason);
    const juce::String& getProblem() const noexcept { return problem; }

    // Shown instead of the hint while the next photo is being read; empty for none.
    void setLoadingText (const juce::String& text);
    const juce::String& getLoadingText() const noexcept { return loadingText; }

    bool isDragHovering() const noexcept { return dragHover; }

    // Off while the neutral picker is on: no file is taken then.
    void setDropsAccepted (bool shouldAccept) noexcept   { dropsAccepted = shouldAccept; }

    // The area being picked, in this view's coordinates (empty: none).
    void setPickRectangle (juce::Rectangle<int> area);

    static constexpr const char* hintText = "Open an image file or drop image here";

private:
    ImageEditorModel& photo;
    bool dropsAccepted = true;
    juce::Rectangle<int> pickRectangle;
    bool dragHover = false;
    juce::String problem, loadingText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeforeImageComponent)
};

} // namespace ochrella::window
