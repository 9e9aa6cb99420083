/*
 * Turns the first command-line argument into the file to open, trying it as a file URI before
 * taking it as a path.
 */
#include "window/app/CommandLineFile.h"

namespace ochrella::window
{

namespace CommandLineFile
{
    juce::File fileToOpen (const juce::StringArray& arguments, const juce::File& workingFolder)
    {
        if (arguments.isEmpty() || arguments[0].isEmpty())
            return {};

        const auto& argument = arguments[0];

        if (argument.startsWithIgnoreCase ("file://"))
        {
            const juce::URL url (argument);
            return url.isLocalFile() ? url.getLocalFile() : juce::File();
        }

        const auto file = workingFolder.getChildFile (argument);

        // The existence test lets a file whose name begins with a dash still open.
        if (argument.startsWithChar ('-') && ! file.exists())
            return {};

        return file;
    }
}

} // namespace ochrella::window
