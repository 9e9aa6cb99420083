/*
 * Tests two image views and the model they share by painting them into images, calling their drag
 * and mouse handlers directly, and looking at the files that result. The pixel helpers at the top
 * turn a snapshot into frame, colour and ink measurements, which the paint tests compare with the
 * expected layout. The drop tests follow a path from a hovering drag into the model. The drag-out
 * tests follow a file from the press that writes it into a per-process temporary folder to the
 * release, completed drag or destruction that removes it. Fixtures clear the model's current file
 * and remove that folder on the way out, because the model's path and the folder carry over
 * between steps.
 */
#include "WindowTestHelpers.h"
#include "window/editor/AfterImageComponent.h"
#include "window/editor/BeforeImageComponent.h"
#include "window/editor/DragOutFiles.h"
#include "window/editor/ImageEditorModel.h"
#include "imaging/formats/ImageFileIO.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    // Fully opaque values, since sameColour() compares alpha as well as the three colour channels.
    const juce::Colour white { 0xffffffff }, lightGrey { 0xffd3d3d3 }, green { 0xff008000 },
                       lightBlue { 0xffadd8e6 };

    // Paints the whole view at scale 1, so one component unit is one image pixel and the frame
    // widths and positions in the tests can be read as pixels.
    juce::Image snapshotOf (juce::Component& view)
    {
        return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    }

    // The channels are bytes, but the subtraction is done in int, so a difference can go below
    // zero without wrapping. The tolerance applies to each channel separately, not to their sum.
    bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 0)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance
            && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }

    // Checks the ring of pixels at the given distance from the edge.
    ::testing::AssertionResult ringIs (const juce::Image& image, int inset, juce::Colour colour)
    {
        // The two loops cover the top and bottom rows, then the left and right columns, so corners
        // are looked at twice. Inset 0 is the outermost ring; for a 500 x 287 image, inset 1
        // checks rows 1 and 285 and columns 1 and 498. The first mismatch ends the check and names
        // its pixel.
        const int w = image.getWidth(), h = image.getHeight();

        for (int x = inset; x < w - inset; ++x)
            for (int y : { inset, h - 1 - inset })
                if (! sameColour (image.getPixelAt (x, y), colour))
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is "
                                                         << image.getPixelAt (x, y).toDisplayString (true);

        for (int y = inset; y < h - inset; ++y)
            for (int x : { inset, w - 1 - inset })
                if (! sameColour (image.getPixelAt (x, y), colour))
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is "
                                                         << image.getPixelAt (x, y).toDisplayString (true);

        return ::testing::AssertionSuccess();
    }

    // Pixels that are a valid blend but less than 80 % covered go into neither count, so the two
    // numbers do not add up to all the ink.
    struct InkCount
    {
        int hintPixels = 0;         // light blue over white, at least 80 % covered
        int otherColourPixels = 0;  // anything that is neither white nor a light-blue blend
    };

    // Looks at everything inside the frame: every pixel must be white or a
    // blend of white and light blue (anti-aliased hint text).
    InkCount inkInside (const juce::Image& image, int frameWidth)
    {
        InkCount count;

        for (int y = frameWidth; y < image.getHeight() - frameWidth; ++y)
        {
            for (int x = frameWidth; x < image.getWidth() - frameWidth; ++x)
            {
                const auto c = image.getPixelAt (x, y);

                if (sameColour (c, white))
                    continue;

                // Red has the widest span between white and light blue (255 to 173, or 82 steps),
                // so it gives the finest estimate of coverage. Green and blue must then agree with
                // it. A red of 214 gives 41 / 82 = 0.5, which predicts green 235.5 and blue 242.5.
                const float coverage = (255.0f - (float) c.getRed()) / (255.0f - (float) lightBlue.getRed());
                const float g = 255.0f - coverage * (255.0f - (float) lightBlue.getGreen());
                const float b = 255.0f - coverage * (255.0f - (float) lightBlue.getBlue());

                // The slack of 3 per channel and 2 % in coverage absorbs rounding in the blend.
                // Light grey shows what is caught: red 211 gives a coverage of about 0.54 and
                // predicts green 234, but its green is 211, so it counts as another colour. Pure
                // red has coverage 0 and fails on green.
                if (coverage > 1.02f || std::abs (g - (float) c.getGreen()) > 3.0f || std::abs (b - (float) c.getBlue()) > 3.0f)
                    ++count.otherColourPixels;
                else if (coverage >= 0.8f)
                    ++count.hintPixels;
            }
        }

        return count;
    }

    // The pixels inside the frame that are not white: the hint's ink.
    juce::Rectangle<int> inkBounds (const juce::Image& image, int frameWidth)
    {
        // Stays an empty rectangle when no ink is found, so callers must check for that before
        // they use its centre.
        juce::Rectangle<int> box;
        bool any = false;

        // The tolerance of 8 leaves out the faintest edge pixels: a light-blue blend has to cover
        // about a tenth of the pixel (more than 8 of 82 red steps) to widen the box.
        for (int y = frameWidth; y < image.getHeight() - frameWidth; ++y)
            for (int x = frameWidth; x < image.getWidth() - frameWidth; ++x)
                if (! sameColour (image.getPixelAt (x, y), white, 8))
                {
                    const juce::Rectangle<int> pixel (x, y, 1, 1);
                    box = any ? box.getUnion (pixel) : pixel;
                    any = true;
                }

        return box;
    }

    // The ink's separate pieces from left to right, split at columns without
    // ink: each piece's bounding box.
    juce::Array<juce::Rectangle<int>> inkPieces (const juce::Image& image, int frameWidth)
    {
        // Splitting looks at columns alone. Parts that lie above one another, such as a letter and
        // its dot, stay one piece, and letters that touch become one piece too.
        juce::Array<juce::Rectangle<int>> pieces;
        bool inPiece = false;

        for (int x = frameWidth; x < image.getWidth() - frameWidth; ++x)
        {
            int top = -1, bottom = -1;

            // The tolerance of 40 is much coarser than in inkBounds(), so that faint edges between
            // neighbouring dots or letters still count as a gap. For light blue on white only red
            // can differ by more than 40, so a pixel is ink from red 214 downwards, which is a
            // coverage of one half.
            for (int y = frameWidth; y < image.getHeight() - frameWidth; ++y)
                if (! sameColour (image.getPixelAt (x, y), white, 40))
                {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }

            // No ink in this column closes the current piece, and the next column with ink starts
            // a new one.
            if (top < 0)
            {
                inPiece = false;
                continue;
            }

            // Covers the column from its first to its last ink pixel, including white between
            // them. The height is inclusive: top 140 and bottom 143 give 4.
            const juce::Rectangle<int> column (x, top, 1, bottom - top + 1);

            // A piece in progress is the last array element and grows in place. inPiece can be
            // true only after an add, so the array is not empty here.
            if (inPiece)
                pieces.getReference (pieces.size() - 1) = pieces.getLast().getUnion (column);
            else
                pieces.add (column);

            inPiece = true;
        }

        return pieces;
    }

    // The image is created uncleared because the fill on the next line overwrites every pixel.
    juce::Image solidImage (juce::Image::PixelFormat format, int width, int height, juce::Colour colour)
    {
        juce::Image image (format, width, height, false);
        image.clear (image.getBounds(), colour);
        return image;
    }

    // Counts the model's change notifications.
    struct ModelListener : public ImageEditorModel::Listener
    {
        // Registration lasts exactly as long as the object, so a listener counts only the changes
        // made after it is declared. The model must outlive it, because the destructor calls back
        // into the model.
        explicit ModelListener (ImageEditorModel& m) : model (m)  { model.addListener (this); }
        ~ModelListener() override { model.removeListener (this); }
        void currentPhotoChanged() override { ++changes; }
        ImageEditorModel& model;
        int changes = 0;
    };

    // Not recursive, but it lists folders as well as files, so a stray subfolder also makes a test
    // that expects a certain content fail.
    juce::Array<juce::File> filesIn (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    }
}

