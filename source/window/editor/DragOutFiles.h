#pragma once

#include <juce_core/juce_core.h>

namespace ochrella::window
{

// Where the after view writes the file it hands to other programs, and how
// that file is named to them.
namespace DragOutFiles
{
    // A folder of this process's own under the temporary folder,
    // "ochrella-drag-<process id>-<random>", created on first use by mkdtemp
    // (owner-only permissions, unguessable name), so no other user can read
    // the file or plant one in its place. Created again when it has gone;
    // invalid when it cannot be created. The first call also removes the
    // folders that killed or crashed runs of the program left behind.
    juce::File privateFolder();

    // Removes the folders "ochrella-drag-<process id>-*" of this user under the
    // temporary folder whose process no longer runs (a killed or crashed run).
    void removeLeftOverFolders();

    // True when file lies inside the private folder (a drag file of our own).
    bool isInPrivateFolder (const juce::File& file);

    // Removes the private folder and everything in it (at quit).
    void removePrivateFolder();

    // Removes the private folder only when no file is left in it.
    void removePrivateFolderIfEmpty();

    // The file:// URI of a file, every byte outside the unreserved characters
    // and '/' percent-encoded, so names such as "photo 50%.jpg" or "été.jpg"
    // reach the receiving program intact. (Given a full URI, the framework's
    // X11 drag source passes it on unchanged instead of prefixing the raw path.)
    juce::String fileUriFor (const juce::File& file);
}

} // namespace ochrella::window
