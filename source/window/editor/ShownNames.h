#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ochrella::window
{

// Paths and names as the panel shows them: on one line whatever they hold
// (a line break in a name shows as a visible mark), and shortened in the
// middle rather than cut at the end, so the file's own name stays in view.
namespace ShownNames
{
    // text with line breaks and other control characters replaced by marks.
    juce::String onOneLine (const juce::String& text);

    // name on one line, at most maxCharacters long: the middle gives way to "…".
    juce::String shortName (const juce::String& name, int maxCharacters);

    // "File: <path>" fitting width in font: when too long, the middle of the
    // folder part gives way first, then the middle of the name.
    juce::String fileLine (const juce::String& fullPath, const juce::Font& font, int width);
}

} // namespace ochrella::window
