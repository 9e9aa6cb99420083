/*
 * Drives an ImageEditorComponent through key presses, slider changes and files on disk, and checks
 * what its views, labels, selector and saved files hold afterwards. The ImageEditorTest fixture
 * owns the temporary folder and the panel; its helpers change the current photo in the shared
 * context, run the message loop and wait until loading and saving are over, because both finish on
 * later messages. Tests about the moment before that call the panel's own methods and leave the
 * waiting out. Many pictures are small and of one colour, so that expected pixels can be worked
 * out by hand: one step of a colour slider adds 2.55 to an 8-bit channel, and the fraction of the
 * sum is dropped.
 */
#include "WindowTestHelpers.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "window/editor/ImageEditorComponent.h"
#include "window/editor/ImageEditorModel.h"
#include "imaging/formats/ImageFileIO.h"

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    // The name's extension picks the format, and a name that gives none gets PNG bytes. A failed
    // ASSERT in here leaves this helper but not the test that called it, so the test goes on and
    // fails again later at the missing file.
    void writeImage (const juce::File& file, const juce::Image& image)
    {
        juce::MemoryBlock bytes;
        const auto format = ImageFileIO::formatForFile (file);
        ASSERT_TRUE (ImageFileIO::encode (image, format == ImageFileIO::Format::none ? ImageFileIO::Format::png : format, bytes));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // The pixels may start out undefined, because clear fills the whole picture right after.
    juce::Image solid (int w, int h, juce::Colour c)
    {
        juce::Image image (juce::Image::RGB, w, h, false);
        image.clear (image.getBounds(), c);
        return image;
    }

    // Gives a name the same colour on each call, so that a test can tell which file a view shows.
    // The lowest three bytes of the hash become red, green and blue: a hash of 0x00332211 gives
    // red 0x11, green 0x22 and blue 0x33.
    juce::Colour colourOf (const juce::String& name)
    {
        const auto h = (juce::uint32) name.hashCode();
        return juce::Colour ((juce::uint8) h, (juce::uint8) (h >> 8), (juce::uint8) (h >> 16));
    }

    // Keeps the order of the files, so a comparison with the result checks the sorting too,
    // without the temporary folder's path.
    juce::StringArray namesOf (const juce::Array<juce::File>& files)
    {
        juce::StringArray names;
        for (auto& f : files)
            names.add (f.getFileName());
        return names;
    }

    // Everything in a folder, hidden files included, sorted by name.
    juce::StringArray folderContent (const juce::File& folder)
    {
        auto names = namesOf (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"));
        names.sort (false);
        return names;
    }
}

// Puts a panel on the context that AppContextTest provides, with no photo chosen and the three
// colour offsets at zero. The panel holds on to the context's photo, settings and saves, so it has
// to go before they do.
class ImageEditorTest : public AppContextTest
{
protected:
    void SetUp() override
    {
        // There is no panel yet, so this just clears the current photo; waitUntilIdle returns at
        // once.
        setPath ({});
        editor = std::make_unique<ImageEditorComponent> (context.photo, context.settings, context.saves);
        // A new panel takes its offsets from the settings, so they are put back to zero here.
        // Without a notification no listener takes this for a user's change.
        for (auto* s : { &editor->getRedSlider(), &editor->getGreenSlider(), &editor->getBlueSlider() })
            s->setValue (0.0, juce::dontSendNotification);
        pump (20);
    }

    void TearDown() override
    {
        // The panel goes first, so that clearing the photo does not start any work in it.
        editor.reset();
        setPath ({});
    }

    // Writes the model's path and lets the panel load it, as the program does.
    void setPath (const juce::String& path)
    {
        context.photo.setCurrentFile (TestHelpers::fileAt (path));
        // The change has to reach the panel before the wait. Otherwise isLoading could still be
        // false from the photo before, and the wait would end too early.
        pump (30);
        waitUntilIdle();
    }

    // Until the photo asked for is shown and every save has come back.
    void waitUntilIdle()
    {
        // SetUp and TearDown call setPath while no panel exists.
        if (editor != nullptr)
        {
            ASSERT_TRUE (pumpUntil ([this] { return ! editor->isLoading() && editor->getNumSavesPending() == 0; }));
        }
    }

    // Saves through the panel and waits for the result; true when it was written.
    bool save (const juce::File& destination)
    {
        // The result is read from the message the user sees. A save that went through with a
        // remark, such as one about lost metadata, still begins with "Saved as " and counts as
        // written.
        editor->saveImageFile (destination);
        waitUntilIdle();
        return editor->getSaveMessageLabel().getText().startsWith ("Saved as ");
    }

    void load (const juce::File& file) { setPath (file.getFullPathName()); }

    juce::String selectorText()
    {
        // Goes through the slider's own formatting, so that the value standing for no position is
        // read as it is displayed, with a dash in place of the number.
        auto& s = editor->getFileSelector();
        return s.getTextFromValue (s.getValue());
    }

    bool press (const juce::KeyPress& key)
    {
        // Hands the key to the panel directly, so the test does not depend on which component has
        // the keyboard focus. The result says whether the panel used the key, not whether the
        // action succeeded: a save that fails still returns true.
        const bool used = editor->keyPressed (key);
        pump (60);   // the selector's and the model's notifications
        waitUntilIdle();
        return used;
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's files. Declared
    // before the panel, the folder also outlives it.
    TestHelpers::TempFolder temp;
    std::unique_ptr<ImageEditorComponent> editor;
};

//==============================================================================
// Where the views and controls end up: at the design size, and at a larger
// window, where the controls follow the bottom (and right) edge and the views
// widen with the window.
TEST (ImageEditorLayout, ViewsAndControlsAtTwoSizes)
{
    // message: centred over a picture; without one, below the view's centred hint.
    struct Row { int w, h; juce::Rectangle<int> before, after, red, green, blue, selector, message, messageWithoutPicture; };
    // The second window is 206 wider and 85 taller. The red slider stays 198 above the bottom (515
    // - 317 and 600 - 402) and 12 from the right edge (1030 - 1018 and 1236 - 1224), while the
    // views take up the 85 in height (227 to 312) and 100 each in width.
    const Row rows[] =
    {
        { 1030, 515, { 8, 12, 500, 227 }, { 520, 12, 500, 227 }, { 568, 317, 450, 24 }, { 568, 347, 450, 24 },
          { 568, 379, 450, 24 }, { 20, 345, 150, 24 }, { 620, 75, 300, 100 }, { 620, 146, 300, 100 } },
        { 1236, 600, { 8, 12, 600, 312 }, { 624, 12, 600, 312 }, { 774, 402, 450, 24 }, { 774, 432, 450, 24 },
          { 774, 464, 450, 24 }, { 20, 430, 150, 24 }, { 774, 118, 300, 100 }, { 774, 214, 300, 100 } },
    };

    AppContext context;
    ImageEditorComponent editor { context.photo, context.settings, context.saves };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.w) + " x " + juce::String (row.h));
        // Lays the panel out before it returns, so no message loop is needed. The same panel goes
        // through both sizes, which also checks that a second layout leaves nothing over from the
        // first.
        editor.setSize (row.w, row.h);
        EXPECT_EQ (editor.getBeforeImageView().getBounds(), row.before);
        EXPECT_EQ (editor.getAfterImageView().getBounds(), row.after);
        EXPECT_EQ (editor.getRedSlider().getBounds(), row.red);
        EXPECT_EQ (editor.getGreenSlider().getBounds(), row.green);
        EXPECT_EQ (editor.getBlueSlider().getBounds(), row.blue);
        EXPECT_EQ (editor.getFileSelector().getBounds(), row.selector);
        // The white balance's two rows sit between the views and the offsets,
        // their wider value boxes to the left so that the tracks line up.
        EXPECT_EQ (editor.getTemperatureSlider().getBounds(), row.red.translated (0, -60).withLeft (row.red.getX() - 16));
        // withLeft moves the left edge and keeps the right one. In the first row the tint slider
        // is thus expected at x 552, y 287 and 466 wide, against the red slider's 568, 317 and
        // 450.
        EXPECT_EQ (editor.getTintSlider().getBounds(), row.red.translated (0, -30).withLeft (row.red.getX() - 16));
        EXPECT_GT (editor.getTemperatureSlider().getY(), row.after.getBottom());
        EXPECT_EQ (editor.getSaveMessageLabel().getBounds(), row.messageWithoutPicture);
        // No photo is loaded here, so the place over a picture is asked of layoutFor, which needs
        // the size alone.
        EXPECT_EQ (ImageEditorComponent::layoutFor (row.w, row.h).saveMessageLabel, row.message);
        // Clear of the hint's line, centred in the view.
        EXPECT_GT (row.messageWithoutPicture.getY(), row.after.getCentreY() + 20);
    }
}

