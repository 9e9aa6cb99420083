#include "WindowTestHelpers.h"
#include "window/app/CommandIDs.h"
#include "window/editor/ImageEditorModel.h"
#include "window/app/MainContentComponent.h"
#include "window/app/ShortcutText.h"
#include "window/editor/ShownNames.h"
#include "window/app/OchrellaApplication.h"
#include "window/windows/WindowLimits.h"
#include "imaging/formats/ImageFileIO.h"

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    struct InvocationRecorder : public juce::ApplicationCommandManagerListener
    {
        void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo& info) override
        {
            invoked.add (info.commandID);
        }
        void applicationCommandListChanged() override {}
        juce::Array<int> invoked;
    };
}

class MainContentTest : public AppContextTest
{
protected:
    void SetUp() override    { setCurrentPath ({}); content = std::make_unique<MainContentComponent> (context); }
    void TearDown() override { content.reset(); setCurrentPath ({}); }

    juce::ApplicationCommandInfo infoFor (int id)
    {
        juce::ApplicationCommandInfo info (id);
        content->getCommandInfo (id, info);
        return info;
    }

    std::unique_ptr<MainContentComponent> content;
};

TEST (ApplicationTest, NameVersionAndInstancePolicy)
{
    OchrellaApplication app;
    EXPECT_EQ (app.getApplicationName(), "Ochrella");
    EXPECT_EQ (app.getApplicationVersion(), "1.1.0");
    EXPECT_TRUE (app.moreThanOneInstanceAllowed());
    EXPECT_EQ (aboutMenuItemTitle(), "About Ochrella...");
}

TEST_F (MainContentTest, CommandInfoWithAndWithoutCurrentImage)
{
    struct Row { int id; const char* name; juce::KeyPress key; bool activeWithoutImage; };
    const Row rows[] =
    {
        { CommandIDs::aboutCommand, "About Ochrella...", {}, true },
        { CommandIDs::openImageCommand, "Open...", juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0), true },
        { CommandIDs::saveImageAsCommand, "Save As...", juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0), false },
        { CommandIDs::previewWindowCommand, "Preview Window", juce::KeyPress ('x'), false },
        { CommandIDs::adjustAllCommand, "Adjust All in Folder...",
          juce::KeyPress ('a', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0), false },
    };

    for (bool withImage : { false, true })
    {
        setCurrentPath (withImage ? "/photos/cat.png" : "");

        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.id) + (withImage ? " with image" : " without image"));
            const auto info = infoFor (row.id);
            EXPECT_EQ (info.shortName, row.name);

            if (row.key.isValid())
                EXPECT_EQ (info.defaultKeypresses, juce::Array<juce::KeyPress> { row.key });
            else
                EXPECT_TRUE (info.defaultKeypresses.isEmpty());

            const bool expectActive = withImage || row.activeWithoutImage;
            EXPECT_EQ ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0, expectActive);
        }
    }

    // An unknown number leaves the info as it was.
    juce::ApplicationCommandInfo unknown (4242);
    unknown.shortName = "untouched";
    content->getCommandInfo (4242, unknown);
    EXPECT_EQ (unknown.shortName, "untouched");
}

