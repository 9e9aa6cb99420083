/*
 * Runs the editing panel: it follows the model's current photo, has the loader decode it, and
 * turns the before picture and the five sliders into the after picture. Photo changes, slider
 * moves, undo, picks and Auto proposals lead to updateAfterView, which makes the reduced picture
 * first and then the histogram and clipping marks from it. Picks, Auto and resets go through
 * applyValues and are then recorded as one step. A save is a snapshot handed to the queue, whose
 * result comes back through saveFinished. Loader and queue answer later, so their answers are
 * checked against the photo or panel still there.
 */
#include "window/editor/ImageEditorComponent.h"
#include "window/editor/ShownNames.h"
#include "imaging/settings/SettingsKeys.h"
#include "window/settings/AppProperties.h"
#include "batch/listing/FolderImageList.h"
#include "window/editor/ImageEditorModel.h"
#include "imaging/analysis/ClippingMarkLayer.h"
#include "imaging/formats/ImageFileIO.h"
#include "window/editor/PickArea.h"
#include "imaging/analysis/WhiteBalancePick.h"
#include "imaging/analysis/WhiteBalanceEstimate.h"
#include "imaging/analysis/NeutralArea.h"
#include "window/settings/StoredWhiteBalance.h"

using namespace ochrella::imaging;
using namespace ochrella::batch;

namespace ochrella::window
{

const char* const ImageEditorComponent::keysHelpText =
    "When an image is loaded, these shortcut keys are available:\n\n"
    "    Left Arrow -- go to the previous image in the containing folder (if any)\n"
    "    Right Arrow -- go to the next image \n"
    "    's' -- save your current adjusted image \n"
    "    'n' pick neutral, 'a' Auto, 'c' clipping marks, Ctrl+Z undo\n";

const char* const ImageEditorComponent::valueBoxHelpText =
    "When you tap on one of the color % edit fields, these shortcut keys are available:\n\n"
    "    tab -- move to next color % edit field\n"
    "    shift-tab -- move to previous color % edit field\n"
    "    double-click a slider -- neutral: 0, 6504 K, tint 3.2";

namespace
{
    std::unique_ptr<juce::Label> makeLabel (const char* name, const juce::String& text, float height,
                                            int style, juce::Justification justification)
    {
        auto label = std::make_unique<juce::Label> (name, juce::translate (text));
        label->setFont (juce::Font (height, style));
        label->setJustificationType (justification);
        label->setEditable (false, false, false);
        label->setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
        label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
        return label;
    }
}

// Makes the file selector's + and - buttons refuse the keyboard focus, so that after a click on
// one of them the arrow keys still reach keyPressed.
juce::Button* ImageEditorComponent::FileSelectorLookAndFeel::createSliderButton (juce::Slider&, bool isIncrement)
{
    auto* button = new juce::TextButton (isIncrement ? "+" : "-", juce::String());
    button->setWantsKeyboardFocus (false);
    return button;   // the slider owns its buttons
}

ImageEditorComponent::ImageEditorComponent (ImageEditorModel& modelToFollow, AppProperties& settingsToUse,
                                            SaveQueue& savesToUse)
    : model (modelToFollow), settings (settingsToUse), saves (savesToUse)
{
    auto makeColourSlider = [this] (const char* name, int focusOrder)
    {
        auto slider = std::make_unique<juce::Slider> (name);
        addAndMakeVisible (*slider);
        slider->setExplicitFocusOrder (focusOrder);
        // Whole steps from -50 to 50, so rounding the value to an int in currentValues loses
        // nothing.
        slider->setRange (-50.0, 50.0, 1.0);
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 30, 20);
        // Dragging the thumb leaves the focus with the panel, so the arrow
        // keys go on stepping through the folder.
        slider->setMouseClickGrabsKeyboardFocus (false);
        slider->setDoubleClickReturnValue (true, 0.0);
        slider->addListener (this);
        return slider;
    };