//==============================================================================
// Frames and hints, painted into an image.

// The views' own current photo, as the application hands it to them.
class ImageViewsTest : public MessageLoopTest
{
protected:
    // Runs the message loop briefly after the change, so that work the change may have queued is
    // handled before the test goes on.
    void setCurrentPath (const juce::String& path)
    {
        photo.setCurrentFile (TestHelpers::fileAt (path));
        pump (20);
    }

    // Sits in the base fixture so that it is constructed before, and destroyed after, the views
    // that derived fixtures and test bodies attach to it.
    ImageEditorModel photo;
};

// Adds nothing to its base; it gives the paint tests a suite name of their own.
class ImageViewsPaintTest : public ImageViewsTest {};

TEST_F (ImageViewsPaintTest, BeforeViewFrameTurnsGreenAndTwoPixelsWhileAnAcceptableDragHovers)
{
    BeforeImageComponent view { photo };
    view.setSize (500, 287);
    // The file need not exist, as the hover is decided without opening it. The upper-case
    // extension also has to be accepted.
    const juce::StringArray files { "/photos/photo.JPG" };

    auto atRest = snapshotOf (view);
    EXPECT_TRUE (ringIs (atRest, 0, lightGrey));
    // White at inset 1 proves that the resting frame is one pixel wide; while hovering, the same
    // check at inset 2 proves that it is two.
    EXPECT_TRUE (ringIs (atRest, 1, white));

    ASSERT_TRUE (view.isInterestedInFileDrag (files));
    view.fileDragEnter (files, 10, 10);
    EXPECT_TRUE (view.isDragHovering());
    auto hovering = snapshotOf (view);
    EXPECT_TRUE (ringIs (hovering, 0, green));
    EXPECT_TRUE (ringIs (hovering, 1, green));
    EXPECT_TRUE (ringIs (hovering, 2, white));

    view.fileDragExit (files);
    EXPECT_FALSE (view.isDragHovering());
    // Compares the whole picture, so nothing else painted for the hover may remain either.
    EXPECT_TRUE (TestHelpers::imagesIdentical (snapshotOf (view), atRest));
}

