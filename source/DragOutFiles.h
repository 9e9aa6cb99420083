#pragma once

#include <juce_core/juce_core.h>

// Where the after view writes the file it hands to other programs, and how
// that file is named to them.
namespace DragOutFiles
{
    // A folder of this process's own under the temporary folder, created on
    // first use with owner-only permissions (not a predictable shared path).
    // Invalid when it cannot be created.
    juce::File privateFolder();

    // Removes the private folder and everything in it (at quit).
    void removePrivateFolder();

    // The file:// URI of a file, every byte outside the unreserved characters
    // and '/' percent-encoded, so names such as "photo 50%.jpg" or "été.jpg"
    // reach the receiving program intact.
    juce::String fileUriFor (const juce::File& file);
}
