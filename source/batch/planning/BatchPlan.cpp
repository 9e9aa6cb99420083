/*
 * Turns the paths of a batch into source and destination pairs, and everything that cannot be
 * planned into failures. plan first has expandPaths collect all sources with their file
 * identities, and only then checks destinations, because a result may collide with a source named
 * later. Sources are handled in order, so the earlier of two that want the same result gets it.
 */
#include "batch/planning/BatchPlan.h"
#include "batch/listing/FolderImageList.h"
#include "imaging/files/PathNames.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>

using namespace ochrella::imaging;

namespace ochrella::batch
{

namespace
{
    juce::String unreachableReason (int errorNumber)
    {
        switch (errorNumber)
        {
            case ENOENT:
            case ENOTDIR:  return "no such file or folder";
            case EACCES:   return "no permission to reach it";
            case ELOOP:    return "too many symbolic links";
            default:       return "cannot reach it (" + juce::String (std::strerror (errorNumber)) + ")";
        }
    }

    juce::String folderReason (int errorNumber)
    {
        return errorNumber == EACCES ? "no permission to read the folder" : "cannot read the folder";
    }

    // The sources in planning order, and the device and inode of each that could be looked at. A
    // source without an identity is still planned.
    struct Expansion
    {
        std::vector<FolderImageList::TreeImage> sources;
        std::set<FileIdentity> identities;
    };

    // The one place that records a failure, so that the text list and the structured list stay in
    // step.
    void addFailure (BatchPlan& plan, const std::filesystem::path& path, const juce::String& reason,
                     const std::filesystem::path& result = {})
    {
        plan.failures.add (BatchPlanner::failureLine (path, reason));
        plan.failed.push_back ({ path, result, reason });
    }

    // The images a folder PATH names, with their subfolders' when asked.
    FolderImageList::Tree listFolder (const std::filesystem::path& folder, bool recursive)
    {
        if (recursive)
            return FolderImageList::listTree (folder);

        // Wrapped as a tree with empty subfolders, so that expandPaths treats both kinds of
        // listing alike.
        FolderImageList::Tree tree;
        int errorNumber = 0;

        for (auto& file : FolderImageList::listPaths (folder, {}, &errorNumber))
            tree.images.push_back ({ std::move (file), {} });

        if (errorNumber != 0)
            tree.unreadableFolders.emplace_back (folder, errorNumber);

        return tree;
    }

    // Every source the paths name, each path once, in the order given;
    // failures for the rest. Two names of one file (hard links) are two
    // photos, each with its own result.
    Expansion expandPaths (const std::vector<std::filesystem::path>& paths, bool recursive, BatchPlan& plan)
    {
        Expansion result;
        std::set<std::string> seenPaths;

        auto addSource = [&] (const std::filesystem::path& file, const std::filesystem::path& subfolder)
        {
            // Only the spelling is normalised: a/./x.jpg and a/x.jpg are one source, but links are
            // not resolved, and a relative and an absolute path to one file stay two.
            if (! seenPaths.insert (file.lexically_normal().native()).second)
                return;

            result.sources.push_back ({ file, subfolder });

            if (const auto identity = FileIdentity::of (file))
                result.identities.insert (*identity);
        };

        for (const auto& path : paths)
        {
            struct stat info {};

            // stat follows links, so a link to a folder given as a path is expanded like the
            // folder itself.
            if (::stat (path.c_str(), &info) != 0)
            {
                addFailure (plan, path, unreachableReason (errno));
                continue;
            }

            if (! S_ISDIR (info.st_mode))
            {
                addSource (path, {});
                continue;
            }

            const auto listed = listFolder (path, recursive);

            // An unreadable folder does not stop the others: the images found elsewhere in the
            // tree are still added below.
            for (const auto& [folder, errorNumber] : listed.unreadableFolders)
                addFailure (plan, folder, folderReason (errorNumber));

            for (const auto& image : listed.images)
                addSource (image.file, image.subfolder);
        }

        return result;
    }
}

namespace BatchPlanner
{
    juce::String failureLine (const std::filesystem::path& path, const juce::String& reason)
    {
        return PathNames::forDisplay (path) + ": " + reason;
    }

    std::filesystem::path resultFileFor (const std::filesystem::path& source, const std::filesystem::path& outputFolder,
                                         const std::filesystem::path& subfolder)
    {
        // With /out and subfolder trip, /p/trip/a.jpg becomes /out/trip/a_adjusted.jpg; with no
        // output folder it becomes /p/trip/a_adjusted.jpg and subfolder is ignored.
        const auto folder = outputFolder.empty() ? source.parent_path() : outputFolder / subfolder;
        auto name = source.stem().native() + "_adjusted" + source.extension().native();
        return folder / name;
    }

    BatchPlan plan (const std::vector<std::filesystem::path>& paths, const std::filesystem::path& outputFolder,
                    bool overwrite, bool recursive)
    {
        BatchPlan result;
        auto expansion = expandPaths (paths, recursive, result);
        std::map<std::string, std::filesystem::path> claimedBy;   // destination -> the source that writes it

        for (const auto& [source, subfolder] : expansion.sources)
        {
            const BatchItem item { source, resultFileFor (source, outputFolder, subfolder) };
            const auto destination = item.destination.lexically_normal().native();

            // For example x/a.jpg and y/a.jpg, both given as files with one output folder: the
            // second fails and names the first.
            if (const auto earlier = claimedBy.find (destination); earlier != claimedBy.end())
            {
                addFailure (result, source, "its result " + PathNames::forDisplay (item.destination)
                                              + " is the result of " + PathNames::forDisplay (earlier->second) + " already",
                            item.destination);
                continue;
            }

            // Claimed before the checks below, so a source that is then skipped or fails still
            // holds the name, and a later one cannot take it.
            claimedBy[destination] = source;
            struct stat info {};
            // lstat looks at the name itself, so even a dangling link counts as existing.
            const bool exists = ::lstat (item.destination.c_str(), &info) == 0;

            // Recorded before the check against the sources, so when overwriting an item can be
            // listed here and still fail.
            if (exists)
                result.existing.add (item);

            if (exists && ! overwrite)
                continue;

            // The name itself (not a link's target: a link is replaced as a link).
            if (exists && expansion.identities.count ({ info.st_dev, info.st_ino }) > 0)
            {
                // Given a.jpg and a_adjusted.jpg with overwrite, a.jpg fails here, while the other
                // goes on to a_adjusted_adjusted.jpg. Comparing identities also catches a
                // destination that is a hard link to a source.
                addFailure (result, source, "its result would replace " + PathNames::forDisplay (item.destination)
                                              + ", which this batch reads too",
                            item.destination);
                continue;
            }

            result.items.add (item);
        }

        // Moved out only after the loop, which still needs the identities for its checks.
        result.sources = std::make_shared<const std::set<FileIdentity>> (std::move (expansion.identities));
        return result;
    }
}

} // namespace ochrella::batch
