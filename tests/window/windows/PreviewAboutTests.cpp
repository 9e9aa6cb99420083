#include "WindowTestHelpers.h"
#include <optional>
#include "window/windows/AboutComponent.h"
#include "window/settings/AppProperties.h"
#include "window/app/CommandIDs.h"
#include "window/editor/ImageEditorModel.h"
#include "window/app/MainContentComponent.h"
#include "window/windows/PVDialogWindow.h"
#include "window/windows/PVWindow.h"
#include "window/windows/WindowPlacement.h"
#include "window/windows/PreviewComponent.h"
#include "window/windows/PreviewWindowRules.h"
#include "imaging/adjustment/ColourAdjust.h"

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    // Stands in for the main content: records the command messages it gets.
    struct CommandRecorder : public juce::Component
    {
        void handleCommandMessage (int commandId) override
        {
            received.add (commandId);
            if (onMessage != nullptr)
                onMessage (commandId);
        }

        juce::Array<int> received;
        std::function<void (int)> onMessage;
    };

    void writePng (const juce::File& file, const juce::Image& image)
    {
        juce::MemoryOutputStream bytes;
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (image, bytes));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));
    }

    juce::Image solid (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, width, height, false);
        image.clear (image.getBounds(), colour);
        return image;
    }

    juce::Label* findLabel (juce::Component& parent, const juce::String& name)
    {
        for (auto* child : parent.getChildren())
            if (child->getName() == name)
                return dynamic_cast<juce::Label*> (child);
        return nullptr;
    }

    juce::Rectangle<int> mainDisplayUserArea()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    }
}

//==============================================================================
// The size rule, on the 1440 x 875 user area of the examples.
TEST (PreviewSizeRule, ExamplesAndEdgeCases)
{
    struct Case { const char* what; int w, h; PreviewWindowRules::Size expected; };
    const Case cases[] =
    {
        // width, height, min width, min height, max width, max height
        { "800 x 600 grows up to the area",       800,  600, { 800, 600, 800, 600, 1440, 875 } },
        { "3000 x 2000 (r = 1) is fixed",         3000, 2000, { 1440, 875, 1440, 875, 1440, 875 } },
        { "4000 x 1000 (r = 4, L = 218) fixed",   4000, 1000, { 1440, 218, 1440, 218, 1440, 218 } },
        { "square, small",                        500,  500, { 500, 500, 500, 500, 1440, 875 } },
        { "square, large (r = 1, L = 875)",       2000, 2000, { 1440, 875, 1440, 875, 1440, 875 } },
        { "just under twice as wide: r = 1",      1599, 800, { 1440, 800, 1440, 800, 1440, 875 } },
        { "twice as wide: r = 2, L = 437",        1600, 800, { 1440, 437, 1440, 437, 1440, 437 } },
        // Portrait (r = 0): fitted into the area keeping proportions, growable to the area.
        { "portrait that fits",                   600,  800, { 600, 800, 600, 800, 1440, 875 } },
        { "tall portrait scaled into the area",   1000, 3000, { 291, 875, 291, 875, 1440, 875 } },
        { "very narrow: never below 160",         10,   4000, { 160, 875, 160, 875, 1440, 875 } },
        // Very wide: the share of the height would leave only a title bar.
        { "very wide (r = 400, L = 2)",           4000, 10, { 1440, 160, 1440, 160, 1440, 160 } },
        { "tiny image",                           40,   30, { 160, 160, 160, 160, 1440, 875 } },
        // No image: the current file could not be decoded.
        { "empty image",                          0,    0, { 160, 160, 160, 160, 1440, 875 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto s = PreviewWindowRules::sizeFor (c.w, c.h, 1440, 875);
        EXPECT_EQ (s.width, c.expected.width);
        EXPECT_EQ (s.height, c.expected.height);
        EXPECT_EQ (s.minWidth, c.expected.minWidth);
        EXPECT_EQ (s.minHeight, c.expected.minHeight);
        EXPECT_EQ (s.maxWidth, c.expected.maxWidth);
        EXPECT_EQ (s.maxHeight, c.expected.maxHeight);
    }
}

TEST (PreviewSizeRule, AlwaysOpensAtItsMinimumWithinItsMaximum)
{
    juce::Random random (42);

    for (int i = 0; i < 2000; ++i)
    {
        const int w = random.nextInt (9000), h = random.nextInt (9000);
        const int aw = 100 + random.nextInt (4000), ah = 100 + random.nextInt (3000);
        const auto s = PreviewWindowRules::sizeFor (w, h, aw, ah);
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h) + " on " + juce::String (aw) + "x" + juce::String (ah));

        ASSERT_EQ (s.width, s.minWidth);
        ASSERT_EQ (s.height, s.minHeight);
        ASSERT_LE (s.minWidth, s.maxWidth);
        ASSERT_LE (s.minHeight, s.maxHeight);
        ASSERT_GE (s.minWidth, std::min (PreviewWindowRules::minimumSide, std::max (aw, 160)));
        ASSERT_GE (s.minHeight, PreviewWindowRules::minimumSide);
        ASSERT_LE (s.maxWidth, std::max (aw, PreviewWindowRules::minimumSide));
        ASSERT_LE (s.maxHeight, std::max (ah, PreviewWindowRules::minimumSide));
    }
}

