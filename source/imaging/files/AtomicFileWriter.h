#pragma once

#include <juce_core/juce_core.h>

#include "imaging/files/FileIdentity.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <ctime>
#include <set>

namespace ochrella::imaging
{

// The one way this program puts a file on disk. Every save (s, Save As, the
// drag-out file, both batches) goes through write:
//
// - The destination's folder is opened once and everything after happens
//   relative to that descriptor, so a folder renamed or swapped meanwhile
//   cannot redirect the file.
// - The bytes go to a temporary file in that folder, flushed to disk, and the
//   result is put in place only when whole. The temporary has no name while
//   it is written (O_TMPFILE); where the file system cannot make unnamed
//   files, it is a hidden ".<name>.saving-<n>" instead.
// - Nothing is written through a symbolic link. A link at the destination's
//   name is a file that exists: kept, or replaced as a link (its target is
//   never touched). Below the rules' `within` folder (a batch's output
//   folder) every folder is entered, or made, one step at a time and none
//   through a link, so that a link to a folder placed in the output tree
//   cannot take the result outside it.
// - With replaceExisting false, "the result exists already" is decided at the
//   moment the result is put in place (the complete file is linked in, which
//   fails when the name is taken), so a file that appeared during the work,
//   from another program or another run, is never replaced.
// - The files in `keep` (a batch's own sources, by device and inode) are
//   never replaced, whatever name leads to them.
// - A new file gets newFileMode less the umask (a result takes its source's
//   permission bits, as cp does); a replaced file keeps its own.
// - With a modification time in the rules, the file has it before it is put
//   in place (a batch that keeps its sources' dates).
// - Hidden temporaries that a killed earlier save of the same name left
//   behind are removed; one that a live process is still writing is not
//   (each writer holds a lock on its temporary while it exists). On NFS,
//   whose locks belong to processes, two saves of one name in one process at
//   once could take each other's temporary for a leftover: the one that loses
//   it fails and says so, nothing is lost.
//
// Reasons: "the destination is a folder", "the folder does not exist",
// "the disk is full", "no permission to write there", "the disk is
// read-only", "it is one of the photos being adjusted",
// "cannot write the file (<the system's message>)".
class AtomicFileWriter
{
public:
    enum class TemporaryFile { unnamedWhenPossible, namedOnly };

    struct Rules
    {
        bool replaceExisting = true;
        std::shared_ptr<const std::set<FileIdentity>> keep;
        unsigned int newFileMode = 0666;
        TemporaryFile temporaryFile = TemporaryFile::unnamedWhenPossible;
        std::optional<timespec> modificationTime;   // none: the time of writing
        // Where following links stops: the folders between it and the
        // destination are entered without following any (it itself, named
        // by the user, is opened by its name). Empty: the destination's
        // folder is opened by its name.
        std::filesystem::path within;
    };

    enum class Status { written, existsAlready, failed };

    struct Result
    {
        Status status = Status::failed;
        juce::String error;   // when failed

        bool written() const noexcept { return status == Status::written; }
    };

    static Result write (const std::filesystem::path& destination, const void* data, size_t size, const Rules& rules);

    // Makes folder and its missing parents: within and those above it by
    // their names (as create_directories does), those below it one step at a
    // time with no link followed. written() when folder is there, a folder;
    // otherwise the reason: linkInTheWay, "not a folder" or the system's message.
    static Result makeFolders (const std::filesystem::path& within, const std::filesystem::path& folder);

    static constexpr const char* linkInTheWay = "a symbolic link is in its way; links are not followed";

    // The hidden name the temporary for destination name takes in slot n.
    static std::string temporaryName (const std::string& name, int slot);

    // Slots tried for the hidden temporary: as many saves of one name as may
    // run at once, and the leftovers of killed ones.
    static constexpr int numTemporarySlots = 16;
};

} // namespace ochrella::imaging
