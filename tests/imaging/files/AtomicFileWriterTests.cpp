/*
 * Writes small results into throwaway folders and compares the status, the error text and the
 * folder's whole contents afterwards. One table of cases is run with existing results kept or
 * replaced and with both kinds of temporary file; separate tests check permission bits, names as
 * bytes, and links below an output folder. A case first puts files in place, then calls the
 * writer, then turns the folder into one sorted line of text, so a stray temporary or a changed
 * neighbour fails the comparison as a wrong result does. The preparation has to come first, since
 * the rules take the source's identity from the file on disk.
 */
#include "TestHelpers.h"
#include "imaging/files/AtomicFileWriter.h"
#include "imaging/files/PathNames.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ochrella::imaging;

namespace fs = std::filesystem;

namespace
{
    using Status = AtomicFileWriter::Status;
    using Kind = AtomicFileWriter::TemporaryFile;

    const std::string newBytes = "NEW";

    // Reads through a descriptor opened by the path's own bytes. A file that cannot be opened
    // gives "?", which no expected line contains, so it shows up as a mismatch.
    std::string contentsOf (const fs::path& file)
    {
        std::string bytes;
        const int fd = ::open (file.c_str(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return "?";

        char buffer[256];

        for (ssize_t n; (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
            bytes.append (buffer, (size_t) n);

        ::close (fd);
        return bytes;
    }

    // Everything in the folder, sorted: "name=contents" for a file,
    // "name->target" for a link, "name/" for a folder. Leftovers show too.
    std::string describeFolder (const fs::path& folder)
    {
        std::vector<std::string> entries;
        DIR* dir = ::opendir (folder.c_str());

        while (const auto* e = ::readdir (dir))
        {
            const std::string name (e->d_name);

            if (name == "." || name == "..")
                continue;

            const auto path = folder / name;
            // lstat describes a link itself and not its target. With stat, a replaced link and a
            // kept one could look alike, and a dangling link could not be described.
            struct stat info {};
            ::lstat (path.c_str(), &info);

            if (S_ISLNK (info.st_mode))
                entries.push_back (name + "->" + fs::read_symlink (path).native());
            else if (S_ISDIR (info.st_mode))
                entries.push_back (name + "/");
            else
                entries.push_back (name + "=" + contentsOf (path));
        }

        ::closedir (dir);
        // readdir gives names in no set order. Sorting by bytes puts dot names first, so a
        // leftover ".o.png.saving-0" comes before "o.png".
        std::sort (entries.begin(), entries.end());
        std::string text;

        for (const auto& e : entries)
            text += (text.empty() ? "" : " ") + e;

        return text;
    }

    // What one write must give. The error is compared even on success, where it must be empty.
    struct Expected
    {
        Status status;
        const char* error;
        const char* folder;   // describeFolder afterwards
    };

    // A source photo s.png, another file o.png, and whatever the case puts at
    // the result's name r.png. The batch's own source is to be kept.
    struct Case
    {
        const char* what;
        // Runs once s.png and o.png exist, so it may link to either.
        std::function<void (const fs::path&)> prepare;
        Expected keeping, replacing;
    };

    // Returns nothing because gtest's ASSERT macros need a void function. A failure here leaves
    // this helper but not the test that called it.
    void makeFile (const fs::path& path, const std::string& bytes)
    {
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE (fd, 0);
        // A short write counts as a failure too; the cast matches write's signed result.
        ASSERT_EQ (::write (fd, bytes.data(), bytes.size()), (ssize_t) bytes.size());
        ::close (fd);
    }

    // Makes a symbolic link, target first. The target is stored as given, so a relative one is
    // resolved from the link's own folder. The hard link case calls ::link, the system's function,
    // instead.
    void link (const char* target, const fs::path& at)   { ASSERT_EQ (::symlink (target, at.c_str()), 0); }

    // The source must already be in the folder: its identity is looked up here and dereferenced
    // unchecked. Permission bits and `within` stay at their defaults.
    AtomicFileWriter::Rules rulesFor (const fs::path& folder, bool replace, Kind kind)
    {
        AtomicFileWriter::Rules rules;
        rules.replaceExisting = replace;
        rules.temporaryFile = kind;
        auto keep = std::make_shared<std::set<FileIdentity>>();
        // Keeps the source by identity and not by name, so r.png is recognised as the source when
        // it is a hard link to it.
        keep->insert (*FileIdentity::of (folder / "s.png"));
        rules.keep = keep;
        return rules;
    }

    // Owns the descriptor whose lock plays the live save; -1 means none. Closing the descriptor
    // drops the lock.
    struct HeldTemporary
    {
        int fd = -1;
        ~HeldTemporary() { if (fd >= 0) ::close (fd); }
    };
}

// What is on disk after a write, for every kind of thing that can be at the
// result's name, keeping or replacing existing results, with either kind of
// temporary file.
TEST (AtomicFileWriter, WhatIsOnDiskAfterwards)
{
    // Declared before the table because one case's lambda captures it by reference and fills it
    // in.
    HeldTemporary held;

    // Each row gives the outcome for keeping first, then for replacing. The rows are reused for
    // both kinds of temporary file, so they must hold whichever kind the writer uses.
    const Case cases[] = {
        { "nothing there",
          [] (const fs::path&) {},
          { Status::written, "", "o.png=O r.png=NEW s.png=S" },
          { Status::written, "", "o.png=O r.png=NEW s.png=S" } },

        { "an earlier result",
          [] (const fs::path& d) { makeFile (d / "r.png", "OLD"); },
          { Status::existsAlready, "", "o.png=O r.png=OLD s.png=S" },
          { Status::written, "", "o.png=O r.png=NEW s.png=S" } },

        { "a link to the source: replaced as a link, the source untouched",
          [] (const fs::path& d) { link ("s.png", d / "r.png"); },
          { Status::existsAlready, "", "o.png=O r.png->s.png s.png=S" },
          { Status::written, "", "o.png=O r.png=NEW s.png=S" } },

        { "a link to another file: that file untouched",
          [] (const fs::path& d) { link ("o.png", d / "r.png"); },
          { Status::existsAlready, "", "o.png=O r.png->o.png s.png=S" },
          { Status::written, "", "o.png=O r.png=NEW s.png=S" } },

        { "a dangling link: nothing made where it points",
          [] (const fs::path& d) { link ("gone.png", d / "r.png"); },
          { Status::existsAlready, "", "o.png=O r.png->gone.png s.png=S" },
          { Status::written, "", "o.png=O r.png=NEW s.png=S" } },

        { "a hard link to the source: never replaced",
          [] (const fs::path& d) { ASSERT_EQ (::link ((d / "s.png").c_str(), (d / "r.png").c_str()), 0); },
          { Status::existsAlready, "", "o.png=O r.png=S s.png=S" },
          { Status::failed, "it is one of the photos being adjusted", "o.png=O r.png=S s.png=S" } },

        { "a folder",
          [] (const fs::path& d) { fs::create_directory (d / "r.png"); },
          { Status::failed, "the destination is a folder", "o.png=O r.png/ s.png=S" },
          { Status::failed, "the destination is a folder", "o.png=O r.png/ s.png=S" } },

        { "leftovers of killed saves of this name are removed, others' are not",
          [] (const fs::path& d)
          {
              // Two numbers for r.png and one file for o.png: both of the former must go, while
              // the latter stays, since it belongs to another result.
              makeFile (d / ".r.png.saving-0", "half");
              makeFile (d / ".r.png.saving-5", "half");
              makeFile (d / ".o.png.saving-0", "half");
          },
          { Status::written, "", ".o.png.saving-0=half o.png=O r.png=NEW s.png=S" },
          { Status::written, "", ".o.png.saving-0=half o.png=O r.png=NEW s.png=S" } },

        { "a temporary that a live save holds stays",
          [&held] (const fs::path& d)
          {
              makeFile (d / ".r.png.saving-0", "busy");
              held.fd = ::open ((d / ".r.png.saving-0").c_str(), O_RDONLY | O_CLOEXEC);
              // flock ties a lock to one opening of the file, so this one conflicts with a lock
              // tried through another opening, even within the same process.
              ASSERT_EQ (::flock (held.fd, LOCK_EX), 0);
          },
          { Status::written, "", ".r.png.saving-0=busy o.png=O r.png=NEW s.png=S" },
          { Status::written, "", ".r.png.saving-0=busy o.png=O r.png=NEW s.png=S" } },
    };

    for (const auto kind : { Kind::unnamedWhenPossible, Kind::namedOnly })
    {
        for (const bool replace : { false, true })
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (std::string (c.what) + (replace ? ", replacing" : ", keeping")
                              + (kind == Kind::namedOnly ? ", named temporary" : ""));
                // A fresh folder for each of the 36 runs (2 kinds, 2 rules, 9 cases), so nothing
                // carries over.
                TestHelpers::TempFolder temp;
                const auto folder = PathNames::fromFile (temp.folder);
                makeFile (folder / "s.png", "S");
                makeFile (folder / "o.png", "O");
                c.prepare (folder);

                const auto result = AtomicFileWriter::write (folder / "r.png", newBytes.data(), newBytes.size(),
                                                             rulesFor (folder, replace, kind));
                const auto& expected = replace ? c.replacing : c.keeping;
                EXPECT_EQ (result.status, expected.status);
                EXPECT_EQ (result.error, expected.error);
                EXPECT_EQ (describeFolder (folder), expected.folder);

                if (held.fd >= 0)
                {
                    ::close (held.fd);
                    // Without the reset, the next case would close this number again, by then
                    // perhaps another file's descriptor.
                    held.fd = -1;
                }
            }
        }
    }
}

// A new file takes the given bits less the umask; a replaced one keeps its own.
TEST (AtomicFileWriter, PermissionBits)
{
    // An existingMode of -1 means that nothing is at the destination beforehand. For a new file
    // the expected bits are newFileMode with the umask's bits cleared: 0666 less 027 gives 0640.
    struct Case { const char* what; int existingMode; unsigned int newFileMode; mode_t umask; int expected; };
    const Case cases[] = {
        { "a private source's result is private",    -1,   0600, 022, 0600 },
        { "an ordinary source's result",             -1,   0644, 022, 0644 },
        { "less the umask",                          -1,   0666, 027, 0640 },
        { "a replaced result keeps its own bits",    0640, 0600, 022, 0640 },
    };

    for (const auto kind : { Kind::unnamedWhenPossible, Kind::namedOnly })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            TestHelpers::TempFolder temp;
            const auto destination = PathNames::fromFile (temp / "r.png");

            if (c.existingMode >= 0)
            {
                makeFile (destination, "OLD");
                // chmod sets the exact bits, whereas those given to open in makeFile are cut by
                // the umask.
                ASSERT_EQ (::chmod (destination.c_str(), (mode_t) c.existingMode), 0);
            }

            // replaceExisting stays at its default, and the last case relies on that default to
            // replace.
            AtomicFileWriter::Rules rules;
            rules.newFileMode = c.newFileMode;
            rules.temporaryFile = kind;
            // The umask belongs to the whole process, so it is put back straight after the write,
            // before an assertion can leave the test.
            const auto previous = ::umask (c.umask);
            const auto result = AtomicFileWriter::write (destination, newBytes.data(), newBytes.size(), rules);
            ::umask (previous);

            ASSERT_TRUE (result.written()) << result.error;
            struct stat info {};
            ASSERT_EQ (::stat (destination.c_str(), &info), 0);
            // The mask drops the file type and keeps the permission, set-id and sticky bits.
            EXPECT_EQ ((int) (info.st_mode & 07777), c.expected);
        }
    }
}