//==============================================================================
TEST (PreviewComponent, ShowsANewImageAtItsOwnSizeUntilResized)
{
    PreviewComponent preview (solid (300, 200, juce::Colours::red));
    auto& child = preview.getImageComponent();

    EXPECT_EQ (preview.getWidth(), 0);
    EXPECT_EQ (preview.getHeight(), 0);
    EXPECT_EQ (child.getName(), "imageComponent");
    EXPECT_EQ (child.getParentComponent(), &preview);
    EXPECT_TRUE (child.isVisible());
    EXPECT_EQ (child.getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    EXPECT_EQ (child.getImagePlacement(), juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit));

    preview.setSize (400, 250);
    EXPECT_EQ (child.getBounds(), juce::Rectangle<int> (0, 0, 400, 250));

    // A smaller image: at its own size in the top-left corner, white beside and below.
    preview.setImage (solid (100, 50, juce::Colours::blue));
    EXPECT_EQ (child.getBounds(), juce::Rectangle<int> (0, 0, 100, 50));

    const auto shot = preview.createComponentSnapshot (preview.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (shot.getPixelAt (50, 25), juce::Colours::blue);
    EXPECT_EQ (shot.getPixelAt (200, 25), juce::Colours::white);
    EXPECT_EQ (shot.getPixelAt (50, 200), juce::Colours::white);

    // The next resize stretches it over the whole area again.
    preview.setSize (410, 260);
    EXPECT_EQ (child.getBounds(), juce::Rectangle<int> (0, 0, 410, 260));
    const auto stretched = preview.createComponentSnapshot (preview.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (stretched.getPixelAt (400, 250), juce::Colours::blue);
}

//==============================================================================
class PVWindowTest : public AppContextTest
{
protected:
    static constexpr const char* key = "PreviewWindowPos";

    void SetUp() override { context.settings.setValue (key, juce::String()); }

    // The placement checks look at the window right after it is built: what
    // the window asked for. The window manager answers later and in its own
    // way (it may keep a window on screen, or ignore a request it receives
    // while it is still taking the window on), which is not the window's doing.
    std::unique_ptr<PVWindow> makeWindow (const juce::String& settingsKey, juce::Component* content)
    {
        return std::make_unique<PVWindow> ("Tool", &target, content, 1005, &context.settings, settingsKey);
    }

    CommandRecorder target;
};

TEST_F (PVWindowTest, FrameworkTitleBarWithOnlyACloseButton)
{
    auto content = std::make_unique<juce::Component>();
    content->setSize (200, 120);
    auto* contentPtr = content.get();
    auto window = makeWindow ({}, content.release());

    // Centred for the content's size; the window keeps its own size and the
    // content is fitted into the window, not the other way round.
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (200, 120).withCentre (mainDisplayUserArea().getCentre()));
    EXPECT_LT (contentPtr->getHeight(), 120);

    pump (50);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_FALSE (window->isResizable());
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);
    EXPECT_EQ (window->getBackgroundColour(), juce::Colours::darkgrey);
    EXPECT_EQ (window->getContentComponent(), contentPtr);
}

// Where a tool window opens, and what it stores when it goes: with its key it
// opens at a valid stored place (else with its top-left corner at the centre
// of the user area) and stores its placement when destroyed; without a key it
// neither reads nor writes the setting.
TEST_F (PVWindowTest, OpensAtTheStoredPlaceOrTheCentreAndStoresOnlyUnderItsKey)
{
    struct Case { const char* what; bool withKey; const char* stored; std::optional<juce::Rectangle<int>> opensAt; };
    const Case cases[] =
    {
        { "stored place",          true,  "210 140 320 240", juce::Rectangle<int> (210, 140, 320, 240) },
        { "nothing stored",        true,  "",                std::nullopt },
        { "garbage",               true,  "garbage",         std::nullopt },
        { "three numbers",         true,  "1 2 3",           std::nullopt },
        { "empty size",            true,  "10 10 0 0",       std::nullopt },
        { "earlier form with frame sizes", true, "210 140 320 240 frame 23 1 3 1", std::nullopt },
        { "no key: not read",      false, "210 140 320 240", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        context.settings.setValue (key, juce::String (c.stored));
        auto window = makeWindow (c.withKey ? key : juce::String(), new juce::Component());

        if (c.opensAt.has_value())
            EXPECT_EQ (window->getBounds(), *c.opensAt);
        else
            EXPECT_EQ (window->getPosition(), mainDisplayUserArea().getCentre());

        window->setTopLeftPosition (150, 90);
        const auto size = window->getBounds().getBottomRight() - window->getPosition();
        window.reset();
        EXPECT_EQ (context.settings.getValue (key, {}), c.withKey ? "150 90 " + juce::String (size.x) + " " + juce::String (size.y)
                                                : juce::String (c.stored));
    }
}

TEST_F (PVWindowTest, OnlyALowerCaseXIsUsed)
{
    auto window = makeWindow ({}, new juce::Component());

    const juce::KeyPress unused[] =
    {
        juce::KeyPress ('x', juce::ModifierKeys::shiftModifier, 'X'),
        juce::KeyPress ('y', juce::ModifierKeys::noModifiers, 'y'),
        juce::KeyPress (juce::KeyPress::escapeKey),
        juce::KeyPress (juce::KeyPress::returnKey),
    };

    for (const auto& k : unused)
        EXPECT_FALSE (window->keyPressed (k)) << k.getTextDescription();

    pump (50);
    EXPECT_TRUE (target.received.isEmpty());
}

TEST_F (PVWindowTest, XTypedIntoTheWindowReachesIt)
{
    auto window = makeWindow ({}, new juce::Component());
    window->toFront (true);
    pump (50);

    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('x', juce::ModifierKeys::noModifiers, 'x')));
    pump (50);
    EXPECT_EQ (target.received, (juce::Array<int> { 1005 }));
}

