#pragma once

#include <juce_core/juce_core.h>
#include <filesystem>
#include <vector>

// The images of a folder that the selector and the arrow keys step through,
// and that a batch over the folder adjusts.
namespace FolderImageList
{
    // The folder's own image files (ImageFileIO::hasListedExtension): no subfolders, no hidden files, no file
    // whose name contains "_adjusted" (the program's own output) except
    // `current`, which always stays. Sorted as file managers sort: natural
    // order, letter case ignored (img2 before img10). Names are the bytes the
    // system gave, whatever their encoding. When the folder cannot be read
    // the list is empty and errorNumber (when given) says why; 0 otherwise.
    std::vector<std::filesystem::path> listPaths (const std::filesystem::path& folder,
                                                  const std::filesystem::path& current,
                                                  int* errorNumber = nullptr);

    // The same list for the window, less the names the framework's File
    // cannot hold (not UTF-8).
    juce::Array<juce::File> list (const juce::File& folder, const juce::File& current);

    // The list's order: true when a's name sorts before b's.
    bool sortsBefore (const std::filesystem::path& a, const std::filesystem::path& b);
}
