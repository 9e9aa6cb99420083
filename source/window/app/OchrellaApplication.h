#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include "window/app/AppContext.h"
#include "window/app/StrandedXEventsWatcher.h"
#include "window/windows/WindowLimits.h"
#include "window/windows/PlacementRestorer.h"

namespace ochrella::window
{

class MainContentComponent;
class MenuBarPresenter;

// The application object: names itself, builds the main window at start-up
// and takes everything down in a fixed order at quit, so that every setting
// is written before the settings store goes away.
class OchrellaApplication : public juce::JUCEApplication
{
public:
    OchrellaApplication();
    ~OchrellaApplication() override;

    const juce::String getApplicationName() override    { return "Ochrella"; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // The resizable main window with the system's title bar; closing it quits.
    class MainWindow : public juce::DocumentWindow,
                       private juce::Timer
    {
    public:
        MainWindow (const juce::String& name, AppContext& context);
        ~MainWindow() override;

        void closeButtonPressed() override;
        void activeWindowStatusChanged() override;
        bool keyPressed (const juce::KeyPress& key) override;
        void focusGained (FocusChangeType cause) override;
        void moved() override;
        void resized() override;

        MainContentComponent& getMainContent() const;

    private:
        void timerCallback() override;
        void updateResizeLimits();

        std::unique_ptr<MenuBarPresenter> menuBarPresenter;
        int designWidth = 0, designHeight = 0;
        juce::BorderSize<int> appliedFrame;
        bool limitsApplied = false;
        PlacementRestorer placementRestorer { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    // `Ochrella FILE` opens FILE.
    void openFileFromCommandLine();

    // Declared first so it outlives every component.
    std::unique_ptr<juce::LookAndFeel_V3> lookAndFeel;
    // The settings, the current photo and the saves: made before the window
    // and gone after it, so that every setting and every save is written.
    std::unique_ptr<AppContext> context;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<StrandedXEventsWatcher> strandedXEventsWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OchrellaApplication)
};

} // namespace ochrella::window