TEST_F (ImageEditorTest, BuiltEmptyWithNothingToAdjust)
{
    EXPECT_EQ (editor->getRedSlider().getMinimum(), -50.0);
    EXPECT_EQ (editor->getRedSlider().getMaximum(), 50.0);
    EXPECT_TRUE (editor->getRedSlider().isTextBoxEditable());

    EXPECT_EQ (editor->getFileLabel().getText(), "Folder:");
    EXPECT_FALSE (editor->getKeysHelpLabel().isVisible());
    EXPECT_FALSE (editor->getValueBoxHelpLabel().isVisible());
    EXPECT_FALSE (editor->getSaveMessageLabel().isVisible());

    // Nothing loaded: colour sliders and selector disabled, both views empty.
    for (auto* slider : { &editor->getRedSlider(), &editor->getGreenSlider(), &editor->getBlueSlider() })
        EXPECT_FALSE (slider->isEnabled());
    EXPECT_FALSE (editor->getFileSelector().isEnabled());
    EXPECT_FALSE (editor->getFileSelector().getWantsKeyboardFocus());
    EXPECT_FALSE (editor->getAfterImageView().getImage().isValid());
    // Gives the adjusted photo at full size. Without a photo the answer is an invalid image, which
    // callers have to check for.
    EXPECT_FALSE (editor->adjustRGB (false).isValid());
    EXPECT_EQ (editor->getCurrentFileIndex(), -1);
}

// Each slider keeps its own value from one run to the next, under its own key.
TEST_F (ImageEditorTest, EachSliderValueIsStoredUnderItsOwnKeyAndReadBack)
{
    // The stored offsets are read when a panel is built, so the fixture's panel makes way before
    // they are set and a new one is built after. Three different numbers show up any two keys that
    // were swapped.
    editor.reset();
    context.settings.setValue ("redValue", juce::String ("11"));
    context.settings.setValue ("greenValue", juce::String ("-22"));
    context.settings.setValue ("blueValue", juce::String ("33"));

    editor = std::make_unique<ImageEditorComponent> (context.photo, context.settings, context.saves);
    EXPECT_EQ (editor->getRedSlider().getValue(), 11.0);
    EXPECT_EQ (editor->getGreenSlider().getValue(), -22.0);
    EXPECT_EQ (editor->getBlueSlider().getValue(), 33.0);

    editor->getRedSlider().setValue (-7.0, juce::sendNotificationSync);
    editor->getGreenSlider().setValue (8.0, juce::sendNotificationSync);
    editor->getBlueSlider().setValue (-9.0, juce::sendNotificationSync);
    editor.reset();   // as at quit

    // Whole numbers are stored without a decimal point, "-7" and not "-7.0".
    EXPECT_EQ (context.settings.getValue ("redValue", {}), "-7");
    EXPECT_EQ (context.settings.getValue ("greenValue", {}), "8");
    EXPECT_EQ (context.settings.getValue ("blueValue", {}), "-9");
}