    // The white balance: temperature moving evenly in mireds (as the eye
    // sees a light's colour change), tint in tenths; both reset to neutral.
    auto makeWhiteBalanceSlider = [this] (const char* name, int focusOrder, juce::NormalisableRange<double> range,
                                          double neutral, int decimals, const juce::String& tip)
    {
        auto slider = std::make_unique<juce::Slider> (name);
        addAndMakeVisible (*slider);
        slider->setExplicitFocusOrder (focusOrder);
        slider->setNormalisableRange (range);
        slider->setNumDecimalPlacesToDisplay (decimals);
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 46, 20);
        slider->setMouseClickGrabsKeyboardFocus (false);
        slider->setDoubleClickReturnValue (true, neutral);
        // Silent, and done before the panel listens: sliderValueChanged goes on to
        // updateAfterView, which needs the two views, and they are created only after these
        // sliders.
        slider->setValue (neutral, juce::dontSendNotification);
        slider->setTooltip (tip);
        slider->addListener (this);
        return slider;
    };

    // A mired is a million divided by the kelvin, so the lowest temperature has the highest mired.
    // Proportion 0 gives lowestKelvin and proportion 1 gives highestKelvin; the second function is
    // the inverse of the first, and the third snaps to whole kelvin. Equal steps in mireds take
    // equal lengths of track: 5000 to 6250 K (200 to 160) is as long as 6250 to about 8333 K (160
    // to 120).
    const double highestMired = 1.0e6 / WhiteBalance::lowestKelvin, lowestMired = 1.0e6 / WhiteBalance::highestKelvin;
    juce::NormalisableRange<double> kelvinRange (WhiteBalance::lowestKelvin, WhiteBalance::highestKelvin,
        [=] (double, double, double proportion) { return 1.0e6 / (highestMired - proportion * (highestMired - lowestMired)); },
        [=] (double, double, double kelvin) { return (highestMired - 1.0e6 / kelvin) / (highestMired - lowestMired); },
        [] (double, double, double kelvin) { return std::round (kelvin); });

    temperatureSlider = makeWhiteBalanceSlider ("temperatureSlider", 4, kelvinRange, WhiteBalance::neutralKelvin, 0,
                                                "The light shown as white, in kelvin; lower makes the photo cooler "
                                                "(double-click: neutral, 6504 K)");
    tintSlider = makeWhiteBalanceSlider ("tintSlider", 5, { -WhiteBalance::largestTint, WhiteBalance::largestTint, 0.1 },
                                         WhiteBalance::neutralTint, 1,
                                         "The light's tint, positive toward green (double-click: neutral, 3.2)");

    redSlider = makeColourSlider ("redSlider", 1);
    greenSlider = makeColourSlider ("greenSlider", 2);
    blueSlider = makeColourSlider ("blueSlider", 3);

    beforeImageView = std::make_unique<BeforeImageComponent> (model);
    addAndMakeVisible (*beforeImageView);
    beforeImageView->setName ("beforeImageView");

    afterImageView = std::make_unique<AfterImageComponent> (model);
    addAndMakeVisible (*afterImageView);
    afterImageView->setName ("afterImageView");

    redLabel = makeLabel ("redLabel", "Red", 15.0f, juce::Font::plain, juce::Justification::centredRight);
    addAndMakeVisible (*redLabel);
    greenLabel = makeLabel ("greenLabel", "Green", 15.0f, juce::Font::plain, juce::Justification::centredRight);
    addAndMakeVisible (*greenLabel);
    blueLabel = makeLabel ("blueLabel", "Blue\n", 15.0f, juce::Font::plain, juce::Justification::centredRight);
    addAndMakeVisible (*blueLabel);
    temperatureLabel = makeLabel ("temperatureLabel", "Temperature", 15.0f, juce::Font::plain, juce::Justification::centredRight);
    addAndMakeVisible (*temperatureLabel);
    tintLabel = makeLabel ("tintLabel", "Tint", 15.0f, juce::Font::plain, juce::Justification::centredRight);
    addAndMakeVisible (*tintLabel);

    // Narrow insets, so that the captions fit their narrow boxes on one line
    // in this platform's font.
    for (auto* caption : { redLabel.get(), greenLabel.get(), blueLabel.get(), temperatureLabel.get(), tintLabel.get() })
        caption->setBorderSize (juce::BorderSize<int> (1, 0, 1, 2));
    fileLabel = makeLabel ("fileLabel", "Folder:", 15.0f, juce::Font::plain, juce::Justification::centredLeft);
    addAndMakeVisible (*fileLabel);

    fileSelector = std::make_unique<juce::Slider> ("fileSelector");
    addAndMakeVisible (*fileSelector);
    fileSelector->setRange (0.0, 0.0, 1.0);
    fileSelector->setSliderStyle (juce::Slider::IncDecButtons);
    fileSelector->setTextBoxStyle (juce::Slider::TextBoxLeft, true, 80, 20);
    fileSelector->addListener (this);

    keysHelpLabel = makeLabel ("keysHelpLabel", keysHelpText, 14.0f, juce::Font::italic, juce::Justification::topLeft);
    keysHelpLabel->setColour (juce::Label::textColourId, juce::Colour (0xff067397));
    addAndMakeVisible (*keysHelpLabel);
    valueBoxHelpLabel = makeLabel ("valueBoxHelpLabel", valueBoxHelpText, 14.0f, juce::Font::italic, juce::Justification::topLeft);
    valueBoxHelpLabel->setColour (juce::Label::textColourId, juce::Colour (0xff067397));
    addAndMakeVisible (*valueBoxHelpLabel);

    saveMessageLabel = makeLabel ("saveMessageLabel", "label text", 23.0f, juce::Font::plain, juce::Justification::centred);
    saveMessageLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0xaa000000));
    saveMessageLabel->setColour (juce::Label::textColourId, juce::Colour (0xffadd8e6));
    // The message lies over the after view; letting clicks through keeps that view open to a drag
    // or a pick while a message is up.
    saveMessageLabel->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*saveMessageLabel);

    keysHelpLabel->setVisible (false);
    valueBoxHelpLabel->setVisible (false);
    saveMessageLabel->setVisible (false);

    auto makeToolButton = [this] (const char* name, const juce::String& text, const juce::String& tip)
    {
        auto button = std::make_unique<juce::TextButton> (text, tip);
        button->setName (name);
        // Clicking a tool leaves the focus with the panel, so the keys keep working.
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        // adjustRGB enables the button once the before view has a valid picture.
        button->setEnabled (false);
        addAndMakeVisible (*button);
        return button;
    };

    pickNeutralButton = makeToolButton ("pickNeutralButton", "Pick Neutral",
                                        "Click or drag over something that should be grey (n; Escape leaves)");
    pickNeutralButton->onClick = [this] { setPickingNeutral (! pickingNeutral); };
    autoButton = makeToolButton ("autoButton", "Auto", "Propose the values from the whole photo (a)");
    autoButton->onClick = [this] { autoAdjust(); };

    histogramView = std::make_unique<HistogramComponent>();
    histogramView->setName ("histogramView");
    addAndMakeVisible (*histogramView);

    pickMessageLabel = makeLabel ("pickMessageLabel", {}, 13.0f, juce::Font::plain, juce::Justification::centredLeft);
    pickMessageLabel->setColour (juce::Label::textColourId, juce::Colour (0xff303030));
    // Keeps a long line from being squeezed sideways to fit; a pick's further detail goes into the
    // tooltip.
    pickMessageLabel->setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (*pickMessageLabel);

    // The views tell the panel of presses, for the picker.
    beforeImageView->addMouseListener (this, false);
    afterImageView->addMouseListener (this, false);

    // Leads to resized(), which uses the child components without null checks, so they have to
    // exist by this line.
    setSize (designWidth, designHeight);

    // The values are in place at once, but the notifications arrive later, when the constructor
    // has finished. By then history starts from these same values, so the record made in
    // sliderValueChanged finds nothing new and restoring the settings does not become an undo
    // step.
    redSlider->setValue ((double) settings.getIntValue (SettingsKeys::redValue, 0), juce::sendNotificationAsync);
    greenSlider->setValue ((double) settings.getIntValue (SettingsKeys::greenValue, 0), juce::sendNotificationAsync);
    blueSlider->setValue ((double) settings.getIntValue (SettingsKeys::blueValue, 0), juce::sendNotificationAsync);
    const auto storedBalance = StoredWhiteBalance::read (settings);
    temperatureSlider->setValue (storedBalance.kelvin, juce::sendNotificationAsync);
    tintSlider->setValue (storedBalance.tint, juce::sendNotificationAsync);
    history = AdjustmentHistory (currentValues());
    clippingMarksShown = settings.getIntValue (SettingsKeys::clippingMarks, 0) != 0;

    updateAfterView();

    // Created after the views, which its callback fills, and before the first showCurrentPhoto,
    // which sends it a request.
    loader = std::make_unique<PhotoLoader> ([this] (const DecodedPhoto& photo) { showPhoto (photo); });

    model.addListener (this);

    fileSelector->setEnabled (false);
    fileSelector->setWantsKeyboardFocus (false);
    fileSelector->setLookAndFeel (&fileSelectorLookAndFeel);

    if (model.hasCurrentFile())
        showCurrentPhoto();

    // The panel takes the focus after each load so that the arrow keys and s
    // reach it; in this framework a panel that does not want focus would hand
    // it to the first slider's value box, which eats the arrow keys.
    setWantsKeyboardFocus (true);
}

ImageEditorComponent::~ImageEditorComponent()
{
    // Stored first, while the sliders still exist.
    settings.setValue (SettingsKeys::redValue, redSlider->getValue());
    settings.setValue (SettingsKeys::greenValue, greenSlider->getValue());
    settings.setValue (SettingsKeys::blueValue, blueSlider->getValue());
    // What is stored is the rounded balance that the sliders show; the curves of greys picked
    // together are not passed on.
    StoredWhiteBalance::write (settings, currentWhiteBalance());

    // From here on a change in the model no longer reaches a panel that is being taken apart.
    model.removeListener (this);
    beforeImageView->removeMouseListener (this);
    afterImageView->removeMouseListener (this);

    autoJob.cancel();
    autoBalanceJob.cancel();
    // The loader's callback holds this and writes to the views, so it has to be gone before they
    // are.
    loader.reset();   // waits for a decode under way
    stopTimer();
    // The animator belongs to the desktop and outlives the label. The false ends the animation
    // without jumping to its final state.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (saveMessageLabel.get(), false);
    fileSelector->setLookAndFeel (nullptr);

    // Children go in declaration order; the selector's look-and-feel outlives them.
    temperatureSlider.reset(); tintSlider.reset(); temperatureLabel.reset(); tintLabel.reset();
    redSlider.reset(); greenSlider.reset(); blueSlider.reset();
    beforeImageView.reset(); afterImageView.reset();
    redLabel.reset(); greenLabel.reset(); blueLabel.reset(); fileLabel.reset();
    fileSelector.reset();
    keysHelpLabel.reset(); valueBoxHelpLabel.reset(); saveMessageLabel.reset();
    pickNeutralButton.reset(); autoButton.reset(); histogramView.reset(); pickMessageLabel.reset();
}