TEST_F (ImageViewsPaintTest, EmptyViewsShowTheirLightBlueHintOnWhite)
{
    BeforeImageComponent before { photo };
    AfterImageComponent after { photo };

    // The casts bring two different view types to one common base, so that both go through the
    // same checks.
    for (auto* view : { static_cast<juce::Component*> (&before), static_cast<juce::Component*> (&after) })
    {
        SCOPED_TRACE (view == &before ? "before view" : "after view");
        view->setSize (500, 287);
        const auto picture = snapshotOf (*view);

        EXPECT_TRUE (ringIs (picture, 0, lightGrey));
        // A point above the centred hint. It pins the background to pure white, which inkInside()
        // alone would not do because it also accepts light-blue blends.
        EXPECT_TRUE (sameColour (picture.getPixelAt (250, 20), white));
        const auto ink = inkInside (picture, 1);
        EXPECT_EQ (ink.otherColourPixels, 0);
        // Without a minimum of well covered pixels, a view that painted no hint at all would pass
        // the colour check above.
        EXPECT_GT (ink.hintPixels, 50);
    }

    EXPECT_STREQ (BeforeImageComponent::hintText, "Open an image file or drop image here");
    EXPECT_STREQ (AfterImageComponent::hintText, "The adjusted image will appear here");
}

TEST_F (ImageViewsPaintTest, HintIsCentredOnOneLineAndCutShortWithAnEllipsisWhenItDoesNotFit)
{
    struct Size { int width, height; bool fits; };

    // The flag says whether the whole hint fits at that size. 1000 x 60 is wide but low, 200 x 287
    // is too narrow only, and 90 x 40 is tight both ways.
    for (auto size : { Size { 500, 287, true }, Size { 1000, 60, true }, Size { 200, 287, false }, Size { 90, 40, false } })
    {
        BeforeImageComponent before { photo };
        AfterImageComponent after { photo };

        for (auto* view : { static_cast<juce::Component*> (&before), static_cast<juce::Component*> (&after) })
        {
            SCOPED_TRACE (juce::String (view == &before ? "before view " : "after view ")
                          + juce::String (size.width) + " x " + juce::String (size.height));
            view->setSize (size.width, size.height);
            const auto picture = snapshotOf (*view);

            EXPECT_TRUE (ringIs (picture, 0, lightGrey));
            EXPECT_EQ (inkInside (picture, 1).otherColourPixels, 0);

            // Centred both ways, on one line of the 28-pixel font.
            const auto ink = inkBounds (picture, 1);
            // Ends the test here when there is no ink, as the centre and height of an empty box
            // would mean nothing.
            ASSERT_FALSE (ink.isEmpty());
            EXPECT_NEAR (ink.getCentreX(), size.width / 2, 3) << ink.toString();
            EXPECT_NEAR (ink.getCentreY(), size.height / 2, 4) << ink.toString();
            // A hint wrapped onto a second line of the 28-pixel font would be taller than 34
            // pixels.
            EXPECT_LE (ink.getHeight(), 34) << ink.toString();

            // Cut short: it ends in three small dots side by side on one line,
            // within the view, instead of letters cut off at the edge.
            const auto pieces = inkPieces (picture, 1);
            // Guards the index last - 2 used below.
            ASSERT_GE (pieces.size(), 3);
            const auto last = pieces.size() - 1;
            bool endsInDots = true;

            // All three pieces must be at most 7 x 7 pixels with their lower edges within one
            // pixel of each other. Both hints end in "here", so when the text fits, the last
            // pieces are letters too large to pass as dots.
            for (int i = last - 2; i <= last; ++i)
                endsInDots = endsInDots && pieces[i].getWidth() <= 7 && pieces[i].getHeight() <= 7
                                        && std::abs (pieces[i].getBottom() - pieces[last].getBottom()) <= 1;

            // Checked in both directions: a hint that fits must not end in dots, and one that does
            // not fit must.
            EXPECT_EQ (endsInDots, ! size.fits) << "last pieces " << pieces[last - 2].toString() << ", "
                                                << pieces[last - 1].toString() << ", " << pieces[last].toString();
        }
    }

    // A view too small for anything but its frame still paints only the frame and white.
    BeforeImageComponent tiny { photo };
    tiny.setSize (8, 8);
    const auto picture = snapshotOf (tiny);
    EXPECT_TRUE (ringIs (picture, 0, lightGrey));
    EXPECT_EQ (inkInside (picture, 1).otherColourPixels, 0);
}