TEST_F (ImageEditorTest, LoadingListsTheFolderWithoutAdjustedFiles)
{
    writeImage (temp / "a.png", solid (40, 30, juce::Colours::red));
    writeImage (temp / "b_adjusted.png", solid (40, 30, juce::Colours::green));
    writeImage (temp / "c.jpg", solid (40, 30, juce::Colours::blue));

    load (temp / "c.jpg");
    EXPECT_EQ (namesOf (editor->getImageFiles()), juce::StringArray ("a.png", "c.jpg"));
    // The index counts from 0 and the selector's text from 1, so c.jpg at index 1 reads "2 of 2".
    EXPECT_EQ (editor->getCurrentFileIndex(), 1);
    EXPECT_EQ (selectorText(), "2 of 2");
    EXPECT_TRUE (editor->getFileSelector().isEnabled());
    EXPECT_EQ (editor->getFileLabel().getText(), "File: " + (temp / "c.jpg").getFullPathName());
    EXPECT_TRUE (editor->getKeysHelpLabel().isVisible());
    EXPECT_TRUE (editor->getRedSlider().isEnabled());
    EXPECT_TRUE (editor->getBeforeImageView().getImage().isValid());
    EXPECT_TRUE (editor->getAfterImageView().getImage().isValid());

    // b_adjusted.png from the folder already listed: not in the list, and no position.
    load (temp / "b_adjusted.png");
    EXPECT_EQ (namesOf (editor->getImageFiles()), juce::StringArray ("a.png", "c.jpg"));
    // An index of -1 stands for a current photo that is not in the list. The list itself stays
    // usable, so the selector still tells its length.
    EXPECT_EQ (editor->getCurrentFileIndex(), -1);
    EXPECT_EQ (selectorText(), juce::String::fromUTF8 ("\u2013 of 2"));

    // Another file of the same folder moves the selector without listing again.
    writeImage (temp / "d.png", solid (4, 4, juce::Colours::white));
    load (temp / "a.png");
    // d.png was written after the folder was listed. Were the folder read again for a.png, a third
    // name would show up here.
    EXPECT_EQ (namesOf (editor->getImageFiles()), juce::StringArray ("a.png", "c.jpg"));
    EXPECT_EQ (editor->getCurrentFileIndex(), 0);
    EXPECT_EQ (selectorText(), "1 of 2");
}

// A result opened from another folder lists its folder's photos without it.
TEST_F (ImageEditorTest, AResultOpenedFromAnotherFolderStaysOutOfTheList)
{
    const auto other = temp / "other";
    other.createDirectory();
    writeImage (other.getChildFile ("x.png"), solid (4, 4, juce::Colours::white));
    writeImage (temp / "a.png", solid (4, 4, juce::Colours::red));
    writeImage (temp / "b_adjusted.png", solid (4, 4, juce::Colours::green));
    writeImage (temp / "c.jpg", solid (4, 4, juce::Colours::blue));

    // Starting in the other folder makes the result itself the file that causes this folder to be
    // listed, unlike the test above, where the list already existed.
    load (other.getChildFile ("x.png"));
    load (temp / "b_adjusted.png");
    EXPECT_EQ (namesOf (editor->getImageFiles()), juce::StringArray ("a.png", "c.jpg"));
    EXPECT_EQ (editor->getCurrentFileIndex(), -1);
    EXPECT_EQ (selectorText(), juce::String::fromUTF8 ("\u2013 of 2"));
}

// The rule that keeps results out of the list looks at the file's own name:
// a folder called "trip_adjusted" lists its photos, and the arrow keys reach them.
TEST_F (ImageEditorTest, FolderNamedAdjustedListsItsPhotos)
{
    const auto folder = temp / "trip_adjusted";
    folder.createDirectory();
    for (auto name : { "a.png", "b.png", "b_adjusted.png", "c.jpg" })
        writeImage (folder.getChildFile (name), solid (4, 4, juce::Colours::red));

    load (folder.getChildFile ("b.png"));
    // b_adjusted.png stays out even here, so the rule still holds inside such a folder; it just
    // does not look at the folder's name.
    EXPECT_EQ (namesOf (editor->getImageFiles()), juce::StringArray ("a.png", "b.png", "c.jpg"));
    EXPECT_EQ (selectorText(), "2 of 3");
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (context.photo.getCurrentFile().getFileName(), "c.jpg");
}

TEST_F (ImageEditorTest, GifIsShownButNotListed)
{
    writeImage (temp / "a.png", solid (4, 4, juce::Colours::red));
    writeImage (temp / "b.png", solid (4, 4, juce::Colours::red));
    // Six bytes are a GIF's signature without a picture. That is enough here, since the test looks
    // at the list and the selector and not at the views.
    ASSERT_TRUE ((temp / "anim.gif").replaceWithData ("GIF89a", 6));

    load (temp / "anim.gif");
    EXPECT_EQ (namesOf (editor->getImageFiles()), juce::StringArray ("a.png", "b.png"));
    EXPECT_EQ (editor->getCurrentFileIndex(), -1);
    EXPECT_EQ (selectorText(), juce::String::fromUTF8 ("\u2013 of 2"));

    // From the folder already listed: the list stays, the position goes.
    load (temp / "b.png");
    EXPECT_EQ (selectorText(), "2 of 2");
    load (temp / "anim.gif");
    EXPECT_EQ (editor->getCurrentFileIndex(), -1);
    EXPECT_EQ (selectorText(), juce::String::fromUTF8 ("\u2013 of 2"));
}