//==============================================================================
ImageEditorComponent::Layout ImageEditorComponent::layoutFor (int width, int height)
{
    // The rectangles are written for the design size and adapted below: the slider column moves
    // with the right and bottom edges, the controls on the left with the bottom edge alone. The
    // two views and the save message are then worked out afresh, so the numbers given for them
    // here are replaced.
    Layout l;
    // The white balance comes first: it is applied before the offsets. Its
    // value boxes are 16 pixels wider (five digits), so its sliders start
    // that much further left and their tracks line up with the channels'.
    l.temperatureSlider = { 552, 257, 466, 24 };
    l.tintSlider       = { 552, 287, 466, 24 };
    l.temperatureLabel = { 454, 257, 90, 24 };
    l.tintLabel        = { 489, 287, 54, 24 };
    l.redSlider        = { 568, 317, 450, 24 };
    l.greenSlider      = { 568, 347, 450, 24 };
    l.blueSlider       = { 568, 379, 450, 24 };
    l.beforeImageView  = { 8, 12, 500, 300 };
    l.afterImageView   = { 520, 12, 500, 300 };
    l.redLabel         = { 522, 317, 38, 24 };
    l.greenLabel       = { 505, 347, 54, 24 };
    l.blueLabel        = { 521, 379, 38, 24 };
    l.fileLabel        = { 13, 317, 491, 24 };
    l.fileSelector     = { 20, 345, 150, 24 };
    // Six lines of this platform's font each; the second text wraps its first line.
    l.keysHelpLabel    = { 20, 427, 464, 86 };
    l.valueBoxHelpLabel = { 520, 427, 488, 86 };
    l.saveMessageLabel = { 632, 120, 300, 100 };
    l.pickNeutralButton = { 180, 345, 110, 24 };
    l.autoButton       = { 296, 345, 60, 24 };
    l.histogramView    = { 20, 376, 484, 40 };
    l.pickMessageLabel = { 520, 404, 498, 16 };

    // Both are negative in a panel smaller than the design size, which moves the controls up or
    // left instead.
    const int dx = width - designWidth, dy = height - designHeight;

    for (auto* r : { &l.temperatureSlider, &l.tintSlider, &l.temperatureLabel, &l.tintLabel,
                     &l.redSlider, &l.greenSlider, &l.blueSlider, &l.redLabel, &l.greenLabel,
                     &l.blueLabel, &l.valueBoxHelpLabel, &l.pickMessageLabel })
        *r = r->translated (dx, dy);

    for (auto* r : { &l.fileLabel, &l.fileSelector, &l.keysHelpLabel, &l.pickNeutralButton, &l.autoButton, &l.histogramView })
        *r = r->translated (0, dy);

    // The horizontal stretch. At one and a half times the design width the file label becomes 736
    // wide (736.5 with the fraction cut off).
    const double ratio = width / (double) designWidth;
    l.fileLabel.setWidth ((int) (491 * ratio));

    // At a ratio of 1.5 the views are 750 wide and start at 8 and 780, which leaves 22 pixels
    // between them. The height hangs on the slider row after its move, so this has to follow the
    // loops above: at the design height the row is at 257, the views are 227 high and end at 239,
    // 18 pixels above it.
    const int viewWidth = (int) (500.0 * ratio);
    const int viewHeight = l.temperatureSlider.getY() - 30;
    l.beforeImageView = { 8, 12, viewWidth, viewHeight };
    l.afterImageView = { (int) (ratio * 520.0), 12, viewWidth, viewHeight };

    const auto& a = l.afterImageView;
    // At the design size the after view is at 520, 12 and measures 500 by 227, so the centred
    // message starts at 620, 75. Without a picture its top is the larger of 239 - 110 = 129 and
    // 125 + 21 = 146; it then ends at 246, 7 pixels below the view but still above the sliders at
    // 257.
    l.saveMessageLabel = { a.getX() + a.getWidth() / 2 - 300 / 2, a.getY() + a.getHeight() / 2 - 100 / 2, 300, 100 };
    // Below the hint's line even where the view is short; the gap above the
    // sliders takes what it overhangs.
    l.saveMessageLabelWithoutPicture = l.saveMessageLabel.withY (juce::jmax (a.getBottom() - 100 - 10, a.getCentreY() + 21));
    return l;
}

// Written out by hand: a rectangle added to Layout shows up in controlBounds only when it is added
// here as well.
std::vector<std::pair<juce::String, juce::Rectangle<int>>> ImageEditorComponent::Layout::named() const
{
    return { { "temperatureSlider", temperatureSlider }, { "tintSlider", tintSlider },
             { "temperatureLabel", temperatureLabel }, { "tintLabel", tintLabel },
             { "redSlider", redSlider }, { "greenSlider", greenSlider }, { "blueSlider", blueSlider },
             { "beforeImageView", beforeImageView }, { "afterImageView", afterImageView },
             { "redLabel", redLabel }, { "greenLabel", greenLabel }, { "blueLabel", blueLabel },
             { "fileLabel", fileLabel }, { "fileSelector", fileSelector },
             { "keysHelpLabel", keysHelpLabel }, { "valueBoxHelpLabel", valueBoxHelpLabel },
             { "saveMessageLabel", saveMessageLabel }, { "saveMessageLabelWithoutPicture", saveMessageLabelWithoutPicture },
             { "pickNeutralButton", pickNeutralButton }, { "autoButton", autoButton },
             { "histogramView", histogramView }, { "pickMessageLabel", pickMessageLabel } };
}

std::vector<std::pair<juce::String, juce::Rectangle<int>>> ImageEditorComponent::controlBounds() const
{
    // Computed from the panel's present size, not read from the child components, so both places
    // for the save message are listed whichever is in use.
    auto bounds = layoutFor (getWidth(), getHeight()).named();

    // A slider keeps its value box as a child Label, so the box is found by its type. Its bounds
    // are relative to the box itself until getLocalArea converts them to the panel's coordinates.
    for (const auto& [slider, name] : { std::pair (redSlider.get(), "redValueBox"), std::pair (greenSlider.get(), "greenValueBox"),
                                        std::pair (blueSlider.get(), "blueValueBox"),
                                        std::pair (temperatureSlider.get(), "temperatureValueBox"),
                                        std::pair (tintSlider.get(), "tintValueBox") })
        for (auto* child : slider->getChildren())
            if (auto* valueBox = dynamic_cast<juce::Label*> (child))
                bounds.emplace_back (name, getLocalArea (valueBox, valueBox->getLocalBounds()));

    return bounds;
}

