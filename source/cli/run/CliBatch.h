#pragma once

#include "batch/running/BatchRunner.h"
#include "batch/running/BatchTally.h"
#include "cli/options/CliOptions.h"

#include <atomic>
#include <functional>
#include <memory>

namespace ochrella::cli
{

// One run of ochrella-cli once its arguments are read: plans the batch, names
// what cannot be planned, runs it (or with --dry-run lists what it would
// do), shows its progress, names each failure and ends with a summary (with
// --json, a JSON object per photo and one for the summary instead). Output goes through the given functions, so that
// tests can read it; interrupt may be called from another thread (a signal
// watcher) at any time.
class CliBatch
{
public:
    struct Output
    {
        std::function<void (const juce::String&)> toStandardOutput, toStandardError;
        bool showProgress = false;   // standard error is a terminal and --quiet is not given
        int progressWidth = 30;      // characters of the bar itself
    };

    CliBatch (CliOptions options, Output output);
    ~CliBatch();

    // Does the work; returns the exit status: 0 when every photo was written
    // or skipped, 1 when some failed, 128 + the signal when interrupted.
    int run();

    // Stops starting photos; those under way are finished. run then returns
    // 128 + signalNumber.
    void interrupt (int signalNumber);

    static constexpr int exitOk = 0, exitSomeFailed = 1, exitUsage = 2;

    // "[#####-----] 14 of 212" for width 10.
    static juce::String progressBar (const batch::BatchTally& tally, int width);

private:
    void reportPlan (const batch::BatchPlan& plan);
    void listDryRun (const batch::BatchPlan& plan);
    juce::Array<batch::BatchItem> prepareOutputFolders (const batch::BatchPlan& plan);
    void runBatch (const juce::Array<batch::BatchItem>& items, const batch::BatchPlan& plan);
    void reportOutcome (const batch::BatchRunner::Outcome& outcome);
    void reportFailureBeforeStart (const std::filesystem::path& source, const std::filesystem::path& result,
                                   const juce::String& reason);
    void showProgress();
    void finish (int signal, double seconds);
    juce::String summary (int signal) const;

    const CliOptions options;
    const Output output;

    // Written by the workers' reports (one at a time), read once they have all finished.
    std::unique_ptr<batch::BatchTally> tally;
    bool progressShown = false;
    int numToWrite = 0;   // in a dry run: what would be written

    std::mutex runnerLock;   // interrupt against the runner's start
    std::unique_ptr<batch::BatchRunner> runner;
    std::atomic<int> interruptedBy { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CliBatch)
};

} // namespace ochrella::cli