TEST_F (ImageEditorTest, UndecodableFileStillLoadsEverythingElse)
{
    writeImage (temp / "good.png", solid (4, 4, juce::Colours::red));
    // The list goes by the name and not by the content, so this file gets a position although it
    // cannot be decoded.
    ASSERT_TRUE ((temp / "broken.jpg").replaceWithText ("this is not a JPEG"));

    // A good photo comes first, so that a picture left standing from it would be noticed below.
    load (temp / "good.png");
    load (temp / "broken.jpg");
    EXPECT_FALSE (editor->getBeforeImageView().getImage().isValid());
    EXPECT_FALSE (editor->getAfterImageView().getImage().isValid());
    EXPECT_TRUE (editor->getBeforeImageView().getProblem().isNotEmpty());
    EXPECT_FALSE (editor->getRedSlider().isEnabled());
    EXPECT_EQ (editor->getFileLabel().getText(), "File: " + (temp / "broken.jpg").getFullPathName());
    EXPECT_EQ (editor->getCurrentFileIndex(), 0);   // broken.jpg sorts first
    EXPECT_EQ (selectorText(), "1 of 2");

    // And a good one clears the reason again.
    load (temp / "good.png");
    EXPECT_TRUE (editor->getBeforeImageView().getProblem().isEmpty());
}

TEST_F (ImageEditorTest, EmptyFolderListLeavesSelectorDisabled)
{
    const auto folder = temp / "only-gif";
    folder.createDirectory();
    ASSERT_TRUE ((folder.getChildFile ("x.gif")).replaceWithData ("GIF89a", 6));

    load (folder.getChildFile ("x.gif"));
    EXPECT_TRUE (editor->getImageFiles().isEmpty());
    EXPECT_FALSE (editor->getFileSelector().isEnabled());
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::rightKey)));
    // With an empty list the s key is not used at all. In a folder with listed photos it is used
    // even when the save then fails, as FailedSaveSaysSoAndKeepsTheOldFile expects.
    EXPECT_FALSE (press (juce::KeyPress ('s', {}, 's')));
}

TEST_F (ImageEditorTest, SliderMovesRecomputeTheAfterView)
{
    writeImage (temp / "grey.png", solid (40, 30, juce::Colour (100, 100, 100)));
    load (temp / "grey.png");

    editor->getRedSlider().setValue (10.0, juce::sendNotificationSync);
    editor->getGreenSlider().setValue (-10.0, juce::sendNotificationSync);
    // The synchronous notifications have already recomputed the view, so it can be read without
    // running the message loop. Red is 100 + 25.5 = 125.5, cut to 125, and green 100 - 25.5 =
    // 74.5, cut to 74.
    const auto pixel = editor->getAfterImageView().getImage().getPixelAt (5, 5);
    EXPECT_EQ (pixel.getRed(), 125);
    EXPECT_EQ (pixel.getGreen(), 74);
    EXPECT_EQ (pixel.getBlue(), 100);

    // The loaded image itself never changes.
    EXPECT_EQ (editor->getBeforeImageView().getImage().getPixelAt (5, 5).getRed(), 100);
}

TEST_F (ImageEditorTest, LargeImagesAreReducedToTheView)
{
    writeImage (temp / "wide.jpg", solid (1920, 1080, juce::Colours::grey));
    editor->setSize (1030, 515);
    load (temp / "wide.jpg");
    // Fitting 1920 x 1080 into a height of 227 gives a width of 1920 * 227 / 1080 = 403.6, cut to
    // 403, which is well inside the 500 there are.
    const auto shown = editor->getAfterImageView().getImage();
    // 500 x 227 view: the height limits.
    EXPECT_EQ (shown.getWidth(), 403);
    EXPECT_EQ (shown.getHeight(), 227);
    // The reduction is for display; the result for saving keeps the photo's own size.
    EXPECT_EQ (editor->adjustRGB (false).getWidth(), 1920);
}

//==============================================================================
TEST_F (ImageEditorTest, ArrowKeysStepThroughTheFolderWithoutWrapping)
{
    for (auto name : { "1.png", "2.png", "3.png" })
        writeImage (temp / name, solid (4, 4, juce::Colours::red));

    load (temp / "2.png");
    // Asks the shared model and not the panel, since a step has to change the photo for the whole
    // program.
    auto current = [this] { return context.photo.getCurrentFile().getFileName(); };

    const juce::KeyPress right (juce::KeyPress::rightKey), left (juce::KeyPress::leftKey);
    EXPECT_TRUE (press (right));   EXPECT_EQ (current(), "3.png");
    EXPECT_EQ (editor->getCurrentFileIndex(), 2);
    // At the end of the list the key is reported as unused and the photo stays, instead of going
    // round to 1.png.
    EXPECT_FALSE (press (right));  EXPECT_EQ (current(), "3.png");
    EXPECT_TRUE (press (left));    EXPECT_EQ (current(), "2.png");
    EXPECT_TRUE (press (left));    EXPECT_EQ (current(), "1.png");
    EXPECT_FALSE (press (left));   EXPECT_EQ (current(), "1.png");
    EXPECT_EQ (selectorText(), "1 of 3");
}