void ImageEditorComponent::resized()
{
    const auto l = layoutFor (getWidth(), getHeight());
    temperatureSlider->setBounds (l.temperatureSlider);
    tintSlider->setBounds (l.tintSlider);
    temperatureLabel->setBounds (l.temperatureLabel);
    tintLabel->setBounds (l.tintLabel);
    redSlider->setBounds (l.redSlider);
    greenSlider->setBounds (l.greenSlider);
    blueSlider->setBounds (l.blueSlider);
    beforeImageView->setBounds (l.beforeImageView);
    afterImageView->setBounds (l.afterImageView);
    redLabel->setBounds (l.redLabel);
    greenLabel->setBounds (l.greenLabel);
    blueLabel->setBounds (l.blueLabel);
    fileLabel->setBounds (l.fileLabel);

    // Comes after the label has its new width, because the path is shortened to fit that width.
    // Before a first call of showCurrentPhoto there is no line to refit.
    if (hasLoaded)
        showFileLine();
    fileSelector->setBounds (l.fileSelector);
    keysHelpLabel->setBounds (l.keysHelpLabel);
    valueBoxHelpLabel->setBounds (l.valueBoxHelpLabel);
    // Not set straight from l, since the place depends on whether the after view has a picture.
    placeSaveMessage();
    pickNeutralButton->setBounds (l.pickNeutralButton);
    autoButton->setBounds (l.autoButton);
    histogramView->setBounds (l.histogramView);
    pickMessageLabel->setBounds (l.pickMessageLabel);

    // The reduced image depends on the after view's size.
    if (beforeImageView->getImage().isValid())
        updateAfterView();
}

void ImageEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffffff));

    if (keysHelpLabel->isVisible())
    {
        // The line is drawn by the panel, 8 pixels above the help text and outside the label's own
        // area.
        const auto y = (float) (keysHelpLabel->getY() - 8);
        g.setColour (juce::Colour (0xffd3d3d3));
        g.drawLine (0.0f, y, (float) getWidth(), y);
    }
}

//==============================================================================
void ImageEditorComponent::currentPhotoChanged()
{
    showCurrentPhoto();
}

void ImageEditorComponent::loadImageFile (const juce::File& file)
{
    // The file already current is shown again directly. For another one the model is changed, and
    // the panel follows through currentPhotoChanged.
    if (file == model.getCurrentFile())
        showCurrentPhoto();
    else
        model.setCurrentFile (file);
}

void ImageEditorComponent::showCurrentPhoto()
{
    const auto file = model.getCurrentFile();
    autoJob.cancel();   // a proposal for the photo before is not wanted
    autoBalanceJob.cancel();
    dismissLastingMessage();
    showSelectorPosition();
    hasLoaded = true;
    // While this is false and there is a file, a save tells the worker to read the source itself.
    // It is cleared before the request below because showPhoto and showNoPhoto set it again.
    photoShown = false;

    showFileLine();
    keysHelpLabel->setVisible (true);
    valueBoxHelpLabel->setVisible (true);

    // The after view's bounds go with the request so that the photo can come with a reduced
    // picture of just that size; showPhoto checks whether it still fits. When request returns
    // false the photo is not there yet, and the loading text takes the place of the earlier
    // picture until showPhoto runs.
    if (file == juce::File())
        showNoPhoto ("no file");
    else if (! loader->request (file, neighboursOfCurrent(), afterImageView->getLocalBounds()))
        showLoading (file);

    // The line above the help text belongs to the panel, so making the labels visible does not
    // draw it.
    repaint();
    grabKeyboardFocus();
}

void ImageEditorComponent::placeSaveMessage()
{
    const auto l = layoutFor (getWidth(), getHeight());
    // In the middle of a picture, but lower down when there is none, so that the message does not
    // cover the hint drawn there.
    saveMessageLabel->setBounds (afterImageView->getImage().isValid() ? l.saveMessageLabel : l.saveMessageLabelWithoutPicture);
}

void ImageEditorComponent::showFileLine()
{
    // The room for the text is the label's width less its left and right borders.
    fileLabel->setText (ShownNames::fileLine (model.getCurrentFile().getFullPathName(), fileLabel->getFont(),
                                              fileLabel->getWidth() - fileLabel->getBorderSize().getLeftAndRight()),
                        juce::dontSendNotification);
}

void ImageEditorComponent::showSelectorPosition()
{
    // The count of the folder's files; an index below 0 means that the current photo is not among
    // them.
    const int n = model.getFolderFiles().size();
    const bool listed = model.getCurrentIndex() >= 0;

    // A photo outside the list has no position ("- of 4"); it sits between
    // the values place and place + 2, so that - and + step to the nearest
    // listed photos as the arrow keys do. With no entry the range stays 0 to
    // 0 (1 to 0 is no range); the selector is disabled then.
    fileSelector->textFromValueFunction = [listed] (double value)
    {
        return listed ? juce::String (juce::roundToInt (value)) : juce::String::fromUTF8 ("\u2013");
    };
    // With 4 files and the third one current, the range is 1 to 4 and the value 3. For a photo
    // outside the list whose place is 1, the range is 0 to 5 and the value 2, so - leads to 1 and
    // + to 3. The wider range leaves room for a step off either end, which selectorMoved then
    // judges.
    fileSelector->setRange (n > 0 && listed ? 1.0 : 0.0, (double) (listed ? n : n + 1), 1.0);
    // Silent, because a notification would come back through selectorMoved as if the user had
    // pressed a button.
    fileSelector->setValue (model.getPlaceInList() + 1, juce::dontSendNotification);
    fileSelector->setTextValueSuffix (juce::String::formatted (" of %d", n));
    fileSelector->setEnabled (n > 0);
    fileSelector->updateText();
}

void ImageEditorComponent::folderListChanged()
{
    showSelectorPosition();
}

juce::Array<juce::File> ImageEditorComponent::neighboursOfCurrent() const
{
    juce::Array<juce::File> neighbours;

    const auto& files = model.getFolderFiles();
    const int index = model.getCurrentIndex();

    // The next file comes before the previous one. At index 0 of 4 the candidates are 1 and -1 and
    // the bounds check drops the second; a photo outside the list gets no neighbours.
    if (index >= 0)
        for (int i : { index + 1, index - 1 })
            if (juce::isPositiveAndBelow (i, files.size()))
                neighbours.add (files.getReference (i));

    return neighbours;
}

void ImageEditorComponent::showLoading (const juce::File& file)
{
    // Lets go of what was made from the photo before, so none of it can be taken for the one being
    // loaded.
    imageMaker.clear();
    beforeImageView->setImage ({});
    beforeImageView->setProblem ({});
    beforeImageView->setLoadingText ("Loading " + file.getFileName() + juce::String::fromUTF8 ("\u2026"));
    // With the before view empty, this clears the after view, histogram and marks and disables the
    // sliders and tools until a photo is shown. photoShown stays false meanwhile.
    updateAfterView();
}

