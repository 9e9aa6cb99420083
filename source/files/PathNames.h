#pragma once

#include <juce_core/juce_core.h>
#include <filesystem>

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

    // The last component of path for display.
    juce::String fileNameForDisplay (const std::filesystem::path& path);

    // Between the two kinds of path. toFile is exact only for valid UTF-8
    // paths (canBeFile); the framework's File cannot name the others.
    std::filesystem::path fromFile (const juce::File& file);
    juce::File toFile (const std::filesystem::path& path);
    bool canBeFile (const std::filesystem::path& path);
}