TEST_F (MainContentTest, MenusFollowTheCurrentImage)
{
    EXPECT_EQ (content->getMenuBarNames(), juce::StringArray ("File", "Edit", "View"));

    auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<int, bool>> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.push_back ({ it.getItem().itemID, it.getItem().isEnabled });
        return items;
    };

    using Items = std::vector<std::pair<int, bool>>;
    // (0: the separators before the batch item and Quit)
    EXPECT_EQ (itemsOf (content->getMenuForIndex (0, "File")), (Items { { 1002, true }, { 1003, false }, { 1014, true }, { 0, true }, { 1006, false }, { 0, true }, { 1015, true } }));
    EXPECT_EQ (itemsOf (content->getMenuForIndex (2, "View")), (Items { { 1004, false }, { 1013, true } }));
    // Undo and Redo with nothing to undo; the picker and Auto without a photo.
    const Items editWithoutPhoto { { 1008, false }, { 1009, false }, { 0, true }, { 1010, true }, { 0, true },
                                   { 1011, false }, { 1012, false } };
    EXPECT_EQ (itemsOf (content->getMenuForIndex (1, "Edit")), editWithoutPhoto);
    EXPECT_TRUE (itemsOf (content->getMenuForIndex (3, "Tools")).empty());

    // Shortcuts in one style, whichever menu.
    std::map<int, juce::String> shortcuts;
    for (auto name : { "File", "Edit", "View" })
    {
        const auto menu = content->getMenuForIndex (0, name);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            shortcuts[it.getItem().itemID] = it.getItem().shortcutKeyDescription;
    }
    EXPECT_EQ (shortcuts[CommandIDs::openImageCommand], "Ctrl+O");
    EXPECT_EQ (shortcuts[CommandIDs::adjustAllCommand], "Ctrl+Shift+A");
    EXPECT_EQ (shortcuts[CommandIDs::quitCommand], "Ctrl+Q");
    EXPECT_EQ (shortcuts[CommandIDs::previewWindowCommand], "X");
    EXPECT_EQ (shortcuts[CommandIDs::undoCommand], "Ctrl+Z");

    setCurrentPath ("/photos/cat.png");
    EXPECT_EQ (itemsOf (content->getMenuForIndex (0, "File")), (Items { { 1002, true }, { 1003, true }, { 1014, true }, { 0, true }, { 1006, true }, { 0, true }, { 1015, true } }));
    EXPECT_EQ (itemsOf (content->getMenuForIndex (2, "View")), (Items { { 1004, true }, { 1013, true } }));
    EXPECT_EQ (itemsOf (content->getMenuForIndex (1, "Edit")), editWithoutPhoto) << "a file that cannot be read";

    // The file selector can write an empty path: both are disabled again.
    setCurrentPath ("");
    EXPECT_EQ (itemsOf (content->getMenuForIndex (0, "File")), (Items { { 1002, true }, { 1003, false }, { 1014, true }, { 0, true }, { 1006, false }, { 0, true }, { 1015, true } }));
}

// Commands and messages the main content does not know (About arrives
// through the menu, not as a command) leave the open windows as they are.
TEST_F (MainContentTest, UnknownCommandsAndMessagesLeaveTheOpenWindowsAlone)
{
    TestHelpers::TempFolder temp;
    const auto photo = temp / "photo.png";
    {
        juce::Image image (juce::Image::RGB, 64, 48, true);
        juce::MemoryOutputStream bytes;
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, bytes));
        ASSERT_TRUE (photo.replaceWithData (bytes.getData(), bytes.getDataSize()));
    }
    setCurrentPath (photo.getFullPathName());

    content->openImagePreviewWindow();
    content->openAboutDialog();
    auto* preview = content->getPreviewWindow();
    auto* about = content->getAboutWindow();
    ASSERT_NE (preview, nullptr);
    ASSERT_NE (about, nullptr);

    for (int id : std::initializer_list<int> { 0, -1, 999, CommandIDs::aboutCommand, 1006, 4242 })
    {
        juce::ApplicationCommandTarget::InvocationInfo info (id);
        EXPECT_TRUE (content->perform (info)) << id;
    }

    // Adjust All in Folder (1006) asks first how to set the white balance: not answered.
    auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (question, nullptr);
    question->exitModalState (0);

    for (int id : std::initializer_list<int> { 0, -1, 999, CommandIDs::aboutCommand, CommandIDs::openImageCommand,
                    CommandIDs::saveImageAsCommand, CommandIDs::previewWindowCommand, 1006 })
        content->handleCommandMessage (id);

    pump (50);
    EXPECT_EQ (content->getPreviewWindow(), preview);
    EXPECT_EQ (content->getAboutWindow(), about);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    // The two known messages close exactly their own window.
    content->handleCommandMessage (CommandIDs::previewWindowClosed);
    EXPECT_EQ (content->getPreviewWindow(), nullptr);
    EXPECT_EQ (content->getAboutWindow(), about);
    content->handleCommandMessage (CommandIDs::aboutDialogClosed);
    EXPECT_EQ (content->getAboutWindow(), nullptr);

    // And with nothing open they are harmless.
    content->handleCommandMessage (CommandIDs::previewWindowClosed);
    content->handleCommandMessage (CommandIDs::aboutDialogClosed);
    pump (50);
}

//==============================================================================
class MainWindowTest : public AppContextTest
{
protected:
    void SetUp() override
    {
        setCurrentPath ({});
        window = std::make_unique<OchrellaApplication::MainWindow> ("Ochrella", context);
        pump (100);
    }

    void TearDown() override
    {
        window.reset();
        setCurrentPath ({});
    }

    std::unique_ptr<OchrellaApplication::MainWindow> window;
};