void ImageEditorComponent::showNoPhoto (const juce::String& problem)
{
    imageMaker.clear();
    // True although no picture is up: the outcome is known. A plain save then carries the invalid
    // image and is reported as unreadable, and the worker does not decode the file a second time.
    photoShown = true;
    beforeImageView->setImage ({});
    // The before view prefers a loading text to the hint and the problem, so it has to be emptied
    // for the reason to appear.
    beforeImageView->setLoadingText ({});
    beforeImageView->setProblem ("Cannot show this file: " + problem);
    updateAfterView();
}

void ImageEditorComponent::showPhoto (const DecodedPhoto& photo)
{
    // The loader hands out only the photo asked for last.
    if (photo.file != model.getCurrentFile())
        return;

    const auto& image = photo.loaded.image;

    if (! image.isValid())
    {
        showNoPhoto (photo.loaded.error);
        return;
    }

    // Drops what was measured or made for the photo before. The kernel depends on the colour
    // space, so it goes back to an empty one beside a neutral kernelBalance, a pair that belongs
    // together. If the sliders are not neutral or greys is set, currentKernel sees the difference
    // and makes a kernel for the new colour space. greys itself is kept, so its curves carry over
    // to this photo, while the picked areas do not.
    imageMaker.clear();
    pickedAreas.clear();
    photoColourSpace = photo.colourSpace;
    kernelBalance = WhiteBalance::neutral();
    kernelGreys.reset();
    kernel = {};

    // The reduced picture was made for the view's size at the time of the request. If the panel
    // was resized meanwhile it is left unused, and the image maker starts from the full picture.
    if (photo.fitted.isValid() && photo.fitBox.getWidth() == afterImageView->getWidth()
         && photo.fitBox.getHeight() == afterImageView->getHeight())
        imageMaker.useFittedSource (image, photo.fitBox, photo.fitted);

    photoShown = true;
    // Has to come before updateAfterView, because adjustRGB takes its source from this view.
    beforeImageView->setImage (image);
    beforeImageView->setLoadingText ({});
    beforeImageView->setProblem ({});
    updateAfterView();
}

void ImageEditorComponent::sliderValueChanged (juce::Slider* slider)
{
    // A drag of red from 0 to 12 redraws along the way but records nothing here; sliderDragEnded
    // records the single step from 0 to 12. applyingValues marks changes made by applyValues,
    // whose callers do their own recording.
    if (isAdjustmentSlider (slider))
    {
        // The greys' curves belong to the white balance they were measured
        // with: a hand on temperature or tint leaves only what it shows.
        if (! applyingValues && (slider == temperatureSlider.get() || slider == tintSlider.get()))
            greys.reset();

        dismissLastingMessage();
        updateAfterView();

        // A typed value is a step; a drag is one when it ends.
        if (! applyingValues && slidersBeingDragged == 0)
            history.record (currentValues());
    }
    else if (slider == fileSelector.get())
    {
        selectorMoved();
    }
}

void ImageEditorComponent::selectorMoved()
{
    // For a listed photo the value is the index plus one, so 3 selects index 2. For a photo
    // outside the list the value was set to place + 1, and only the direction it moved in counts:
    // above it steps forward, otherwise back.
    const int value = (int) fileSelector->getValue();

    if (model.getCurrentIndex() >= 0)
        model.selectIndex (value - 1);
    else if (! model.step (value > model.getPlaceInList() + 1 ? +1 : -1))
        showSelectorPosition();   // nothing there: back between its neighbours
}

juce::Image ImageEditorComponent::adjustRGB (bool scaleToFit)
{
    // Besides making the picture, this keeps the sliders and tools in step with it: they are
    // enabled exactly when there is a valid source. With no source the result is an invalid image,
    // which the callers take as nothing to show.
    const auto source = beforeImageView->getImage();
    const bool valid = source.isValid();

    for (auto* slider : { redSlider.get(), greenSlider.get(), blueSlider.get(), temperatureSlider.get(), tintSlider.get() })
        slider->setEnabled (valid);
    pickNeutralButton->setEnabled (valid);
    autoButton->setEnabled (valid);

    // The picker cannot outlast its photo. setPickingNeutral does not lead back to here, so this
    // cannot recurse.
    if (! valid && pickingNeutral)
        setPickingNeutral (false);

    if (! valid)
        return {};

    // Stays empty when the picture is wanted at full size.
    std::optional<juce::Rectangle<int>> fitBox;

    if (scaleToFit)
    {
        // The view is never empty inside the main window; a bare panel may be.
        if (afterImageView->getWidth() <= 0 || afterImageView->getHeight() <= 0)
            return {};
        fitBox = afterImageView->getLocalBounds();
    }

    // Fetched in a statement of its own because currentKernel may change kernelBalance. Inside the
    // call below, the order in which the arguments are evaluated is not fixed, and the old balance
    // could be passed along with the new kernel.
    const auto& balance = currentKernel();
    return imageMaker.make (source, redSlider->getValue(), greenSlider->getValue(), blueSlider->getValue(),
                            balance, kernelBalance, fitBox);
}

bool ImageEditorComponent::isAdjustmentSlider (const juce::Slider* slider) const noexcept
{
    return slider == redSlider.get() || slider == greenSlider.get() || slider == blueSlider.get()
        || slider == temperatureSlider.get() || slider == tintSlider.get();
}

WhiteBalanceSetting ImageEditorComponent::currentWhiteBalanceSetting() const
{
    WhiteBalanceSetting setting;
    // Without greys this is the sliders' value, and the curves keep their defaults.
    setting.value = currentWhiteBalance();

    // Greys picked together: the white balance they measured, which the
    // sliders show rounded, and their curves.
    if (greys != nullptr)
    {
        setting.value = greys->measured;
        setting.curves = greys->curves;
    }

    return setting;
}

WhiteBalance ImageEditorComponent::currentWhiteBalance() const
{
    // Snapped because the result is compared with == in currentKernel and in the history, where a
    // tiny rounding difference from a slider would count as a change.
    return StoredWhiteBalance::snapped (temperatureSlider->getValue(), tintSlider->getValue());
}

const WhiteBalanceKernel& ImageEditorComponent::currentKernel()
{
    // kernel, kernelBalance and kernelGreys change together here. greys is compared by pointer, so
    // a new pick counts as a change even when it rounds to the same temperature and tint as the
    // one before.
    const auto balance = currentWhiteBalance();

    // Made once per white balance: a move of the channel sliders reuses it.
    if (balance != kernelBalance || greys != kernelGreys)
    {
        // The image maker keeps its balanced picture by white balance: the
        // same rounded one with or without a bend is not the same picture.
        if (greys != kernelGreys)
            imageMaker.forgetBalance();

        kernelBalance = balance;
        kernelGreys = greys;
        kernel = kernelFor (balance);
    }

    return kernel;
}

WhiteBalanceKernel ImageEditorComponent::kernelFor (const WhiteBalance& balance) const
{
    // The greys' own kernel goes first and leaves balance aside, since that is only their rounded
    // form. Without greys, a neutral balance gives an empty kernel that does not involve the
    // colour space.
    if (greys != nullptr)
        return greys->kernel (photoColourSpace);

    return balance.isNeutral() ? WhiteBalanceKernel() : WhiteBalanceKernel (balance, photoColourSpace);
}

