/*
 * Builds the text the menus show for a key press: the modifiers in a fixed order, then the key
 * with a capital initial.
 */
#include "window/app/ShortcutText.h"

namespace ochrella::window
{

namespace ShortcutText
{
    juce::String describe (const juce::KeyPress& key)
    {
        if (! key.isValid())
            return {};

        const auto mods = key.getModifiers();
        juce::String text;

        // Ctrl, Alt and Shift come in this order whatever was pressed first: A with Shift and Ctrl
        // gives "Ctrl+Shift+A".
        if (mods.isCtrlDown())   text << "Ctrl+";
        if (mods.isAltDown())    text << "Alt+";
        if (mods.isShiftDown())  text << "Shift+";

        const auto code = key.getKeyCode();

        // Letters and digits as printed on the key; named keys by their name.
        if (juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) code) && code < 128)
            return text + juce::String::charToString ((juce::juce_wchar) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code));

        // Made from the code alone, this key press has no modifiers, so the prefixes already in
        // text are not repeated.
        const auto named = juce::KeyPress (code).getTextDescription();
        return text + named.substring (0, 1).toUpperCase() + named.substring (1);
    }
}

} // namespace ochrella::window
