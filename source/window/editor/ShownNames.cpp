/*
 * Turns names and paths into text for a single line of limited length. Control characters are
 * replaced first, so that lengths and widths are measured on what is really shown. shortName then
 * counts characters, while fileLine measures candidates in the font, from the longest to the
 * shortest, and returns the first that fits.
 */
#include "window/editor/ShownNames.h"

namespace ochrella::window
{

namespace ShownNames
{
    namespace
    {
        const juce::String ellipsis = juce::String::fromUTF8 ("\u2026");

        juce::String withoutMiddle (const juce::String& text, int keep)
        {
            // An odd count gives the extra character to the head: keep 5 leaves 3 in front and 2
            // behind, 6 characters with the mark.
            const int head = (keep + 1) / 2, tail = keep / 2;
            return text.substring (0, head) + ellipsis + text.substring (text.length() - tail);
        }

        bool fits (const juce::String& text, const juce::Font& font, int width)
        {
            return font.getStringWidthFloat (text) <= (float) width;
        }
    }

    juce::String onOneLine (const juce::String& text)
    {
        juce::String shown;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            // Each character is replaced by exactly one, so the length stays the same: a tab
            // (0x09) becomes U+2409 and delete (0x7f) becomes U+2421.
            const auto c = *p;

            if (c == '\n' || c == '\r')
                shown << juce::String::fromUTF8 ("\u23ce");                    // return symbol
            else if (c < 0x20 || c == 0x7f)
                shown << juce::String::charToString ((juce::juce_wchar) (0x2400 + (c == 0x7f ? 0x21 : c)));   // control pictures
            else
                shown << juce::String::charToString (c);
        }

        return shown;
    }

    juce::String shortName (const juce::String& name, int maxCharacters)
    {
        const auto shown = onOneLine (name);
        // One place is reserved for the mark: a limit of 10 keeps 9 characters, 5 in front and 4
        // behind.
        return shown.length() <= maxCharacters ? shown : withoutMiddle (shown, juce::jmax (2, maxCharacters - 1));
    }

    juce::String fileLine (const juce::String& fullPath, const juce::Font& font, int width)
    {
        const juce::String prefix ("File: ");
        const auto path = onOneLine (fullPath);

        // Not laid out yet: nothing to fit.
        if (width <= 0 || fits (prefix + path, font, width))
            return prefix + path;

        // Without a slash the index is -1: folder is then empty, its loop does not run, and the
        // whole path is treated as the name.
        const int slash = path.lastIndexOfChar ('/');
        const auto folder = path.substring (0, slash + 1), name = path.substring (slash + 1);

        // The folder shortens from its middle, down to nothing but the mark.
        for (int keep = folder.length() - 1; keep >= 2; --keep)
        {
            const auto text = prefix + withoutMiddle (folder, keep) + name;

            if (fits (text, font, width))
                return text;
        }

        for (int keep = name.length() - 1; keep >= 2; --keep)
        {
            // The folder is down to its mark here, and only the name still gives way.
            const auto text = prefix + ellipsis + "/" + withoutMiddle (name, keep);

            if (fits (text, font, width))
                return text;
        }

        // The last resort, returned without measuring, so it may be wider than width.
        return prefix + ellipsis;
    }
}

} // namespace ochrella::window