//==============================================================================
class PVDialogWindowTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        target.setBounds (300, 200, 800, 500);
        target.addToDesktop (0);   // undecorated: the window manager leaves it where it is
        target.setVisible (true);
        pump (100);
    }

    void TearDown() override
    {
        dialog.deleteAndZero();
        pump (50);
        target.removeFromDesktop();
    }

    PVDialogWindow* show (juce::Component* content, bool ownsContent, bool modal)
    {
        dialog = PVDialogWindow::showDialog ("Dialog", &target, content, ownsContent, 1000, modal);
        pump (100);
        return dialog.getComponent();
    }

    static juce::Component* sizedContent()
    {
        auto* c = new juce::Component();
        c->setSize (400, 300);
        return c;
    }

    CommandRecorder target;
    juce::Component::SafePointer<PVDialogWindow> dialog;
};

TEST_F (PVDialogWindowTest, ModalCentredFixedWithSystemTitleBar)
{
    // Checked at once, before the window manager answers (see PVWindowTest):
    // the content's size, centred over the target.
    const auto targetCentre = target.getScreenBounds().getCentre();
    dialog = PVDialogWindow::showDialog ("Dialog", &target, sizedContent(), true, 1000, true);
    auto* d = dialog.getComponent();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->getBounds(), juce::Rectangle<int> (400, 300).withCentre (targetCentre));
    EXPECT_EQ (d->getContentComponent()->getBounds(), juce::Rectangle<int> (400, 300));

    pump (100);
    EXPECT_EQ (d->getName(), "Dialog");
    EXPECT_TRUE (d->isCurrentlyModal());
    EXPECT_TRUE (d->isVisible());
    EXPECT_TRUE (d->isUsingNativeTitleBar());
    EXPECT_FALSE (d->isResizable());
    EXPECT_FALSE (d->isAlwaysOnTop());
    EXPECT_EQ (d->getBackgroundColour(), juce::Colours::lightgrey);

    // The system title bar offers a close button only.
    const int flags = d->getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowIsResizable, 0);
}

TEST_F (PVDialogWindowTest, NonModalWithContentTheCallerKeeps)
{
    juce::Component content;
    content.setSize (300, 200);
    auto* d = show (&content, false, false);
    ASSERT_NE (d, nullptr);

    EXPECT_TRUE (d->isVisible());
    EXPECT_FALSE (d->isCurrentlyModal());
    EXPECT_EQ (d->getContentComponent(), &content);

    d->closeButtonPressed();
    pump (50);
    EXPECT_EQ (target.received, (juce::Array<int> { 1000 }));

    // The caller deletes the dialog; content it did not hand over survives
    // (it lives on this stack frame: deleting it would be a fault).
    dialog.deleteAndZero();
    EXPECT_EQ (content.getParentComponent(), nullptr);
}

TEST_F (PVDialogWindowTest, InputAttemptWhileModalKeepsTheDialogInFront)
{
    auto* d = show (sizedContent(), true, true);
    ASSERT_NE (d, nullptr);

    // The framework calls this for a click on a blocked window.
    EXPECT_TRUE (target.isCurrentlyBlockedByAnotherModalComponent());
    d->inputAttemptWhenModal();
    pump (50);
    EXPECT_TRUE (d->isCurrentlyModal());
    EXPECT_TRUE (d->isVisible());
}

//==============================================================================
TEST (AboutComponent, NameVersionAndCopyrightShowInsideTheBoxWithoutOverlapping)
{
    AboutComponent about;
    EXPECT_EQ (about.getWidth(), 688);
    EXPECT_EQ (about.getHeight(), 450);

    ASSERT_NE (findLabel (about, "appNameLabel"), nullptr);
    ASSERT_NE (findLabel (about, "versionLabel"), nullptr);
    ASSERT_NE (findLabel (about, "copyrightLabel"), nullptr);
    EXPECT_EQ (findLabel (about, "appNameLabel")->getText(), "Ochrella");
    EXPECT_EQ (findLabel (about, "versionLabel")->getText(), "v1.1.0");
    EXPECT_TRUE (findLabel (about, "copyrightLabel")->getText().contains ("2026"));

    const auto shot = about.createComponentSnapshot (about.getLocalBounds(), true, 1.0f);
    const juce::Colour background (0xff000023);
    juce::Array<juce::Rectangle<int>> placed;   // the texts laid out so far

    for (auto* child : about.getChildren())
    {
        auto* label = dynamic_cast<juce::Label*> (child);
        ASSERT_NE (label, nullptr);
        SCOPED_TRACE (label->getName());
        const auto bounds = label->getBounds();

        EXPECT_TRUE (label->isVisible());
        EXPECT_FALSE (label->isEditable());
        EXPECT_TRUE (about.getLocalBounds().contains (bounds)) << bounds.toString();

        // Where the text itself lands (the boxes may overlap, the texts must not).
        const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
        const auto font = label->getFont();
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, label->getText(), (float) area.getX(), (float) area.getY(),
                              (float) area.getWidth(), (float) area.getHeight(), label->getJustificationType(),
                              juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())), 1.0f);
        const auto text = glyphs.getBoundingBox (0, -1, true).getSmallestIntegerContainer() + bounds.getPosition();

        for (const auto& other : placed)
            EXPECT_FALSE (text.intersects (other)) << text.toString() << " overlaps " << other.toString();
        placed.add (text);

        // The text is painted: some pixels in the label differ from the background.
        int ink = 0;
        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
            for (int x = bounds.getX(); x < bounds.getRight(); ++x)
                if (shot.getPixelAt (x, y) != background)
                    ++ink;
        EXPECT_GT (ink, 20);
    }

    EXPECT_EQ (placed.size(), 5);

    // The layout is fixed whatever the size.
    const auto before = findLabel (about, "creativeCommonsLabel")->getBounds();
    about.setSize (900, 700);
    EXPECT_EQ (findLabel (about, "creativeCommonsLabel")->getBounds(), before);
}

