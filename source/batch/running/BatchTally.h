#pragma once

#include "batch/running/BatchRunner.h"

namespace ochrella::batch
{

// What a batch has done so far, kept the same way for the window's batch and
// ochrella-cli: what was saved, skipped (existing results, and those that
// appeared while it ran), could not be read or could not be saved, with the
// count while it runs ("14 of 212") and the failures with their reasons.
// Each front end words its own summary from these counts.
class BatchTally
{
public:
    // total: the images to write, those that failed before starting
    // included; skipped: results that existed and are kept.
    BatchTally (int total, int skipped);

    // From now on every image saved gets a line with the white balance it
    // got ("<file name>: white balance 3180 K, tint -2.0"), for a batch that
    // measures each photo's own (WhiteBalancePlan).
    void listWhiteBalances() noexcept { listsWhiteBalances = true; }

    // Counts an outcome; true when it gave the list a line.
    bool add (const BatchRunner::Outcome& outcome);

    // An image that could not even be planned ("<path>: <reason>"): counted
    // as not saved, listed first.
    void addFailureBeforeStart (const juce::String& line);

    int getNumHandled() const noexcept   { return saved + unreadable + unsaved + keptDuringRun; }
    double getProgress() const noexcept  { return total > 0 ? getNumHandled() / (double) total : 1.0; }
    bool hasFailures() const noexcept    { return unreadable + unsaved > 0; }

    int getTotal() const noexcept           { return total; }
    int getNumSaved() const noexcept        { return saved; }
    int getNumSkipped() const noexcept      { return skipped; }
    int getNumUnreadable() const noexcept   { return unreadable; }
    int getNumUnsaved() const noexcept      { return unsaved; }
    int getNumFailed() const noexcept       { return unreadable + unsaved; }

    // Of those saved, the ones asked to keep their JPEG compression that
    // were re-compressed after all (ExportResult::recompressedNote).
    int getNumRecompressed() const noexcept { return recompressed; }

    // Of those saved, the ones without their metadata, and those without
    // part of them (ExportResult::metadataNote, metadataLeftOut).
    int getNumWithoutMetadata() const noexcept        { return withoutMetadata; }
    int getNumWithoutPartOfMetadata() const noexcept  { return withoutPartOfMetadata; }
    // The images not handled (never started, when a batch is cancelled).
    int getNumNotDone() const noexcept      { return total - getNumHandled(); }

    // "14 of 212".
    juce::String progressText() const;

    // One line per failure, "<file name>: <reason>", and per image saved
    // without (part of) its metadata, "<file name>: saved without ...": those
    // that failed before starting first, then in the order of the list (as
    // file managers sort), whatever order the workers finished in.
    juce::String failureListText() const;

    // The notes a saved image's line carries ("saved without its metadata:
    // ..."), joined with "; "; empty when there are none.
    static juce::String savedNotes (const imaging::ExportResult& result);

private:
    int total = 0, skipped = 0;
    void addLine (const std::filesystem::path& source, const juce::String& line);

    int saved = 0, unreadable = 0, unsaved = 0, keptDuringRun = 0, recompressed = 0;
    int withoutMetadata = 0, withoutPartOfMetadata = 0;
    bool listsWhiteBalances = false;
    juce::StringArray failuresBeforeStart;
    std::vector<std::pair<std::filesystem::path, juce::String>> lines;   // sorted by source

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchTally)
};

} // namespace ochrella::batch
