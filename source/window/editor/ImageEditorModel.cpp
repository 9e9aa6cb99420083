/*
 * Keeps the current photo, its folder's list and its index in step, and hands adjusted images to
 * the export code. Stepping and selecting both end in setCurrentFile, which lists a folder only
 * when it differs from the listed one, then tells the listeners. Stepping first compares the
 * folder's modification time, so its target is counted in an up-to-date list. Writing a save uses
 * only its arguments, apart from the saveImageFile wrapper, which supplies the current file as
 * source.
 */
#include "window/editor/ImageEditorModel.h"
#include "imaging/metadata/ImageMetadata.h"
#include "imaging/files/PathNames.h"
#include "batch/listing/FolderImageList.h"

#include <sys/stat.h>

using namespace ochrella::imaging;
using namespace ochrella::batch;

namespace ochrella::window
{

void ImageEditorModel::setCurrentFile (const juce::File& file)
{
    // Choosing the current file again neither notifies listeners nor rereads the folder.
    if (file == currentFile)
        return;

    const auto folder = file.getParentDirectory();

    if (file == juce::File())
    {
        folderFiles.clear();
        // Forgetting the folder makes the next file list it afresh, even when it is the same
        // folder.
        listedFolder = juce::File();
    }
    else if (folder != listedFolder)
    {
        listFolder (folder);
    }

    currentFile = file;
    currentIndex = folderFiles.indexOf (file);
    // Called last, because listeners may ask for the file, list and index, which must agree by
    // then. The index is -1 for an unlisted file.
    listeners.call ([] (Listener& l) { l.currentPhotoChanged(); });
}

void ImageEditorModel::listFolder (const juce::File& folder)
{
    // Stamped before reading, so that a change during the read shows next time.
    listedStamp = stampOf (folder);
    // currentIndex is left stale here; both callers look it up again afterwards.
    listedFolder = folder;
    folderFiles = FolderImageList::list (folder, {});
}

bool ImageEditorModel::FolderStamp::operator!= (const FolderStamp& other) const
{
    return seconds != other.seconds || nanoseconds != other.nanoseconds;
}

ImageEditorModel::FolderStamp ImageEditorModel::stampOf (const juce::File& folder)
{
    struct stat info {};

    // A folder that cannot be read gets the default stamp, seconds -1. One that vanishes after
    // listing therefore differs once, is listed again, and then compares equal.
    if (::stat (PathNames::fromFile (folder).c_str(), &info) != 0)
        return {};

    return { (long long) info.st_mtim.tv_sec, info.st_mtim.tv_nsec };
}

bool ImageEditorModel::rereadFolderIfChanged()
{
    if (listedFolder == juce::File() || ! (stampOf (listedFolder) != listedStamp))
        return false;

    listFolder (listedFolder);
    currentIndex = folderFiles.indexOf (currentFile);
    return true;
}

int ImageEditorModel::getPlaceInList() const
{
    if (currentIndex >= 0)
        return currentIndex;

    const auto current = PathNames::fromFile (currentFile);
    int place = 0;

    for (const auto& f : folderFiles)
        if (FolderImageList::sortsBefore (PathNames::fromFile (f), current))
            ++place;

    return place;
}

bool ImageEditorModel::step (int delta)
{
    if (delta == 0)
        return false;

    // Must precede the place calculation, since rereading can shift every index. Listeners hear of
    // the new list even if the step then fails.
    if (rereadFolderIfChanged())
        listeners.call ([] (Listener& l) { l.folderListChanged(); });

    // Outside the list, the places before and after the current name are
    // place - 1 and place.
    const int place = getPlaceInList();
    // With a, c, e listed and d current but unlisted, place is 2: +1 gives 2 (e), -1 gives 1 (c).
    // With c current, place is 1 and +1 gives 2.
    const int target = currentIndex >= 0 || delta < 0 ? place + delta : place + delta - 1;

    if (! juce::isPositiveAndBelow (target, folderFiles.size()))
        return false;

    selectIndex (target);
    return true;
}

void ImageEditorModel::selectIndex (int index)
{
    if (! juce::isPositiveAndBelow (index, folderFiles.size()))
    {
        setCurrentFile ({});
        return;
    }

    setCurrentFile (folderFiles.getReference (index));
}

juce::String ImageEditorModel::formSaveFileName() const
{
    return saveFileNameFor (getCurrentFile());
}

juce::String ImageEditorModel::saveFileNameFor (const juce::File& source)
{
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

    if (::stat (sourcePath.c_str(), &info) == 0)
        rules.newFileMode = info.st_mode & 0777;

    // Saved into another format as the file would be (a JPEG as a lossy
    // WebP of about its size, a PNG without loss), not as a picture of
    // unknown origin.
    const auto sourceEncoding = ImageFileIO::encodingOf (sourcePath, (juce::int64) image.getWidth() * image.getHeight());
    return ExportStep::writeAdjusted (sourcePath, ImageMetadata::read (sourcePath), image,
                                      PathNames::fromFile (destination), rules, sourceEncoding);
}

juce::String ImageEditorModel::saveMessageFor (const juce::File& destination, const SaveResult& result)
{
    return ExportStep::saveMessageFor (destination.getFileName(), result);
}

bool ImageEditorModel::saveImageFile (const juce::File& destination, const juce::Image& image,
                                      juce::String* errorMessage) const
{
    const auto result = writeImageFile (getCurrentFile(), destination, image);

    // On success errorMessage is left untouched, so callers should test the return value.
    if (! result.saved && errorMessage != nullptr)
        *errorMessage = result.error;

    return result.saved;
}

} // namespace ochrella::window