TEST_F (MainWindowTest, ContentSizeMenuBarAndLimits)
{
    // A window manager busy with other windows may answer the first map
    // with the framework's smallest size (128 x 128) after the window asked
    // for its own; the placement asked for again once it is framed sets it
    // right, which is what is waited for here.
    auto& content = window->getMainContent();
    pumpUntil ([&] { return content.getWidth() == 1030 && content.getHeight() == 515; }, 5000);
    EXPECT_EQ (content.getWidth(), 1030);
    EXPECT_EQ (content.getHeight(), 515);
    EXPECT_EQ (window->getName(), "Ochrella");
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());

    auto* menuBar = window->getMenuBarComponent();
    ASSERT_NE (menuBar, nullptr);
    auto* constrainer = window->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMaximumWidth(), 32768);

    // What the window manager is told: the client minimum plus its own frame,
    // once the window manager has said how large its frame is.
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto limitsFitTheFrame = [&]
    {
        const auto frame = peer->getFrameSizeIfPresent();
        return (bool) frame
            && constrainer->getMinimumWidth() == 1030 + frame->getLeftAndRight()
            && constrainer->getMinimumHeight() == 515 + menuBar->getHeight() + frame->getTopAndBottom();
    };
    EXPECT_TRUE (pumpUntil (limitsFitTheFrame, 5000))
        << "minimum " << constrainer->getMinimumWidth() << " x " << constrainer->getMinimumHeight()
        << ", frame " << (peer->getFrameSizeIfPresent() ? "known" : "never known");

    EXPECT_EQ (WindowLimits::minimumWindowSize (1030, 539, juce::BorderSize<int> (22, 1, 3, 1)),
               juce::Point<int> (1032, 564));

    // Linux presents the model's menus plus Help, which holds About.
    auto* presenter = window->getMenuBarComponent() != nullptr
                        ? dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent())->getModel()
                        : nullptr;
    ASSERT_NE (presenter, nullptr);
    EXPECT_EQ (presenter->getMenuBarNames(), juce::StringArray ("File", "Edit", "View", "Help"));
    const auto helpMenu = presenter->getMenuForIndex (3, "Help");
    juce::PopupMenu::MenuItemIterator it (helpMenu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, 1001);
    EXPECT_EQ (it.getItem().text, "About Ochrella...");
}

TEST_F (MainWindowTest, ShortcutsReachTheCommandManagerFromAFocusedChild)
{
    auto& content = window->getMainContent();

    // A real image in a real folder, so that the panel's own s key (the quick
    // save beside the source) could act if Ctrl-S reached it as a plain s.
    TestHelpers::TempFolder temp;
    const auto photo = temp / "cat.png";
    {
        juce::Image image (juce::Image::RGB, 32, 24, true);
        juce::MemoryOutputStream bytes;
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, bytes));
        ASSERT_TRUE (photo.replaceWithData (bytes.getData(), bytes.getDataSize()));
    }
    InvocationRecorder recorder;
    content.getCommandManager().addListener (&recorder);

    // A child that wants focus but uses no keys, as the editor's children do for these keys.
    juce::Component child;
    child.setWantsKeyboardFocus (true);
    child.setBounds (0, 0, 10, 10);
    content.getImageEditor().addAndMakeVisible (child);
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);

    // The child can take the keyboard focus only once the window has the system's.
    auto focusChild = [&]
    {
        window->toFront (true);
        return pumpUntil ([&] { return peer->isFocused(); })
            && pumpUntil ([&] { child.grabKeyboardFocus(); return child.hasKeyboardFocus (false); });
    };
    ASSERT_TRUE (focusChild());

    const juce::KeyPress ctrlS ('s', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress x ('x', juce::ModifierKeys::noModifiers, 'x');

    // Without a current image Ctrl-S and x are inactive and do nothing.
    peer->handleKeyPress (ctrlS);
    peer->handleKeyPress (x);
    pump (50);
    EXPECT_TRUE (recorder.invoked.isEmpty());

    setCurrentPath (photo.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return content.getImageEditor().getImageFiles().size() == 1; }));
    ASSERT_TRUE (focusChild());

    peer->handleKeyPress (juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0));
    peer->handleKeyPress (ctrlS);
    EXPECT_EQ (recorder.invoked, (juce::Array<int> { CommandIDs::openImageCommand, CommandIDs::saveImageAsCommand }));
    pump (50);
    juce::StringArray inFolder;
    for (const auto& f : temp.folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        inFolder.add (f.getFileName());
    EXPECT_EQ (inFolder, juce::StringArray ("cat.png")) << "Ctrl-S saved beside the source";

    peer->handleKeyPress (x);
    EXPECT_TRUE (recorder.invoked.contains (CommandIDs::previewWindowCommand));
    EXPECT_NE (content.getPreviewWindow(), nullptr);

    content.getCommandManager().removeListener (&recorder);
    content.getImageEditor().removeChildComponent (&child);
}

