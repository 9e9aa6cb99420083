#pragma once

#include <juce_core/juce_core.h>
#include <filesystem>
#include <vector>

namespace ochrella::batch
{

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

    // A folder's images and those of all its subfolders, for a batch that
    // goes into subfolders. Each image comes with its folder relative to the
    // top one (empty for the top folder's own images). A folder lists its own
    // images first (as listPaths does), then its subfolders' in the same
    // natural order. Hidden subfolders are skipped, and a symbolic link to a
    // folder is not followed: a link back up the tree would never end.
    struct TreeImage
    {
        std::filesystem::path file, subfolder;
    };

    struct Tree
    {
        std::vector<TreeImage> images;
        std::vector<std::pair<std::filesystem::path, int>> unreadableFolders;   // with the errno
    };

    Tree listTree (const std::filesystem::path& folder);

    // The same list for the window, less the names the framework's File
    // cannot hold (not UTF-8).
    juce::Array<juce::File> list (const juce::File& folder, const juce::File& current);

    // The list's order: true when a's name sorts before b's.
    bool sortsBefore (const std::filesystem::path& a, const std::filesystem::path& b);
}

} // namespace ochrella::batch
