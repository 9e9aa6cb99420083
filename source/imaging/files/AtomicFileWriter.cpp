#include "imaging/files/AtomicFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ochrella::imaging
{

namespace
{
using Result = AtomicFileWriter::Result;
using Status = AtomicFileWriter::Status;

juce::String errorText (int errorNumber)
{
    switch (errorNumber)
    {
        case ENOSPC:
        case EDQUOT:  return "the disk is full";
        case EACCES:
        case EPERM:   return "no permission to write there";
        case EROFS:   return "the disk is read-only";
        default:      return "cannot write the file (" + juce::String (std::strerror (errorNumber)) + ")";
    }
}

Result failure (const juce::String& reason)   { return { Status::failed, reason }; }
Result failureFrom (int errorNumber)          { return failure (errorText (errorNumber)); }

// Closes on destruction.
class Descriptor
{
public:
    explicit Descriptor (int fdToOwn = -1) noexcept : fd (fdToOwn) {}
    ~Descriptor()                                   { reset(); }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    void reset (int newFd = -1) noexcept
    {
        if (fd >= 0)
            ::close (fd);

        fd = newFd;
    }

    int get() const noexcept       { return fd; }
    void release() noexcept        { fd = -1; }
    bool isOpen() const noexcept   { return fd >= 0; }

private:
    int fd = -1;
};

bool writeAll (int fd, const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto n = ::write (fd, p, size);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
        {
            if (n == 0)
                errno = EIO;

            return false;
        }

        p += n;
        size -= (size_t) n;
    }

    return true;
}

// Tells a temporary still being written from a leftover: every writer holds
// this lock for as long as its temporary exists. Where the file system has no
// locks, the temporary is written unlocked (and never taken for a leftover).
void lockWhileWriting (int fd)
{
    while (::flock (fd, LOCK_EX) != 0 && errno == EINTR) {}
}

// Everything one write needs once the folder is open.
struct Job
{
    const int folder;
    const std::string& name;
    const void* data;
    size_t size;
    const AtomicFileWriter::Rules& rules;
    bool exists = false;
    struct stat existing {};
};

bool isKept (const AtomicFileWriter::Rules& rules, const struct stat& info)
{
    return rules.keep != nullptr && rules.keep->count (FileIdentity { info.st_dev, info.st_ino }) > 0;
}

// What is at the name now (no link followed), or why that cannot be known.
bool lookAtName (Job& job, Result& problem)
{
    job.exists = ::fstatat (job.folder, job.name.c_str(), &job.existing, AT_SYMLINK_NOFOLLOW) == 0;

    if (! job.exists && errno != ENOENT)
    {
        problem = failureFrom (errno);
        return false;
    }

    if (job.exists && S_ISDIR (job.existing.st_mode))
    {
        problem = failure ("the destination is a folder");
        return false;
    }

    return true;
}

// A replaced regular file keeps its permission bits; anything else (a new
// file, a replaced link) gets the rules' bits less the umask, given at creation.
void setPermissions (int fd, const Job& job)
{
    if (job.exists && S_ISREG (job.existing.st_mode))
        (void) ::fchmod (fd, job.existing.st_mode & 07777);
}

// Set on the descriptor, so no name (and no link) is involved; the access
// time stays as it is.
bool setModificationTime (int fd, const Job& job)
{
    if (! job.rules.modificationTime)
        return true;

    const timespec times[2] = { { 0, UTIME_OMIT }, *job.rules.modificationTime };
    return ::futimens (fd, times) == 0;
}

bool fill (int fd, const Job& job, int& errorNumber)
{
    setPermissions (fd, job);

    if (writeAll (fd, job.data, job.size) && setModificationTime (fd, job) && ::fsync (fd) == 0)
        return true;

    errorNumber = errno;
    return false;
}

// Opens a possible leftover for taking its lock. For writing where allowed:
// NFS gives an exclusive lock only on a descriptor open for writing.
int openToLock (int folder, const std::string& name)
{
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = ::openat (folder, name.c_str(), O_RDWR | flags);
    return fd >= 0 || errno != EACCES ? fd : ::openat (folder, name.c_str(), O_RDONLY | flags);
}

// Removes the hidden temporaries of this name that nobody holds any more: a
// save killed between writing and renaming left them.
void removeLeftovers (const Job& job)
{
    for (int slot = 0; slot < AtomicFileWriter::numTemporarySlots; ++slot)
    {
        const auto temp = AtomicFileWriter::temporaryName (job.name, slot);
        const Descriptor fd (openToLock (job.folder, temp));
        struct stat held {}, named {};

        if (! fd.isOpen() || ::fstat (fd.get(), &held) != 0 || ! S_ISREG (held.st_mode))
            continue;

        if (::flock (fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;   // a live writer's, or a file system without locks: left alone

        // Still the file that was locked, not a new temporary of the same slot.
        if (::fstatat (job.folder, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
             && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            (void) ::unlinkat (job.folder, temp.c_str(), 0);
    }
}

// Makes a hidden temporary in a free slot, locked. The name is returned in temp.
int createNamedTemporary (const Job& job, std::string& temp, int& errorNumber)
{
    for (int slot = 0; slot < AtomicFileWriter::numTemporarySlots; ++slot)
    {
        temp = AtomicFileWriter::temporaryName (job.name, slot);
        const int fd = ::openat (job.folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                 (mode_t) (job.rules.newFileMode & 07777));

        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            errorNumber = errno;
            return -1;
        }

        lockWhileWriting (fd);
        struct stat info {};

        // Between the creation and the lock, a cleaner may have taken it for a leftover.
        if (::fstat (fd, &info) == 0 && info.st_nlink > 0)
            return fd;

        ::close (fd);
    }

    errorNumber = EEXIST;
    return -1;
}

// Renames temp over the name unless the name now leads to a kept file.
Result replaceWith (const Job& job, const std::string& temp)
{
    struct stat now {};

    if (::fstatat (job.folder, job.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (S_ISDIR (now.st_mode))
            return failure ("the destination is a folder");

        if (isKept (job.rules, now))
            return failure ("it is one of the photos being adjusted");
    }

    if (::renameat (job.folder, temp.c_str(), job.folder, job.name.c_str()) != 0)
        return failureFrom (errno);

    return { Status::written, {} };
}

// Puts temp in at the name only if the name is free at that very moment.
Result linkInIfFree (const Job& job, const std::string& temp)
{
    if (::linkat (job.folder, temp.c_str(), job.folder, job.name.c_str(), 0) == 0)
        return { Status::written, {} };

    if (errno == EEXIST)
        return { Status::existsAlready, {} };

    // File systems without hard links (some FUSE mounts): a rename that will not replace.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return failureFrom (errno);

    if (::renameat2 (job.folder, temp.c_str(), job.folder, job.name.c_str(), RENAME_NOREPLACE) == 0)
        return { Status::written, {} };

    if (errno == EEXIST)
        return { Status::existsAlready, {} };

    if (errno != EINVAL && errno != ENOSYS)
        return failureFrom (errno);

    // Neither: the best left is to look just before the rename.
    struct stat now {};

    if (::fstatat (job.folder, job.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
        return { Status::existsAlready, {} };

    if (::renameat (job.folder, temp.c_str(), job.folder, job.name.c_str()) != 0)
        return failureFrom (errno);

    return { Status::written, {} };
}

Result writeThroughNamedFile (const Job& job)
{
    std::string temp;
    int errorNumber = 0;
    const Descriptor fd (createNamedTemporary (job, temp, errorNumber));

    if (! fd.isOpen())
        return failureFrom (errorNumber);

    auto result = fill (fd.get(), job, errorNumber) ? (job.rules.replaceExisting ? replaceWith (job, temp)
                                                                                 : linkInIfFree (job, temp))
                                                    : failureFrom (errorNumber);

    // Whatever happened, the hidden name goes (after a hard link in, or a
    // failure); after a rename there is none left to remove.
    struct stat info {};

    if (::fstat (fd.get(), &info) == 0)
    {
        struct stat named {};

        if (::fstatat (job.folder, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == info.st_ino
             && named.st_dev == info.st_dev)
            (void) ::unlinkat (job.folder, temp.c_str(), 0);
    }

    return result;
}

// Gives the unnamed file fd a name in the folder. Through /proc when it is
// mounted; without it only a privileged process may link a descriptor.
int linkDescriptor (int fd, int folder, const std::string& name)
{
    const auto procPath = "/proc/self/fd/" + std::to_string (fd);

    if (::linkat (AT_FDCWD, procPath.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;

    struct stat info {};

    if (errno != ENOENT || ::stat ("/proc/self/fd", &info) == 0)
        return errno;

    return ::linkat (fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

bool cannotLinkDescriptors (int e)   { return e == EPERM || e == ENOENT || e == EOPNOTSUPP; }

// The file has no name while it is written, so a failure or a kill leaves
// nothing; returns false (result untouched) where that cannot be done here.
bool writeThroughUnnamedFile (const Job& job, Result& result)
{
    const Descriptor fd (::openat (job.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, (mode_t) (job.rules.newFileMode & 07777)));

    if (! fd.isOpen())
    {
        // EISDIR: a kernel older than O_TMPFILE; EOPNOTSUPP: a file system without it.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return false;

        result = failureFrom (errno);
        return true;
    }

    lockWhileWriting (fd.get());
    int errorNumber = 0;

    if (! fill (fd.get(), job, errorNumber))
    {
        result = failureFrom (errorNumber);
        return true;
    }

    if (! job.rules.replaceExisting)
    {
        const int e = linkDescriptor (fd.get(), job.folder, job.name);

        if (cannotLinkDescriptors (e))
            return false;

        result = e == 0 ? Result { Status::written, {} }
                        : e == EEXIST ? Result { Status::existsAlready, {} } : failureFrom (e);
        return true;
    }

    // A rename is the only way to replace atomically, and it needs a name.
    for (int slot = 0; slot < AtomicFileWriter::numTemporarySlots; ++slot)
    {
        const auto temp = AtomicFileWriter::temporaryName (job.name, slot);
        const int e = linkDescriptor (fd.get(), job.folder, temp);

        if (e == EEXIST)
            continue;

        if (cannotLinkDescriptors (e))
            return false;

        if (e != 0)
        {
            result = failureFrom (e);
            return true;
        }

        result = replaceWith (job, temp);

        if (! result.written())
            (void) ::unlinkat (job.folder, temp.c_str(), 0);

        return true;
    }

    result = failureFrom (EEXIST);
    return true;
}

// Why a folder could not be opened: a symbolic link in the way, or errno's number.
struct FolderProblem
{
    int errorNumber = 0;
    bool link = false;
};

// The folder name inside parent, entered as itself (never through a link)
// and made first when missing and asked for: its O_PATH descriptor, or -1.
int enterFolder (int parent, const std::string& name, bool make, FolderProblem& problem)
{
    int fd = ::openat (parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0 && errno == ENOENT && make)
    {
        if (::mkdirat (parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        {
            problem.errorNumber = errno;
            return -1;
        }

        fd = ::openat (parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }

    if (fd >= 0)
        return fd;

    problem.errorNumber = errno;
    struct stat info {};
    problem.link = ::fstatat (parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (info.st_mode);
    return -1;
}

// folder without a trailing separator ("/out/" is "/out").
std::filesystem::path withoutTrailingSeparator (const std::filesystem::path& folder)
{
    const auto normal = folder.lexically_normal();
    return normal.has_filename() || ! normal.has_parent_path() ? normal : normal.parent_path();
}

// Opens folderPath (O_PATH): by its name, or below within step by step
// without following a link, making what is missing there when asked. -1
// when it cannot.
int openFolder (const std::filesystem::path& folderPath, const std::filesystem::path& within, bool make,
                FolderProblem& problem)
{
    const auto root = withoutTrailingSeparator (within);
    const auto relative = within.empty() ? std::filesystem::path()
                                         : withoutTrailingSeparator (folderPath).lexically_relative (root);
    const bool below = ! relative.empty() && *relative.begin() != "..";
    Descriptor fd (::open ((below ? root : folderPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));

    if (! fd.isOpen())
    {
        problem.errorNumber = errno;
        return -1;
    }

    for (const auto& part : below ? relative : std::filesystem::path())
    {
        if (part == ".")
            continue;

        const int next = enterFolder (fd.get(), part.native(), make, problem);

        if (next < 0)
            return -1;

        fd.reset (next);
    }

    const int opened = fd.get();
    fd.release();
    return opened;
}

// Makes the new name itself durable; the file is complete either way.
void syncFolder (int folder)
{
    const Descriptor fd (::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    if (fd.isOpen())
        (void) ::fsync (fd.get());
}
} // namespace

std::string AtomicFileWriter::temporaryName (const std::string& name, int slot)
{
    return "." + name + ".saving-" + std::to_string (slot);
}

AtomicFileWriter::Result AtomicFileWriter::write (const std::filesystem::path& destination, const void* data, size_t size,
                                                  const Rules& rules)
{
    const auto name = destination.filename().native();

    if (name.empty() || name == "." || name == "..")
        return failure ("the destination is a folder");

    const auto folderPath = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path (".");
    FolderProblem problem;
    const Descriptor folder (openFolder (folderPath, rules.within, false, problem));

    if (! folder.isOpen())
        return problem.link ? failure (linkInTheWay)
             : problem.errorNumber == ENOENT || problem.errorNumber == ENOTDIR ? failure ("the folder does not exist")
                                                                              : failureFrom (problem.errorNumber);

    Job job { folder.get(), name, data, size, rules };
    Result result;

    if (! lookAtName (job, result))
        return result;

    if (job.exists && ! rules.replaceExisting)
        return { Status::existsAlready, {} };

    if (job.exists && isKept (rules, job.existing))
        return failure ("it is one of the photos being adjusted");

    removeLeftovers (job);

    if (rules.temporaryFile == TemporaryFile::namedOnly || ! writeThroughUnnamedFile (job, result))
        result = writeThroughNamedFile (job);

    if (result.written())
        syncFolder (folder.get());

    return result;
}

AtomicFileWriter::Result AtomicFileWriter::makeFolders (const std::filesystem::path& within,
                                                       const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories (within, error);

    if (error)
        return failure (error.message());

    FolderProblem problem;
    const Descriptor made (openFolder (folder, within, true, problem));

    if (! made.isOpen())
        return failure (problem.link ? juce::String (linkInTheWay)
                                     : problem.errorNumber == ENOTDIR ? juce::String ("not a folder")
                                                                      : juce::String (std::strerror (problem.errorNumber)));

    return { Status::written, {} };
}

} // namespace ochrella::imaging