TEST_F (ImageViewsPaintTest, AViewWithAnImageShowsItFittedAndCentredInsteadOfTheHint)
{
    const auto red = juce::Colour (0xffff0000);

    BeforeImageComponent before { photo };
    AfterImageComponent after { photo };
    // A problem is set on purpose, to show that a valid image is displayed even when a problem
    // text is still present.
    before.setProblem ("Cannot show this file: the file is damaged");

    for (auto* view : { static_cast<juce::ImageComponent*> (&before), static_cast<juce::ImageComponent*> (&after) })
    {
        view->setSize (500, 287);
        // 100 x 50 is scaled up to 500 x 250 and centred: rows 18 to 268.
        view->setImage (solidImage (juce::Image::RGB, 100, 50, red));
        const auto picture = snapshotOf (*view);

        // The scale is the smaller of 500 / 100 = 5 and 287 / 50 = 5.74, so the image fills the
        // width and leaves white bands of about 18 rows above and below. The points test the
        // middle, the left end just below the upper band, both bands, and the frame at the top,
        // left and bottom.
        EXPECT_TRUE (sameColour (picture.getPixelAt (250, 143), red));
        EXPECT_TRUE (sameColour (picture.getPixelAt (3, 25), red));
        EXPECT_TRUE (sameColour (picture.getPixelAt (250, 10), white));
        EXPECT_TRUE (sameColour (picture.getPixelAt (250, 280), white));
        EXPECT_TRUE (sameColour (picture.getPixelAt (250, 0), lightGrey));
        EXPECT_TRUE (sameColour (picture.getPixelAt (0, 5), lightGrey));
        EXPECT_TRUE (sameColour (picture.getPixelAt (250, 286), lightGrey));
    }
}

TEST_F (ImageViewsPaintTest, BeforeViewShowsWhyTheCurrentFileCouldNotBeShownBelowItsHint)
{
    BeforeImageComponent view { photo };
    view.setSize (500, 287);
    const auto withoutProblem = snapshotOf (view);

    view.setProblem ("Cannot show this file: the file is damaged");
    const auto withProblem = snapshotOf (view);

    // The problem text is told apart by its colour: it is not a light-blue blend, so inkInside()
    // counts it as another colour.
    EXPECT_GT (inkInside (withProblem, 1).otherColourPixels, 20);

    // Only the part below the hint's line changes.
    for (int y = 0; y < 287 / 2 + 20; ++y)
        for (int x = 0; x < 500; x += 3)
            ASSERT_EQ (withProblem.getPixelAt (x, y).getARGB(), withoutProblem.getPixelAt (x, y).getARGB())
                << "at " << x << "," << y;

    // Clearing the problem must bring back the earlier picture pixel for pixel, so no trace of the
    // text may stay.
    view.setProblem ({});
    EXPECT_TRUE (TestHelpers::imagesIdentical (snapshotOf (view), withoutProblem));
}

//==============================================================================
// Dropping files on the before view.

class ImageViewsDropTest : public ImageViewsTest
{
protected:
    // Starts each test without a current file, so that a drop in the test is a real change to the
    // model.
    void SetUp() override    { setCurrentPath ({}); }
    void TearDown() override { setCurrentPath ({}); DragOutFiles::removePrivateFolder(); }

    TestHelpers::TempFolder temp;
};

