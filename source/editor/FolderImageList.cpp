/*
 * Filters a flat scan of one folder by extension and path, then sorts what is left by file name.
 */
#include "editor/FolderImageList.h"

namespace FolderImageList
{
    bool hasListedExtension (const juce::File& file)
    {
        return file.hasFileExtension ("png;jpg;jpeg");
    }

    juce::Array<juce::File> list (const juce::File& folder, const juce::File& current)
    {
        juce::Array<juce::File> files;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*",
                                                                juce::File::findFiles | juce::File::ignoreHiddenFiles))
        {
            const auto file = entry.getFile();

            if (! hasListedExtension (file))
                continue;

            // In a folder named "trip_adjusted" every path matches, so current alone can be
            // listed.
            if (file.getFullPathName().contains ("_adjusted") && file != current)
                continue;

            files.add (file);
        }

        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            const int byName = a.getFileName().compareNatural (b.getFileName(), false);
            // Names such as "A.png" and "a.png" tie above; the case-sensitive comparison gives
            // them a fixed order, whatever order the scan returned.
            return byName != 0 ? byName < 0 : a.getFileName() < b.getFileName();
        });

        return files;
    }
}
