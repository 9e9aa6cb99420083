#include "batch/BatchPlan.h"
#include "editor/FolderImageList.h"
#include "editor/ImageEditorModel.h"

#include <dirent.h>
#include <map>
#include <set>

namespace
{
    // RangedDirectoryIterator shows an unreadable folder as an empty one.
    bool canListFolder (const juce::File& folder)
    {
        if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            ::closedir (dir);
            return true;
        }

        return false;
    }

    // Every source the paths name, each once, in the order given; failures for the rest.
    juce::Array<juce::File> expandPaths (const juce::Array<juce::File>& paths, juce::StringArray& failures)
    {
        juce::Array<juce::File> sources;
        std::set<juce::String> seen;

        auto addSource = [&] (const juce::File& file)
        {
            if (seen.insert (file.getFullPathName()).second)
                sources.add (file);
        };

        for (const auto& path : paths)
        {
            if (path.isDirectory())
            {
                if (! canListFolder (path))
                    failures.add (path.getFullPathName() + ": cannot read the folder");

                for (const auto& file : FolderImageList::list (path, juce::File()))
                    addSource (file);
            }
            else if (path.exists())
            {
                addSource (path);
            }
            else
            {
                failures.add (path.getFullPathName() + ": no such file or folder");
            }
        }

        return sources;
    }
}

namespace BatchPlanner
{
    juce::File resultFileFor (const juce::File& source, const juce::File& outputFolder)
    {
        const auto folder = outputFolder == juce::File() ? source.getParentDirectory() : outputFolder;
        return folder.getChildFile (ImageEditorModel::saveFileNameFor (source));
    }

    BatchPlan plan (const juce::Array<juce::File>& paths, const juce::File& outputFolder, bool overwrite)
    {
        BatchPlan result;
        const auto sources = expandPaths (paths, result.failures);

        std::set<juce::String> sourcePaths;

        for (const auto& source : sources)
            sourcePaths.insert (source.getFullPathName());

        std::map<juce::String, juce::String> claimedBy;   // destination -> the source that writes it

        for (const auto& source : sources)
        {
            const BatchItem item { source, resultFileFor (source, outputFolder) };
            const auto destination = item.destination.getFullPathName();

            if (const auto earlier = claimedBy.find (destination); earlier != claimedBy.end())
            {
                result.failures.add (source.getFullPathName() + ": its result " + destination
                                     + " is the result of " + earlier->second + " already");
                continue;
            }

            claimedBy[destination] = source.getFullPathName();
            const bool exists = item.destination.exists() || item.destination.isSymbolicLink();

            if (exists)
                result.existing.add (item);

            if (exists && ! overwrite)
                continue;

            if (sourcePaths.count (destination) > 0)
            {
                result.failures.add (source.getFullPathName() + ": its result would replace "
                                     + destination + ", which this batch reads too");
                continue;
            }

            result.items.add (item);
        }

        return result;
    }
}
