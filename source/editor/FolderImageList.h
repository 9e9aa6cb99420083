#pragma once

#include <juce_core/juce_core.h>

// The images of a folder that the selector and the arrow keys step through.
namespace FolderImageList
{
    // True when the file name ends in .png, .jpg or .jpeg, letter case ignored
    // (cameras write IMG_0042.JPG).
    bool hasListedExtension (const juce::File& file);

    // The folder's own image files: no subfolders, no hidden files, nothing
    // whose full path contains "_adjusted" (the program's own output) except
    // `current`, which always stays. Sorted as file managers sort: natural
    // order, letter case ignored (img2 before img10).
    juce::Array<juce::File> list (const juce::File& folder, const juce::File& current);
}