// From a file outside the list, the arrow keys and the selector's - and +
// go to the nearest listed photo before or after its name; at an end, nothing
// moves and the selector keeps showing no position.
TEST_F (ImageEditorTest, FromOutsideTheListTheArrowsAndTheSelectorGoToTheNearestListedPhoto)
{
    for (auto name : { "a.png", "b.png", "x.png" })
        writeImage (temp / name, solid (4, 4, juce::Colours::red));
    // By name, m.gif falls between b.png and x.png and z.gif after all three, which gives one case
    // with neighbours on both sides and one at an end.
    for (auto name : { "m.gif", "z.gif" })
        ASSERT_TRUE ((temp / name).replaceWithData ("GIF89a", 6));

    auto& selector = editor->getFileSelector();
    const auto noPosition = juce::String::fromUTF8 ("\u2013 of 3");
    struct Case { const char* current; std::function<bool()> act; const char* reached; };
    // act returns true when the step went as the case expects. A key at the end of the list must
    // be refused, so that press is negated; setValue reports nothing, so the selector's cases
    // return true and are judged by the photo reached.
    const Case cases[] = {
        { "m.gif", [&] { return press (juce::KeyPress (juce::KeyPress::leftKey)); },  "b.png" },
        { "m.gif", [&] { return press (juce::KeyPress (juce::KeyPress::rightKey)); }, "x.png" },
        { "m.gif", [&] { selector.setValue (selector.getValue() - 1, juce::sendNotificationSync); return true; }, "b.png" },
        { "m.gif", [&] { selector.setValue (selector.getValue() + 1, juce::sendNotificationSync); return true; }, "x.png" },
        { "z.gif", [&] { return ! press (juce::KeyPress (juce::KeyPress::rightKey)); }, "z.gif" },
        { "z.gif", [&] { selector.setValue (selector.getValue() + 1, juce::sendNotificationSync); return true; }, "z.gif" },
        { "z.gif", [&] { return press (juce::KeyPress (juce::KeyPress::leftKey)); },  "x.png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.current) + " to " + c.reached);
        // Going by way of a.png starts each case from a real position, which the unlisted file
        // then has to clear.
        load (temp / "a.png");
        load (temp / c.current);
        ASSERT_EQ (selectorText(), noPosition);
        EXPECT_TRUE (c.act());
        EXPECT_EQ (context.photo.getCurrentFile().getFileName(), c.reached);
        // Where nothing moved, the text must be back at the dash and not at a number that setValue
        // left behind.
        EXPECT_EQ (selectorText(), juce::String (c.reached) == c.current ? noPosition
                                                                         : juce::String (editor->getCurrentFileIndex() + 1) + " of 3");
    }
}

TEST_F (ImageEditorTest, SKeySavesTheFullSizeAdjustmentBesideTheSource)
{
    // The random pixels take in values near both ends of the range, where the offsets have to stop
    // at 0 and 255. The fixed seed repeats the same picture in each run.
    const auto source = TestHelpers::makeRandomImage (juce::Image::RGB, 64, 48, 7);
    writeImage (temp / "photo.png", source);
    load (temp / "photo.png");
    editor->getRedSlider().setValue (33.0, juce::sendNotificationSync);
    editor->getBlueSlider().setValue (-50.0, juce::sendNotificationSync);

    // Shift makes it another key, which the panel leaves unused and which must not write a file.
    EXPECT_FALSE (press (juce::KeyPress ('S', juce::ModifierKeys::shiftModifier, 'S')));
    EXPECT_FALSE ((temp / "photo_adjusted.png").exists());

    EXPECT_TRUE (press (juce::KeyPress ('s', {}, 's')));
    const auto saved = ImageFileIO::load (temp / "photo_adjusted.png").image;
    ASSERT_TRUE (saved.isValid());

    // Independent of the kernel: straight per-pixel arithmetic.
    const auto loaded = ImageFileIO::load (temp / "photo.png").image;
    for (int y = 0; y < 48; y += 5)
        for (int x = 0; x < 64; x += 7)
        {
            const auto in = loaded.getPixelAt (x, y), out = saved.getPixelAt (x, y);
            // 33 * 2.55 = 84.15, so a red of 100 becomes 184 and one of 200 stops at 255. For
            // blue, -50 * 2.55 = -127.5, so 100 ends at 0 and 200 at 72.
            EXPECT_EQ (out.getRed(), juce::jlimit (0, 255, (int) (in.getRed() + 84.15)));
            EXPECT_EQ (out.getGreen(), in.getGreen());
            EXPECT_EQ (out.getBlue(), juce::jlimit (0, 255, (int) (in.getBlue() - 127.5)));
        }

    // The framework fades a snapshot of the message; the label itself waits for the timer.
    EXPECT_EQ (editor->getSaveMessageLabel().getText(), "Saved as photo_adjusted.png");
    EXPECT_TRUE (editor->isTimerRunning());
    // The new file lies in the same folder, but a result does not join the list of photos.
    EXPECT_EQ (namesOf (editor->getImageFiles()), juce::StringArray ("photo.png"));
}

// A failure stays until the next action (here a slider move), where a
// success fades; a long name is shortened in the middle, on one line.
TEST_F (ImageEditorTest, AFailureStaysUntilTheNextActionAndLongNamesAreShortened)
{
    // The line break is part of the file's name, where it is allowed, and must not split the
    // message into two lines.
    const juce::String longName ("a photo with a very long name\nthat goes on and on and on");
    writeImage (temp / "b.png", solid (8, 8, juce::Colours::white));
    // A GIF that decodes, so the save gets as far as choosing a format and fails there, which is
    // the kind of failure wanted here.
    ASSERT_TRUE (juce::File (OCHRELLA_SOURCE_DIR "/tests/data/images/gif-opaque.gif").copyFileTo (temp / (longName + ".gif")));

    load (temp / (longName + ".gif"));
    ASSERT_TRUE (editor->getBeforeImageView().getImage().isValid());
    EXPECT_TRUE (press (juce::KeyPress ('s', {}, 's')));
    ASSERT_TRUE (pumpUntil ([&] { return editor->getSaveMessageLabel().getText().startsWith ("Could not save"); }));

    const auto text = editor->getSaveMessageLabel().getText();
    EXPECT_EQ (text, juce::String::fromUTF8 ("Could not save a photo with a very \u2026and on_adjusted.gif: GIF images cannot be saved"));
    EXPECT_FALSE (text.containsChar ('\n'));
    // The timer is what makes a message fade, so a failure must not start it. The wait that
    // follows is longer than the two seconds a success stays.
    EXPECT_FALSE (editor->isTimerRunning());
    pump (2500);
    EXPECT_TRUE (editor->getSaveMessageLabel().isVisible()) << "the failure faded";

    editor->getRedSlider().setValue (3.0, juce::sendNotificationSync);
    EXPECT_FALSE (editor->getSaveMessageLabel().isVisible());
}

TEST_F (ImageEditorTest, SaveMessageFadesAndResetsAfterTheLatestSave)
{
    writeImage (temp / "photo.png", solid (8, 8, juce::Colours::red));
    load (temp / "photo.png");
    auto& message = editor->getSaveMessageLabel();

    // The second save comes 1200 ms after the first and the check another 1200 ms later. That is
    // past the first save's two seconds but within the second's, so the timer still runs only if
    // the second save restarted it.
    ASSERT_TRUE (press (juce::KeyPress ('s', {}, 's')));
    pump (1200);
    ASSERT_TRUE (press (juce::KeyPress ('s', {}, 's')));   // a second save restarts it
    pump (1200);
    EXPECT_TRUE (editor->isTimerRunning()) << "still within two seconds of the second save";
    EXPECT_TRUE (pumpUntil ([&] { return ! editor->isTimerRunning(); }, 2000));
    EXPECT_FALSE (message.isVisible());
    // Fading must not leave the label transparent, or the next message would be shown invisibly.
    EXPECT_EQ (message.getAlpha(), 1.0f);

    // Shown again from full opacity at the next save.
    ASSERT_TRUE ((temp / "photo_adjusted.png").deleteFile());
    ASSERT_TRUE (press (juce::KeyPress ('s', {}, 's')));
    EXPECT_TRUE ((temp / "photo_adjusted.png").existsAsFile());
    EXPECT_TRUE (editor->isTimerRunning());
}

// Save As writes the format the chosen name says; a name that says none
// keeps the current image's format.
TEST_F (ImageEditorTest, SaveAsWritesTheFormatTheNameSays)
{
    writeImage (temp / "photo.jpg", solid (16, 16, juce::Colours::orange));
    load (temp / "photo.jpg");

    // A PNG file begins with 0x89 and a JPEG with 0xFF. The name without an extension and the one
    // ending in .bmp fall back to the source's JPEG, and the file still gets exactly the name that
    // was chosen.
    const struct { const char* name; juce::uint8 firstByte; } cases[] = {
        { "copy.png", 0x89 }, { "copy.JPEG", 0xFF }, { "copy", 0xFF }, { "copy.bmp", 0xFF },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (save (temp / c.name)) << c.name;
        juce::MemoryBlock bytes;
        ASSERT_TRUE ((temp / c.name).loadFileAsData (bytes));
        ASSERT_GT (bytes.getSize(), 3u);
        EXPECT_EQ ((juce::uint8) bytes[0], c.firstByte) << c.name;
        EXPECT_EQ (editor->getSaveMessageLabel().getText(), juce::String ("Saved as ") + c.name);
    }
}

TEST_F (ImageEditorTest, SaveWithoutTheSourcesDamagedMetadataSaysSo)
{
    juce::MemoryBlock jpeg;
    ASSERT_TRUE (ImageFileIO::encode (solid (16, 16, juce::Colours::orange), ImageFileIO::Format::jpeg, jpeg));

    // An EXIF segment whose first directory lies beyond its end.
    juce::MemoryOutputStream damaged;
    // The first two bytes are the JPEG's start marker, which has to stay in front. The damaged
    // segment goes in behind it and the rest of the file follows unchanged.
    damaged.write (jpeg.getData(), 2);
    // The length 0x0017 is 23: two for itself, six for "Exif" and its zeros, eight for the header
    // and seven for "garbage". The header puts the first directory at offset 65535. The literal is
    // split after \x17 because the E of "Exif" would be read as one more hex digit, and the final
    // - 1 leaves out the string's closing zero.
    const char segment[] = "\xff\xe1\x00\x17" "Exif\0\0" "II*\0\xff\xff\0\0garbage";
    damaged.write (segment, sizeof (segment) - 1);
    damaged.write (static_cast<const char*> (jpeg.getData()) + 2, jpeg.getSize() - 2);
    ASSERT_TRUE ((temp / "photo.jpg").replaceWithData (damaged.getData(), damaged.getDataSize()));
    load (temp / "photo.jpg");

    // The damage costs the metadata and not the picture, so the file is written and the message
    // tells what is missing.
    EXPECT_TRUE (press (juce::KeyPress ('s', {}, 's')));
    waitUntilIdle();
    EXPECT_TRUE ((temp / "photo_adjusted.jpg").existsAsFile());
    EXPECT_EQ (editor->getSaveMessageLabel().getText(),
               "Saved as photo_adjusted.jpg (without its metadata: the metadata are damaged)");
}

TEST_F (ImageEditorTest, FailedSaveSaysSoAndKeepsTheOldFile)
{
    writeImage (temp / "photo.png", solid (8, 8, juce::Colours::red));
    load (temp / "photo.png");

    // A directory standing where the file would go cannot be replaced.
    const auto blocked = temp / "blocked.png";
    ASSERT_TRUE (blocked.createDirectory());
    // A file inside keeps the directory from being replaced as an empty one, and shows afterwards
    // that its content was left alone.
    ASSERT_TRUE ((blocked.getChildFile ("keep.txt")).replaceWithText ("keep"));

    EXPECT_FALSE (save (blocked));
    EXPECT_TRUE (editor->getSaveMessageLabel().getText().startsWith ("Could not save blocked.png"))
        << editor->getSaveMessageLabel().getText();
    EXPECT_EQ ((blocked.getChildFile ("keep.txt")).loadFileAsString(), "keep");

    // Nothing to save when the current file does not decode.
    ASSERT_TRUE ((temp / "zz.png").replaceWithText ("not a png"));
    load (temp / "zz.png");
    // The key counts as used even though there is no picture to save; the failure is told in the
    // message.
    EXPECT_TRUE (press (juce::KeyPress ('s', {}, 's')));
    EXPECT_FALSE ((temp / "zz_adjusted.png").exists());
    EXPECT_TRUE (editor->getSaveMessageLabel().getText().startsWith ("Could not save zz_adjusted.png"));
}

TEST_F (ImageEditorTest, SavingOverTheCurrentImageGoesOnWithTheNewFile)
{
    writeImage (temp / "photo.png", solid (8, 8, juce::Colour (100, 100, 100)));
    load (temp / "photo.png");
    editor->getRedSlider().setValue (20.0, juce::sendNotificationSync);

    ASSERT_TRUE (save (temp / "photo.png"));
    // The view shows the file just written: 100 + 20 * 2.55 = 151. Saving over the current photo
    // therefore includes reading it again, which save has waited for.
    EXPECT_EQ (editor->getBeforeImageView().getImage().getPixelAt (1, 1).getRed(), 151);
    // Nothing beside it: the temporary file the save wrote first is gone.
    EXPECT_EQ (folderContent (temp.folder), juce::StringArray ("photo.png"));
}

TEST_F (ImageEditorTest, SaveRightAfterAStepSavesTheImageTheSelectorShows)
{
    writeImage (temp / "1.png", solid (8, 8, juce::Colours::black));
    writeImage (temp / "2.png", solid (8, 8, juce::Colour (200, 200, 200)));
    load (temp / "1.png");

    // Right and s in one go, before any queued notification is delivered.
    ASSERT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    ASSERT_TRUE (editor->keyPressed (juce::KeyPress ('s', {}, 's')));
    EXPECT_EQ (editor->getSaveMessageLabel().getText(), juce::String::fromUTF8 ("Saving 2_adjusted.png\u2026"));
    waitUntilIdle();

    EXPECT_FALSE ((temp / "1_adjusted.png").exists());
    const auto saved = ImageFileIO::load (temp / "2_adjusted.png").image;
    ASSERT_TRUE (saved.isValid());
    // Black would mean that 1.png had been saved under the second photo's name.
    EXPECT_EQ (saved.getPixelAt (0, 0).getRed(), 200);
    // Lets notifications still under way arrive, which must not move the selector back.
    pump (60);
    EXPECT_EQ (editor->getCurrentFileIndex(), 1);
}

// An image that is current but not in the folder list (a GIF, a hidden file)
// is saved under its own name, and the listed images are left alone. A GIF
// cannot be written as a GIF, but Save As to a .png name writes a PNG.
TEST_F (ImageEditorTest, SavingAnUnlistedImageActsOnThatImageOnly)
{
    struct Case { const char* current; const char* saveName; bool writes; const char* message; };
    // The GIF decodes but has no writer, so s writes nothing and says why. The hidden PNG is left
    // out of the list as well but can be written, so its save goes through under its own name.
    const Case cases[] = {
        { "x.gif", "x_adjusted.gif", false, "Could not save x_adjusted.gif: GIF images cannot be saved" },
        { ".h.png", ".h_adjusted.png", true, "Saved as .h_adjusted.png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.current);
        // This folder is deleted at the end of each turn. The setPath ({}) at the bottom of the
        // loop therefore lets go of the photo first, while the file still exists.
        TestHelpers::TempFolder folder;
        writeImage (folder / "a.png", solid (8, 8, juce::Colours::black));
        writeImage (folder / "b.png", solid (8, 8, juce::Colours::white));
        // Text in place of a picture: a save that went to the listed a.png by mistake would
        // overwrite it.
        ASSERT_TRUE ((folder / "a_adjusted.png").replaceWithText ("keep me"));
        const auto current = folder / c.current;
        juce::MemoryBlock gif;
        if (current.hasFileExtension ("gif"))
        {
            ASSERT_TRUE (juce::File (OCHRELLA_SOURCE_DIR "/tests/data/images/gif-opaque.gif").loadFileAsData (gif));
            ASSERT_TRUE (current.replaceWithData (gif.getData(), gif.getSize()));
        }
        else
        {
            writeImage (current, solid (8, 8, juce::Colour (10, 20, 30)));
        }

        load (current);
        ASSERT_EQ (editor->getCurrentFileIndex(), -1);
        ASSERT_TRUE (editor->getBeforeImageView().getImage().isValid());
        editor->getRedSlider().setValue (10.0, juce::sendNotificationSync);

        // s, then Save As under another name.
        EXPECT_TRUE (press (juce::KeyPress ('s', {}, 's')));
        EXPECT_EQ (editor->getSaveMessageLabel().getText(), c.message);
        EXPECT_TRUE (save (folder / "chosen.png"));

        EXPECT_EQ (context.photo.getCurrentFile().getFullPathName(), current.getFullPathName());
        EXPECT_EQ ((folder / "a_adjusted.png").loadFileAsString(), "keep me");
        EXPECT_EQ ((folder / c.saveName).existsAsFile(), c.writes);

        // Both written files hold the current image's adjustment, not a.png's.
        EXPECT_TRUE ((folder / "chosen.png").existsAsFile());
        juce::StringArray written ("chosen.png");
        // Only a case that writes has a second file to look into; the GIF leaves just chosen.png.
        if (c.writes)
            written.add (c.saveName);
        for (auto& name : written)
        {
            const auto saved = ImageFileIO::load (folder / name).image;
            ASSERT_TRUE (saved.isValid()) << name;
            // The view before adjustment provides the source colour, so the same check serves the
            // GIF, whose colours are not set here. 10 * 2.55 = 25.5 adds 25 to a whole number once
            // the fraction is dropped: the hidden PNG's red goes from 10 to 35.
            const auto expected = editor->getBeforeImageView().getImage().getPixelAt (0, 0);
            EXPECT_EQ (saved.getPixelAt (0, 0).getRed(), juce::jmin (255, expected.getRed() + 25)) << name;
            EXPECT_EQ (saved.getPixelAt (0, 0).getGreen(), expected.getGreen()) << name;
        }
        setPath ({});
    }
}

//==============================================================================
TEST_F (ImageEditorTest, WhileAPhotoIsReadTheViewsSaySoAndTheFileLineIsAlreadyIts)
{
    writeImage (temp / "a.png", solid (8, 8, juce::Colours::red));
    writeImage (temp / "b.png", solid (8, 8, juce::Colours::blue));
    load (temp / "a.png");
    // Loading a.png prepares its neighbours ahead of time. With b.png still in the cache it would
    // be shown at once and there would be no loading state to look at.
    editor->getPhotoLoader().getCache().clear();

    // Nothing is delivered before the message loop runs again.
    editor->loadImageFile (temp / "b.png");
    EXPECT_TRUE (editor->isLoading());
    EXPECT_EQ (editor->getBeforeImageView().getLoadingText(), juce::String::fromUTF8 ("Loading b.png\u2026"));
    // The photo before must not stay on view under the new file's name.
    EXPECT_FALSE (editor->getBeforeImageView().getImage().isValid());
    EXPECT_FALSE (editor->getRedSlider().isEnabled());
    EXPECT_EQ (editor->getFileLabel().getText(), "File: " + (temp / "b.png").getFullPathName());
    EXPECT_EQ (selectorText(), "2 of 2");

    waitUntilIdle();
    EXPECT_TRUE (editor->getBeforeImageView().getLoadingText().isEmpty());
    EXPECT_EQ (editor->getBeforeImageView().getImage().getPixelAt (0, 0), juce::Colours::blue);
    EXPECT_TRUE (editor->getRedSlider().isEnabled());
}

TEST_F (ImageEditorTest, QuickStepsEndOnTheLastPhotoWithNothingBetweenShown)
{
    // Red is 30 times the photo's number, so a single pixel tells which one is shown: 180 is
    // 6.png, five steps on from 1.png.
    for (int i = 1; i <= 7; ++i)
        writeImage (temp / (juce::String (i) + ".png"), solid (8, 8, juce::Colour ((juce::uint8) (i * 30), 0, 0)));
    load (temp / "1.png");

    // Five presses before any notification is delivered.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));

    int photosShownBetween = 0;
    // Comparing two juce::Image objects asks whether they share the same pixel data, not whether
    // they look alike. Starting from 1.png's picture keeps that one from being counted, and a
    // picture seen on several rounds counts once.
    juce::Image lastSeen = editor->getBeforeImageView().getImage();
    ASSERT_TRUE (pumpUntil ([&]
    {
        const auto now = editor->getBeforeImageView().getImage();
        if (now.isValid() && now != lastSeen)
        {
            lastSeen = now;
            if (now.getPixelAt (0, 0).getRed() != 180)
                ++photosShownBetween;
        }
        // Both conditions are needed: the index can already stand at the last photo while its
        // picture is still being read.
        return ! editor->isLoading() && editor->getCurrentFileIndex() == 5;
    }));
    EXPECT_EQ (photosShownBetween, 0);
    EXPECT_EQ (context.photo.getCurrentFile().getFileName(), "6.png");
    EXPECT_EQ (editor->getBeforeImageView().getImage().getPixelAt (0, 0).getRed(), 180);
    EXPECT_EQ (selectorText(), "6 of 7");
}

TEST_F (ImageEditorTest, AStepToAPreparedNeighbourShowsItAtOnce)
{
    for (auto name : { "1.png", "2.png", "3.png" })
        writeImage (temp / name, solid (640, 480, colourOf (name)));
    load (temp / "2.png");
    auto& cache = editor->getPhotoLoader().getCache();
    // The neighbours are read in the background after the photo itself is shown, so waitUntilIdle
    // does not cover them. Without this wait the step below could find its photo not yet ready.
    ASSERT_TRUE (pumpUntil ([&] { return cache.contains (temp / "1.png") && cache.contains (temp / "3.png"); }));

    editor->loadImageFile (temp / "3.png");
    // Checked without running the message loop in between, so the picture must have come from the
    // cache within the call itself.
    EXPECT_FALSE (editor->isLoading());
    EXPECT_EQ (editor->getBeforeImageView().getImage().getPixelAt (0, 0), colourOf ("3.png"));
    EXPECT_TRUE (editor->getAfterImageView().getImage().isValid());
}

TEST_F (ImageEditorTest, AStepRightAfterASaveDoesNotChangeWhatIsSaved)
{
    writeImage (temp / "1.png", solid (8, 8, juce::Colour (10, 10, 10)));
    writeImage (temp / "2.png", solid (8, 8, juce::Colour (200, 200, 200)));
    load (temp / "1.png");
    editor->getRedSlider().setValue (10.0, juce::sendNotificationSync);

    // No message is delivered between these three actions, so the save is still pending when the
    // photo and the offset change. It must have taken both along at the key press.
    ASSERT_TRUE (editor->keyPressed (juce::KeyPress ('s', {}, 's')));
    ASSERT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    editor->getRedSlider().setValue (-50.0, juce::sendNotificationSync);
    pump (60);
    waitUntilIdle();

    EXPECT_FALSE ((temp / "2_adjusted.png").exists());
    const auto saved = ImageFileIO::load (temp / "1_adjusted.png").image;
    ASSERT_TRUE (saved.isValid());
    // 10 + 25.5 is cut to 35. The later offset of -50 would have given a red of 0, and the second
    // photo a green of 200.
    EXPECT_EQ (saved.getPixelAt (0, 0), juce::Colour (35, 10, 10));
    // The message still names the photo that was saved, although another one is shown by the time
    // the result comes back.
    EXPECT_EQ (editor->getSaveMessageLabel().getText(), "Saved as 1_adjusted.png");
    EXPECT_EQ (editor->getCurrentFileIndex(), 1);
}
