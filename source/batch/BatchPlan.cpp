/*
 * Turns a list of files and folders into source and destination pairs, keeping apart the paths
 * that don't exist and the destinations already taken.
 */
#include "batch/BatchPlan.h"
#include "editor/FolderImageList.h"

namespace BatchPlanner
{
    juce::File resultFileFor (const juce::File& source, const juce::File& outputFolder)
    {
        // A default-constructed File as the output folder puts each result beside its source.
        const auto folder = outputFolder == juce::File() ? source.getParentDirectory() : outputFolder;
        // The extension comes with its dot: a.b.jpg becomes a.b_adjusted.jpg.
        return folder.getChildFile (source.getFileNameWithoutExtension() + "_adjusted" + source.getFileExtension());
    }

    BatchPlan plan (const juce::Array<juce::File>& paths, const juce::File& outputFolder, bool overwrite)
    {
        BatchPlan result;

        for (const auto& path : paths)
        {
            // Stays empty for a missing path, which then adds only its failure.
            juce::Array<juce::File> sources;

            if (path.isDirectory())
                sources = FolderImageList::list (path, {});
            else if (path.existsAsFile())
                sources.add (path);
            else
                result.failures.add (path.getFullPathName() + ": the file does not exist");

            for (const auto& source : sources)
            {
                BatchItem item { source, resultFileFor (source, outputFolder) };

                if (item.destination.exists())
                {
                    // Listed whatever overwrite says; when it is true the item also goes into
                    // items.
                    result.existing.add (item);

                    if (! overwrite)
                        continue;
                }

                result.items.add (item);
            }
        }

        return result;
    }
}
