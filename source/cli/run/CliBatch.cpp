#include "cli/run/CliBatch.h"

#include "cli/run/CliJsonLines.h"
#include "batch/planning/WhiteBalancePlan.h"
#include "imaging/files/PathNames.h"

#include <map>
#include <set>

using namespace ochrella::imaging;
using namespace ochrella::batch;

namespace ochrella::cli
{

namespace
{
    // Erases the progress bar's line (carriage return, clear to the end of the line).
    const char* const clearLine = "\r\x1b[K";

    // A photo's outcome in words: its status for --json, and the reason,
    // which is named on standard error too for a failure or a save that
    // lacks something.
    struct Description
    {
        juce::String status, reason;
        bool named = false;
    };

    Description describe (const ExportResult& result)
    {
        if (result.keptExisting)
            return { "skipped", "result exists already", false };

        if (! result.saved)
            return { "failed", result.error, true };

        const auto notes = BatchTally::savedNotes (result);
        return { "written", notes, notes.isNotEmpty() };
    }

    // "<path>: <reason>" for standard error: whatever the names hold, it is
    // one line and drives no terminal.
    juce::String terminalLine (const std::filesystem::path& path, const juce::String& reason)
    {
        return PathNames::forTerminal (path) + ": " + PathNames::controlsEscaped (reason) + "\n";
    }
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
    const int filled = total > 0 ? juce::jlimit (0, width, (int) ((juce::int64) width * done / total)) : width;
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
             + tally.progressText();
}

int CliBatch::run()
{
    const auto startTime = juce::Time::getMillisecondCounterHiRes();
    const auto plan = BatchPlanner::plan (options.paths, options.outputFolder, options.overwrite, options.recursive);

    tally = std::make_unique<BatchTally> (plan.items.size() + (int) plan.failed.size(),
                                          options.overwrite ? 0 : plan.existing.size());
    reportPlan (plan);

    if (options.dryRun)
        listDryRun (plan);
    else if (const auto items = prepareOutputFolders (plan); ! items.isEmpty())
        runBatch (items, plan);

    const int signal = interruptedBy.load();
    finish (signal, (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0);

    if (signal != 0)
        return 128 + signal;

    return tally->getNumFailed() > 0 ? exitSomeFailed : exitOk;
}

// What is known before anything is read: the paths that cannot be planned
// (named on standard error) and, unless replaced, the results there already.
void CliBatch::reportPlan (const BatchPlan& plan)
{
    for (const auto& failure : plan.failed)
        reportFailureBeforeStart (failure.path, failure.result, failure.reason);

    if (! options.json || options.overwrite)
        return;

    for (const auto& item : plan.existing)
        output.toStandardOutput (CliJsonLines::photo (item.source, item.destination, "skipped", "result exists already", 0.0));
}

void CliBatch::reportFailureBeforeStart (const std::filesystem::path& source, const std::filesystem::path& result,
                                         const juce::String& reason)
{
    tally->addFailureBeforeStart (BatchPlanner::failureLine (source, reason));
    output.toStandardError (terminalLine (source, reason));

    if (options.json)
        output.toStandardOutput (CliJsonLines::photo (source, result, "failed", reason, 0.0));
}

// The plan as it stands: each result that would be written (or replaced),
// each that would be kept. Nothing is read, made or written; a photo that
// turns out to be damaged is found only by a real run.
void CliBatch::listDryRun (const BatchPlan& plan)
{
    std::set<std::string> existing;

    for (const auto& item : plan.existing)
        existing.insert (item.destination.native());

    if (! options.json)
        for (const auto& item : plan.existing)
            if (! options.overwrite)
                output.toStandardOutput ("skip " + PathNames::forTerminal (item.source) + ": "
                                           + PathNames::forTerminal (item.destination) + " exists already\n");

    for (const auto& item : plan.items)
    {
        const bool replaces = existing.count (item.destination.native()) > 0;

        if (options.json)
            output.toStandardOutput (CliJsonLines::photo (item.source, item.destination, "would-write",
                                                          replaces ? "replaces the existing result" : "", 0.0));
        else
            output.toStandardOutput ("write " + PathNames::forTerminal (item.source) + " -> "
                                       + PathNames::forTerminal (item.destination)
                                       + (replaces ? " (replacing it)" : "") + "\n");
    }

    numToWrite = plan.items.size();
}

// Each result's folder made as named (with its missing parents): DIR, and
// with --recursive its subfolders, none of them entered through a symbolic
// link (one placed in DIR would take the results outside it). The photos
// whose folder cannot be made fail; the others are returned to be worked on.
juce::Array<BatchItem> CliBatch::prepareOutputFolders (const BatchPlan& plan)
{
    if (options.outputFolder.empty())
        return plan.items;

    std::map<std::string, AtomicFileWriter::Result> folderMade;
    juce::Array<BatchItem> ready;

    for (const auto& item : plan.items)
    {
        const auto folder = item.destination.parent_path();
        auto made = folderMade.find (folder.native());

        if (made == folderMade.end())
        {
            const auto result = AtomicFileWriter::makeFolders (options.outputFolder, folder);

            if (! result.written())
                output.toStandardError (PathNames::forTerminal (folder) + ": cannot make the folder ("
                                        + PathNames::controlsEscaped (result.error) + ")\n");

            made = folderMade.emplace (folder.native(), result).first;
        }

        if (made->second.written())
            ready.add (item);
        else if (made->second.error == AtomicFileWriter::linkInTheWay)
            reportFailureBeforeStart (item.source, item.destination,
                                      "cannot make the output folder: " + made->second.error);
        else
            reportFailureBeforeStart (item.source, item.destination, "cannot make the output folder");
    }

    return ready;
}

void CliBatch::runBatch (const juce::Array<BatchItem>& items, const BatchPlan& plan)
{
    // Existing results are kept unless asked otherwise, decided as each is
    // put in place; no source of the batch is ever replaced.
    AtomicFileWriter::Rules rules;
    rules.replaceExisting = options.overwrite;
    rules.keep = plan.sources;
    rules.within = options.outputFolder;

    {
        const std::lock_guard<std::mutex> guard (runnerLock);

        if (interruptedBy != 0)
            return;

        // No window waits for these workers: they run at normal priority (a
        // user can nice the whole command).
        runner = std::make_unique<BatchRunner> (items, options.red, options.green, options.blue,
                                                options.jobs > 0 ? options.jobs : BatchRunner::defaultJobs(),
                                                [this] (const BatchRunner::Outcome& o) { reportOutcome (o); },
                                                BatchRunner::Processor(), 0, rules, options.lossless, options.keepDates,
                                                options.whiteBalance);
        showProgress();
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

// On a worker thread, one call at a time.
void CliBatch::reportOutcome (const BatchRunner::Outcome& outcome)
{
    tally->add (outcome);
    const auto said = describe (outcome.result);

    if (options.json)
    {
        // The white balance a photo was saved with, when one was asked for.
        const auto whiteBalance = options.whiteBalanceGiven && outcome.result.saved
                                    ? std::optional<WhiteBalance> (outcome.result.whiteBalance) : std::nullopt;
        output.toStandardOutput (CliJsonLines::photo (outcome.item.source, outcome.item.destination, said.status,
                                                      said.reason, outcome.seconds, whiteBalance,
                                                      outcome.result.whiteBalanceNote));
    }

    // A photo Auto left neutral is named too: it was not corrected.
    auto reason = said.reason;
    auto named = said.named;

    if (outcome.result.saved && outcome.result.whiteBalanceNote.isNotEmpty())
    {
        reason = "white balance " + WhiteBalancePlan::describe (outcome.result) + (reason.isNotEmpty() ? "; " + reason : juce::String());
        named = true;
    }

    // The bar is erased first, so that the line stands on its own; it is
    // drawn again below it.
    if (named)
        output.toStandardError ((progressShown ? juce::String (clearLine) : juce::String())
                                  + terminalLine (outcome.item.source, reason));

    showProgress();
}

void CliBatch::showProgress()
{
    if (! output.showProgress || options.quiet || options.json)
        return;

    output.toStandardError (juce::String (clearLine) + progressBar (*tally, output.progressWidth));
    progressShown = true;
}

void CliBatch::finish (int signal, double seconds)
{
    if (progressShown)
        output.toStandardError (clearLine);

    if (options.json)
    {
        const CliJsonLines::Counts counts { options.dryRun ? numToWrite : tally->getNumSaved(), tally->getNumRecompressed(),
                                            tally->getNumSkipped(), tally->getNumFailed(),
                                            options.dryRun ? 0 : tally->getNumNotDone() };
        output.toStandardOutput (CliJsonLines::summary (counts, options.dryRun, signal, seconds));
    }
    else if (! options.quiet)
    {
        output.toStandardOutput (summary (signal) + "\n");
    }
}

juce::String CliBatch::summary (int signal) const
{
    if (options.dryRun)
        return "Dry run: " + juce::String (numToWrite) + " to write, " + juce::String (tally->getNumSkipped())
                 + " skipped (result exists already), " + juce::String (tally->getNumFailed()) + " failed; nothing written";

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

    return "Interrupted: " + text + ", " + juce::String (tally->getNumNotDone()) + " not started";
}

} // namespace ochrella::cli
