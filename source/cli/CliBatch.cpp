/*
 * Runs one batch from the command line: plans it, makes the output folder, lets a BatchRunner work
 * through the photos and ends with a summary and an exit code. The calling thread blocks in
 * runBatch while the workers report through reportOutcome, which updates the tally and redraws the
 * bar. An interrupt may come from another thread meanwhile; runnerLock guards the runner's
 * creation against it, and interruptedBy carries the signal to the summary and the exit code.
 */
#include "cli/CliBatch.h"

#include "files/PathNames.h"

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
    runner.reset();   // before the tally its reports write
}

juce::String CliBatch::progressBar (const BatchTally& tally, int width)
{
    const int total = tally.getTotal(), done = tally.getNumHandled();
    // The product is taken in 64 bits so that it cannot overflow before the division, which rounds
    // down: width 20 with 14 of 212 done gives 280 / 212, one "#". An empty batch shows a full
    // bar.
    const int filled = total > 0 ? juce::jlimit (0, width, (int) ((juce::int64) width * done / total)) : width;
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
             + tally.progressText();
}

int CliBatch::run()
{
    const auto plan = BatchPlanner::plan (options.paths, options.outputFolder, options.overwrite);

    // Images that could not be planned are part of the total, since addFailureBeforeStart counts
    // them as handled.
    tally = std::make_unique<BatchTally> (plan.items.size() + plan.failures.size(),
                                          options.overwrite ? 0 : plan.existing.size());

    for (const auto& failure : plan.failures)
    {
        tally->addFailureBeforeStart (failure);
        output.toStandardError (failure + "\n");
    }

    if (! plan.items.isEmpty() && ! prepareOutputFolder())
    {
        // Every planned image counts as failed, so the exit code shows it; the reason has gone to
        // standard error once, from prepareOutputFolder, and is not repeated per image.
        for (const auto& item : plan.items)
            tally->addFailureBeforeStart (BatchPlanner::failureLine (item.source, "cannot make the output folder"));
    }
    else if (! plan.items.isEmpty())
    {
        runBatch (plan);
    }

    if (progressShown)
        output.toStandardError (clearLine);

    const int signal = interruptedBy.load();

    if (! options.quiet)
        output.toStandardOutput (summary (signal) + "\n");

    // The shell's convention for a command ended by a signal: SIGINT (2) gives 130. It comes
    // before the code for failed images.
    if (signal != 0)
        return 128 + signal;

    return tally->getNumFailed() > 0 ? exitSomeFailed : exitOk;
}

void CliBatch::runBatch (const BatchPlan& plan)
{
    // Existing results are kept unless asked otherwise, decided as each is
    // put in place; no source of the batch is ever replaced.
    AtomicFileWriter::Rules rules;
    rules.replaceExisting = options.overwrite;
    rules.keep = plan.sources;

    {
        // Held from the check until the runner has started: an interrupt comes either before, and
        // no runner is made, or after, and finds one to cancel.
        const std::lock_guard<std::mutex> guard (runnerLock);

        if (interruptedBy != 0)
            return;

        // No window waits for these workers: they run at normal priority (a
        // user can nice the whole command).
        runner = std::make_unique<BatchRunner> (plan.items, options.red, options.green, options.blue,
                                                options.jobs > 0 ? options.jobs : BatchRunner::defaultJobs(),
                                                [this] (const BatchRunner::Outcome& o) { reportOutcome (o); },
                                                BatchRunner::Processor(), 0, rules, options.lossless);
        // Drawn before any worker exists, since from then on reportOutcome draws the bar from the
        // workers' threads.
        showProgress();
        runner->start();
    }

    // Waits without runnerLock, which interrupt needs in order to cancel. Once this returns no
    // worker reports any more, so run can read the tally.
    runner->waitUntilDone();
}

void CliBatch::interrupt (int signalNumber)
{
    // Locks a mutex, so this must be called from an ordinary thread, not from inside a signal
    // handler.
    const std::lock_guard<std::mutex> guard (runnerLock);
    int none = 0;
    // Only the first signal is kept: a SIGTERM after a SIGINT still exits with 130. Cancelling
    // again does no harm.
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

    // A folder that exists already is no error to create_directories; the second check makes sure
    // that what stands there is a folder.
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
    tally->add (outcome);
    juce::String line;

    // A result kept because it appeared during the run gets no line; only the bar moves on.
    if (! result.saved && ! result.keptExisting)
    {
        line = path + ": " + result.error;
    }
    else if (result.saved)
    {
        const auto notes = BatchTally::savedNotes (result);

        if (notes.isNotEmpty())
            line = path + ": " + notes;
    }

    // The bar is erased first, so that the line stands on its own; it is
    // drawn again below it.
    if (line.isNotEmpty())
        output.toStandardError ((progressShown ? juce::String (clearLine) : juce::String()) + line + "\n");

    showProgress();
}

void CliBatch::showProgress()
{
    if (! output.showProgress || options.quiet)
        return;

    // Without a line break, so that the next clearLine can erase it; progressShown tells the later
    // writers that there is a bar to erase.
    output.toStandardError (juce::String (clearLine) + progressBar (*tally, output.progressWidth));
    progressShown = true;
}

juce::String CliBatch::summary (int signal) const
{
    const auto recompressed = tally->getNumRecompressed();
    auto text = juce::String (tally->getNumSaved()) + " written"
                  + (recompressed > 0 ? " (" + juce::String (recompressed) + " re-compressed)" : juce::String())
                  + ", " + juce::String (tally->getNumSkipped())
                  + " skipped (result exists already), " + juce::String (tally->getNumFailed()) + " failed";

    if (tally->getNumWithoutMetadata() > 0)
        text << ", " << tally->getNumWithoutMetadata() << " written without their metadata";

    if (tally->getNumWithoutPartOfMetadata() > 0)
        text << ", " << tally->getNumWithoutPartOfMetadata() << " written without part of their metadata";

    if (signal == 0)
        return text;

    // Photos in flight are finished and counted even after an interrupt, so the rest never
    // started: 14 handled of 212 leaves 198.
    return "Interrupted: " + text + ", " + juce::String (tally->getNumNotDone()) + " not started";
}
