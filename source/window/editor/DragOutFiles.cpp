/*
 * Keeps one folder per process under the temporary folder for files being dragged out, and builds
 * percent-encoded URIs for them. The folder's path sits in a function-local static that the
 * creating, testing and removing functions share; an empty path means there is none. The path is
 * checked again before it is reused or deleted.
 */
#include "window/editor/DragOutFiles.h"
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ochrella::window
{

namespace DragOutFiles
{
    namespace
    {
        juce::File& folderSlot()
        {
            static juce::File folder;
            return folder;
        }

        bool stillOurs (const juce::File& folder)
        {
            // isDirectory follows links, so the separate link test is what turns down a symbolic
            // link put in the folder's place.
            return folder != juce::File() && folder.isDirectory() && ! folder.isSymbolicLink();
        }

        constexpr const char* prefix = "ochrella-drag-";
    }

    void removeLeftOverFolders()
    {
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);

        for (const auto& entry : juce::RangedDirectoryIterator (base, false, juce::String (prefix) + "*",
                                                                juce::File::findDirectories))
        {
            // Only names as privateFolder makes them: <prefix><pid>-<6 characters>.
            const auto folder = entry.getFile();
            const auto rest = folder.getFileName().substring ((int) std::strlen (prefix));
            const auto dash = rest.indexOfChar ('-');
            const auto pidText = rest.substring (0, dash);

            // With process 1234 the rest reads like "1234-Ab3xYz": dash is 4 and the length 11,
            // which is 4 + 7 (the dash and six characters). Nine digits at most keep the number
            // within an int.
            if (dash <= 0 || dash > 9 || rest.length() != dash + 7 || ! pidText.containsOnly ("0123456789"))
                continue;

            const auto pid = (pid_t) pidText.getIntValue();

            // Signal 0 sends nothing and only asks whether the process exists. ESRCH means it has
            // ended; another error, such as EPERM for a process of another user, leaves the folder
            // alone.
            if (pid <= 0 || pid == ::getpid() || ::kill (pid, 0) == 0 || errno != ESRCH)
                continue;

            struct stat info {};

            // lstat looks at the entry itself, so a link with a matching name does not count as a
            // folder.
            if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0
                 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
                continue;

            folder.deleteRecursively (false);
        }
    }

    juce::File privateFolder()
    {
        auto& folder = folderSlot();

        if (stillOurs (folder))
            return folder;

        folder = juce::File();

        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        base.createDirectory();

        static bool sweptOnce = false;

        // The flag is set before the sweep, so a later call that has to create the folder again
        // does not sweep again.
        if (! std::exchange (sweptOnce, true))
            removeLeftOverFolders();

        // mkdtemp makes the folder with mode 0700 and an unguessable name, and
        // fails rather than reuse anything that is already there.
        auto pattern = base.getChildFile (juce::String (prefix) + juce::String ((int) ::getpid()) + "-XXXXXX")
                           .getFullPathName().toStdString();

        // mkdtemp writes the six final characters into pattern's own buffer. On failure the slot
        // is still empty from the reset above, so the next call tries again.
        if (mkdtemp (pattern.data()) == nullptr)
            return {};

        folder = juce::File (juce::String::fromUTF8 (pattern.c_str()));
        return folder;
    }

    bool isInPrivateFolder (const juce::File& file)
    {
        const auto& folder = folderSlot();
        return folder != juce::File() && file.isAChildOf (folder);
    }

    void removePrivateFolder()
    {
        auto& folder = folderSlot();

        if (stillOurs (folder))
            folder.deleteRecursively();

        folder = juce::File();
    }

    void removePrivateFolderIfEmpty()
    {
        auto& folder = folderSlot();

        if (! stillOurs (folder))
        {
            folder = juce::File();
            return;
        }

        // Deleting a folder fails while anything is left in it.
        if (folder.deleteFile())
            folder = juce::File();
    }

    juce::String fileUriFor (const juce::File& file)
    {
        const auto utf8 = file.getFullPathName().toStdString();
        juce::String uri ("file://");

        // Works on the UTF-8 bytes: "é" is C3 A9 and becomes "%C3%A9". Without the unsigned cast
        // such bytes could turn negative; the padding gives byte 0A two digits.
        for (char ch : utf8)
        {
            const auto c = static_cast<unsigned char> (ch);
            const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                                 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
            if (unreserved)
                uri << (char) c;
            else
                uri << '%' << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }

        return uri;
    }
}

} // namespace ochrella::window
