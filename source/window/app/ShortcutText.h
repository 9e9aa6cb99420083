#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ochrella::window
{

// How the menus write a key: one style for every item ("Ctrl+O",
// "Ctrl+Shift+A", "X"), where the framework would write "ctrl + O" for one
// and "shortcut: 'x'" for another.
namespace ShortcutText
{
    juce::String describe (const juce::KeyPress& key);
}

} // namespace ochrella::window
