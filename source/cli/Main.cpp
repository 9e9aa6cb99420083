// ochrella-cli: the program's colour adjustment for whole folders, without a
// window. It uses no display: nothing here starts the framework's GUI.
#include "cli/CliBatch.h"
#include "cli/CliOptions.h"
#include "cli/StopSignalWatcher.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace
{
    // Straight to the descriptor, unbuffered: the progress bar shows at once.
    void writeText (int fd, const juce::String& text)
    {
        const char* data = text.toRawUTF8();
        auto size = text.getNumBytesAsUTF8();

        while (size > 0)
        {
            const auto n = ::write (fd, data, size);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return;   // a closed pipe or a full disk: nothing more to say there

            data += n;
            size -= (size_t) n;
        }
    }

    int usageError (const juce::String& problem)
    {
        writeText (STDERR_FILENO, "ochrella-cli: " + problem + "\nTry 'ochrella-cli --help' for more information.\n");
        return CliBatch::exitUsage;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = CliOptions::parse (arguments, juce::File::getCurrentWorkingDirectory());

    if (parsed.error.isNotEmpty())
        return usageError (parsed.error);

    if (parsed.options.help)
    {
        writeText (STDOUT_FILENO, CliOptions::helpText());
        return CliBatch::exitOk;
    }

    if (parsed.options.version)
    {
        writeText (STDOUT_FILENO, CliOptions::versionLine() + "\n");
        return CliBatch::exitOk;
    }

    // A reader that went away (| head) must not end the run half-way.
    ::signal (SIGPIPE, SIG_IGN);

    CliBatch::Output output;
    output.toStandardOutput = [] (const juce::String& text) { writeText (STDOUT_FILENO, text); };
    output.toStandardError = [] (const juce::String& text) { writeText (STDERR_FILENO, text); };
    output.showProgress = ::isatty (STDERR_FILENO) != 0 && ! parsed.options.quiet;

    CliBatch batch (parsed.options, std::move (output));
    const StopSignalWatcher watcher ([&batch] (int signalNumber) { batch.interrupt (signalNumber); });
    return batch.run();
}
