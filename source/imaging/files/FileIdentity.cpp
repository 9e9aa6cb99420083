/*
 * Asks the system which file a path leads to and returns its device and inode as a comparable
 * value.
 */
#include "imaging/files/FileIdentity.h"

#include <sys/stat.h>

namespace ochrella::imaging
{

std::optional<FileIdentity> FileIdentity::of (const std::filesystem::path& path)
{
    struct stat info {};

    // stat follows links, so a dangling link gives nothing, as does a directory that may not be
    // searched.
    if (::stat (path.c_str(), &info) != 0)
        return std::nullopt;

    return FileIdentity { info.st_dev, info.st_ino };
}

} // namespace ochrella::imaging
