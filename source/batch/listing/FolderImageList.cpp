/*
 * Lists images by reading folders entry by entry, filtering on type and name, then sorting. The
 * rest builds on listPaths: list converts its result for the window, and listTree has addTree call
 * it for a folder before going down into what subfoldersOf finds there. The tree is filled in
 * place through one reference, so images keep the order of the walk.
 */
#include "batch/listing/FolderImageList.h"
#include "imaging/files/PathNames.h"
#include "imaging/formats/ImageFileIO.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace ochrella::imaging;

namespace ochrella::batch
{

namespace FolderImageList
{
    namespace
    {
        // A regular file, or a link to one (as the framework's listing takes them).
        bool isFileEntry (int folder, const dirent& entry)
        {
            if (entry.d_type == DT_REG)
                return true;

            if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
                return false;

            // A link needs its target's type, and DT_UNKNOWN means the file system did not tell.
            // Flags 0 follow the link, so a dangling one or one to a folder is refused.
            struct stat info {};
            return ::fstatat (folder, entry.d_name, &info, 0) == 0 && S_ISREG (info.st_mode);
        }

        // A folder of its own (a link to one is not followed), not hidden.
        bool isVisibleSubfolder (int folder, const dirent& entry)
        {
            if (entry.d_name[0] == '.')
                return false;

            if (entry.d_type != DT_UNKNOWN)
                return entry.d_type == DT_DIR;

            // Asked only when the type is unknown; AT_SYMLINK_NOFOLLOW keeps a link to a folder
            // from passing as a folder here too.
            struct stat info {};
            return ::fstatat (folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode);
        }
    }

    bool sortsBefore (const std::filesystem::path& a, const std::filesystem::path& b)
    {
        const auto nameA = a.filename(), nameB = b.filename();
        const int byName = PathNames::forDisplay (nameA).compareNatural (PathNames::forDisplay (nameB), false);
        // Names that differ only in case compare as 0; their bytes then decide, so the order does
        // not depend on how readdir returned them.
        return byName != 0 ? byName < 0 : nameA.native() < nameB.native();
    }

    std::vector<std::filesystem::path> listPaths (const std::filesystem::path& folder, const std::filesystem::path& current,
                                                  int* errorNumber)
    {
        std::vector<std::filesystem::path> files;
        DIR* dir = ::opendir (folder.c_str());

        // errno is copied at once, before a later call can change it.
        if (errorNumber != nullptr)
            *errorNumber = dir == nullptr ? errno : 0;

        if (dir == nullptr)
            return files;

        while (const auto* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);

            // The leading dot also drops the "." and ".." entries.
            if (name.empty() || name[0] == '.' || ! isFileEntry (::dirfd (dir), *entry))
                continue;

            // The test against current compares paths, not files on disk, so current has to be
            // spelled as folder / name to be kept.
            auto file = folder / name;

            if (! ImageFileIO::hasListedExtension (file))
                continue;

            // The file's own name: a folder called "summer_adjusted" still lists its photos.
            if (name.find ("_adjusted") != std::string::npos && file != current)
                continue;

            files.push_back (std::move (file));
        }

        ::closedir (dir);
        std::sort (files.begin(), files.end(), sortsBefore);
        return files;
    }

    namespace
    {
        std::vector<std::filesystem::path> subfoldersOf (const std::filesystem::path& folder)
        {
            std::vector<std::filesystem::path> folders;
            DIR* dir = ::opendir (folder.c_str());

            if (dir == nullptr)
                return folders;

            while (const auto* entry = ::readdir (dir))
                if (isVisibleSubfolder (::dirfd (dir), *entry))
                    folders.push_back (folder / entry->d_name);

            ::closedir (dir);
            std::sort (folders.begin(), folders.end(), sortsBefore);
            return folders;
        }

        void addTree (const std::filesystem::path& folder, const std::filesystem::path& subfolder, Tree& tree)
        {
            int errorNumber = 0;

            for (auto& file : listPaths (folder, {}, &errorNumber))
                tree.images.push_back ({ std::move (file), subfolder });

            if (errorNumber != 0)
            {
                // Only this branch ends: its subfolders are not tried, while the callers go on
                // with the folders beside it.
                tree.unreadableFolders.emplace_back (folder, errorNumber);
                return;
            }

            // The relative path grows with the depth: from /p, the images in /p/a/b get the
            // subfolder a/b.
            for (const auto& inner : subfoldersOf (folder))
                addTree (inner, subfolder / inner.filename(), tree);
        }
    }

    Tree listTree (const std::filesystem::path& folder)
    {
        Tree tree;
        addTree (folder, {}, tree);
        return tree;
    }

    juce::Array<juce::File> list (const juce::File& folder, const juce::File& current)
    {
        juce::Array<juce::File> files;

        for (const auto& path : listPaths (PathNames::fromFile (folder), PathNames::fromFile (current)))
            if (PathNames::canBeFile (path))
                files.add (PathNames::toFile (path));

        return files;
    }
}

} // namespace ochrella::batch
