#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace ochrella::imaging
{

// A file as the system knows it, whatever names lead to it: two paths name
// the same file when their identities are equal (hard links, symbolic links,
// "a/../b").
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator== (const FileIdentity& other) const noexcept { return device == other.device && inode == other.inode; }
    bool operator!= (const FileIdentity& other) const noexcept { return ! operator== (other); }
    bool operator<  (const FileIdentity& other) const noexcept
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }

    // The file path leads to, links followed; nothing when there is none.
    static std::optional<FileIdentity> of (const std::filesystem::path& path);
};

} // namespace ochrella::imaging
