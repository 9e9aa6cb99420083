#include "WindowTestHelpers.h"
#include "window/editor/AdjustmentHistory.h"
#include "window/editor/DragOutFiles.h"
#include "window/editor/ImageEditorComponent.h"
#include "window/editor/PickArea.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/analysis/Histogram.h"
#include "imaging/formats/ImageFileIO.h"

#include <algorithm>
#include <cmath>

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    using Values = AdjustmentHistory::Values;

    // A 300 x 200 scene: dark-to-light shading with a warm grey card at
    // 60..119 x 40..99 and a bright patch at the top right.
    juce::Image sceneWithCard()
    {
        juce::Image image (juce::Image::RGB, 300, 200, false);
        juce::Random random (7);

        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
            {
                const bool card = x >= 60 && x < 120 && y >= 40 && y < 100;
                const bool bright = x >= 220 && y < 50;
                const int n = random.nextInt (7) - 3;
                const auto c = card ? juce::Colour ((juce::uint8) (150 + n), (juce::uint8) (128 + n), (juce::uint8) (100 + n))
                             : bright ? juce::Colour (240, 235, 230)
                                      : juce::Colour ((juce::uint8) (x * 200 / 300 + 20), (juce::uint8) (y + 30), (juce::uint8) 90);
                image.setPixelAt (x, y, c);
            }

        return image;
    }

    // Three warm greys of other brightness, as a camera's tone curve leaves
    // them after a cast: no one adaptation makes all three neutral. Dark at
    // 20..79, middle at 120..179, light at 220..279, all at 70..129 down.
    juce::Image sceneWithThreeGreys()
    {
        juce::Image image (juce::Image::RGB, 300, 200, false);
        juce::Random random (11);
        const juce::Colour greys[] = { juce::Colour (70, 52, 38), juce::Colour (150, 128, 100), juce::Colour (228, 218, 200) };

        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
            {
                const int patch = x % 100 >= 20 && x % 100 < 80 && y >= 70 && y < 130 ? x / 100 : -1;
                const int n = random.nextInt (7) - 3;
                auto noisy = [n] (juce::uint8 v) { return (juce::uint8) (v + n); };
                const auto c = patch >= 0 ? juce::Colour (noisy (greys[patch].getRed()), noisy (greys[patch].getGreen()),
                                                          noisy (greys[patch].getBlue()))
                                          : juce::Colour ((juce::uint8) (x * 200 / 300 + 20), (juce::uint8) (y + 30), (juce::uint8) 90);
                image.setPixelAt (x, y, c);
            }

        return image;
    }

    // The mean of the patch of sceneWithThreeGreys (0 dark, 1 middle, 2 light).
    std::array<double, 3> greyMean (const juce::Image& image, int patch)
    {
        std::array<double, 3> sum {};
        for (int y = 70; y < 130; ++y)
            for (int x = patch * 100 + 20; x < patch * 100 + 80; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                sum[0] += c.getRed(); sum[1] += c.getGreen(); sum[2] += c.getBlue();
            }
        for (auto& v : sum)
            v /= 3600.0;
        return sum;
    }

    // How far the patch's channels are from each other, in levels.
    double greySpread (const juce::Image& image, int patch)
    {
        const auto m = greyMean (image, patch);
        return std::max ({ m[0], m[1], m[2] }) - std::min ({ m[0], m[1], m[2] });
    }

    juce::MouseEvent mouseEventOn (juce::Component& view, juce::Point<float> at, juce::Point<float> pressedAt, bool buttonDown,
                                   juce::ModifierKeys extra = {})
    {
        const auto button = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                 button.withFlags (extra.getRawFlags()),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &view, &view, juce::Time::getCurrentTime(),
                                 pressedAt, juce::Time::getCurrentTime(), 1, at != pressedAt);
    }
}

