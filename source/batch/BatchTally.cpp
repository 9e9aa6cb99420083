/*
 * Counts a batch's outcomes and builds the progress and failure texts from the counts. An outcome
 * raises exactly one of the four counters that getNumHandled adds up.
 */
#include "batch/BatchTally.h"
#include "files/PathNames.h"

BatchTally::BatchTally (int totalToWrite, int numSkipped)
    : total (totalToWrite), skipped (numSkipped)
{
}

void BatchTally::add (const BatchRunner::Outcome& outcome)
{
    if (outcome.result.saved)
    {
        ++saved;

        if (outcome.result.recompressedNote.isNotEmpty())
            ++recompressed;

        return;
    }

    // A result that appeared while the batch ran is kept, as those there before it were.
    if (outcome.result.keptExisting)
    {
        // skipped may already hold results kept from before the start, so keptDuringRun alone
        // feeds the progress: with 3 skipped earlier, one more makes 4 skipped but 1 handled.
        ++skipped;
        ++keptDuringRun;
        return;
    }

    if (outcome.result.unreadable)
        ++unreadable;
    else
        ++unsaved;

    failures.add (PathNames::fileNameForDisplay (outcome.item.source) + ": " + outcome.result.error);
}

void BatchTally::addFailureBeforeStart (const juce::String& line)
{
    ++unsaved;
    failures.add (line);
}

juce::String BatchTally::progressText() const
{
    return juce::String (getNumHandled()) + " of " + juce::String (total);
}

juce::String BatchTally::failureListText() const
{
    return failures.joinIntoString ("\n");
}