// Names are bytes: a Latin-1 name is written under exactly those bytes.
TEST (AtomicFileWriter, NamesThatAreNotUtf8AndMissingFolders)
{
    TestHelpers::TempFolder temp;
    const auto folder = PathNames::fromFile (temp.folder);
    // The byte E9 followed by "_" is not valid UTF-8. The escape ends at the underscore; a hex
    // digit there would be taken into it.
    const fs::path latin1 = folder / "caf\xe9_adjusted.png";

    EXPECT_TRUE (AtomicFileWriter::write (latin1, newBytes.data(), newBytes.size(), {}).written());
    EXPECT_EQ (describeFolder (folder), "caf\xe9_adjusted.png=NEW");

    const auto missing = AtomicFileWriter::write (folder / "nowhere" / "r.png", newBytes.data(), newBytes.size(), {});
    EXPECT_EQ (missing.status, Status::failed);
    EXPECT_EQ (missing.error, "the folder does not exist");
}

// Below the rules' `within` folder no link is followed, whether the folder
// is made (makeFolders, for a batch's output tree) or entered to write: a
// link to a folder placed there, at any depth, leaves what it points to
// untouched. `within` itself is opened by its name, as the user gave it.
TEST (AtomicFileWriter, NoLinkIsFollowedBelowTheOutputFolder)
{
    TestHelpers::TempFolder temp;
    const auto root = PathNames::fromFile (temp.folder);
    const auto out = root / "out", elsewhere = root / "elsewhere";
    fs::create_directories (out / "real");
    fs::create_directories (elsewhere);
    // Both links lead to root/elsewhere: this one climbs one folder, and the deeper one, inside
    // out/real, climbs two.
    link ("../elsewhere", out / "link");
    link ("../../elsewhere", out / "real" / "deeper-link");
    link ("out", root / "out-alias");
    makeFile (out / "file", "F");

    struct Made { fs::path within, folder; const char* error; };
    // The rows share one tree and run in order. The successful ones cover a trailing slash on
    // `within`, a folder equal to `within`, a `within` that is itself a link, and one whose
    // parents have yet to be made.
    const Made made[] = {
        { out, out / "new" / "nested", "" },
        { out.native() + "/", out / "real" / "new", "" },
        { out, out, "" },
        { root / "out-alias", root / "out-alias" / "via-alias", "" },
        { root / "missing" / "out", root / "missing" / "out" / "sub", "" },
        { out, out / "link", AtomicFileWriter::linkInTheWay },
        { out, out / "link" / "under", AtomicFileWriter::linkInTheWay },
        { out, out / "real" / "deeper-link" / "x", AtomicFileWriter::linkInTheWay },
        { out, out / "file" / "x", "not a folder" },
    };

    for (const auto& m : made)
    {
        const auto result = AtomicFileWriter::makeFolders (m.within, m.folder);
        EXPECT_EQ (result.written(), juce::String (m.error).isEmpty()) << m.folder;
        EXPECT_EQ (result.error, m.error) << m.folder;

        if (result.written())
        {
            EXPECT_TRUE (fs::is_directory (m.folder)) << m.folder;
        }
    }

    // Still empty, so the refused rows made neither "under" nor "x" on the far side of a link.
    EXPECT_EQ (describeFolder (elsewhere), "");
    // Made through out-alias, yet found in out: a link given as `within` itself is followed.
    EXPECT_TRUE (fs::is_directory (out / "via-alias"));

    // A link put in place after the folders were made is not written through either.
    AtomicFileWriter::Rules rules;
    rules.within = out;
    const auto throughLink = AtomicFileWriter::write (out / "link" / "r.png", newBytes.data(), newBytes.size(), rules);
    EXPECT_EQ (throughLink.status, Status::failed);
    EXPECT_EQ (throughLink.error, AtomicFileWriter::linkInTheWay);
    EXPECT_EQ (describeFolder (elsewhere), "");

    // Uses the folders that the first row of the table made.
    EXPECT_TRUE (AtomicFileWriter::write (out / "new" / "nested" / "r.png", newBytes.data(), newBytes.size(), rules).written());
    EXPECT_EQ (describeFolder (out / "new" / "nested"), "r.png=NEW");
    EXPECT_EQ (AtomicFileWriter::write (out / "gone" / "r.png", newBytes.data(), newBytes.size(), rules).error,
               "the folder does not exist");

    // Without `within`, the destination's folder is opened by its name, as ever.
    EXPECT_TRUE (AtomicFileWriter::write (out / "link" / "r.png", newBytes.data(), newBytes.size(), {}).written());
    // The same path was refused above, so the refusal came from `within` and not from a broken
    // link. This has to stay last, as it fills the folder that the earlier checks need empty.
    EXPECT_EQ (describeFolder (elsewhere), "r.png=NEW");
}
