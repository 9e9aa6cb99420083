#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ochrella::window
{

// How the application's menus appear inside the main window on Linux: the
// model's own menus, followed by a Help menu holding the About item, which
// on macOS lives in the system's application menu instead.
class MenuBarPresenter : public juce::MenuBarModel,
                         private juce::MenuBarModel::Listener
{
public:
    MenuBarPresenter (juce::MenuBarModel& model, int aboutItemId, juce::String aboutItemText);
    ~MenuBarPresenter() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    static constexpr const char* helpMenuName = "Help";

private:
    void menuBarItemsChanged (juce::MenuBarModel*) override { menuItemsChanged(); }
    void menuCommandInvoked (juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}

    juce::MenuBarModel& model;
    const int aboutItemId;
    const juce::String aboutItemText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuBarPresenter)
};

} // namespace ochrella::window
