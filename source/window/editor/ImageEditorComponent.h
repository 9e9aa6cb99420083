#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include "window/editor/AdjustmentHistory.h"
#include "window/editor/AfterImageComponent.h"
#include "window/editor/BeforeImageComponent.h"
#include "window/instruments/HistogramComponent.h"
#include "window/background/LatestJob.h"
#include "imaging/analysis/NeutralPicker.h"
#include "imaging/analysis/WhiteBalanceEstimate.h"
#include "window/background/PhotoLoader.h"
#include "window/background/SaveQueue.h"
#include "window/editor/ImageEditorModel.h"
#include "imaging/analysis/ClippingMarkLayer.h"
#include "imaging/adjustment/AdjustedImageMaker.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/adjustment/WhiteBalanceSetting.h"

#include <utility>
#include <vector>

namespace ochrella::window
{

class AppProperties;

// The editor panel: the before and after views, the three colour sliders, the
// file line, the folder selector, the help texts and the save message, and
// the instruments for judging a cast: the neutral picker, Auto, the after
// picture's histogram, clipping marks, and undo over the slider values.
class ImageEditorComponent : public juce::Component,
                             public juce::Timer,
                             public ImageEditorModel::Listener,
                             public juce::Slider::Listener
{
public:
    // Shows model's current photo and follows it; the slider values come
    // from settings and go back there when the panel goes; saves go
    // through saves. All three outlive the panel.
    ImageEditorComponent (ImageEditorModel& model, AppProperties& settings, SaveQueue& saves);
    ~ImageEditorComponent() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void timerCallback() override;
    void currentPhotoChanged() override;
    void folderListChanged() override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Makes file the current image (reads it again when it is already):
    // the folder list, the selector and the file line change at once; the
    // views show the photo as soon as it has been read on a worker (at once
    // when it was prepared beforehand), and say "Loading <name>…" until then.
    void loadImageFile (const juce::File& file);

    // True while the current photo is still being read.
    bool isLoading() const noexcept   { return hasLoaded && ! photoShown; }

    // The adjusted image, reduced to fit the after view or at full size;
    // invalid when nothing is loaded. Enables the colour sliders exactly
    // while an image is loaded.
    juce::Image adjustRGB (bool scaleToFit);

    // What adjustRGB (false) works from: the photo as shown (invalid when
    // none is) and the slider values, so that the full-size image can be
    // made on a worker.
    struct Adjustment
    {
        juce::Image source;
        double red = 0.0, green = 0.0, blue = 0.0;
        imaging::WhiteBalance whiteBalance;
        imaging::WhiteBalanceKernel whiteBalanceKernel;   // whiteBalance in the photo's colour space
    };
    Adjustment currentAdjustment() const;

    // Saves the full-size adjusted image to destination in the background:
    // shows "Saving <name>…" at once, then the save message, or a failure
    // message saying why nothing was written.
    void saveImageFile (const juce::File& destination);

    // Saves asked for here whose results have not come back yet.
    int getNumSavesPending() const noexcept   { return savesPending; }

    // The neutral picker: while on, a click or a drag on either view picks
    // (the after view hands out no file, the before view takes no drop).
    void setPickingNeutral (bool shouldPick);
    bool isPickingNeutral() const noexcept    { return pickingNeutral; }

    // Sets the white balance so that area (in the photo's own pixels) comes
    // out neutral at its own luminance, the channel offsets to 0, as one
    // step, and says what it did; nothing without a photo. A JPEG saved
    // without re-compression gets the offsets that make the area neutral.
    // With addGrey (Shift), the area is one more grey of another brightness
    // beside those picked on this photo (three at most): the first still sets
    // the adaptation and each channel is bent through all of them.
    void pickNeutral (juce::Rectangle<int> area, bool addGrey = false);

    // The areas last picked (one, or the greys picked together), as shares
    // of their photo's width and height; they stay when another photo is
    // shown: where Adjust All in Folder measures each photo of a series.
    // Empty until a pick.
    const std::vector<juce::Rectangle<double>>& getPickedAreaShares() const noexcept { return pickedAreaShares; }

    // Proposes a white balance from the whole photo (WhiteBalanceEstimate),
    // the offsets at 0, measured on a worker; one step. When the estimate
    // abstains the line says why and nothing changes. A JPEG saved without
    // re-compression gets offsets instead, as a pick does.
    void autoAdjust();
    bool isAutoRunning() const noexcept       { return autoJob.isWaiting() || autoBalanceJob.isWaiting(); }

    bool hasPhoto() const;

    // The white balance the temperature and tint sliders hold.
    imaging::WhiteBalance currentWhiteBalance() const;
    // What a save takes: that white balance, or the greys' measured one and their curves.
    imaging::WhiteBalanceSetting currentWhiteBalanceSetting() const;

    // Undo and redo over the five slider values; a reset sets the channel
    // offsets to 0 and the white balance to neutral, as one step.
    bool canUndo() const noexcept             { return history.canUndo(); }
    bool canRedo() const noexcept             { return history.canRedo(); }
    void undo();
    void redo();
    void resetSliders();

    // Marks over the after view where the shift clips; the choice is stored.
    void setClippingMarksShown (bool shouldShow);
    bool areClippingMarksShown() const noexcept   { return clippingMarksShown; }

    // Design size of the layout.
    static constexpr int designWidth = 1030, designHeight = 515;

    // Where every child goes at a given panel size.
    struct Layout
    {
        juce::Rectangle<int> temperatureSlider, tintSlider, temperatureLabel, tintLabel,
                             redSlider, greenSlider, blueSlider, beforeImageView, afterImageView,
                             redLabel, greenLabel, blueLabel, fileLabel, fileSelector,
                             keysHelpLabel, valueBoxHelpLabel, saveMessageLabel,
                             pickNeutralButton, autoButton, histogramView, pickMessageLabel;
        // Over an empty after view the message goes below its centred hint.
        juce::Rectangle<int> saveMessageLabelWithoutPicture;

        // Every rectangle above with its name (the child's name where it places one).
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> named() const;
    };
    static Layout layoutFor (int width, int height);

    // Where everything is now, in the panel's coordinates: the layout's
    // rectangles and the sliders' value boxes ("redValueBox", ...), which
    // the look-and-feel places inside them.
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> controlBounds() const;

    // Read access for the main content and for tests.
    const juce::Array<juce::File>& getImageFiles() const noexcept { return model.getFolderFiles(); }
    int getCurrentFileIndex() const noexcept { return model.getCurrentIndex(); }
    juce::Slider& getTemperatureSlider() noexcept { return *temperatureSlider; }
    juce::Slider& getTintSlider() noexcept { return *tintSlider; }
    juce::Slider& getRedSlider() noexcept { return *redSlider; }
    juce::Slider& getGreenSlider() noexcept { return *greenSlider; }
    juce::Slider& getBlueSlider() noexcept { return *blueSlider; }
    juce::Slider& getFileSelector() noexcept { return *fileSelector; }
    BeforeImageComponent& getBeforeImageView() noexcept { return *beforeImageView; }
    AfterImageComponent& getAfterImageView() noexcept { return *afterImageView; }
    juce::Label& getFileLabel() noexcept { return *fileLabel; }
    PhotoLoader& getPhotoLoader() noexcept { return *loader; }
    juce::Label& getSaveMessageLabel() noexcept { return *saveMessageLabel; }
    juce::Label& getKeysHelpLabel() noexcept { return *keysHelpLabel; }
    juce::Label& getValueBoxHelpLabel() noexcept { return *valueBoxHelpLabel; }
    juce::TextButton& getPickNeutralButton() noexcept { return *pickNeutralButton; }
    juce::TextButton& getAutoButton() noexcept { return *autoButton; }
    HistogramComponent& getHistogramView() noexcept { return *histogramView; }
    juce::Label& getPickMessageLabel() noexcept { return *pickMessageLabel; }

    static const char* const keysHelpText;
    static const char* const valueBoxHelpText;

    // The selector's + and - buttons never take the keyboard focus, so the
    // arrow keys keep working after a click on them.
    class FileSelectorLookAndFeel : public juce::LookAndFeel_V2
    {
    public:
        juce::Button* createSliderButton (juce::Slider&, bool isIncrement) override;
    };

private:
    void showCurrentPhoto();
    // The after view from the sliders, with its histogram and marks.
    void updateAfterView();
    void updateInstruments();
    AdjustmentHistory::Values currentValues() const;
    // Sets the three sliders at once, updating the views once.
    void applyValues (AdjustmentHistory::Values values);
    void showPickResult (const imaging::NeutralPicker::Result& result, const juce::String& note = {});
    // The areas of a pick, as shares of the photo's size (getPickedAreaShares).
    void rememberPickedAreas (const juce::Image& photo, const std::vector<juce::Rectangle<int>>& areas);
    // The picker's and Auto's line; detail shows on hover.
    void showPickLine (const juce::String& line, const juce::String& detail = {});
    // Saves of the current photo keep its JPEG compression (so a pick sets offsets).
    bool keepsJpegCompression() const;
    juce::Component* pickViewFor (const juce::MouseEvent& e) const;
    void showSelectorPosition();
    void showFileLine();
    void placeSaveMessage();
    // Hides a failure message, which stays until the next action.
    void dismissLastingMessage();
    bool lastingMessageShown = false;
    // Longer names are shortened in the middle in the save messages.
    static constexpr int maxNameInMessage = 40;
    void selectorMoved();
    void showSaveMessage (const juce::String& text, bool fade = true);
    void showPhoto (const DecodedPhoto& photo);
    void showLoading (const juce::File& file);
    void showNoPhoto (const juce::String& problem);
    void saveFinished (const SaveQueue::Request& request, const ImageEditorModel::SaveResult& result);
    SaveQueue::Request saveRequestFor (const juce::File& destination);
    juce::Array<juce::File> neighboursOfCurrent() const;

    ImageEditorModel& model;
    AppProperties& settings;
    SaveQueue& saves;
    FileSelectorLookAndFeel fileSelectorLookAndFeel;

    std::unique_ptr<juce::Slider> temperatureSlider, tintSlider;
    std::unique_ptr<juce::Label> temperatureLabel, tintLabel;
    std::unique_ptr<juce::Slider> redSlider, greenSlider, blueSlider;
    std::unique_ptr<BeforeImageComponent> beforeImageView;
    std::unique_ptr<AfterImageComponent> afterImageView;
    std::unique_ptr<juce::Label> redLabel, greenLabel, blueLabel, fileLabel;
    std::unique_ptr<juce::Slider> fileSelector;
    std::unique_ptr<juce::Label> keysHelpLabel, valueBoxHelpLabel, saveMessageLabel;
    std::unique_ptr<juce::TextButton> pickNeutralButton, autoButton;
    std::unique_ptr<HistogramComponent> histogramView;
    std::unique_ptr<juce::Label> pickMessageLabel;

    bool isAdjustmentSlider (const juce::Slider* slider) const noexcept;
    // The kernel for the sliders' white balance in the shown photo's colour space.
    const imaging::WhiteBalanceKernel& currentKernel();
    imaging::PhotoColourSpace photoColourSpace = imaging::PhotoColourSpace::srgbSpace();
    imaging::WhiteBalance kernelBalance;
    imaging::WhiteBalanceKernel kernel;
    imaging::WhiteBalanceKernel kernelFor (const imaging::WhiteBalance& balance) const;
    // The greys picked together (with their curves), when more than one.
    std::shared_ptr<const imaging::WhiteBalancePick> greys, kernelGreys;
    // The areas of the last pick on this photo, in its pixels, for Shift to add to.
    std::vector<juce::Rectangle<int>> pickedAreas;

    // Keeps the reduced source between slider moves.
    imaging::AdjustedImageMaker imageMaker;
    bool hasLoaded = false;
    // The views show the current photo (or why it cannot be shown).
    bool photoShown = false;
    int savesPending = 0;
    std::unique_ptr<PhotoLoader> loader;

    AdjustmentHistory history;
    int slidersBeingDragged = 0;
    bool applyingValues = false;
    bool pickingNeutral = false;
    std::vector<juce::Rectangle<double>> pickedAreaShares;
    bool clippingMarksShown = false;
    juce::Point<float> pickStart;
    juce::Component* pickView = nullptr;   // the view a pick started on
    // The reduced source the histogram was counted from, and its counts.
    juce::Image countedSource;
    imaging::Histogram sourceHistogram;
    imaging::ClippingMarkLayer clippingMarkLayer;
    juce::Image markedBuffer;
    // Auto's offsets, for a JPEG kept lossless; else its white balance.
    LatestJob<imaging::NeutralPicker::Result> autoJob { [this] (const imaging::NeutralPicker::Result& r) { showPickResult (r, keptCompressionNote); } };
    LatestJob<imaging::WhiteBalanceEstimate> autoBalanceJob { [this] (const imaging::WhiteBalanceEstimate& e) { showAutoBalance (e); } };
    void showAutoBalance (const imaging::WhiteBalanceEstimate& estimate);
    static const char* const keptCompressionNote;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageEditorComponent)
};

} // namespace ochrella::window
