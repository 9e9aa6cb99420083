/*
 * Stores a window's placement as text and keeps restored or new windows on the display. A
 * placement is read from the window with of(), written by toString() and checked by fromString()
 * when it is read back. Rectangles passed in and returned are client areas; the frame is counted
 * only while fitting, and both placing functions leave the moving and shrinking to fitWithin().
 */
#include "window/windows/WindowPlacement.h"

namespace ochrella::window
{

namespace
{
    // Optional sign, then digits only: "+5", "5x" or "" are not integers here.
    std::optional<int> parseInteger (const juce::String& token)
    {
        const auto digits = token.startsWithChar ('-') ? token.substring (1) : token;

        // Nine digits always fit an int, so the conversion below cannot overflow. A lone "-"
        // leaves no digits and is refused.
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

    // "fs" counts only in front of exactly four more tokens; once it is removed, both forms are
    // read by the same loop.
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

    // A width or height of zero or less is refused, while a negative x or y is kept, as on a
    // display left of the primary one.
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

    placement.bounds = { tokens[0].getIntValue(), tokens[1].getIntValue(),
                         tokens[2].getIntValue(), tokens[3].getIntValue() };
    return placement;
}

juce::BorderSize<int> WindowPlacement::expectedFrame()
{
    // In the order top, left, bottom, right.
    return { 30, 4, 4, 4 };
}

juce::Rectangle<int> WindowPlacement::fitWithin (juce::Rectangle<int> client, juce::Rectangle<int> area,
                                                 juce::BorderSize<int> frame)
{
    const auto inner = frame.subtractedFrom (area);
    // Shrinking comes before moving: it keeps each lower limit below from passing its upper one,
    // which jlimit needs. With this frame on 1920 x 1080, a 2000 x 800 client at 960, 540 becomes
    // 1912 x 800 at 4, 276.
    const int width = juce::jmin (client.getWidth(), inner.getWidth());
    const int height = juce::jmin (client.getHeight(), inner.getHeight());
    return { juce::jlimit (inner.getX(), inner.getRight() - width, client.getX()),
             juce::jlimit (inner.getY(), inner.getBottom() - height, client.getY()),
             width, height };
}

juce::Rectangle<int> WindowPlacement::placeNewWindow (int width, int height, juce::Rectangle<int> area,
                                                      juce::BorderSize<int> frame)
{
    return fitWithin ({ area.getCentreX(), area.getCentreY(), width, height }, area, frame);
}

juce::Rectangle<int> WindowPlacement::bringBackOnScreen (juce::Rectangle<int> client, juce::Rectangle<int> area,
                                                         juce::BorderSize<int> frame)
{
    const auto framed = frame.addedTo (client);
    const auto inside = framed.getIntersection (area);
    const auto areaOf = [] (juce::Rectangle<int> r) { return (juce::int64) r.getWidth() * r.getHeight(); };

    // Doubling avoids a division, and exactly half on screen still counts as enough. A client 1000
    // wide at x 1500 on a 1920 wide area shows 424 of its 1008 framed pixels across, so it moves
    // to x 916.
    if (areaOf (inside) * 2 >= areaOf (framed))
        return client;

    return fitWithin (client, area, frame);
}

} // namespace ochrella::window
