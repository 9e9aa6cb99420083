#pragma once

#include <juce_core/juce_core.h>

#include "imaging/files/FileIdentity.h"

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

namespace ochrella::batch
{

// What a batch writes: each source photo with the file its adjusted copy
// goes to. Paths are the bytes the system gave, whatever their encoding.
struct BatchItem
{
    std::filesystem::path source, destination;
};

// A batch worked out before anything is read or written, so that the caller
// can ask about existing results first and count what is to come.
// A path that cannot even be planned, and why; result is empty when the
// path has none (a folder that cannot be read, a path that does not exist).
struct BatchPlanFailure
{
    std::filesystem::path path, result;
    juce::String reason;
};

struct BatchPlan
{
    juce::Array<BatchItem> items;      // to be written, in the order given
    juce::Array<BatchItem> existing;   // destination exists already (in items too when overwriting)
    juce::StringArray failures;        // "<path>: <reason>" for what cannot even be planned
    std::vector<BatchPlanFailure> failed;   // the same, one by one, for output a program reads

    // Every source of the batch: no result may replace one of them, whatever
    // name leads to it (handed to every write as the files to keep).
    std::shared_ptr<const std::set<imaging::FileIdentity>> sources = std::make_shared<std::set<imaging::FileIdentity>>();
};

namespace BatchPlanner
{
    // The file source's adjusted copy is saved as: its name with "_adjusted"
    // before the extension (as s names it), beside source, or in outputFolder
    // when that is not empty, there in subfolder (the source's folder relative
    // to the folder the batch was given, when it goes into subfolders).
    std::filesystem::path resultFileFor (const std::filesystem::path& source, const std::filesystem::path& outputFolder,
                                         const std::filesystem::path& subfolder = {});

    // Folders expand to their images by the window's listing rule
    // (FolderImageList::listPaths), with recursive those of their subfolders
    // too (FolderImageList::listTree); files are taken as given.
    // The same path twice is planned once. A source whose
    // result would have the name of an earlier source's result, or would
    // replace another source of the batch, fails: which file ends up there
    // must not depend on which worker finishes first. Paths that do not
    // exist or cannot be reached, and folders that cannot be read, fail.
    // A symbolic link at a result's name counts as an existing result.
    BatchPlan plan (const std::vector<std::filesystem::path>& paths, const std::filesystem::path& outputFolder,
                    bool overwrite, bool recursive = false);

    // "<path>: <reason>" with the path shown as PathNames::forDisplay does.
    juce::String failureLine (const std::filesystem::path& path, const juce::String& reason);
}

} // namespace ochrella::batch
