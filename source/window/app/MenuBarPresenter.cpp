/*
 * Wraps another menu bar model, forwarding its menus and selections and appending one single-item
 * menu.
 */
#include "window/app/MenuBarPresenter.h"

namespace ochrella::window
{

MenuBarPresenter::MenuBarPresenter (juce::MenuBarModel& m, int aboutId, juce::String aboutText)
    : model (m), aboutItemId (aboutId), aboutItemText (std::move (aboutText))
{
    model.addListener (this);
}

MenuBarPresenter::~MenuBarPresenter()
{
    // Needs the model still alive, so the presenter must be destroyed first.
    model.removeListener (this);
}

juce::StringArray MenuBarPresenter::getMenuBarNames()
{
    auto names = model.getMenuBarNames();
    // Last, so the model's own indexes stay valid: after three menus, Help is index 3.
    names.add (helpMenuName);
    return names;
}

juce::PopupMenu MenuBarPresenter::getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName)
{
    if (menuName == helpMenuName)
    {
        juce::PopupMenu menu;
        menu.addItem (aboutItemId, aboutItemText);
        return menu;
    }

    return model.getMenuForIndex (topLevelMenuIndex, menuName);
}

void MenuBarPresenter::menuItemSelected (int menuItemID, int topLevelMenuIndex)
{
    // The About item arrives here too, with an index one past the model's last menu.
    model.menuItemSelected (menuItemID, topLevelMenuIndex);
}

} // namespace ochrella::window
