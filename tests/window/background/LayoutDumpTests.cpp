#include "WindowTestHelpers.h"
#include "window/background/LayoutDump.h"
#include "imaging/files/PathNames.h"

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    // A window holding a panel with one control in its top right corner, so
    // that the control's place depends on the panel's width.
    struct Scene
    {
        Scene()
        {
            window.setBounds (100, 50, 400, 300);
            window.addAndMakeVisible (panel);
            panel.setBounds (10, 20, 300, 200);
        }

        LayoutDump::Controls controls() const
        {
            return { { "corner", { panel.getWidth() - 45, 6, 40, 30 } } };
        }

        juce::Component window, panel;
    };

    // Bounds as the file writes them, to compare and to print.
    std::string text (const juce::var& bounds)   { return juce::JSON::toString (bounds, true).toStdString(); }

    // The dump as written, whole, once every layout handed over is on disk.
    juce::var writtenLayout (LayoutDump& dump, const juce::File& file)
    {
        dump.waitUntilWritten();
        return juce::JSON::parse (file);
    }
}

class LayoutDumpTest : public MessageLoopTest {};

// The file follows the layout in screen coordinates: the panel moved and
// resized in its window (the control goes elsewhere), then the window moved
// on the screen, which the panel does not see as a move within its window.
TEST_F (LayoutDumpTest, FollowsTheWindowOnTheScreenAndThePanelsSize)
{
    TestHelpers::TempFolder temp;
    const auto file = temp / "layout.json";
    Scene scene;
    LayoutDump dump (scene.panel, [&scene] { return scene.controls(); }, PathNames::fromFile (file));

    auto layout = writtenLayout (dump, file);
    EXPECT_EQ (text (layout["window"]), "[100, 50, 400, 300]");
    EXPECT_EQ (text (layout["panel"]), "[110, 70, 300, 200]");
    EXPECT_EQ (text (layout["controls"]["corner"]), "[365, 76, 40, 30]");

    scene.panel.setBounds (12, 20, 250, 150);
    layout = writtenLayout (dump, file);
    EXPECT_EQ (text (layout["panel"]), "[112, 70, 250, 150]");
    EXPECT_EQ (text (layout["controls"]["corner"]), "[317, 76, 40, 30]");

    scene.window.setTopLeftPosition (200, 80);
    layout = writtenLayout (dump, file);
    EXPECT_EQ (text (layout["window"]), "[200, 80, 400, 300]");
    EXPECT_EQ (text (layout["panel"]), "[212, 100, 250, 150]");
    EXPECT_EQ (text (layout["controls"]["corner"]), "[417, 106, 40, 30]");
}

// Only a change is written: what leaves every bounds as it was writes nothing.
TEST_F (LayoutDumpTest, WritesOnlyAChangedLayout)
{
    TestHelpers::TempFolder temp;
    const auto file = temp / "layout.json";
    Scene scene;
    LayoutDump dump (scene.panel, [&scene] { return scene.controls(); }, PathNames::fromFile (file));
    dump.waitUntilWritten();
    ASSERT_TRUE (file.deleteFile());

    scene.panel.setVisible (false);
    scene.panel.setVisible (true);
    scene.window.setTopLeftPosition (100, 50);
    dump.waitUntilWritten();
    EXPECT_FALSE (file.exists());

    scene.window.setTopLeftPosition (101, 50);
    EXPECT_EQ (text (writtenLayout (dump, file)["window"]), "[101, 50, 400, 300]");
}
