#include "window/editor/OpenDialogFolder.h"

namespace ochrella::window
{

namespace OpenDialogFolder
{
    juce::File startFolder (const juce::String& storedFolder)
    {
        // A damaged setting may hold anything; only an absolute path names a folder.
        if (juce::File::isAbsolutePath (storedFolder))
        {
            const juce::File stored (storedFolder);

            if (stored.isDirectory())
                return stored;
        }

        const auto pictures = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);

        if (pictures.isDirectory())
            return pictures;

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }
}

} // namespace ochrella::window
