#pragma once

#include <juce_core/juce_core.h>

namespace ochrella::window
{

// The file a launcher asks the program to open: `Ochrella FILE`, as a file
// manager's "Open With" or a desktop entry's %f passes it.
namespace CommandLineFile
{
    // The first argument as a file: an absolute path, a path relative to
    // workingFolder, or a file:// URI (some launchers pass those). File()
    // when there is no argument, or when it looks like an option (begins
    // with '-') and names no existing file.
    juce::File fileToOpen (const juce::StringArray& arguments, const juce::File& workingFolder);
}

} // namespace ochrella::window
