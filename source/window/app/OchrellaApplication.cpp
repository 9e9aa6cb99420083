#include "window/app/OchrellaApplication.h"
#include "imaging/settings/SettingsKeys.h"
#include "window/app/CommandIDs.h"
#include "window/app/CommandLineFile.h"
#include "window/editor/DragOutFiles.h"
#include "window/app/MainContentComponent.h"
#include "window/app/MenuBarPresenter.h"
#include "window/windows/WindowLimits.h"
#include "window/windows/WindowPlacement.h"

using namespace ochrella::imaging;

namespace ochrella::window
{

OchrellaApplication::OchrellaApplication() = default;

OchrellaApplication::~OchrellaApplication()
{
    mainWindow.reset();
}

void OchrellaApplication::initialise (const juce::String&)
{
    // The light look the panel is designed on; it must be the default before
    // any component exists, since some copy their colours when built.
    lookAndFeel = std::make_unique<juce::LookAndFeel_V3>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    context = std::make_unique<AppContext>();
    strandedXEventsWatcher = std::make_unique<StrandedXEventsWatcher>();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), *context);
    openFileFromCommandLine();
}

void OchrellaApplication::openFileFromCommandLine()
{
    const auto file = CommandLineFile::fileToOpen (getCommandLineParameterArray(),
                                                   juce::File::getCurrentWorkingDirectory());

    if (file == juce::File())
        return;

    // As Open... would: the panel reads it (or says why it cannot), and the
    // next Open dialog starts in its folder.
    context->settings.setValue (SettingsKeys::lastOpenedFolder, file.getParentDirectory().getFullPathName());
    context->photo.setCurrentFile (file);
}

void OchrellaApplication::shutdown()
{
    if (mainWindow != nullptr && context != nullptr)
        context->settings.setValue (SettingsKeys::mainWindowPlace, WindowPlacement::of (*mainWindow).toString());

    mainWindow.reset();
    strandedXEventsWatcher.reset();

    // The window has gone: the saves asked for are finished, then the
    // settings are written, before the process ends.
    context.reset();

    DragOutFiles::removePrivateFolder();   // with any drag file a receiver never finished with

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
}

void OchrellaApplication::anotherInstanceStarted (const juce::String&)
{
}

void OchrellaApplication::systemRequestedQuit()
{
    // A batch under way is not stopped without asking.
    if (mainWindow != nullptr && mainWindow->getMainContent().askBeforeQuitting ([] { quit(); }))
        return;

    quit();
}

//==============================================================================
OchrellaApplication::MainWindow::MainWindow (const juce::String& name, AppContext& context)
    : DocumentWindow (name, juce::Colours::lightgrey, DocumentWindow::allButtons, true)
{
    // The system title bar and resizability first: changing either on a
    // window that is showing replaces its desktop window, so doing it after
    // showing would map one window and swap it for another a moment later.
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setVisible (true);

    auto content = std::make_unique<MainContentComponent> (context);

   #if ! JUCE_MAC
    // Set before the content, so the window grows by the bar instead of
    // squeezing the content.
    menuBarPresenter = std::make_unique<MenuBarPresenter> (*content, CommandIDs::aboutCommand,
                                                           aboutMenuItemTitle());
    setMenuBar (menuBarPresenter.get());
   #endif

    designWidth = content->getWidth();
    designHeight = content->getHeight();
    setContentOwned (content.release(), true);

    addKeyListener (getMainContent().getCommandManager().getKeyMappings());

    // The content area is never smaller than its design size.
    updateResizeLimits();
    centreWithSize (getWidth(), getHeight());

    // The stored place, else the centre, asked for again once the window
    // manager has framed the window: one that takes its time may otherwise
    // leave it where it was first made.
    if (! placementRestorer.restore (context.settings.getValue (SettingsKeys::mainWindowPlace, {})))
        placementRestorer.restore (WindowPlacement::of (*this).toString());

    placementRestorer.paintBeforeTheWindowManagerAnswers();
}

OchrellaApplication::MainWindow::~MainWindow()
{
    // The menu bar, then its model, then the content the model reads from.
    setMenuBar (nullptr);
    menuBarPresenter.reset();
    clearContentComponent();
}

void OchrellaApplication::MainWindow::updateResizeLimits()
{
    juce::BorderSize<int> frame;

    if (auto* peer = getPeer())
        if (const auto known = peer->getFrameSizeIfPresent())
            frame = *known;

    // The window manager's frame becomes known some time after the window is
    // shown; until then, look again now and then.
    if (frame.getTopAndBottom() == 0 && frame.getLeftAndRight() == 0)
    {
        if (! isTimerRunning())
            startTimer (250);
    }
    else
    {
        stopTimer();
    }

    if (limitsApplied && frame == appliedFrame)
        return;

    limitsApplied = true;
    appliedFrame = frame;
    const int barHeight = getMenuBarComponent() != nullptr ? getMenuBarComponent()->getHeight() : 0;
    const auto minimum = WindowLimits::minimumWindowSize (designWidth, designHeight + barHeight, frame);
    setResizeLimits (minimum.x, minimum.y, 32768, 32768);
}

void OchrellaApplication::MainWindow::timerCallback()
{
    updateResizeLimits();
}

void OchrellaApplication::MainWindow::moved()
{
    DocumentWindow::moved();
    updateResizeLimits();
    placementRestorer.windowMovedOrResized();
}

void OchrellaApplication::MainWindow::resized()
{
    DocumentWindow::resized();

    if (designWidth > 0)
        updateResizeLimits();

    placementRestorer.windowMovedOrResized();
}

bool OchrellaApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    // A key reaches the window itself when the keyboard focus is on the
    // window or nowhere: the panel is the window's only keyboard user.
    if (auto* content = dynamic_cast<MainContentComponent*> (getContentComponent()))
        if (content->getImageEditor().keyPressed (key))
            return true;

    return DocumentWindow::keyPressed (key);
}

void OchrellaApplication::MainWindow::focusGained (FocusChangeType)
{
    // When the window regains the system focus, the framework hands the
    // keyboard focus back to whatever had it when the window lost it; that
    // may be the window itself, which then overrides the focus the panel took
    // in the meantime (a load after a drop from another program). Pass it on.
    if (auto* content = dynamic_cast<MainContentComponent*> (getContentComponent()))
        if (content->isShowing() && ! isCurrentlyBlockedByAnotherModalComponent())
            content->getImageEditor().grabKeyboardFocus();
}

void OchrellaApplication::MainWindow::activeWindowStatusChanged()
{
    DocumentWindow::activeWindowStatusChanged();

    // A load that happened while another program had the focus (a drop from
    // a file manager) could not take the keyboard focus; take it now, so the
    // arrow keys and s work as soon as the window is active.
    if (isActiveWindow())
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();

        if (focused == nullptr || ! isParentOf (focused))
            if (auto* content = dynamic_cast<MainContentComponent*> (getContentComponent()))
                content->getImageEditor().grabKeyboardFocus();
    }
}

void OchrellaApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

MainContentComponent& OchrellaApplication::MainWindow::getMainContent() const
{
    return *static_cast<MainContentComponent*> (getContentComponent());
}

} // namespace ochrella::window
