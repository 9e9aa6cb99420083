#include "cli/CliBatch.h"

#include "files/PathNames.h"

#include <sched.h>
#include <thread>

namespace
{
    // Erases the progress bar's line (carriage return, clear to the end of the line).
    const char* const clearLine = "\r\x1b[K";
}

CliBatch::CliBatch (CliOptions optionsToUse, Output outputToUse)
    : options (std::move (optionsToUse)), output (std::move (outputToUse))
{
}

CliBatch::~CliBatch()
{
    runner.reset();   // before the counts its reports write
}

int CliBatch::defaultJobs()
{
    cpu_set_t set;

    if (::sched_getaffinity (0, sizeof (set), &set) == 0 && CPU_COUNT (&set) > 0)
        return CPU_COUNT (&set);

    return juce::jmax (1, (int) std::thread::hardware_concurrency());
}

juce::String CliBatch::progressBar (int done, int total, int width)
{
    const int filled = total > 0 ? (int) ((juce::int64) width * done / total) : width;
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
             + juce::String (done) + " of " + juce::String (total);
}

int CliBatch::run()
{
    const auto plan = BatchPlanner::plan (options.paths, options.outputFolder, options.overwrite);

    for (const auto& failure : plan.failures)
        output.toStandardError (failure + "\n");

    counts.failed = plan.failures.size();
    counts.skipped = options.overwrite ? 0 : plan.existing.size();
    counts.toWrite = plan.items.size();

    if (! plan.items.isEmpty() && ! prepareOutputFolder())
        counts.failed += plan.items.size();
    else if (! plan.items.isEmpty())
        runBatch (plan);

    if (counts.progressShown)
        output.toStandardError (clearLine);

    const int signal = interruptedBy.load();

    if (! options.quiet)
        output.toStandardOutput (summary (signal) + "\n");

    if (signal != 0)
        return 128 + signal;

    return counts.failed > 0 ? exitSomeFailed : exitOk;
}

void CliBatch::runBatch (const BatchPlan& plan)
{
    // Existing results are kept unless asked otherwise, decided as each is
    // put in place; no source of the batch is ever replaced.
    AtomicFileWriter::Rules rules;
    rules.replaceExisting = options.overwrite;
    rules.keep = plan.sources;

    {
        const std::lock_guard<std::mutex> guard (runnerLock);

        if (interruptedBy != 0)
            return;

        // No window waits for these workers: they run at normal priority (a
        // user can nice the whole command).
        runner = std::make_unique<BatchRunner> (plan.items, options.red, options.green, options.blue,
                                                options.jobs > 0 ? options.jobs : defaultJobs(),
                                                [this] (const BatchRunner::Outcome& o) { reportOutcome (o); },
                                                BatchRunner::Processor(), 0, rules);
        showProgress (0);
        runner->start();
    }

    runner->waitUntilDone();
}

void CliBatch::interrupt (int signalNumber)
{
    const std::lock_guard<std::mutex> guard (runnerLock);
    int none = 0;
    interruptedBy.compare_exchange_strong (none, signalNumber);

    if (runner != nullptr)
        runner->cancel();
}

bool CliBatch::prepareOutputFolder()
{
    if (options.outputFolder.empty())
        return true;

    // Made as named, byte for byte (with its missing parents).
    std::error_code error;
    std::filesystem::create_directories (options.outputFolder, error);

    if (! error && std::filesystem::is_directory (options.outputFolder, error))
        return true;

    output.toStandardError (PathNames::forDisplay (options.outputFolder) + ": cannot make the folder ("
                            + juce::String (error ? error.message() : std::string ("not a folder")) + ")\n");
    return false;
}

// On a worker thread, one call at a time.
void CliBatch::reportOutcome (const BatchRunner::Outcome& outcome)
{
    const auto& result = outcome.result;
    const auto path = PathNames::forDisplay (outcome.item.source);
    juce::String line;

    // A result that appeared while the batch ran is kept, like those there before it.
    if (result.keptExisting)
    {
        ++counts.skipped;
    }
    else if (! result.saved)
    {
        ++counts.failed;
        line = path + ": " + result.error;
    }
    else
    {
        ++counts.written;

        if (result.metadataNote.isNotEmpty())
            line = path + ": saved without its metadata: " + result.metadataNote;
    }

    // The bar is erased first, so that the line stands on its own; it is
    // drawn again below it.
    if (line.isNotEmpty())
        output.toStandardError ((counts.progressShown ? juce::String (clearLine) : juce::String()) + line + "\n");

    showProgress (runner != nullptr ? runner->getNumFinished() : 0);
}

void CliBatch::showProgress (int done)
{
    if (! output.showProgress || options.quiet)
        return;

    output.toStandardError (juce::String (clearLine) + progressBar (done, counts.toWrite, output.progressWidth));
    counts.progressShown = true;
}

juce::String CliBatch::summary (int signal) const
{
    auto text = juce::String (counts.written) + " written, " + juce::String (counts.skipped)
                  + " skipped (result exists already), " + juce::String (counts.failed) + " failed";

    if (signal == 0)
        return text;

    const int notStarted = counts.toWrite - (runner != nullptr ? runner->getNumFinished() : 0);
    return "Interrupted: " + text + ", " + juce::String (notStarted) + " not started";
}