TEST (AboutComponent, EveryTextFitsItsLabelUnsqueezed)
{
    AboutComponent about;

    for (auto* child : about.getChildren())
    {
        auto* label = dynamic_cast<juce::Label*> (child);
        ASSERT_NE (label, nullptr);
        SCOPED_TRACE (label->getName());

        // As the look-and-feel lays the text out, but without the horizontal
        // squeeze it would fall back on: every character must get a place.
        const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
        const auto font = label->getFont();
        const int maxLines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, label->getText(), (float) area.getX(), (float) area.getY(),
                              (float) area.getWidth(), (float) area.getHeight(),
                              label->getJustificationType(), maxLines, 1.0f);

        juce::String laidOut;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            laidOut << juce::String::charToString (glyphs.getGlyph (i).getCharacter());

        EXPECT_EQ (laidOut.removeCharacters (" \n"), label->getText().removeCharacters (" \n"));
        // Horizontally inside the box (the boxes are only as tall as their fonts).
        const auto box = glyphs.getBoundingBox (0, -1, true);
        EXPECT_GE (box.getX(), (float) area.getX()) << box.toString();
        EXPECT_LE (box.getRight(), (float) area.getRight()) << box.toString();
    }
}

TEST (AboutComponent, PictureIsA512SquareThatFadesIntoTheBackground)
{
    AboutComponent about;
    const auto& picture = about.getPicture();
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 512);
    EXPECT_EQ (picture.getHeight(), 512);
    EXPECT_TRUE (picture.hasAlphaChannel());

    // Opaque at the heart, transparent at the right edge where the labels start.
    EXPECT_EQ (picture.getPixelAt (256, 300).getAlpha(), 255);
    EXPECT_EQ (picture.getPixelAt (511, 256).getAlpha(), 0);
}

TEST (AboutComponent, PaintsThePictureOnDarkBlue)
{
    AboutComponent about;
    const auto shot = about.createComponentSnapshot (about.getLocalBounds(), true, 1.0f);
    const juce::Colour darkBlue (0xff000023);

    // Right of the picture and in its transparent corners: the background.
    EXPECT_EQ (shot.getPixelAt (680, 440), darkBlue);
    EXPECT_EQ (shot.getPixelAt (476, 5), darkBlue);
    EXPECT_EQ (shot.getPixelAt (2, 440), darkBlue);

    // The picture's pixel (x, y) lands at (x - 36, y - 44), drawn at opacity
    // 0.988 over the background.
    const auto source = about.getPicture().getPixelAt (256, 300);
    const auto painted = shot.getPixelAt (220, 256);
    EXPECT_NEAR (painted.getRed(), source.getRed() * 0.988, 2.0);
    EXPECT_NEAR (painted.getGreen(), source.getGreen() * 0.988, 2.0);
    EXPECT_NEAR (painted.getBlue(), source.getBlue() * 0.988 + 0x23 * 0.012, 2.0);

    // The labels' text stands on the background, away from the picture's opaque part.
    for (const char* name : { "appNameLabel", "copyrightLabel", "imageCaptionLabel", "creativeCommonsLabel" })
    {
        const auto bounds = findLabel (about, name)->getBounds();
        for (int y = bounds.getY(); y < bounds.getBottom(); y += 4)
        {
            const auto picturePixel = about.getPicture().getPixelAt (bounds.getX() + 36, y + 44);
            EXPECT_LT (picturePixel.getAlpha(), 80) << name << " at row " << y;
        }
    }
}

//==============================================================================
// The main content's preview and About handling, with a real image file.
class PreviewWindowTest : public AppContextTest
{
protected:
    void SetUp() override
    {
        setCurrentPath ({});
        context.settings.setValue ("PreviewWindowPos", juce::String());
        content = std::make_unique<MainContentComponent> (context);
        for (auto* s : { &editor().getRedSlider(), &editor().getGreenSlider(), &editor().getBlueSlider() })
            s->setValue (0.0, juce::dontSendNotification);
        pump (20);
    }

    void TearDown() override
    {
        content.reset();
        pump (50);
        setCurrentPath ({});
    }

    ImageEditorComponent& editor() { return content->getImageEditor(); }

    juce::File makeImage (const juce::String& name, int w, int h, juce::Colour colour)
    {
        auto file = temp / name;
        writePng (file, solid (w, h, colour));
        return file;
    }

    // The photo is read on a worker: wait until the panel shows it.
    void load (const juce::File& file)
    {
        setCurrentPath (file.getFullPathName());
        ASSERT_TRUE (pumpUntil ([this] { return ! editor().isLoading(); }));
    }

    // Geometry is checked right after the command, before the message loop
    // runs: what the program asked for. The window manager's answers come
    // later and are its own (see PVWindowTest).
    PVWindow* openPreview()
    {
        content->openImagePreviewWindow();
        return content->getPreviewWindow();
    }

