/*
 * Turns each finished photo's outcome into counts and, where there is something to tell, one line
 * of text. An outcome raises exactly one of saved, keptDuringRun, unreadable and unsaved, whose
 * sum is the number handled, so progress reaches the total when every image has been dealt with.
 * Nothing here takes a lock: calls to add must come one at a time, as BatchRunner makes them, and
 * the texts are read from the same thread or once the workers are done.
 */
#include "batch/running/BatchTally.h"
#include "imaging/export/ExportStep.h"
#include "imaging/files/PathNames.h"
#include "batch/listing/FolderImageList.h"
#include "batch/planning/WhiteBalancePlan.h"

#include <algorithm>

using namespace ochrella::imaging;

namespace ochrella::batch
{

BatchTally::BatchTally (int totalToWrite, int numSkipped)
    : total (totalToWrite), skipped (numSkipped)
{
}

bool BatchTally::add (const BatchRunner::Outcome& outcome)
{
    const auto& result = outcome.result;

    if (result.saved)
    {
        ++saved;

        if (result.recompressedNote.isNotEmpty())
            ++recompressed;

        // Subsets of saved, so they stay out of the number handled; a photo with both notes counts
        // only as without metadata.
        if (result.metadataNote.isNotEmpty())
            ++withoutMetadata;
        else if (result.metadataLeftOut.isNotEmpty())
            ++withoutPartOfMetadata;

        juce::StringArray lacks;

        if (listsWhiteBalances)
            lacks.add ("white balance " + WhiteBalancePlan::describe (result));

        if (result.metadataNote.isNotEmpty() || result.metadataLeftOut.isNotEmpty())
            lacks.add ("saved " + (result.metadataNote.isNotEmpty() ? "without its metadata: " + result.metadataNote
                                                                    : "without part of its metadata: " + result.metadataLeftOut));

        if (result.otherPagesLeftOut > 0)
            lacks.add ("saved " + ExportStep::otherPagesNote (result.otherPagesLeftOut));

        // A damaged block carried as the source had it: the photographer may want to mend it.
        if (result.metadataKeptNote.isNotEmpty())
            lacks.add ("saved; " + result.metadataKeptNote);

        if (lacks.isEmpty())
            return false;

        addLine (outcome.item.source, PathNames::fileNameForDisplay (outcome.item.source) + ": " + lacks.joinIntoString ("; "));
        return true;
    }

    // A result that appeared while the batch ran is kept, as those there before it were.
    if (result.keptExisting)
    {
        // Both counts go up: skipped also holds results from before the run, which are not part of
        // total, so progress needs keptDuringRun.
        ++skipped;
        ++keptDuringRun;
        return false;
    }

    if (result.unreadable)
        ++unreadable;
    else
        ++unsaved;

    addLine (outcome.item.source, PathNames::fileNameForDisplay (outcome.item.source) + ": " + result.error);
    return true;
}

void BatchTally::addLine (const std::filesystem::path& source, const juce::String& line)
{
    // Workers finish in any order, so each line is put in its sorted place; upper_bound puts a
    // line for an equal source after those already there.
    const auto place = std::upper_bound (lines.begin(), lines.end(), source, [] (const auto& path, const auto& entry)
    {
        return FolderImageList::sortsBefore (path, entry.first);
    });

    lines.insert (place, { source, line });
}

juce::String BatchTally::savedNotes (const ExportResult& result)
{
    // A line of its own names the photo, not the file written: "saved without ...".
    auto notes = ExportStep::savedNotes (result);

    for (auto& note : notes)
        if (note.startsWith ("without"))
            note = "saved " + note;

    return notes.joinIntoString ("; ");
}

void BatchTally::addFailureBeforeStart (const juce::String& line)
{
    ++unsaved;
    failuresBeforeStart.add (line);
}

juce::String BatchTally::progressText() const
{
    return juce::String (getNumHandled()) + " of " + juce::String (total);
}

juce::String BatchTally::failureListText() const
{
    // A copy, so that asking for the text again does not add the sorted lines twice.
    auto all = failuresBeforeStart;

    for (const auto& entry : lines)
        all.add (entry.second);

    return all.joinIntoString ("\n");
}

} // namespace ochrella::batch
