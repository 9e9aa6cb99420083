#pragma once

#include "batch/BatchRunner.h"

// What a batch has done so far, and the texts that say it: the count while it
// runs ("14 of 212"), the summary at the end ("210 saved, 2 could not be
// read") and the list of failures with their reasons.
class BatchTally
{
public:
    // total: the images to write; skipped: results that existed and are kept.
    BatchTally (int total, int skipped);

    void add (const BatchRunner::Outcome& outcome);

    // An image that could not even be planned ("<path>: <reason>"): counted
    // as not saved, listed first.
    void addFailureBeforeStart (const juce::String& line);

    int getNumHandled() const noexcept   { return saved + unreadable + unsaved + keptDuringRun; }
    double getProgress() const noexcept  { return total > 0 ? getNumHandled() / (double) total : 1.0; }
    bool hasFailures() const noexcept    { return unreadable + unsaved > 0; }

    juce::String progressText() const;

    // cancelled: the images never started are counted as not done.
    juce::String summaryText (bool cancelled) const;

    // One line per failure, "<file name>: <reason>", in the order they came.
    juce::String failureListText() const;

private:
    int total = 0, skipped = 0;
    int saved = 0, unreadable = 0, unsaved = 0, keptDuringRun = 0;
    juce::StringArray failures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchTally)
};