    juce::Image shownImage() { return content->getPreviewComponent()->getImageComponent().getImage(); }

    // The full-size image is made on a worker: wait until it is shown.
    bool waitForFullSizeImage()
    {
        return pumpUntil ([this] { return ! content->getPreviewAdjuster().isWaiting(); });
    }

    TestHelpers::TempFolder temp;
    std::unique_ptr<MainContentComponent> content;
};

TEST_F (PreviewWindowTest, OpensASnapshotSizedByTheRule)
{
    load (makeImage ("wide.png", 900, 400, juce::Colour (0xff204060)));
    auto* window = openPreview();
    ASSERT_NE (window, nullptr);
    auto* preview = content->getPreviewComponent();
    ASSERT_NE (preview, nullptr);

    // On the 1440 x 900 test screen (no panels: the user area is all of it),
    // 900 x 400 is r = 2, so at most 900 / 2 = 450 high: it opens at its own
    // size and can grow to 1440 x 450. With no stored place its top-left
    // corner would go to the screen's centre, but from there it would reach
    // past the right edge: it is moved left until it and its frame fit.
    ASSERT_EQ (mainDisplayUserArea(), juce::Rectangle<int> (0, 0, 1440, 900));
    const auto frame = WindowPlacement::expectedFrame();
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (1440 - frame.getRight() - 900, 450, 900, 400));
    auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 900);
    EXPECT_EQ (limits->getMinimumHeight(), 400);
    EXPECT_EQ (limits->getMaximumWidth(), 1440);
    EXPECT_EQ (limits->getMaximumHeight(), 450);

    // The content follows the window, and the image is stretched over it.
    EXPECT_EQ (preview->getImageComponent().getBounds(), preview->getLocalBounds());
    EXPECT_FALSE (preview->getLocalBounds().isEmpty());

    ASSERT_TRUE (waitForFullSizeImage());
    EXPECT_EQ (window->getName(), "Preview");
    EXPECT_EQ (window->getContentComponent(), preview);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isResizable());
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (shownImage().getWidth(), 900);
    EXPECT_EQ (shownImage().getHeight(), 400);
    EXPECT_EQ (shownImage().getPixelAt (10, 10), juce::Colour (0xff204060));

    // Moving a slider leaves the snapshot alone.
    editor().getRedSlider().setValue (50.0, juce::sendNotificationSync);
    pump (20);
    EXPECT_EQ (shownImage().getPixelAt (10, 10), juce::Colour (0xff204060));
}

TEST_F (PreviewWindowTest, CommandAgainRefreshesTheSameWindow)
{
    load (makeImage ("a.png", 640, 480, juce::Colour (0xff102030)));
    auto* window = openPreview();
    ASSERT_NE (window, nullptr);
    pump (50);
    const auto bounds = window->getBounds();

    ASSERT_TRUE (waitForFullSizeImage());
    editor().getRedSlider().setValue (50.0, juce::sendNotificationSync);
    content->openImagePreviewWindow();

    EXPECT_EQ (content->getPreviewWindow(), window);
    EXPECT_EQ (window->getBounds(), bounds);
    // The old snapshot stays until the new one is made; then the present
    // slider values, at the image's own pixel size from the corner.
    EXPECT_EQ (shownImage().getPixelAt (10, 10), juce::Colour (0xff102030));
    ASSERT_TRUE (waitForFullSizeImage());
    EXPECT_GT (shownImage().getPixelAt (10, 10).getRed(), 0x10 + 100);
    EXPECT_EQ (content->getPreviewComponent()->getImageComponent().getBounds(),
               juce::Rectangle<int> (0, 0, 640, 480));
}

TEST_F (PreviewWindowTest, OpensAtOnceWithTheAfterViewStretchedUntilTheFullSizeImageIsMade)
{
    load (makeImage ("a.png", 1600, 1200, juce::Colour (0xff102030)));
    editor().getGreenSlider().setValue (25.0, juce::sendNotificationSync);

    // Each full-size adjustment is held, under its red value, until the test lets it go.
    auto gates = std::make_shared<TestHelpers::Gates>();
    content->getPreviewAdjuster().setAdjust ([gates] (const juce::Image& image, double r, double g, double b)
    {
        gates->pass ("red " + juce::String ((int) r));
        return ColourAdjust::adjust (image, r, g, b);
    });

    auto* window = openPreview();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (gates->waitUntilStarted ("red 0"));
    const auto windowBounds = window->getBounds();
    const auto expected = ColourAdjust::adjust (editor().getBeforeImageView().getImage(), 0, 25, 0);

    // Meanwhile: the after view's picture, stretched over the window sized for the photo.
    pump (50);
    auto* preview = content->getPreviewComponent();
    EXPECT_EQ (shownImage(), editor().getAfterImageView().getImage());
    EXPECT_LT (shownImage().getWidth(), 1600);
    EXPECT_EQ (shownImage().getPixelAt (5, 5), expected.getPixelAt (5, 5));
    EXPECT_EQ (preview->getImageComponent().getBounds(), preview->getLocalBounds());

    // Then the full-size image in its place, the layout unchanged.
    gates->openGate ("red 0");
    ASSERT_TRUE (waitForFullSizeImage());
    EXPECT_TRUE (TestHelpers::imagesIdentical (shownImage(), expected));
    EXPECT_EQ (preview->getImageComponent().getBounds(), preview->getLocalBounds());
    EXPECT_EQ (window->getBounds(), windowBounds);

    // Closed while the next one is being made: nothing arrives afterwards.
    editor().getRedSlider().setValue (-30.0, juce::sendNotificationSync);
    content->openImagePreviewWindow();
    ASSERT_TRUE (gates->waitUntilStarted ("red -30"));
    content->handleCommandMessage (CommandIDs::previewWindowClosed);
    EXPECT_EQ (content->getPreviewComponent(), nullptr);
    EXPECT_FALSE (content->getPreviewAdjuster().isWaiting());
    gates->openAll();
    pump (50);
    EXPECT_EQ (content->getPreviewWindow(), nullptr);
}

