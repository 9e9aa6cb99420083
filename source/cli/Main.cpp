// ochrella-cli: the program's colour adjustment for whole folders, without a
// window. It uses no display: nothing here starts the framework's GUI.
#include "cli/run/CliBatch.h"
#include "cli/options/CliOptions.h"
#include "cli/run/StopSignalWatcher.h"
#include "imaging/files/PathNames.h"
#include "imaging/formats/ImageFileIO.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

using namespace ochrella::imaging;
using namespace ochrella::cli;

#if OCHRELLA_WITH_JEMALLOC
// jemalloc's settings, read when it starts. Every photo takes a few hundred
// megabytes in blocks of tens (the decoded picture, the encoder's table of
// all the picture's coefficients, the file): on 4 KB pages, filling them and
// missing the TLB over them cost as much as decoding and encoding the photo
// (measured on a virtual machine). Huge pages (thp), and large blocks kept
// for the next photo instead of handed back at once (no oversize arena),
// take most of that away. What is handed back is unmapped too (no retain):
// under an address-space limit (ulimit -v) pages kept mapped would count
// against it for ever.
extern "C"
{
    const char* malloc_conf = "thp:always,metadata_thp:auto,oversize_threshold:0,retain:false";
}
#endif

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

    // The problem may quote an argument or a file's contents: shown with its
    // control characters escaped, it stays one line that drives no terminal.
    int usageError (const juce::String& problem)
    {
        writeText (STDERR_FILENO, "ochrella-cli: " + PathNames::controlsEscaped (problem) + "\nTry 'ochrella-cli --help' for more information.\n");
        return CliBatch::exitUsage;
    }
}

int main (int argc, char* argv[])
{
    // The arguments' bytes as given: paths in any encoding stay what they are.
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    std::error_code noWorkingDirectory;
    const auto workingDirectory = std::filesystem::current_path (noWorkingDirectory);

    const auto parsed = CliOptions::parse (arguments, workingDirectory);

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

    if (parsed.options.memoryLimit > 0)
        ImageFileIO::setMemoryLimit (parsed.options.memoryLimit);

    CliBatch::Output output;
    output.toStandardOutput = [] (const juce::String& text) { writeText (STDOUT_FILENO, text); };
    output.toStandardError = [] (const juce::String& text) { writeText (STDERR_FILENO, text); };
    output.showProgress = ::isatty (STDERR_FILENO) != 0 && ! parsed.options.quiet;

    CliBatch batch (parsed.options, std::move (output));
    const StopSignalWatcher watcher ([&batch] (int signalNumber) { batch.interrupt (signalNumber); });
    return batch.run();
}