// Where presses on a view land in the photo.
TEST (PickArea, MapsViewPointsToThePhotosPixels)
{
    // A 6000 x 4000 photo in a 500 x 287 view: 430.5 x 287 shown, 13.94 photo pixels per view pixel.
    const auto shown = PickArea::shownRectangle ({ 0, 0, 500, 287 }, { 6000, 4000 });
    EXPECT_NEAR (shown.getX(), 34.75f, 0.01f);
    EXPECT_NEAR (shown.getWidth(), 430.5f, 0.01f);

    struct Case { const char* what; juce::Point<float> from, to; juce::Rectangle<int> expected; };
    const juce::Point<float> centre (250.0f, 143.5f);
    const Case cases[] = {
        { "a click covers five view pixels",   centre, centre, { 2965, 1965, 70, 70 } },
        { "a drag covers its rectangle",       { 100.0f, 50.0f }, { 200.0f, 100.0f }, { 909, 697, 1394, 697 } },
        { "a drag past the photo is cut",      { 400.0f, 250.0f }, { 499.0f, 286.0f }, { 5091, 3484, 909, 502 } },
        { "a click at the corner stays in it", { 35.0f, 0.5f }, { 35.0f, 0.5f }, { 0, 0, 70, 70 } },
        { "a press beside the photo: nothing", { 10.0f, 100.0f }, { 100.0f, 100.0f }, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PickArea::inPhoto (shown, { 6000, 4000 }, c.from, c.to), c.expected) << c.what;

    // A small photo shown at its own size: never fewer than 9 x 9 of its pixels.
    const auto small = PickArea::shownRectangle ({ 0, 0, 500, 287 }, { 100, 80 });
    EXPECT_EQ (PickArea::inPhoto (small, { 100, 80 }, small.getCentre(), small.getCentre()).getWidth(), 9);
    const auto thin = PickArea::inPhoto (small, { 100, 80 }, small.getCentre(), small.getCentre().translated (30.0f, 1.0f));
    EXPECT_EQ (thin.getHeight(), 9);
}

TEST (AdjustmentHistory, StepsBackAndForthAndANewStepDropsTheRedos)
{
    AdjustmentHistory h ({ 1, 2, 3 });
    EXPECT_FALSE (h.canUndo());
    EXPECT_EQ (h.undo(), (Values { 1, 2, 3 }));

    h.record ({ 1, 2, 3 });   // no change, no step
    EXPECT_FALSE (h.canUndo());
    h.record ({ 10, 2, 3 });
    h.record ({ 10, 0, 0 });
    EXPECT_EQ (h.undo(), (Values { 10, 2, 3 }));
    EXPECT_EQ (h.undo(), (Values { 1, 2, 3 }));
    EXPECT_FALSE (h.canUndo());
    EXPECT_EQ (h.redo(), (Values { 10, 2, 3 }));
    h.record ({ -5, -5, -5 });
    EXPECT_FALSE (h.canRedo());
    EXPECT_EQ (h.undo(), (Values { 10, 2, 3 }));
}

class InstrumentsPanelTest : public AppContextTest
{
protected:
    void SetUp() override
    {
        context.settings.setValue ("redValue", 0);
        context.settings.setValue ("greenValue", 0);
        context.settings.setValue ("blueValue", 0);
        context.settings.setValue ("temperatureValue", "6504");
        context.settings.setValue ("tintValue", "3.2");
        editor = std::make_unique<ImageEditorComponent> (context.photo, context.settings, context.saves);
        pump (20);
        ASSERT_TRUE (ImageFileIO::write (temp / "card.png", sceneWithCard(), ImageFileIO::Format::png));
        ASSERT_TRUE (ImageFileIO::write (temp / "other.png", sceneWithCard(), ImageFileIO::Format::png));
        context.photo.setCurrentFile (temp / "card.png");
        ASSERT_TRUE (pumpUntil ([this] { return editor->hasPhoto(); }));
    }

    void TearDown() override   { editor.reset(); DragOutFiles::removePrivateFolder(); }

    Values values() const
    {
        return { (int) editor->getRedSlider().getValue(), (int) editor->getGreenSlider().getValue(),
                 (int) editor->getBlueSlider().getValue() };
    }

    // All five slider values.
    Values fiveValues() const
    {
        const auto v = values();
        return { v.red, v.green, v.blue, editor->currentWhiteBalance() };
    }

    // The mean of the grey card's pixels in an image of the scene's size.
    static std::array<double, 3> cardMean (const juce::Image& image)
    {
        std::array<double, 3> sum {};
        for (int y = 40; y < 100; ++y)
            for (int x = 60; x < 120; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                sum[0] += c.getRed(); sum[1] += c.getGreen(); sum[2] += c.getBlue();
            }
        for (auto& s : sum)
            s /= 3600.0;
        return sum;
    }

    // A press and release on a view, as the mouse gives them (view coordinates).
    void pressAndRelease (juce::Component& view, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys extra = {})
    {
        editor->mouseDown (mouseEventOn (view, from, from, true, extra));
        if (from != to)
            editor->mouseDrag (mouseEventOn (view, to, from, true, extra));
        editor->mouseUp (mouseEventOn (view, to, from, false, extra));
    }

    void shiftClick (juce::Component& view, juce::Point<float> at)
    {
        pressAndRelease (view, at, at, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    }

    // The before view's point that shows the photo's pixel (x, y).
    juce::Point<float> onBeforeView (float x, float y)
    {
        const auto shown = PickArea::shownRectangle (editor->getBeforeImageView().getLocalBounds(), { 300, 200 });
        return { shown.getX() + x * shown.getWidth() / 300.0f, shown.getY() + y * shown.getHeight() / 200.0f };
    }

    TestHelpers::TempFolder temp;
    std::unique_ptr<ImageEditorComponent> editor;
};

// The picker end to end inside the panel: on and off, what the views do
// meanwhile, a click on the card, the line it shows, and one undo step.
TEST_F (InstrumentsPanelTest, APickOnTheGreyCardMakesItNeutralAsOneStep)
{
    auto& before = editor->getBeforeImageView();
    auto& after = editor->getAfterImageView();

    // Without the tool a press does nothing but the after view's drag file.
    pressAndRelease (before, onBeforeView (90, 70), onBeforeView (90, 70));
    EXPECT_EQ (values(), (Values {}));

    editor->setPickingNeutral (true);
    EXPECT_TRUE (editor->getPickNeutralButton().getToggleState());
    EXPECT_FALSE (after.isDragEnabled());
    EXPECT_FALSE (before.isInterestedInFileDrag ({ (temp / "other.png").getFullPathName() }));
    EXPECT_EQ (before.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::CrosshairCursor));

    pressAndRelease (before, onBeforeView (90, 70), onBeforeView (90, 70));
    const auto picked = fiveValues();
    EXPECT_EQ (values(), (Values {})) << "the offsets are 0";
    EXPECT_LT (picked.whiteBalance.kelvin, 5000.0) << "a warm card was lit by a warm light";
    {
        // The card comes out neutral in the full-size result.
        const auto adjusted = ColourAdjust::adjust (sceneWithCard(), 0.0, 0.0, 0.0,
                                                    WhiteBalanceKernel (picked.whiteBalance, PhotoColourSpace::srgbSpace()));
        const auto mean = cardMean (adjusted);
        const double grey = (mean[0] + mean[1] + mean[2]) / 3.0;
        for (double m : mean)
            EXPECT_NEAR (m, grey, 1.0);
    }
    const auto line = editor->getPickMessageLabel().getText();
    EXPECT_TRUE (line.startsWith (juce::String::fromUTF8 ("White balance from 9 \xc3\x97 9 px: "))) << line;
    EXPECT_TRUE (line.contains (juce::String ((int) picked.whiteBalance.kelvin) + " K, tint ")) << line;
    EXPECT_TRUE (line.contains ("(150 128 100 -> ")) << line;

    // Still in the tool; a drag over the card's whole area picks again, from
    // the after view (which shows it balanced), from the photo as loaded.
    EXPECT_TRUE (editor->isPickingNeutral());
    const auto shownAfter = PickArea::shownRectangle (after.getLocalBounds(), { after.getImage().getWidth(), after.getImage().getHeight() });
    auto onAfter = [&] (float x, float y) { return juce::Point<float> (shownAfter.getX() + x * shownAfter.getWidth() / 300.0f,
                                                                       shownAfter.getY() + y * shownAfter.getHeight() / 200.0f); };
    pressAndRelease (after, onAfter (62, 42), onAfter (118, 98));
    EXPECT_TRUE (editor->getPickMessageLabel().getText().startsWith ("White balance from ")) << editor->getPickMessageLabel().getText();
    // The whole card's noise averages a little differently from its middle's.
    EXPECT_NEAR (fiveValues().whiteBalance.kelvin, picked.whiteBalance.kelvin, 40.0);
    EXPECT_NEAR (fiveValues().whiteBalance.tint, picked.whiteBalance.tint, 1.0);
    const auto dragged = fiveValues();

    // The bright patch, short of 255, clips nothing: its pick is trusted too.
    pressAndRelease (before, onBeforeView (260, 20), onBeforeView (260, 20));
    EXPECT_TRUE (editor->getPickMessageLabel().getText().startsWith ("White balance from ")) << editor->getPickMessageLabel().getText();
    const auto bright = fiveValues();

    // Escape leaves the tool; the views hand out and take files again.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (editor->isPickingNeutral());
    EXPECT_TRUE (after.isDragEnabled());
    EXPECT_TRUE (before.isInterestedInFileDrag ({ (temp / "other.png").getFullPathName() }));

    // Each pick was one step (none when it set what was there).
    int steps = 0;
    for (; editor->canUndo() && steps < 5; ++steps)
        editor->undo();
    EXPECT_EQ (fiveValues(), (Values {}));
    EXPECT_EQ (steps, 1 + (dragged != picked ? 1 : 0) + (bright != dragged ? 1 : 0));
    editor->redo();
    EXPECT_EQ (fiveValues(), picked);
    editor->resetSliders();
}

// Shift+clicks add greys of other brightness: each one picked comes out
// neutral where one adaptation leaves the lighter and darker tinted; each
// pick is one step; a hand on the temperature lets go of the bend; the save
// writes what the view shows.
TEST_F (InstrumentsPanelTest, ShiftClicksOnMoreGreysMakeEachOneNeutral)
{
    ASSERT_TRUE (ImageFileIO::write (temp / "greys.png", sceneWithThreeGreys(), ImageFileIO::Format::png));
    context.photo.setCurrentFile (temp / "greys.png");
    ASSERT_TRUE (pumpUntil ([this] { return editor->hasPhoto() && editor->getAfterImageView().getImage().isValid()
                                            && greySpread (editor->getAfterImageView().getImage(), 2) > 20.0; }));
    auto& before = editor->getBeforeImageView();
    auto& after = editor->getAfterImageView();
    auto line = [this] { return editor->getPickMessageLabel().getText(); };
    editor->setPickingNeutral (true);

    // A Shift+click with nothing picked yet is a plain pick.
    shiftClick (before, onBeforeView (150, 100));
    EXPECT_TRUE (line().startsWith (juce::String::fromUTF8 ("White balance from 9 \xc3\x97 9 px: "))) << line();
    const auto one = fiveValues();
    EXPECT_LT (greySpread (after.getImage(), 1), 1.0);
    EXPECT_GT (greySpread (after.getImage(), 2), 3.0) << "one adaptation leaves the light grey tinted";

    shiftClick (before, onBeforeView (250, 100));
    EXPECT_TRUE (line().startsWith ("White balance from 2 greys: ")) << line();
    shiftClick (before, onBeforeView (50, 100));
    EXPECT_TRUE (line().startsWith ("White balance from 3 greys: ")) << line();
    EXPECT_TRUE (line().endsWith ("(each grey now neutral)")) << line();
    EXPECT_TRUE (editor->getPickMessageLabel().getTooltip().startsWith ("150 128 100 -> ")) << "each grey's means, on hover";
    EXPECT_EQ (values(), (Values {})) << "the offsets are 0";
    // The light is the least cast of the greys: here the light grey's,
    // cooler than the middle one alone gave.
    EXPECT_GT (fiveValues().whiteBalance.kelvin, one.whiteBalance.kelvin) << "the least cast of the greys sets the light";
    for (int patch = 0; patch < 3; ++patch)
        EXPECT_LT (greySpread (after.getImage(), patch), 1.0) << patch;

    // A fourth is refused and changes nothing.
    const auto three = after.getImage().createCopy();
    shiftClick (before, onBeforeView (150, 80));
    EXPECT_TRUE (line().startsWith ("Three greys at most")) << line();
    EXPECT_TRUE (TestHelpers::imagesIdentical (after.getImage(), three));

    // The offsets on top keep the bend; the save writes what the view shows.
    editor->getRedSlider().setValue (4.0, juce::sendNotificationSync);
    const auto saved = temp / "greys_adjusted.png";
    editor->saveImageFile (saved);
    ASSERT_TRUE (pumpUntil ([this] { return editor->getNumSavesPending() == 0; }));
    const auto file = ImageFileIO::load (saved).image;
    ASSERT_TRUE (file.isValid());
    for (int patch = 0; patch < 3; ++patch)
    {
        const auto written = greyMean (file, patch), shown = greyMean (after.getImage(), patch);
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR (written[c], shown[c], 0.5) << patch << ", " << c;
    }

    // Undo steps back through each grey, then redo brings the bend back.
    editor->undo();
    EXPECT_TRUE (TestHelpers::imagesIdentical (after.getImage(), three));
    editor->undo();
    EXPECT_GT (greySpread (after.getImage(), 0), 1.0) << "two greys bend through the light one only";
    EXPECT_LT (greySpread (after.getImage(), 2), 1.0);
    editor->undo();
    EXPECT_EQ (fiveValues(), one);
    EXPECT_GT (greySpread (after.getImage(), 2), 3.0);
    editor->redo();
    editor->redo();
    EXPECT_TRUE (TestHelpers::imagesIdentical (after.getImage(), three));

    // A hand on the temperature leaves only the white balance it shows.
    {
        const juce::Slider::ScopedDragNotification drag (editor->getTemperatureSlider());
        editor->getTemperatureSlider().setValue (one.whiteBalance.kelvin + 1.0, juce::sendNotificationSync);
        editor->getTemperatureSlider().setValue (one.whiteBalance.kelvin, juce::sendNotificationSync);
    }
    EXPECT_GT (greySpread (after.getImage(), 2), 3.0);
    editor->undo();
    EXPECT_TRUE (TestHelpers::imagesIdentical (after.getImage(), three));

    // Another photo keeps the bend, as it keeps the white balance; a
    // Shift+click there starts its own greys, the others were in the last
    // photo's pixels.
    ASSERT_TRUE ((temp / "greys.png").copyFileTo (temp / "greys again.png"));
    const auto lastPhoto = before.getImage();
    context.photo.setCurrentFile (temp / "greys again.png");
    ASSERT_TRUE (pumpUntil ([&] { return editor->hasPhoto() && before.getImage() != lastPhoto && after.getImage().isValid(); }));
    EXPECT_TRUE (TestHelpers::imagesIdentical (after.getImage(), three)) << "the bend went with the photo";
    editor->setPickingNeutral (true);   // the tool goes off while a photo loads
    shiftClick (before, onBeforeView (150, 100));
    EXPECT_TRUE (line().startsWith (juce::String::fromUTF8 ("White balance from 9 \xc3\x97 9 px: "))) << line();
}

TEST_F (InstrumentsPanelTest, UndoRedoAndResetOverTypedValuesDragsAndDoubleClicks)
{
    auto& red = editor->getRedSlider();
    auto& green = editor->getGreenSlider();

    red.setValue (10.0, juce::sendNotificationSync);    // typed: one step
    {
        const juce::Slider::ScopedDragNotification drag (green);   // a drag through many values: one step
        for (int v = 1; v <= 20; ++v)
            green.setValue (-v, juce::sendNotificationSync);
    }
    EXPECT_EQ (values(), (Values { 10, -20, 0 }));

    // A double-click sets 0, as one step (the slider does it inside a drag notification).
    EXPECT_TRUE (red.isDoubleClickReturnEnabled());
    EXPECT_EQ (red.getDoubleClickReturnValue(), 0.0);
    {
        const juce::Slider::ScopedDragNotification drag (red);
        red.setValue (red.getDoubleClickReturnValue(), juce::sendNotificationSync);
    }

    editor->resetSliders();
    EXPECT_EQ (values(), (Values {}));

    // Stepping to another photo keeps the history.
    context.photo.setCurrentFile (temp / "other.png");
    ASSERT_TRUE (pumpUntil ([this] { return editor->hasPhoto() && ! editor->isLoading(); }));

    const Values expectedUndos[] = { { 0, -20, 0 }, { 10, -20, 0 }, { 10, 0, 0 }, { 0, 0, 0 } };
    for (const auto& expected : expectedUndos)
    {
        editor->undo();
        EXPECT_EQ (values(), expected);
    }
    EXPECT_FALSE (editor->canUndo());

    editor->redo();
    editor->redo();
    EXPECT_EQ (values(), (Values { 10, -20, 0 }));
    // The after view follows an undo or redo.
    EXPECT_TRUE (TestHelpers::imagesIdentical (editor->getAfterImageView().getImage(), editor->adjustRGB (true)));
}

// A JPEG saved without re-compression cannot carry a white balance: there
// the pick keeps to channel offsets, and says so.
TEST_F (InstrumentsPanelTest, APickOnAJpegKeptLosslessSetsOffsets)
{
    ASSERT_TRUE (ImageFileIO::write (temp / "card.jpg", sceneWithCard(), ImageFileIO::Format::jpeg));
    context.settings.setValue ("saveJpegsWithoutRecompression", 1);
    context.photo.setCurrentFile (temp / "card.jpg");
    ASSERT_TRUE (pumpUntil ([this] { return editor->hasPhoto() && ! editor->isLoading(); }));

    editor->pickNeutral ({ 80, 60, 20, 20 });
    const auto line = editor->getPickMessageLabel().getText();
    EXPECT_TRUE (line.startsWith ("Neutral from ")) << line;
    EXPECT_TRUE (line.endsWith (", as channel offsets, to keep the JPEG's compression")) << line;
    EXPECT_TRUE (editor->currentWhiteBalance().isNeutral());
    EXPECT_GT (values()[2], 0) << "the warm card needs more blue";

    // Without the setting the same pick sets the white balance.
    context.settings.setValue ("saveJpegsWithoutRecompression", 0);
    editor->resetSliders();
    editor->pickNeutral ({ 80, 60, 20, 20 });
    EXPECT_TRUE (editor->getPickMessageLabel().getText().startsWith ("White balance from ")) << editor->getPickMessageLabel().getText();
    EXPECT_EQ (values(), (Values {}));
    EXPECT_FALSE (editor->currentWhiteBalance().isNeutral());
    editor->resetSliders();
}

// Temperature and tint share the history with the offsets: typed and
// dragged values, double-clicks back to neutral and the reset are steps.
TEST_F (InstrumentsPanelTest, UndoCoversTheWhiteBalanceWithTheOffsets)
{
    auto& temperature = editor->getTemperatureSlider();
    auto& tint = editor->getTintSlider();
    const WhiteBalance warm { 3200.0, 3.2 }, warmAndPink { 3200.0, -5.0 };

    // The temperature moves evenly in mireds: 500 to 66.7 across the track.
    struct Place { double proportion, kelvin; };
    for (const auto& p : { Place { 0.0, 2000.0 }, Place { 0.5, 3529.0 }, Place { 0.75, 5714.0 }, Place { 1.0, 15000.0 } })
        EXPECT_NEAR (temperature.proportionOfLengthToValue (p.proportion), p.kelvin, 0.5) << p.proportion;

    EXPECT_EQ (fiveValues(), (Values {}));
    temperature.setValue (3200.0, juce::sendNotificationSync);
    {
        const juce::Slider::ScopedDragNotification drag (tint);
        for (double t = 3.0; t >= -5.0; t -= 0.5)
            tint.setValue (t, juce::sendNotificationSync);
    }
    editor->getRedSlider().setValue (10.0, juce::sendNotificationSync);
    EXPECT_EQ (fiveValues(), (Values { 10, 0, 0, warmAndPink }));

    // Double-clicks go back to the neutral setting itself, not near it.
    for (auto* slider : { &temperature, &tint })
    {
        EXPECT_TRUE (slider->isDoubleClickReturnEnabled());
        const juce::Slider::ScopedDragNotification drag (*slider);
        slider->setValue (slider->getDoubleClickReturnValue(), juce::sendNotificationSync);
    }
    EXPECT_TRUE (editor->currentWhiteBalance().isNeutral());
    // The help text names the neutral setting the double-click gives.
    EXPECT_TRUE (juce::String (ImageEditorComponent::valueBoxHelpText)
                   .contains (juce::String ((int) WhiteBalance::neutralKelvin) + " K, tint " + juce::String (WhiteBalance::neutralTint, 1)));

    temperature.setValue (9000.0, juce::sendNotificationSync);
    editor->resetSliders();
    EXPECT_EQ (fiveValues(), (Values {}));

    const Values expectedUndos[] = { { 10, 0, 0, { 9000.0, 3.2 } }, { 10, 0, 0, { 6504.0, 3.2 } }, { 10, 0, 0, { 6504.0, -5.0 } },
                                     { 10, 0, 0, warmAndPink }, { 0, 0, 0, warmAndPink }, { 0, 0, 0, warm }, {} };
    for (const auto& expected : expectedUndos)
    {
        editor->undo();
        EXPECT_EQ (fiveValues(), expected) << fiveValues().whiteBalance.kelvin << " K, tint " << fiveValues().whiteBalance.tint;
    }
    EXPECT_FALSE (editor->canUndo());
    editor->redo();
    EXPECT_EQ (fiveValues(), (Values { 0, 0, 0, warm }));
    editor->resetSliders();
}

// The white balance reaches the after view, its histogram and the saved
// file alike; the neutral setting gives back today's picture bit for bit.
TEST_F (InstrumentsPanelTest, TheWhiteBalanceShowsAndSavesAndNeutralIsTheIdentity)
{
    auto& after = editor->getAfterImageView();
    const auto neutralPicture = after.getImage().createCopy();
    ASSERT_EQ (neutralPicture.getWidth(), 300);   // shown at its own size

    // A warm light corrected: the warm card comes out bluer, less red.
    editor->getTemperatureSlider().setValue (3000.0, juce::sendNotificationSync);
    const auto shown = cardMean (after.getImage());
    const auto before = cardMean (neutralPicture);
    EXPECT_GT (shown[2] - shown[0], before[2] - before[0] + 30.0);

    const auto counted = Histogram::of (after.getImage());
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ (editor->getHistogramView().getHistogram().count (c, v), counted.count (c, v)) << c << ", " << v;

    // The saved file is what the view shows.
    const auto saved = temp / "card_adjusted.png";
    editor->saveImageFile (saved);
    ASSERT_TRUE (pumpUntil ([this] { return editor->getNumSavesPending() == 0; }));
    const auto file = ImageFileIO::load (saved).image;
    ASSERT_TRUE (file.isValid());
    const auto written = cardMean (file);
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR (written[c], shown[c], 0.5) << c;

    {
        const juce::Slider::ScopedDragNotification drag (editor->getTemperatureSlider());
        editor->getTemperatureSlider().setValue (editor->getTemperatureSlider().getDoubleClickReturnValue(), juce::sendNotificationSync);
    }
    EXPECT_TRUE (TestHelpers::imagesIdentical (after.getImage(), neutralPicture));
}

// The white balance is kept for the next start; the neutral one too.
TEST_F (InstrumentsPanelTest, TheWhiteBalanceIsStoredForTheNextStart)
{
    for (const WhiteBalance balance : { WhiteBalance { 3180.0, -2.0 }, WhiteBalance { 14250.0, 41.7 }, WhiteBalance::neutral() })
    {
        editor->getTemperatureSlider().setValue (balance.kelvin, juce::sendNotificationSync);
        editor->getTintSlider().setValue (balance.tint, juce::sendNotificationSync);
        editor.reset();
        editor = std::make_unique<ImageEditorComponent> (context.photo, context.settings, context.saves);
        pump (20);
        EXPECT_EQ (editor->currentWhiteBalance(), balance) << balance.kelvin << " K, tint " << balance.tint;
    }
    EXPECT_TRUE (editor->currentWhiteBalance().isNeutral());
}

// Auto proposes a white balance measured on a worker, as one step, or
// says why it proposes none and changes nothing.
TEST_F (InstrumentsPanelTest, AutoProposesAWhiteBalanceOnAWorkerOrSaysWhyNot)
{
    // The card scene's bright wall is near white: balanced already.
    editor->autoAdjust();
    EXPECT_TRUE (editor->isAutoRunning());
    EXPECT_TRUE (editor->getPickMessageLabel().getText().startsWith ("Auto: measuring"));
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->isAutoRunning(); }));
    EXPECT_EQ (editor->getPickMessageLabel().getText(), "Auto: looks balanced already");
    EXPECT_EQ (fiveValues(), (Values {}));
    EXPECT_FALSE (editor->canUndo());

    // Patches of many colours and a white one, under a warm light.
    juce::Image warm (juce::Image::RGB, 300, 200, false);
    juce::Random random (11);
    for (int cell = 0; cell < 100; ++cell)
    {
        const bool white = cell == 0;
        const auto r = white ? 240 : 30 + random.nextInt (200), g = white ? 240 : 30 + random.nextInt (200),
                   b = white ? 240 : 30 + random.nextInt (200);
        warm.clear ({ (cell % 10) * 30, (cell / 10) * 20, 30, 20 },
                    juce::Colour ((juce::uint8) r, (juce::uint8) (g * 8 / 10), (juce::uint8) (b * 55 / 100)));
    }
    ASSERT_TRUE (ImageFileIO::write (temp / "warm.png", warm, ImageFileIO::Format::png));
    context.photo.setCurrentFile (temp / "warm.png");
    ASSERT_TRUE (pumpUntil ([this] { return editor->hasPhoto() && ! editor->isLoading(); }));

    editor->autoAdjust();
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->isAutoRunning(); }));
    const auto proposed = fiveValues();
    EXPECT_LT (proposed.whiteBalance.kelvin, 5000.0) << editor->getPickMessageLabel().getText();
    EXPECT_EQ (values(), (Values {})) << "the offsets are 0";
    EXPECT_TRUE (editor->getPickMessageLabel().getText().startsWith ("Auto from ")) << editor->getPickMessageLabel().getText();
    editor->undo();
    EXPECT_EQ (fiveValues(), (Values {}));

    // A proposal for a photo that is no longer shown is dropped.
    editor->autoAdjust();
    context.photo.setCurrentFile (temp / "other.png");
    EXPECT_FALSE (editor->isAutoRunning());
    pump (200);
    EXPECT_EQ (fiveValues(), (Values {}));
}