ImageEditorComponent::Adjustment ImageEditorComponent::currentAdjustment() const
{
    // Calls kernelFor directly: being const, this method leaves the stored kernel and the image
    // maker alone and builds what it needs for the caller.
    const auto balance = currentWhiteBalance();
    return { beforeImageView->getImage(), redSlider->getValue(), greenSlider->getValue(), blueSlider->getValue(), balance,
             kernelFor (balance) };
}

//==============================================================================
bool ImageEditorComponent::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on to the parent components. That happens for keys not
    // handled here, such as n, a and c, and for an arrow when the model has nowhere to step to.
    const int code = key.getKeyCode();

    // Escape is taken only while picking; otherwise it goes on to the parents.
    if (code == juce::KeyPress::escapeKey && pickingNeutral)
    {
        setPickingNeutral (false);
        return true;
    }

    if (code == juce::KeyPress::leftKey)
        return model.step (-1);

    if (code == juce::KeyPress::rightKey)
        return model.step (+1);

    // The character test takes the small s, and a press with the command modifier goes on to the
    // parents.
    if (key.getTextCharacter() == 's' && ! key.getModifiers().isCommandDown())
    {
        // With no files listed for the folder, s saves nothing and counts as not handled.
        if (model.getFolderFiles().isEmpty())
            return false;

        saveImageFile (juce::File (model.formSaveFileFullPathName()));
        return true;
    }

    return false;
}

void ImageEditorComponent::saveImageFile (const juce::File& destination)
{
    auto request = saveRequestFor (destination);
    showSaveMessage ("Saving " + ShownNames::shortName (destination.getFileName(), maxNameInMessage)
                       + juce::String::fromUTF8 ("\u2026"), false);
    // Counted up here and down in saveFinished; dismissLastingMessage uses it to tell whether
    // another result is still to come.
    ++savesPending;

    // The queue outlives the panel, so a result may arrive after the panel has been deleted. The
    // callback therefore holds a pointer that turns null, not this.
    juce::Component::SafePointer<ImageEditorComponent> safeThis (this);
    saves.add (std::move (request), [safeThis] (const SaveQueue::Request& done, const ImageEditorModel::SaveResult& result)
    {
        if (safeThis != nullptr)
            safeThis->saveFinished (done, result);
    });
}

SaveQueue::Request ImageEditorComponent::saveRequestFor (const juce::File& destination)
{
    // Everything the save needs is taken now: a step to another photo while
    // it runs changes nothing of it.
    SaveQueue::Request request;
    request.source = model.getCurrentFile();
    request.destination = destination;
    // False only while the photo is still loading, when the worker has to read the file itself.
    // With no current file there is nothing to decode, so the source counts as known.
    request.sourceKnown = photoShown || request.source == juce::File();
    request.sourceImage = beforeImageView->getImage();
    request.red = redSlider->getValue();
    request.green = greenSlider->getValue();
    request.blue = blueSlider->getValue();
    // For greys picked together this is the measured balance with its curves; the rounded slider
    // values alone would not give the saved file the colours on screen.
    const auto balance = currentWhiteBalanceSetting();
    request.whiteBalance = balance.value;
    request.greyCurves = balance.curves;

    request.losslessJpeg = settings.getIntValue (SettingsKeys::losslessJpeg, 0) != 0;
    return request;
}

void ImageEditorComponent::saveFinished (const SaveQueue::Request& request, const ImageEditorModel::SaveResult& result)
{
    // Lowered before anything else, so that the count no longer includes this save when a message
    // is dismissed below.
    --savesPending;
    // A failure stays until the next action; a success fades.
    showSaveMessage (ExportStep::saveMessageFor (ShownNames::shortName (request.destination.getFileName(), maxNameInMessage),
                                                 result),
                     result.saved);
    // Set after showSaveMessage, which clears the flag at its start.
    lastingMessageShown = ! result.saved;

    if (! result.saved)
        return;

    // The file's content has changed, so what the loader holds for it is out of date. This comes
    // before showCurrentPhoto, which could otherwise be given the earlier picture.
    loader->forget (request.destination);

    // Saved over the current image itself: go on with what is now in the file.
    if (request.destination == model.getCurrentFile())
        showCurrentPhoto();
}

void ImageEditorComponent::showSaveMessage (const juce::String& text, bool fade)
{
    // The timer and the fade of an earlier message have to stop first, or they would hide the new
    // text halfway through.
    stopTimer();
    lastingMessageShown = false;
    auto& animator = juce::Desktop::getInstance().getAnimator();
    animator.cancelAnimation (saveMessageLabel.get(), false);

    saveMessageLabel->setText (text, juce::dontSendNotification);
    // A fade that was cut short may have left the label partly transparent or hidden.
    saveMessageLabel->setAlpha (1.0f);
    saveMessageLabel->setVisible (true);

    // "Saving…" stays until the result replaces it.
    if (fade)
    {
        // Both take two seconds: when the fade is over, timerCallback hides the label and makes it
        // opaque again for the next message.
        animator.fadeOut (saveMessageLabel.get(), 2000);
        startTimer (2000);
    }
}

void ImageEditorComponent::dismissLastingMessage()
{
    if (! lastingMessageShown)
        return;

    // The flag marks a failure message, which does not fade by itself. Opening a photo or moving
    // an adjustment slider counts as the next action and ends it.
    lastingMessageShown = false;

    // With other saves still under way the label stays up, and their results replace the text.
    if (savesPending == 0)
        saveMessageLabel->setVisible (false);
}

void ImageEditorComponent::timerCallback()
{
    saveMessageLabel->setVisible (false);
    saveMessageLabel->setAlpha (1.0f);
    // A timer repeats until it is stopped, and one call is enough here.
    stopTimer();
}

//==============================================================================
void ImageEditorComponent::updateAfterView()
{
    // Remembered before the picture is replaced, so that the save message is moved only when a
    // picture appears or goes away, not on each slider move.
    const bool hadPicture = afterImageView->getImage().isValid();
    afterImageView->setImage (adjustRGB (true));

    if (afterImageView->getImage().isValid() != hadPicture)
        placeSaveMessage();
    // Comes after adjustRGB, which leaves the reduced, white-balanced source in imageMaker for the
    // instruments to read.
    updateInstruments();
}

