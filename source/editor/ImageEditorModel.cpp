/*
 * Keeps the current photo with the listing of its folder and a position in it, and names and
 * writes the adjusted results. step and selectIndex end in setCurrentFile, which keeps a filled
 * listing while the folder stays the same and then tells the listeners. The saving methods turn
 * files into byte paths and leave the encoding and writing to ExportStep.
 */
#include "editor/ImageEditorModel.h"
#include "image/ImageMetadata.h"
#include "files/PathNames.h"
#include "batch/FolderImageList.h"

#include <sys/stat.h>

void ImageEditorModel::setCurrentFile (const juce::File& file)
{
    if (file == currentFile)
        return;

    const auto folder = file.getParentDirectory();

    if (! folderFiles.isEmpty() && folderFiles.getFirst().getParentDirectory() == folder)
    {
        // An unlisted file of the same folder leaves the list where it was.
        const int index = folderFiles.indexOf (file);

        if (index >= 0)
            currentIndex = index;
    }
    else
    {
        folderFiles = file == juce::File() ? juce::Array<juce::File>() : FolderImageList::list (folder, file);
        currentIndex = folderFiles.indexOf (file);
    }

    currentFile = file;
    listeners.call ([] (Listener& l) { l.currentPhotoChanged(); });
}

bool ImageEditorModel::step (int delta)
{
    const int n = folderFiles.size();

    if (n == 0 || (delta < 0 && currentIndex <= 0) || (delta > 0 && currentIndex >= n - 1))
        return false;

    // An unlisted current file steps from the first entry, where the selector shows it.
    selectIndex (juce::jlimit (0, n - 1, juce::jmax (currentIndex, 0) + delta));
    return true;
}

void ImageEditorModel::selectIndex (int index)
{
    if (! juce::isPositiveAndBelow (index, folderFiles.size()))
    {
        // An index out of range, such as -1, clears the photo and with it the list.
        setCurrentFile ({});
        return;
    }

    // Set first, because setCurrentFile returns early when the entry is already current. The
    // reference into the list holds since an entry shares the list's folder, so the list is not
    // replaced during the call.
    currentIndex = index;
    setCurrentFile (folderFiles.getReference (index));
}

juce::String ImageEditorModel::formSaveFileName() const
{
    return saveFileNameFor (getCurrentFile());
}

juce::String ImageEditorModel::saveFileNameFor (const juce::File& source)
{
    // IMG_1.JPG becomes IMG_1_adjusted.JPG. FolderImageList leaves out paths with this suffix, so
    // the two must change together.
    return source.getFileNameWithoutExtension() + "_adjusted" + source.getFileExtension();
}

juce::String ImageEditorModel::formSaveFileFullPathName() const
{
    return getCurrentFile().getParentDirectory().getFullPathName()
             + juce::File::getSeparatorString() + formSaveFileName();
}

ImageFileIO::Format ImageEditorModel::saveFormatFor (const juce::File& source, const juce::File& destination)
{
    return ExportStep::formatFor (PathNames::fromFile (source), PathNames::fromFile (destination));
}

ImageEditorModel::SaveResult ImageEditorModel::writeImageFile (const juce::File& source, const juce::File& destination,
                                                               const juce::Image& image)
{
    const auto sourcePath = PathNames::fromFile (source);
    AtomicFileWriter::Rules rules;
    struct stat info {};

    // Keeps the permission bits alone: a mode of 0100640 gives 0640. When stat fails, the rules'
    // default stands.
    if (::stat (sourcePath.c_str(), &info) == 0)
        rules.newFileMode = info.st_mode & 0777;

    // The metadata is read before the write begins, so a destination that is the source itself
    // does not lose it first.
    return ExportStep::writeAdjusted (sourcePath, ImageMetadata::read (sourcePath), image,
                                      PathNames::fromFile (destination), rules);
}

juce::String ImageEditorModel::saveMessageFor (const juce::File& destination, const SaveResult& result)
{
    return ExportStep::saveMessageFor (destination.getFileName(), result);
}

bool ImageEditorModel::saveImageFile (const juce::File& destination, const juce::Image& image,
                                      juce::String* errorMessage) const
{
    const auto result = writeImageFile (getCurrentFile(), destination, image);

    // After a successful save errorMessage is left as it was.
    if (! result.saved && errorMessage != nullptr)
        *errorMessage = result.error;

    return result.saved;
}