// The histogram follows every slider move; the marks show where the shift
// clips, are remembered, and never go out with a drag.
TEST_F (InstrumentsPanelTest, HistogramAndClippingMarksFollowTheSliders)
{
    auto& after = editor->getAfterImageView();

    for (double red : { 0.0, 30.0, -50.0 })
    {
        editor->getRedSlider().setValue (red, juce::sendNotificationSync);
        const auto counted = Histogram::of (after.getImage());
        const auto& shown = editor->getHistogramView().getHistogram();

        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                ASSERT_EQ (shown.count (c, v), counted.count (c, v)) << "red " << red << ", channel " << c << ", value " << v;
    }

    EXPECT_FALSE (after.getMarkedPicture().isValid());
    editor->setClippingMarksShown (true);
    EXPECT_TRUE (after.getMarkedPicture().isValid()) << "red -50 takes the dark left side to 0";
    EXPECT_EQ (context.settings.getValue ("clippingMarks", {}), "1");

    editor->getRedSlider().setValue (0.0, juce::sendNotificationSync);
    EXPECT_FALSE (after.getMarkedPicture().isValid()) << "nothing clips at 0";
    editor->getRedSlider().setValue (50.0, juce::sendNotificationSync);
    ASSERT_TRUE (after.getMarkedPicture().isValid());

    // What a drag hands out is the adjusted picture, without the marks.
    ASSERT_TRUE (after.prepareDragFile());
    const auto dragged = ImageFileIO::load (after.getDragFile()).image;
    EXPECT_TRUE (TestHelpers::imagesIdentical (dragged.convertedToFormat (juce::Image::RGB),
                                               after.getImage().convertedToFormat (juce::Image::RGB)));
    after.deleteDragFile();

    // The next panel starts with the marks on.
    editor.reset();
    editor = std::make_unique<ImageEditorComponent> (context.photo, context.settings, context.saves);
    EXPECT_TRUE (editor->areClippingMarksShown());
}
