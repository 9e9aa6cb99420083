#pragma once

#include <juce_core/juce_core.h>
#include <filesystem>

namespace ochrella::imaging
{

// Paths as the system gives them. A Linux file name is any sequence of bytes
// but '/' and NUL; names from old archives are often Latin-1 or another
// legacy encoding, which the framework's String (UTF-8 text) cannot hold.
// The file layer therefore keeps paths as std::filesystem::path (the bytes
// themselves) and turns them into text only to show them.
namespace PathNames
{
    // True when the bytes are valid UTF-8 (no overlong forms, no surrogates).
    bool isValidUtf8 (const std::string& bytes);

    // The path as text for messages: valid UTF-8 as it is, every other byte
    // as \xNN (and a backslash as itself), so a name can be told apart from
    // its neighbours and typed back with $'...' in a shell.
    juce::String forDisplay (const std::filesystem::path& path);

    // The path as text for a terminal or a log (ochrella-cli's standard
    // output and error): as forDisplay, but a control character (C0, DEL,
    // C1) shows as \n, \r, \t or \xNN for each of its bytes, and a
    // backslash as \\, so that a name can neither move the cursor, colour
    // the screen nor forge a line of its own, and each shown name is one
    // path only: its escapes read as bash's $'...' reads them give back the
    // very bytes.
    juce::String forTerminal (const std::filesystem::path& path);

    // Text that is not a path (a reason, which may quote paths as
    // forDisplay shows them) with its control characters shown as
    // forTerminal shows them; a backslash stays as it is.
    juce::String controlsEscaped (const juce::String& text);

    // The last component of path for display.
    juce::String fileNameForDisplay (const std::filesystem::path& path);

    // Between the two kinds of path. toFile is exact only for valid UTF-8
    // paths (canBeFile); the framework's File cannot name the others.
    std::filesystem::path fromFile (const juce::File& file);
    juce::File toFile (const std::filesystem::path& path);
    bool canBeFile (const std::filesystem::path& path);
}

} // namespace ochrella::imaging