TEST_F (ImageViewsDropTest, AcceptsExactlyOneFileWhoseExtensionHasAnImageFormat)
{
    const auto photoPath = (temp / "photo.JPG").getFullPathName();
    ASSERT_TRUE ((temp / "photo.JPG").replaceWithText ("not really a photo"));
    ASSERT_TRUE ((temp / "notes.txt").replaceWithText ("text"));
    // Built from the real private folder, because the refusal depends on where the file lies: the
    // same name elsewhere would have an accepted extension.
    const auto inDragFolder = DragOutFiles::privateFolder().getChildFile ("cat_adjusted.png").getFullPathName();

    struct Case { const char* what; juce::StringArray files; bool accepted; };
    // The verdict rests on the count, the form of the path and the extension, not on the disk:
    // x.gif is never created and is accepted, while notes.txt exists and is refused. Extensions
    // match in any mix of case.
    const Case cases[] = {
        { "one photo.JPG (undecodable content)", { photoPath }, true },
        { "a GIF", { (temp / "x.gif").getFullPathName() }, true },
        { "a .jpeg", { (temp / "photo.jpeg").getFullPathName() }, true },
        { "a .png, mixed case", { (temp / "a.PnG").getFullPathName() }, true },
        { "a .tiff, mixed case", { (temp / "a.TiFF").getFullPathName() }, true },
        { "a file that does not exist", { (temp / "missing.png").getFullPathName() }, true },
        { "two image files", { photoPath, (temp / "b.png").getFullPathName() }, false },
        { "a .txt file", { (temp / "notes.txt").getFullPathName() }, false },
        { "no extension", { (temp / "photo").getFullPathName() }, false },
        { "an extension without a format", { (temp / "photo.bmp").getFullPathName() }, false },
        { "no file", {}, false },
        { "a relative path", { "photo.png" }, false },
        { "a URI other than file://", { "http://example.com/photo.png" }, false },
        { "the after view's own drag file", { inDragFolder }, false },
    };

    for (const auto& c : cases)
    {
        // A new view for each case, so no hover state carries over from the one before.
        BeforeImageComponent view { photo };
        EXPECT_EQ (view.isInterestedInFileDrag (c.files), c.accepted) << c.what;
    }

    // While a question is open, no drop is taken (nor highlighted).
    BeforeImageComponent view { photo };
    // Being modal is enough to block the drop; the component is neither shown nor related to the
    // view. Interest has to return as soon as the modal state ends, without running the message
    // loop.
    juce::Component question;
    question.enterModalState (false);
    EXPECT_FALSE (view.isInterestedInFileDrag ({ photoPath }));
    question.exitModalState (0);
    EXPECT_TRUE (view.isInterestedInFileDrag ({ photoPath }));
}