void ImageEditorComponent::updateInstruments()
{
    // What the offsets shift: the reduced source, white-balanced.
    const auto& fitted = imageMaker.getBalancedFittedSource();

    if (! afterImageView->getImage().isValid() || ! fitted.isValid())
    {
        // Letting go of the counted picture frees it and makes sure that the next one is counted
        // afresh.
        countedSource = {};
        clippingMarkLayer.clear();
        histogramView->setHistogram ({});
        afterImageView->setMarkedPicture ({});
        return;
    }

    // The reduced source is counted once; a slider move only maps its counts.
    if (fitted != countedSource)
    {
        // Two juce::Image objects are equal when they share the same pixel data, so the test above
        // costs next to nothing. Keeping a reference here also stops that memory from being reused
        // for another picture, which would then pass for this one.
        countedSource = fitted;
        sourceHistogram = Histogram::of (fitted);
    }

    // One table per channel, from a source level to its shifted level. The histogram, the clipping
    // test and the marks use the same tables, so they agree with one another.
    const ColourAdjust::ChannelTables tables { ColourAdjust::channelTable (redSlider->getValue()),
                                                               ColourAdjust::channelTable (greenSlider->getValue()),
                                                               ColourAdjust::channelTable (blueSlider->getValue()) };
    histogramView->setHistogram (sourceHistogram.mappedThrough (tables));

    if (! clippingMarksShown)
    {
        // Drops the index kept for the marks; it is built again when they are switched on.
        clippingMarkLayer.clear();
        afterImageView->setMarkedPicture ({});
        return;
    }

    // The reduced source's channels are laid out once too; a move then
    // marks in one pass over the shifted picture.
    if (clippingMarkLayer.getIndexed() != fitted)
        clippingMarkLayer.index (fitted);

    const auto& shown = afterImageView->getImage();
    // One buffer, written in place: the view lets go of the marks it shows
    // first (it gets the new ones at once), so the move touches one picture
    // of marks, not two in turn.
    afterImageView->setMarkedPicture ({});

    // The counts say first whether any pixel clips at all: when none, no pass.
    const auto marked = ClippingMarks::anyClipped (sourceHistogram, tables) ? clippingMarkLayer.mark (shown, tables, &markedBuffer).image
                                                                             : juce::Image();
    // When marking hands back the shown picture itself there is nothing to add, so the view gets
    // an invalid image and paints its own.
    afterImageView->setMarkedPicture (marked != shown ? marked : juce::Image());
}

AdjustmentHistory::Values ImageEditorComponent::currentValues() const
{
    AdjustmentHistory::Values values { juce::roundToInt (redSlider->getValue()), juce::roundToInt (greenSlider->getValue()),
                                       juce::roundToInt (blueSlider->getValue()), currentWhiteBalance() };
    // Stored with the numbers because the sliders cannot show the curves; without it, an undo
    // would bring back only their rounded balance.
    values.greys = greys;
    return values;
}

void ImageEditorComponent::applyValues (AdjustmentHistory::Values values)
{
    // Restores the flag when the method ends. The sliders are set silently and the picture is made
    // once at the end, so no mixture of old and new values is drawn or recorded. Nothing is
    // recorded here either: a caller that makes a new step does that afterwards.
    const juce::ScopedValueSetter<bool> applying (applyingValues, true);
    redSlider->setValue (values.red, juce::dontSendNotification);
    greenSlider->setValue (values.green, juce::dontSendNotification);
    blueSlider->setValue (values.blue, juce::dontSendNotification);
    temperatureSlider->setValue (values.whiteBalance.kelvin, juce::dontSendNotification);
    tintSlider->setValue (values.whiteBalance.tint, juce::dontSendNotification);
    // Assigned even when null, since values without greys must not keep the curves of the ones
    // before.
    greys = values.greys;

    // A Shift+click adds to the greys now set, or to the one picked last.
    if (greys != nullptr)
        pickedAreas = greys->areas;
    else if (pickedAreas.size() > 1)
        pickedAreas.resize (1);

    updateAfterView();
}

void ImageEditorComponent::sliderDragStarted (juce::Slider*)
{
    // A count and not a flag, because with several touches two sliders can be held at once. The
    // step is then recorded when the last one is let go.
    ++slidersBeingDragged;
}

void ImageEditorComponent::sliderDragEnded (juce::Slider*)
{
    // Held at 0 so that an end without a matching start cannot leave the count negative, which
    // would stop later changes from being recorded.
    slidersBeingDragged = juce::jmax (0, slidersBeingDragged - 1);

    if (slidersBeingDragged == 0)
        history.record (currentValues());
}

void ImageEditorComponent::undo()
{
    // No record follows, here or in redo: the history has already moved to the values it returns.
    applyValues (history.undo());
}

void ImageEditorComponent::redo()
{
    applyValues (history.redo());
}

void ImageEditorComponent::resetSliders()
{
    // Default values mean offsets of 0, a neutral white balance and no greys. When the panel
    // already stands there, the record below adds no step.
    applyValues ({});
    history.record (currentValues());
}

bool ImageEditorComponent::hasPhoto() const
{
    return beforeImageView->getImage().isValid();
}

void ImageEditorComponent::setClippingMarksShown (bool shouldShow)
{
    clippingMarksShown = shouldShow;
    settings.setValue (SettingsKeys::clippingMarks, shouldShow ? 1 : 0);
    // The adjusted picture itself does not change, so refreshing the histogram and the marks is
    // enough.
    updateInstruments();
}

//==============================================================================
void ImageEditorComponent::setPickingNeutral (bool shouldPick)
{
    // Asking for the picker without a photo is treated as turning it off, so the rest of the
    // method also restores the views in that case.
    shouldPick = shouldPick && hasPhoto();
    pickingNeutral = shouldPick;
    // Forgets a press under way: its release then finds no view and picks nothing.
    pickView = nullptr;
    pickNeutralButton->setToggleState (shouldPick, juce::dontSendNotification);
    // The views handle a press themselves in addition to the panel's listener. Without these two
    // lines, a press meant as a pick would also write a drag file, and a file could be dropped in
    // the middle of picking.
    afterImageView->setDragEnabled (! shouldPick);
    beforeImageView->setDropsAccepted (! shouldPick);
    beforeImageView->setPickRectangle ({});
    afterImageView->setPickRectangle ({});

    const auto toolCursor = shouldPick ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor;
    beforeImageView->setMouseCursor (toolCursor);
    afterImageView->setMouseCursor (toolCursor);

    if (shouldPick)
        showPickLine ("Click or drag over something that should be grey");
}

void ImageEditorComponent::pickNeutral (juce::Rectangle<int> area, bool addGrey)
{
    if (! hasPhoto())
        return;

    const auto photo = beforeImageView->getImage();

    // A white balance cannot be written into a JPEG's compressed data: the
    // offsets can, so a JPEG kept lossless is corrected the old way.
    if (keepsJpegCompression())
    {
        // This way measures the one area and gives channel offsets, so a Shift+click adds nothing
        // to earlier greys here.
        showPickResult (NeutralPicker::fromArea (photo, area), keptCompressionNote);
        rememberPickedAreas (photo, { area });
        return;
    }

    // A copy, so that a refused pick leaves pickedAreas as it was. Without Shift the list starts
    // empty and the new area replaces the earlier ones.
    auto areas = addGrey ? pickedAreas : std::vector<juce::Rectangle<int>>();

    if (areas.size() >= NeutralArea::mostAreas)
    {
        showPickLine ("Three greys at most: click without Shift to start again");
        return;
    }

    areas.push_back (area);
    // Measures the areas together on the photo as loaded, not on the adjusted picture, so the
    // present slider values do not affect the result.
    auto pick = std::make_shared<WhiteBalancePick> (WhiteBalancePick::fromGreys (photo, areas, photoColourSpace));
    showPickLine (pick->line, pick->detail);

    // No balance could be found: the line shown above gives the reason, and sliders, history and
    // remembered areas stay as they are.
    if (! pick->whiteBalance.has_value())
        return;

    // Has to be read here, because pick may be moved into values further down.
    pickedAreas = pick->areas;
    rememberPickedAreas (photo, pickedAreas);
    // The offsets go back to 0: the white balance takes over the whole correction and is not added
    // to an earlier one.
    AdjustmentHistory::Values values { 0, 0, 0, *pick->whiteBalance };

    // The pick is kept only when it has curves to contribute; otherwise the temperature and tint
    // are enough.
    if (pick->bends())
        values.greys = std::move (pick);

    applyValues (values);
    history.record (currentValues());
}