TEST_F (PreviewWindowTest, CloseMessageStoresThePlaceAndTheNextOpeningUsesIt)
{
    load (makeImage ("a.png", 640, 480, juce::Colours::green));
    auto* window = openPreview();
    ASSERT_NE (window, nullptr);
    window->setTopLeftPosition (140, 110);
    pump (100);
    const auto state = WindowPlacement::of (*window).toString();

    content->postCommandMessage (CommandIDs::previewWindowClosed);
    EXPECT_NE (content->getPreviewWindow(), nullptr);   // posted: handled later
    pump (50);
    EXPECT_EQ (content->getPreviewWindow(), nullptr);
    EXPECT_EQ (content->getPreviewComponent(), nullptr);
    EXPECT_EQ (context.settings.getValue ("PreviewWindowPos", {}), state);

    // Reopened where it was; its size comes from the rule, not from the stored text.
    juce::StringArray numbers;
    numbers.addTokens (state, " ", {});
    window = openPreview();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getPosition(), juce::Point<int> (numbers[0].getIntValue(), numbers[1].getIntValue())) << state;
    EXPECT_EQ (window->getWidth(), 640);
}

TEST_F (PreviewWindowTest, XKeyClosesAndEachPressIsOneHarmlessMessage)
{
    load (makeImage ("a.png", 640, 480, juce::Colours::green));
    juce::Component::SafePointer<PVWindow> window (openPreview());
    ASSERT_NE (window.getComponent(), nullptr);
    pump (100);
    const auto state = WindowPlacement::of (*window).toString();

    const juce::KeyPress x ('x', juce::ModifierKeys::noModifiers, 'x');
    EXPECT_TRUE (window->keyPressed (x));
    EXPECT_TRUE (window->keyPressed (x));
    EXPECT_NE (window.getComponent(), nullptr);   // closing waits for the message

    pump (60);
    EXPECT_EQ (window.getComponent(), nullptr);
    EXPECT_EQ (content->getPreviewWindow(), nullptr);
    EXPECT_EQ (content->getPreviewComponent(), nullptr);
    EXPECT_EQ (context.settings.getValue ("PreviewWindowPos", {}), state);
}

TEST_F (PreviewWindowTest, ClosesWhenAnotherImageBecomesCurrent)
{
    const auto first = makeImage ("a.png", 640, 480, juce::Colours::green);
    const auto second = makeImage ("b.png", 320, 240, juce::Colours::blue);
    load (first);
    auto* window = openPreview();
    ASSERT_NE (window, nullptr);
    pump (100);

    // The same path again is no change: the preview stays.
    load (first);
    EXPECT_EQ (content->getPreviewWindow(), window);

    const auto state = WindowPlacement::of (*window).toString();
    load (second);
    EXPECT_EQ (content->getPreviewWindow(), nullptr);
    EXPECT_EQ (content->getPreviewComponent(), nullptr);
    EXPECT_EQ (context.settings.getValue ("PreviewWindowPos", {}), state);
}

TEST_F (PreviewWindowTest, PortraitSquareWideAndUndecodableImagesGetUsableWindows)
{
    ASSERT_EQ (mainDisplayUserArea(), juce::Rectangle<int> (0, 0, 1440, 900));

    // On the 1440 x 900 test screen: a tall portrait is fitted into the
    // height keeping its proportions (and then shrunk so that its title bar
    // stays on screen), a square opens at its own size, and a very wide strip
    // keeps a usable height rather than a title bar only.
    const auto frame = WindowPlacement::expectedFrame();
    struct Case { const char* name; int w, h, windowWidth, windowHeight; };
    for (const auto& c : { Case { "portrait.png", 300, 1200, 225, 900 - frame.getTopAndBottom() },
                           Case { "square.png", 400, 400, 400, 400 },
                           Case { "wide.png", 3000, 20, 1440 - frame.getLeftAndRight(), 160 } })
    {
        SCOPED_TRACE (c.name);
        load (makeImage (c.name, c.w, c.h, juce::Colours::orange));
        auto* window = openPreview();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getWidth(), c.windowWidth);
        EXPECT_EQ (window->getHeight(), c.windowHeight);
        EXPECT_TRUE (frame.addedTo (window->getBounds()).getY() >= 0 && frame.addedTo (window->getBounds()).getBottom() <= 900);
        EXPECT_LE (window->getConstrainer()->getMinimumHeight(), c.windowHeight);
        EXPECT_FALSE (content->getPreviewComponent()->getLocalBounds().isEmpty());
        content->handleCommandMessage (CommandIDs::previewWindowClosed);
    }

    const auto broken = temp / "broken.png";
    ASSERT_TRUE (broken.replaceWithText ("not an image at all"));
    load (broken);
    auto* window = openPreview();
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (shownImage().isValid());
    EXPECT_EQ (window->getWidth(), PreviewWindowRules::minimumSide);
    EXPECT_EQ (window->getHeight(), PreviewWindowRules::minimumSide);
    pump (50);   // and it paints without trouble
}

