#include "windows/WindowPlacement.h"

namespace
{
    // Optional sign, then digits only: "+5", "5x" or "" are not integers here.
    std::optional<int> parseInteger (const juce::String& token)
    {
        const auto digits = token.startsWithChar ('-') ? token.substring (1) : token;

        // Nine digits at most stay below 1,000,000,000, so the conversion to int cannot overflow.
        // A lone "-" leaves no digits and is refused here too.
        if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
            return std::nullopt;

        return token.getIntValue();
    }
}

juce::String WindowPlacement::toString() const
{
    return (fullScreen ? "fs " : "") + juce::String (bounds.getX()) + " " + juce::String (bounds.getY())
             + " " + juce::String (bounds.getWidth()) + " " + juce::String (bounds.getHeight());
}

std::optional<WindowPlacement> WindowPlacement::fromString (const juce::String& text)
{
    // Single spaces only: split on them and let any other gap make an empty token.
    auto tokens = juce::StringArray::fromTokens (text, " ", {});
    WindowPlacement placement;

    // "fs" is taken off only when four more tokens follow; "fs 1 2 3" keeps it as the first of
    // four and fails as a number.
    if (tokens.size() == 5 && tokens[0] == "fs")
    {
        placement.fullScreen = true;
        tokens.remove (0);
    }

    if (tokens.size() != 4)
        return std::nullopt;

    int values[4] = {};

    for (int i = 0; i < 4; ++i)
    {
        const auto value = parseInteger (tokens[i]);

        if (! value)
            return std::nullopt;

        values[i] = *value;
    }

    placement.bounds = { values[0], values[1], values[2], values[3] };

    if (placement.bounds.isEmpty())
        return std::nullopt;

    return placement;
}

WindowPlacement WindowPlacement::of (juce::ResizableWindow& window)
{
    // The framework's text starts with the same four numbers (after "fs ");
    // on Linux it appends the frame sizes, which are not stored.
    auto tokens = juce::StringArray::fromTokens (window.getWindowStateAsString(), " ", {});
    WindowPlacement placement;
    placement.fullScreen = tokens[0] == "fs";

    if (placement.fullScreen)
        tokens.remove (0);

    // A missing token reads as an empty string and so as 0; nothing is refused here, unlike in
    // fromString.
    placement.bounds = { tokens[0].getIntValue(), tokens[1].getIntValue(),
                         tokens[2].getIntValue(), tokens[3].getIntValue() };
    return placement;
}
