/*
 * Keeps one temporary folder per process, made on the first request, and writes file paths as
 * URIs. The folder's path sits in a function-local static that privateFolder fills and
 * removePrivateFolder empties; an empty path means none exists.
 */
#include "DragOutFiles.h"
#include <cstdlib>

namespace DragOutFiles
{
    namespace
    {
        juce::File& folderSlot()
        {
            static juce::File folder;
            return folder;
        }
    }

    juce::File privateFolder()
    {
        auto& folder = folderSlot();

        // A folder deleted from outside fails this test, and a new one is made.
        if (folder != juce::File() && folder.isDirectory())
            return folder;

        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        base.createDirectory();

        // mkdtemp makes the folder with mode 0700 and an unguessable name.
        auto pattern = base.getChildFile ("ochrella-drag-XXXXXX").getFullPathName().toStdString();

        // mkdtemp writes the final name over the X's, so the pattern has to be a writable string.
        if (mkdtemp (pattern.data()) == nullptr)
            return {};

        folder = juce::File (juce::String (pattern));
        return folder;
    }

    void removePrivateFolder()
    {
        auto& folder = folderSlot();

        if (folder != juce::File())
            folder.deleteRecursively();

        folder = juce::File();
    }

    juce::String fileUriFor (const juce::File& file)
    {
        const auto utf8 = file.getFullPathName().toStdString();
        juce::String uri ("file://");

        for (char ch : utf8)
        {
            // Without the unsigned cast, é (bytes C3 A9) could turn negative; this way it becomes
            // %C3%A9.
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
