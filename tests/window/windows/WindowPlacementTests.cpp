#include "WindowTestHelpers.h"
#include "window/windows/PlacementRestorer.h"
#include "window/windows/WindowPlacement.h"

using namespace ochrella::imaging;
using namespace ochrella::window;

TEST (WindowPlacement, ReadsOnlyFourIntegersAfterAnOptionalFullScreenMarker)
{
    struct Case { const char* text; bool valid; juce::Rectangle<int> bounds; bool fullScreen; };
    const Case cases[] = {
        { "100 80 1030 539", true, { 100, 80, 1030, 539 }, false },
        { "fs 0 0 1440 900", true, { 0, 0, 1440, 900 }, true },
        { "-20 -5 400 300", true, { -20, -5, 400, 300 }, false },
        // The framework's own Linux text, as an earlier version stored it.
        { "100 80 1030 539 frame 23 1 3 1", false, {}, false },
        { "fs 100 80 1030 539 frame 23 1 3 1", false, {}, false },
        { "", false, {}, false },
        { "garbage", false, {}, false },
        { "1 2 3", false, {}, false },
        { "1 2 3 4 5", false, {}, false },
        { "10 10 0 0", false, {}, false },
        { "10  10 300 200", false, {}, false },
        { " 10 10 300 200", false, {}, false },
        { "10 10 300 200 ", false, {}, false },
        { "10 10 300.5 200", false, {}, false },
        { "10 10 300x 200", false, {}, false },
        { "+10 10 300 200", false, {}, false },
        { "FS 10 10 300 200", false, {}, false },
        { "fs", false, {}, false },
        { "10 10 99999999999 200", false, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto placement = WindowPlacement::fromString (c.text);
        ASSERT_EQ (placement.has_value(), c.valid);

        if (c.valid)
        {
            EXPECT_EQ (placement->bounds, c.bounds);
            EXPECT_EQ (placement->fullScreen, c.fullScreen);
            EXPECT_EQ (placement->toString(), juce::String (c.text));
        }
    }
}

// On a 1600 x 1000 display with a 30/4/4/4 frame: a window that fits with its
// top-left corner at the centre goes there; a larger one is moved, and
// shrunk when even that is not enough, so that the frame stays on screen.
TEST (WindowPlacement, ANewWindowOpensOnScreen)
{
    const juce::Rectangle<int> area (0, 0, 1600, 1000), offsetArea (1600, 0, 1280, 1024);
    const juce::BorderSize<int> frame (30, 4, 4, 4);
    struct Case { const char* what; int w, h; juce::Rectangle<int> area; juce::Rectangle<int> expected; };
    const Case cases[] = {
        { "fits from the centre",          400,  300, area,       { 800, 500, 400, 300 } },
        { "exactly fits from the centre",  796,  496, area,       { 800, 500, 796, 496 } },
        { "too wide from there",          1000,  300, area,       { 596, 500, 1000, 300 } },
        { "a 24 MP photo's window",       1600, 1000, area,       { 4, 30, 1592, 966 } },
        { "on a second display",           400,  300, offsetArea, { 2240, 512, 400, 300 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (WindowPlacement::placeNewWindow (c.w, c.h, c.area, frame), c.expected);
    }
}

// A stored place at least half on screen stays as it was (the user put it
// there); one mostly off screen comes back within the display.
TEST (WindowPlacement, AStoredPlaceMostlyOffScreenComesBack)
{
    const juce::Rectangle<int> area (0, 0, 1600, 1000);
    const juce::BorderSize<int> frame (30, 4, 4, 4);
    struct Case { const char* what; juce::Rectangle<int> stored, expected; };
    const Case cases[] = {
        { "inside",                     { 100, 100, 400, 300 },    { 100, 100, 400, 300 } },
        { "half out on the right",      { 1396, 100, 400, 300 },   { 1396, 100, 400, 300 } },
        { "three quarters out",         { 800, 500, 1600, 1000 },  { 4, 30, 1592, 966 } },
        { "above the top",              { 100, -400, 400, 300 },   { 100, 30, 400, 300 } },
        { "on a display since removed", { 3000, 200, 400, 300 },   { 1196, 200, 400, 300 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (WindowPlacement::bringBackOnScreen (c.stored, area, frame), c.expected);
    }
}

class PlacementRestorerTest : public MessageLoopTest {};

// A window placed from the stored text, then closed, stores the same four
// numbers: no frame sizes, and no drift from one start to the next.
TEST_F (PlacementRestorerTest, StoredTextComesBackUnchanged)
{
    const juce::String stored ("200 150 400 300");

    for (int start = 0; start < 3; ++start)
    {
        SCOPED_TRACE (start);
        juce::DocumentWindow window ("placed", juce::Colours::grey, juce::DocumentWindow::closeButton, true);
        window.setUsingNativeTitleBar (true);
        PlacementRestorer restorer (window);
        ASSERT_TRUE (restorer.restore (stored));
        window.setVisible (true);

        // Once the window manager has framed the window, the restorer puts the
        // client area back where the text says.
        EXPECT_TRUE (pumpUntil ([&] { return window.getPeer() != nullptr
                                               && (bool) window.getPeer()->getFrameSizeIfPresent(); }, 3000));
        restorer.windowMovedOrResized();
        EXPECT_TRUE (pumpUntil ([&] { return WindowPlacement::of (window).toString() == stored; }, 3000))
            << WindowPlacement::of (window).toString();
    }
}

TEST_F (PlacementRestorerTest, AnythingButAPlacementLeavesTheWindowAlone)
{
    juce::DocumentWindow window ("placed", juce::Colours::grey, juce::DocumentWindow::closeButton, true);
    window.centreWithSize (300, 200);
    const auto before = window.getBounds();
    PlacementRestorer restorer (window);

    for (auto text : { "", "100 80 1030 539 frame 23 1 3 1", "10 10 0 0" })
    {
        EXPECT_FALSE (restorer.restore (text)) << text;
        EXPECT_EQ (window.getBounds(), before) << text;
    }
}