// The framework may hand the keyboard focus back to the window itself when it
// regains the system focus (or leave it nowhere); the keys must still reach
// the panel, and a focus given to the window goes on to the panel.
TEST_F (MainWindowTest, KeysAndFocusThatReachTheWindowItselfGoToThePanel)
{
    TestHelpers::TempFolder temp;
    for (auto name : { "a.png", "b.png" })
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (ImageFileIO::encode (TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 3), ImageFileIO::Format::png, bytes));
        ASSERT_TRUE ((temp / name).replaceWithData (bytes.getData(), bytes.getSize()));
    }

    auto& panel = window->getMainContent().getImageEditor();
    setCurrentPath ((temp / "a.png").getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return panel.getCurrentFileIndex() == 0; }));

    window->toFront (true);
    ASSERT_TRUE (pumpUntil ([&] { return window->getPeer() != nullptr && window->getPeer()->isFocused(); }));
    window->grabKeyboardFocus();
    EXPECT_TRUE (pumpUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() == &panel; }))
        << "the window kept the focus for itself";

    // Nothing focused: the key goes to the window, which hands it to the panel.
    juce::Component::unfocusAllComponents();
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    EXPECT_TRUE (window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (pumpUntil ([&] { return panel.getCurrentFileIndex() == 1; }));
    EXPECT_EQ (context.photo.getCurrentFile().getFullPathName(), (temp / "b.png").getFullPathName());

    // A key the panel does not use still goes on (and is not taken).
    EXPECT_FALSE (window->getPeer()->handleKeyPress (juce::KeyPress ('q', {}, 'q')));
}

// Every menu writes its shortcuts one way.
TEST (ShortcutText, OneStyleForEveryKey)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    const struct { juce::KeyPress key; const char* text; } cases[] = {
        { juce::KeyPress ('o', ctrl, 0), "Ctrl+O" },
        { juce::KeyPress ('a', ctrl | shift, 0), "Ctrl+Shift+A" },
        { juce::KeyPress ('x', {}, 'x'), "X" },
        { juce::KeyPress ('q', ctrl, 0), "Ctrl+Q" },
        { juce::KeyPress (juce::KeyPress::escapeKey), "Escape" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ShortcutText::describe (c.key), c.text) << c.text;
}

// Names stay on one line and keep their own end in view.
TEST (ShownNames, OneLineAndShortenedInTheMiddle)
{
    const auto mark = juce::String::fromUTF8 ("\u23ce"), dots = juce::String::fromUTF8 ("\u2026");
    EXPECT_EQ (ShownNames::onOneLine ("two\nlines.jpg"), "two" + mark + "lines.jpg");
    EXPECT_EQ (ShownNames::onOneLine (juce::String ("tab\there")), juce::String::fromUTF8 ("tab\u2409here"));
    EXPECT_EQ (ShownNames::shortName ("short.jpg", 40), "short.jpg");
    EXPECT_EQ (ShownNames::shortName ("abcdefghijklmnopqrstuvwxyz_adjusted.jpg", 20), "abcdefghij" + dots + "usted.jpg");

    const juce::Font font (15.0f);
    const juce::String path ("/home/ann/Pictures/2026/Holidays in the mountains with the family/IMG_20260812_154501_adjusted.jpg");
    EXPECT_EQ (ShownNames::fileLine (path, font, 2000), "File: " + path);
    EXPECT_EQ (ShownNames::fileLine (path, font, 0), "File: " + path);   // not laid out yet

    for (const int width : { 480, 360 })
    {
        const auto line = ShownNames::fileLine (path, font, width);
        SCOPED_TRACE (line);
        EXPECT_LE (font.getStringWidthFloat (line), (float) width);
        EXPECT_TRUE (line.startsWith ("File: /home/"));
        EXPECT_TRUE (line.endsWith ("/IMG_20260812_154501_adjusted.jpg"));
        EXPECT_TRUE (line.contains (dots));
    }

    // Too narrow even for the name: its middle goes too, its end stays.
    const auto narrow = ShownNames::fileLine (path, font, 150);
    EXPECT_LE (font.getStringWidthFloat (narrow), 150.0f);
    EXPECT_TRUE (narrow.startsWith (juce::String ("File: ") + dots + "/IMG_")) << narrow;
    EXPECT_TRUE (narrow.endsWith ("d.jpg")) << narrow;
}
