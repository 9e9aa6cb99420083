#include "app/OchrellaApplication.h"
#include "settings/AppProperties.h"
#include "app/CommandIDs.h"
#include "editor/DragOutFiles.h"
#include "editor/ImageEditorModel.h"
#include "editor/SaveQueue.h"
#include "app/MainComponent.h"
#include "app/MenuBarPresenter.h"
#include "app/WindowLimits.h"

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

    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void OchrellaApplication::shutdown()
{
    if (mainWindow != nullptr)
        if (auto* props = AppProperties::getInstance())
            props->setValue ("MainWindowPos", mainWindow->getWindowStateAsString());

    mainWindow.reset();

    // The window has gone; the saves asked for are finished before the process ends.
    SaveQueue::deleteInstance();

    DragOutFiles::removePrivateFolder();   // with any drag file a receiver never finished with
    ImageEditorModel::deleteInstance();
    AppProperties::deleteInstance();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
}

void OchrellaApplication::anotherInstanceStarted (const juce::String&)
{
}

void OchrellaApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
OchrellaApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name, juce::Colours::lightgrey, DocumentWindow::allButtons, true)
{
    // The system title bar first: switching it on replaces the desktop window,
    // so doing it after showing would flash a bare window and then swap it.
    setUsingNativeTitleBar (true);
    setVisible (true);

    auto content = std::make_unique<MainContentComponent>();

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
    setResizable (true, true);

    // The content area is never smaller than its design size.
    updateResizeLimits();
    centreWithSize (getWidth(), getHeight());

    if (auto* props = AppProperties::getInstance())
        restoreWindowStateFromString (props->getValue ("MainWindowPos", {}));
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
}

void OchrellaApplication::MainWindow::resized()
{
    DocumentWindow::resized();

    if (designWidth > 0)
        updateResizeLimits();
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