void ImageEditorComponent::rememberPickedAreas (const juce::Image& photo, const std::vector<juce::Rectangle<int>>& areas)
{
    // Stored as shares of the photo's size. In a photo of 4000 by 3000, an area at 1000, 600
    // measuring 200 by 150 becomes 0.25, 0.2, 0.05 and 0.05. The conversion to double matters:
    // divided as integers, these would all be 0.
    const auto w = (double) photo.getWidth(), h = (double) photo.getHeight();
    pickedAreaShares.clear();

    for (const auto& a : areas)
        pickedAreaShares.push_back ({ a.getX() / w, a.getY() / h, a.getWidth() / w, a.getHeight() / h });
}

void ImageEditorComponent::showPickLine (const juce::String& line, const juce::String& detail)
{
    pickMessageLabel->setText (line, juce::dontSendNotification);
    // Set even when empty, so that the detail of an earlier pick does not stay behind under a new
    // line.
    pickMessageLabel->setTooltip (detail);
}

bool ImageEditorComponent::keepsJpegCompression() const
{
    // Asked again at each pick or Auto, since both the setting and the name a save would get can
    // change. The setting alone is not enough: the save format for the current file has to be JPEG
    // too.
    return settings.getIntValue (SettingsKeys::losslessJpeg, 0) != 0
        && ImageEditorModel::saveFormatFor (model.getCurrentFile(), juce::File (model.formSaveFileFullPathName())) == ImageFileIO::Format::jpeg;
}

void ImageEditorComponent::autoAdjust()
{
    const auto photo = beforeImageView->getImage();

    if (! photo.isValid())
        return;

    showPickLine ("Auto: measuring" + juce::String::fromUTF8 ("\u2026"));

    if (keepsJpegCompression())
    {
        // The job gets its own juce::Image, which shares the pixels and keeps them alive while it
        // measures. If another photo is opened meanwhile, showCurrentPhoto cancels the job, so a
        // proposal for the old one is not wanted any more.
        autoJob.request ([photo] { return NeutralPicker::automatic (photo); });
        return;
    }

    // Copies just the curve out of the colour space, so the job does not reach into the panel
    // while it runs.
    autoBalanceJob.request ([photo, curve = photoColourSpace.curve] { return WhiteBalanceEstimate::of (photo, curve); });
}

void ImageEditorComponent::showAutoBalance (const WhiteBalanceEstimate& estimate)
{
    // Empty in two cases: the estimate proposes nothing, or its light lies outside what a white
    // balance can express. The line below tells which, and the sliders stay where they are.
    const auto balance = estimate.proposes() ? WhiteBalance::ofLight (estimate.white) : std::nullopt;

    if (! balance.has_value())
    {
        showPickLine (estimate.proposes() ? juce::String (WhiteBalanceEstimate::beyondRange) : estimate.abstention);
        return;
    }

    // Rounded before it is shown and applied, so the numbers in the line are the ones the sliders
    // take.
    const auto proposed = StoredWhiteBalance::snapped (balance->kelvin, balance->tint);
    showPickLine ("Auto from " + juce::String (estimate.measuredPixels) + " px: "
                                 + juce::String (juce::roundToInt (proposed.kelvin)) + " K, tint " + juce::String (proposed.tint, 1));
    // Zero offsets, so the proposal replaces earlier channel shifts and does not add to them.
    applyValues ({ 0, 0, 0, proposed });
    history.record (currentValues());
}

// Starts with a comma because showPickResult appends it to the sentence that describes the result.
const char* const ImageEditorComponent::keptCompressionNote = ", as channel offsets, to keep the JPEG's compression";

void ImageEditorComponent::showPickResult (const NeutralPicker::Result& result, const juce::String& note)
{
    showPickLine (result.describe() + (result.pixels > 0 ? note : juce::String()));

    // With no pixels measured there are no percentages to apply; the description has already been
    // shown, without the note.
    if (result.pixels == 0)
        return;

    // The offsets are measured on the photo as it is: with the white balance neutral.
    const auto& p = result.percentages;
    // Red, green and blue in that order; the balance left out of the list defaults to neutral.
    applyValues ({ p[0], p[1], p[2] });
    history.record (currentValues());
}

juce::Component* ImageEditorComponent::pickViewFor (const juce::MouseEvent& e) const
{
    // Only a left-button press while picking counts, so another button cannot start a pick.
    if (! pickingNeutral || ! e.mods.isLeftButtonDown())
        return nullptr;

    // Presses on the panel itself arrive at the same handlers; eventComponent tells them from
    // those on the two views.
    if (e.eventComponent == beforeImageView.get() || e.eventComponent == afterImageView.get())
        return e.eventComponent;

    return nullptr;
}

void ImageEditorComponent::mouseDown (const juce::MouseEvent& e)
{
    // Null when the press is not a pick, and mouseDrag and mouseUp then do nothing. pickStart is
    // in the pressed view's coordinates, so it can only be paired with events from that same view.
    pickView = pickViewFor (e);
    pickStart = e.position;
}

void ImageEditorComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (pickView == nullptr || e.eventComponent != pickView)
        return;

    // A rectangle built from two corner points has a positive size whichever way the mouse went,
    // so dragging up and to the left works as well.
    const auto band = juce::Rectangle<float> (pickStart, e.position).toNearestInt();

    if (pickView == beforeImageView.get())
        beforeImageView->setPickRectangle (band);
    else
        afterImageView->setPickRectangle (band);
}

void ImageEditorComponent::mouseUp (const juce::MouseEvent& e)
{
    // Cleared at once, so the pick is over however the method goes on.
    auto* view = std::exchange (pickView, nullptr);

    if (view == nullptr || e.eventComponent != view)
        return;

    beforeImageView->setPickRectangle ({});
    afterImageView->setPickRectangle ({});

    // Both views show the same photo: the before view at its own size, the
    // after view reduced. Either maps to the photo's pixels.
    const auto photo = beforeImageView->getImage();
    const auto shownPicture = view == beforeImageView.get() ? photo : afterImageView->getImage();

    if (! photo.isValid() || ! shownPicture.isValid())
        return;

    // shown is where the picture lies within the view, since the two can differ in shape. inPhoto
    // then scales the corners: where 4000 photo pixels are shown 400 wide, 10 pixels in the view
    // stand for 100 in the photo. An empty area picks nothing.
    const auto shown = PickArea::shownRectangle (view->getLocalBounds(), { shownPicture.getWidth(), shownPicture.getHeight() });
    const auto area = PickArea::inPhoto (shown, { photo.getWidth(), photo.getHeight() }, pickStart, e.position);

    // Shift adds a grey of another brightness to those picked.
    if (! area.isEmpty())
        pickNeutral (area, e.mods.isShiftDown());
}

} // namespace ochrella::window