TEST_F (ImageViewsDropTest, DropWritesThePathIntoTheModelAndClearsTheGreenFrame)
{
    BeforeImageComponent view { photo };
    view.setSize (500, 287);
    ModelListener listener { photo };
    // The name holds non-ASCII letters, a space and a percent sign, and must reach the model
    // unchanged. Treating the dropped path as an escaped URL could alter it.
    const juce::StringArray files { (temp / juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9 50%.jpg")).getFullPathName() };

    view.fileDragEnter (files, 5, 5);
    view.filesDropped (files, 5, 5);

    EXPECT_FALSE (view.isDragHovering());
    EXPECT_TRUE (ringIs (snapshotOf (view), 0, lightGrey));
    // Read without running the message loop, so the one notification has to arrive within
    // filesDropped() itself.
    EXPECT_EQ (listener.changes, 1);
    EXPECT_EQ (photo.getCurrentFile().getFullPathName(), files[0]);
}

TEST_F (ImageViewsDropTest, DroppingTheCurrentFileAgainChangesNothing)
{
    const auto path = (temp / "photo.png").getFullPathName();
    setCurrentPath (path);

    BeforeImageComponent view { photo };
    // Attached after the current file is set, so that first change is not counted.
    ModelListener listener { photo };
    view.fileDragEnter ({ path }, 1, 1);
    view.filesDropped ({ path }, 1, 1);
    // Gives a late notification time to arrive; without the wait, a count of zero would prove
    // less.
    pump (100);

    EXPECT_EQ (listener.changes, 0);
    EXPECT_EQ (photo.getCurrentFile().getFullPathName(), path);
    EXPECT_FALSE (view.isDragHovering());
}

//==============================================================================
// The file the after view hands out.

class ImageViewsDragFileTest : public ImageViewsTest
{
protected:
    // The view is a fixture member and still exists in TearDown(), so clearing the path and
    // removing the folder happen while it is attached to the model.
    void SetUp() override    { setCurrentPath ({}); view.setSize (500, 287); }
    void TearDown() override { setCurrentPath ({}); DragOutFiles::removePrivateFolder(); }

    AfterImageComponent view { photo };
};

TEST_F (ImageViewsDragFileTest, WritesTheViewsImageUnderTheSaveNameInAPrivateFolder)
{
    struct Case { const char* current; const char* expectedName; juce::Image::PixelFormat format; };
    // The suffix goes between the base name and the extension, which keeps its own case:
    // IMG_0042.JPG becomes IMG_0042_adjusted.JPG. The source paths need not exist, since the
    // picture comes from the view.
    const Case cases[] = {
        { "/a/b/cat.png", "cat_adjusted.png", juce::Image::RGB },
        { "/a/b/with alpha.png", "with alpha_adjusted.png", juce::Image::ARGB },
        { "/a/b/IMG_0042.JPG", "IMG_0042_adjusted.JPG", juce::Image::RGB },
        { "/a/b/photo 50%.jpeg", "photo 50%_adjusted.jpeg", juce::Image::RGB },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.current);
        setCurrentPath (c.current);
        const auto image = TestHelpers::makeRandomImage (c.format, 400, 229, 7);
        view.setImage (image);

        ASSERT_TRUE (view.prepareDragFile());
        const auto file = view.getDragFile();
        EXPECT_EQ (file.getFileName(), juce::String (c.expectedName));
        EXPECT_TRUE (file.existsAsFile());

        const auto folder = file.getParentDirectory();
        EXPECT_EQ (folder, DragOutFiles::privateFolder());
        EXPECT_EQ (folder.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
        // The process id in the name is what lets a later run tell whether the folder's owner is
        // still running.
        EXPECT_TRUE (folder.getFileName().startsWith ("ochrella-drag-" + juce::String ((int) ::getpid()) + "-"));
        struct stat info {};
        ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
        // The mask drops the file-type bits but keeps the special ones, so the mode must be
        // exactly 0700: access for the owner and nobody else.
        EXPECT_EQ (info.st_mode & 07777, 0700u);
        EXPECT_EQ (info.st_uid, ::getuid());

        const auto loaded = ImageFileIO::load (file);
        ASSERT_TRUE (loaded.image.isValid()) << loaded.error;
        EXPECT_EQ (loaded.image.getBounds(), image.getBounds());

        // Pixels are compared for the RGB PNG alone. JPEG is lossy, so its pixels may differ after
        // loading, and the case with alpha is checked for size only.
        if (c.format == juce::Image::RGB && ImageFileIO::formatForFile (file) == ImageFileIO::Format::png)
        {
            EXPECT_TRUE (TestHelpers::imagesIdentical (loaded.image, image));
        }

        view.deleteDragFile();
        EXPECT_FALSE (file.exists());
        // Deleting also has to make the view forget the path, not just remove the file from disk.
        EXPECT_EQ (view.getDragFile(), juce::File());
    }
}

TEST_F (ImageViewsDragFileTest, WritesNothingWhenThereIsNothingToHandOut)
{
    struct Case { const char* what; const char* current; bool withImage; };
    // Each case lacks one thing that is needed: a current file to name the result after, a valid
    // image, or a format that can be written. GIF is accepted for dropping but has no writer here.
    const Case cases[] = {
        { "no current image", "", true },
        { "the current file did not decode", "/a/b/cat.png", false },
        { "a GIF cannot be written", "/a/b/anim.gif", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setCurrentPath (c.current);
        view.setImage (c.withImage ? solidImage (juce::Image::RGB, 40, 30, juce::Colours::orange) : juce::Image());

        EXPECT_FALSE (view.prepareDragFile());
        EXPECT_EQ (view.getDragFile(), juce::File());
        // The folder itself may exist; what matters is that the failed attempt left nothing in it.
        EXPECT_TRUE (filesIn (DragOutFiles::privateFolder()).isEmpty());
    }
}

TEST_F (ImageViewsDragFileTest, AFileLeftByAnEarlierDragGoesAtTheNextPress)
{
    view.setImage (solidImage (juce::Image::RGB, 40, 30, juce::Colours::orange));

    setCurrentPath ("/a/b/cat.png");
    ASSERT_TRUE (view.prepareDragFile());
    const auto left = view.getDragFile();

    setCurrentPath ("/a/b/dog.jpg");
    ASSERT_TRUE (view.prepareDragFile());

    EXPECT_FALSE (left.exists());
    // Comparing the complete listing with the one expected file shows both that the old file went
    // and that no temporary file was left beside the new one.
    EXPECT_EQ (filesIn (DragOutFiles::privateFolder()), juce::Array<juce::File> { view.getDragFile() });
    EXPECT_EQ (view.getDragFile().getFileName(), "dog_adjusted.jpg");

    // The same name again replaces the file rather than appending to it.
    ASSERT_TRUE (view.prepareDragFile());
    EXPECT_EQ (filesIn (DragOutFiles::privateFolder()).size(), 1);
    EXPECT_TRUE (ImageFileIO::load (view.getDragFile()).image.isValid());
}

// The file's life with a real system drag: a plain click deletes it; a drag
// keeps it after the button is released, until the receiving program says it
// has finished; and when an older drag's completion arrives late, during a
// newer press, the newer file (of the same name) stays.
TEST_F (ImageViewsDragFileTest, DragFileLivesUntilTheReceiverIsDoneAndALateCompletionSparesTheNewerFile)
{
    setCurrentPath ("/a/b/cat.png");
    AfterImageComponent shown { photo };
    shown.setImage (solidImage (juce::Image::RGB, 40, 30, juce::Colours::orange));
    shown.setBounds (20, 20, 500, 287);   // away from the pointer in the screen's centre
    shown.addToDesktop (0);
    shown.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return shown.getPeer() != nullptr && shown.isShowing(); }));
    pump (200);   // mapped, so that the drag can take the pointer

    // The native handle as an integer, to compare with the owner of the drag selection and to
    // address the finished message.
    const auto window = (juce::uint64) (juce::pointer_sized_uint) shown.getPeer()->getNativeHandle();
    const juce::Point<float> at (250.0f, 140.0f), further (300.0f, 160.0f);
    // Builds the events by hand and passes them straight to the handlers, so the real pointer need
    // not move. The press position is "at" for each event, so an event at "further" lies about 54
    // pixels from it (50 across, 20 down), enough to count as a drag.
    auto event = [&] (juce::Point<float> p, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &shown, &shown, now, at, now, 1, dragged);
    };

    // A click: written on the press, gone at the release.
    shown.mouseDown (event (at, false));
    // The current file stays cat.png, so each later press writes to this same path. The one
    // variable therefore serves all three phases below.
    const auto file = shown.getDragFile();
    ASSERT_TRUE (file.existsAsFile());
    shown.mouseUp (event (at, false));
    EXPECT_FALSE (file.exists()) << "a click left its file";

    // A drag: the system drag starts, and the file outlives the release.
    shown.mouseDown (event (at, false));
    ASSERT_TRUE (file.existsAsFile());
    shown.mouseDrag (event (further, true));
    // The drag counts as started once the view's own window owns the drag selection.
    ASSERT_EQ (TestHelpers::dragSelectionOwner(), window) << "no system drag started";
    shown.mouseUp (event (further, true));
    // Leaves time for a wrong, delayed deletion to show before the check.
    pump (100);
    EXPECT_TRUE (file.existsAsFile()) << "deleted before the receiver was done";
    // A held pointer shows that the drag is still waiting for the receiver, so the finished
    // message below meets a drag in progress.
    ASSERT_TRUE (TestHelpers::pointerIsGrabbed());

    ASSERT_TRUE (TestHelpers::sendDropFinished (window));
    EXPECT_TRUE (pumpUntil ([&] { return ! file.exists(); }, 3000)) << "kept after the receiver was done";
    EXPECT_EQ (shown.getDragFile(), juce::File());

    // An older drag finishes only once a newer press has written its file.
    shown.mouseDown (event (at, false));
    shown.mouseDrag (event (further, true));
    ASSERT_EQ (TestHelpers::dragSelectionOwner(), window) << "no system drag started";
    shown.mouseUp (event (further, true));
    // Pressed without running the message loop since the release, so the older drag is still open
    // when the file is written again. Both presses use the same path, so a completion cannot tell
    // the files apart by name.
    shown.mouseDown (event (at, false));   // the newer press
    ASSERT_TRUE (file.existsAsFile());

    ASSERT_TRUE (TestHelpers::pointerIsGrabbed());
    ASSERT_TRUE (TestHelpers::sendDropFinished (window));
    // The completion has been handled once the drag lets go of the pointer.
    ASSERT_TRUE (pumpUntil ([] { return ! TestHelpers::pointerIsGrabbed(); }, 3000));
    EXPECT_TRUE (file.existsAsFile()) << "the older drag's completion deleted the newer file";
    // The view must still hold on to the newer file too, or the release below could not delete it.
    EXPECT_EQ (shown.getDragFile(), file);

    shown.mouseUp (event (at, false));   // the newer press was a click after all
    EXPECT_FALSE (file.exists());
}

