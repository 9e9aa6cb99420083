#pragma once

#include <juce_core/juce_core.h>

// What a batch writes: each source photo with the file its adjusted copy goes to.
struct BatchItem
{
    juce::File source, destination;
};

// A batch worked out before anything is read or written, so that the caller
// can ask about existing results first and count what is to come.
struct BatchPlan
{
    juce::Array<BatchItem> items;      // to be written, in the order given
    juce::Array<BatchItem> existing;   // destination exists already (in items too when overwriting)
    juce::StringArray failures;        // "<path>: <reason>" for what cannot even be planned
};

namespace BatchPlanner
{
    // The file source's adjusted copy is saved as: its name with "_adjusted"
    // before the extension (as s names it), beside source, or in outputFolder
    // when that is not File().
    juce::File resultFileFor (const juce::File& source, const juce::File& outputFolder);

    // Folders expand to their images by the window's listing rule
    // (FolderImageList::list, not recursive); files are taken as given. The
    // same source twice is planned once. A source whose result would have
    // the name of an earlier source's result, or would replace another
    // source of the batch, fails: which file ends up there must not depend
    // on which worker finishes first. Paths that do not exist, and folders
    // that cannot be read, fail.
    BatchPlan plan (const juce::Array<juce::File>& paths, const juce::File& outputFolder, bool overwrite);
}