TEST_F (PreviewWindowTest, ASizeBelowTheLimitsImposedFromOutsideIsAskedBackOnce)
{
    load (makeImage ("a.png", 640, 480, juce::Colours::green));
    auto* window = openPreview();
    ASSERT_NE (window, nullptr);

    // As a window manager that dropped the resize leaves it: 1 x 1.
    window->setSize (1, 1);
    EXPECT_TRUE (pumpUntil ([&] { return window->getWidth() == 640 && window->getHeight() == 480; }, 3000))
        << window->getBounds().toString();
}

TEST_F (PreviewWindowTest, DestroyingTheMainContentClosesThePreviewAndStoresItsPlace)
{
    load (makeImage ("a.png", 640, 480, juce::Colours::green));
    juce::Component::SafePointer<PVWindow> window (openPreview());
    ASSERT_NE (window.getComponent(), nullptr);
    pump (100);
    const auto state = WindowPlacement::of (*window).toString();

    content.reset();
    EXPECT_EQ (window.getComponent(), nullptr);
    EXPECT_EQ (context.settings.getValue ("PreviewWindowPos", {}), state);
}

//==============================================================================
class AboutDialogTest : public AppContextTest
{
protected:
    void SetUp() override
    {
        setCurrentPath ({});
        content = std::make_unique<MainContentComponent> (context);
        pump (20);
    }

    void TearDown() override
    {
        content.reset();
        pump (50);
    }

    PVDialogWindow* openAbout()
    {
        content->openAboutDialog();
        pump (50);
        return content->getAboutWindow();
    }

    std::unique_ptr<MainContentComponent> content;
};

TEST_F (AboutDialogTest, ModalBoxOfTheRightSizeAndTexts)
{
    // Sizes are checked before the window manager answers (see PVWindowTest).
    content->openAboutDialog();
    auto* dialog = content->getAboutWindow();
    ASSERT_NE (dialog, nullptr);

    EXPECT_EQ (dialog->getName(), "About Ochrella");
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());
    EXPECT_FALSE (dialog->isResizable());

    auto* about = dynamic_cast<AboutComponent*> (dialog->getContentComponent());
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getWidth(), 688);
    EXPECT_EQ (about->getHeight(), 450);
    EXPECT_EQ (dialog->getWidth(), 688);
    EXPECT_EQ (dialog->getHeight(), 450);
    EXPECT_EQ (findLabel (*about, "appNameLabel")->getText(), "Ochrella");
    EXPECT_EQ (findLabel (*about, "versionLabel")->getText(), "v1.1.0");
}

TEST_F (AboutDialogTest, ASizeImposedFromOutsideIsAskedBack)
{
    content->openAboutDialog();
    auto* dialog = content->getAboutWindow();
    ASSERT_NE (dialog, nullptr);
    const auto wanted = dialog->getBounds();

    // As openbox has shown it when it dropped the dialog's own requests.
    dialog->setBounds (0, 0, 128, 128);
    EXPECT_TRUE (pumpUntil ([&] { return dialog->getWidth() == 688 && dialog->getHeight() == 450; }, 3000))
        << dialog->getBounds().toString();
    EXPECT_EQ (dialog->getContentComponent()->getWidth(), 688);
    EXPECT_EQ (dialog->getBounds().withPosition (0, 0), wanted.withPosition (0, 0));
}

TEST_F (AboutDialogTest, SecondRequestBringsTheSameBoxToTheFront)
{
    auto* first = openAbout();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (openAbout(), first);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
}