TEST_F (ImageViewsDragFileTest, QuittingRemovesTheDragFileAndThePrivateFolder)
{
    setCurrentPath ("/a/b/cat.png");
    juce::File file, folder;

    {
        AfterImageComponent other { photo };
        other.setImage (solidImage (juce::Image::RGB, 40, 30, juce::Colours::orange));
        ASSERT_TRUE (other.prepareDragFile());
        // Both paths are copied out because the view that knows them is gone after the block.
        file = other.getDragFile();
        folder = file.getParentDirectory();
    }

    // The end of the block destroyed the view, and that alone must remove the file and its folder,
    // even though the fixture's own view is still alive.
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (folder.exists());

    // A later drag gets a fresh folder.
    view.setImage (solidImage (juce::Image::RGB, 40, 30, juce::Colours::orange));
    ASSERT_TRUE (view.prepareDragFile());
    EXPECT_TRUE (view.getDragFile().existsAsFile());
    EXPECT_NE (view.getDragFile().getParentDirectory(), folder);
}

TEST_F (ImageViewsDragFileTest, RemovePrivateFolderDeletesWhateverIsLeftInIt)
{
    setCurrentPath ("/a/b/cat.png");
    view.setImage (solidImage (juce::Image::RGB, 40, 30, juce::Colours::orange));
    ASSERT_TRUE (view.prepareDragFile());
    // Kept from before the removal, as asking for the private folder again afterwards could create
    // a new one and the checks would then look at the wrong path.
    const auto folder = DragOutFiles::privateFolder();

    DragOutFiles::removePrivateFolder();

    EXPECT_FALSE (folder.exists());
    // Once removed, the folder must also be forgotten: a path inside it no longer counts as
    // private.
    EXPECT_FALSE (DragOutFiles::isInPrivateFolder (folder.getChildFile ("cat_adjusted.png")));
}

