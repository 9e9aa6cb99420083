/*
 * Checks that a stored path naming an existing folder is returned as it is, while the empty,
 * deleted, relative and file paths tried here give Pictures, or home where there is no Pictures
 * folder.
 */
#include "TestHelpers.h"
#include "window/editor/OpenDialogFolder.h"

using namespace ochrella::window;

TEST (OpenDialogFolder, StoredFolderOrPicturesOrHome)
{
    TestHelpers::TempFolder temp;
    const auto pictures = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto fallback = pictures.isDirectory() ? pictures : home;

    // Made and then removed, so the path is absolute and well formed and only the folder's absence
    // can bring the fallback.
    const auto gone = temp.folder.getChildFile ("deleted");
    gone.createDirectory();
    gone.deleteRecursively();

    EXPECT_EQ (OpenDialogFolder::startFolder (temp.folder.getFullPathName()), temp.folder);
    EXPECT_EQ (OpenDialogFolder::startFolder ({}), fallback);                          // missing
    EXPECT_EQ (OpenDialogFolder::startFolder (gone.getFullPathName()), fallback);      // deleted
    EXPECT_EQ (OpenDialogFolder::startFolder ("relative/path"), fallback);            // damaged
    // Nothing here creates file.txt; its parent exists, yet must not be returned in its place.
    EXPECT_EQ (OpenDialogFolder::startFolder ((temp / "file.txt").getFullPathName()), fallback);

    // With a Pictures folder present it is the fallback.
    const bool madePictures = ! pictures.isDirectory() && pictures.createDirectory().wasOk();
    EXPECT_EQ (OpenDialogFolder::startFolder ({}), pictures);
    // Deletes only a folder this test made, since the deletion takes all contents with it; a
    // Pictures folder that was there before stays.
    if (madePictures)
        pictures.deleteRecursively();
}