TEST_F (AboutDialogTest, ReopeningRightAfterEscapeOpensANewBox)
{
    juce::Component::SafePointer<PVDialogWindow> first (openAbout());
    ASSERT_NE (first.getComponent(), nullptr);

    // Escape hides the box at once; the framework deletes it on a later message.
    EXPECT_TRUE (static_cast<juce::Component&> (*first).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    content->openAboutDialog();
    juce::Component::SafePointer<PVDialogWindow> second (content->getAboutWindow());
    ASSERT_NE (second.getComponent(), nullptr);
    EXPECT_NE (second.getComponent(), first.getComponent());
    EXPECT_TRUE (second->isCurrentlyModal());

    pump (50);
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (content->getAboutWindow(), second.getComponent());
}

TEST_F (AboutDialogTest, QuittingWithTheBoxOpenDeletesIt)
{
    juce::Component::SafePointer<PVDialogWindow> dialog (openAbout());
    ASSERT_NE (dialog.getComponent(), nullptr);

    content.reset();
    EXPECT_EQ (dialog.getComponent(), nullptr);
    pump (50);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

//==============================================================================
// Closing, the same way for every kind of secondary window: each press of the
// close button posts one message to the owner (never handled at once) and the
// window never closes itself; the owner decides. Escape closes a modal dialog
// (the framework deletes it, without a message) and means nothing to a tool
// window. After a window has gone, a late message is harmless and the next
// request opens a fresh window.
namespace
{
    // The main content, recording the messages it handles.
    struct RecordingMainContent : public MainContentComponent
    {
        using MainContentComponent::MainContentComponent;

        void handleCommandMessage (int commandId) override
        {
            received.add (commandId);
            MainContentComponent::handleCommandMessage (commandId);
        }

        juce::Array<int> received;
    };

    // The preview's kind of window, owned by a recorder that closes nothing.
    struct ToolWindowKind
    {
        static constexpr int closeMessage = CommandIDs::previewWindowClosed;
        static constexpr bool ownerClosesOnMessage = false, escapeCloses = false;

        juce::DocumentWindow* open()
        {
            auto* content = new juce::Component();
            content->setSize (200, 120);
            window = std::make_unique<PVWindow> ("Tool", &owner, content, closeMessage, nullptr, juce::String());
            return window.get();
        }

        const juce::Array<int>& received() const { return owner.received; }
        void lateMessage() { owner.handleCommandMessage (closeMessage); }

        CommandRecorder owner;
        std::unique_ptr<PVWindow> window;
    };

    // A modal dialog, owned by a recorder that closes nothing.
    struct DialogKind
    {
        static constexpr int closeMessage = CommandIDs::aboutDialogClosed;
        static constexpr bool ownerClosesOnMessage = false, escapeCloses = true;

        DialogKind()
        {
            owner.setBounds (300, 200, 800, 500);
            owner.addToDesktop (0);
            owner.setVisible (true);
        }

        ~DialogKind()
        {
            dialog.deleteAndZero();
            owner.removeFromDesktop();
        }

        juce::DocumentWindow* open()
        {
            auto* content = new juce::Component();
            content->setSize (400, 300);
            dialog = PVDialogWindow::showDialog ("Dialog", &owner, content, true, closeMessage, true);
            return dialog.getComponent();
        }

        const juce::Array<int>& received() const { return owner.received; }
        void lateMessage() { owner.handleCommandMessage (closeMessage); }

        CommandRecorder owner;
        juce::Component::SafePointer<PVDialogWindow> dialog;
    };

    // The About box, owned by the main content, which deletes it on its message.
    struct AboutBoxKind
    {
        static constexpr int closeMessage = CommandIDs::aboutDialogClosed;
        static constexpr bool ownerClosesOnMessage = true, escapeCloses = true;

        juce::DocumentWindow* open()
        {
            content.openAboutDialog();
            return content.getAboutWindow();
        }

        const juce::Array<int>& received() const { return content.received; }
        void lateMessage() { content.handleCommandMessage (closeMessage); }

        AppContext context;
        RecordingMainContent content { context };
    };
}

template <typename Kind>
class SecondaryWindowCloseTest : public MessageLoopTest
{
protected:
    void SetUp() override    { TestHelpers::runMessageLoopFor (20); kind = std::make_unique<Kind>(); }
    void TearDown() override { kind.reset(); pump (50); }

    // A fresh window, shown, with the focus, as the user sees it.
    juce::DocumentWindow* openShown()
    {
        auto* window = kind->open();
        if (window != nullptr)
        {
            window->toFront (true);
            pump (50);
        }
        return window;
    }

    std::unique_ptr<Kind> kind;
};

using SecondaryWindowKinds = ::testing::Types<ToolWindowKind, DialogKind, AboutBoxKind>;
TYPED_TEST_SUITE (SecondaryWindowCloseTest, SecondaryWindowKinds);

TYPED_TEST (SecondaryWindowCloseTest, EachCloseRequestPostsOneMessageAndOnlyTheOwnerCloses)
{
    juce::Component::SafePointer<juce::DocumentWindow> window (this->openShown());
    ASSERT_NE (window.getComponent(), nullptr);

    window->closeButtonPressed();
    window->closeButtonPressed();   // a second press before the first is handled
    EXPECT_TRUE (this->kind->received().isEmpty()) << "handled at once instead of posted";
    EXPECT_NE (window.getComponent(), nullptr);

    ASSERT_TRUE (this->pumpUntil ([&] { return this->kind->received().size() == 2; }, 2000));
    this->pump (50);
    EXPECT_EQ (this->kind->received(), (juce::Array<int> { TypeParam::closeMessage, TypeParam::closeMessage }));

    if (TypeParam::ownerClosesOnMessage)
    {
        EXPECT_EQ (window.getComponent(), nullptr);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

        auto* next = this->openShown();
        ASSERT_NE (next, nullptr);
        EXPECT_TRUE (next->isVisible());
    }
    else
    {
        ASSERT_NE (window.getComponent(), nullptr);
        EXPECT_TRUE (window->isVisible());
    }
}

TYPED_TEST (SecondaryWindowCloseTest, EscapeClosesADialogWithoutAMessageAndNothingElse)
{
    juce::Component::SafePointer<juce::DocumentWindow> window (this->openShown());
    ASSERT_NE (window.getComponent(), nullptr);
    juce::Component::SafePointer<juce::Component> content (window->getContentComponent());

    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_EQ (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)), TypeParam::escapeCloses);

    if (TypeParam::escapeCloses)
    {
        EXPECT_TRUE (this->pumpUntil ([&] { return window == nullptr; }, 2000));
        EXPECT_EQ (content.getComponent(), nullptr);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

        // A late close message finds nothing to do; the next request opens a fresh window.
        this->kind->lateMessage();
        this->pump (50);
        auto* next = this->openShown();
        ASSERT_NE (next, nullptr);
        EXPECT_TRUE (next->isVisible());
    }
    else
    {
        this->pump (50);
        ASSERT_NE (window.getComponent(), nullptr);
        EXPECT_TRUE (window->isVisible());
    }

    const juce::Array<int> lateOnly = TypeParam::escapeCloses ? juce::Array<int> { TypeParam::closeMessage }
                                                              : juce::Array<int>();
    EXPECT_EQ (this->kind->received(), lateOnly) << "Escape posted a close message";
}