TEST_F (ImageViewsDragFileTest, FoldersLeftByKilledRunsAreRemoved)
{
    // A process id that no longer runs: a child that has ended and been reaped.
    const pid_t child = ::fork();

    // The child leaves through _exit(), which skips exit handlers and the flushing of stdio
    // buffers copied from the test process.
    if (child == 0)
        ::_exit (0);

    // Must come before the wait: a failed fork returns -1, which waitpid() would take to mean any
    // child.
    ASSERT_GT (child, 0);
    // Until it is reaped, an ended child keeps its process id and would still look like an
    // existing process.
    ASSERT_EQ (::waitpid (child, nullptr, 0), child);

    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Three names that differ in one respect each. With a child id of 4321,
    // ochrella-drag-4321-AbC123 has to go; the same name with process id 1 stays because that
    // process runs; and the one ending in AbC12345 stays because its last part has eight
    // characters, not six.
    const auto ended = temp.getChildFile ("ochrella-drag-" + juce::String ((int) child) + "-AbC123");
    const auto running = temp.getChildFile ("ochrella-drag-1-AbC123");   // pid 1 runs as long as the machine
    const auto notOurName = temp.getChildFile ("ochrella-drag-" + juce::String ((int) child) + "-AbC12345");

    for (const auto& folder : { ended, running, notOurName })
    {
        ASSERT_TRUE (folder.createDirectory());
        // A file in each folder means that removal has to cope with folders that are not empty.
        ASSERT_TRUE (folder.getChildFile ("cat_adjusted.png").replaceWithText ("x"));
    }

    // Makes sure that this process's own folder exists before the clean-up, which has to leave it
    // alone.
    const auto ours = DragOutFiles::privateFolder();
    DragOutFiles::removeLeftOverFolders();

    EXPECT_FALSE (ended.exists());
    EXPECT_TRUE (running.exists());
    EXPECT_TRUE (notOurName.exists());
    EXPECT_TRUE (ours.isDirectory());

    // These two survive the clean-up by design and TearDown() does not cover them, so the test
    // removes them itself.
    running.deleteRecursively();
    notOurName.deleteRecursively();
}

TEST (ImageViewsDragUri, FileUriIsPercentEncodedUtf8)
{
    // Letters, digits, slashes and - _ . ~ stay as they are; other characters are written as one
    // %XX for each UTF-8 byte, so the two-byte é becomes %C3%A9. The percent sign itself becomes
    // %25, and # and ? must be escaped because they would otherwise start a fragment or a query.
    const struct { const char* path; const char* uri; } cases[] = {
        { "/tmp/d/photo 50%.jpg", "file:///tmp/d/photo%2050%25.jpg" },
        { "/tmp/d/\xc3\xa9t\xc3\xa9.jpg", "file:///tmp/d/%C3%A9t%C3%A9.jpg" },
        { "/tmp/d/a#b?c.png", "file:///tmp/d/a%23b%3Fc.png" },
        { "/tmp/d/x+y&z=1;(2).png", "file:///tmp/d/x%2By%26z%3D1%3B%282%29.png" },
        { "/tmp/d/Plain-name_1.0~.PNG", "file:///tmp/d/Plain-name_1.0~.PNG" },
    };

    for (const auto& c : cases)
    {
        const juce::File file (juce::String::fromUTF8 (c.path));
        const auto uri = DragOutFiles::fileUriFor (file);
        EXPECT_EQ (uri, juce::String (c.uri));

        // Read back the way the framework's own drop target does.
        EXPECT_EQ (juce::URL::removeEscapeChars (uri.replace ("+", "%2B").replace ("file://", {})),
                   file.getFullPathName());
    }
}
