/*
 * Builds a real temporary folder for each row of a table, asks FolderImageList::list for its
 * images and compares their joined names with one expected text. A file too many, a missing one
 * and a wrong order therefore all fail the same comparison. The current file is passed along
 * because it changes the result: a name that would be left out as program output stays when it is
 * the current one.
 */
#include "TestHelpers.h"
#include "editor/FolderImageList.h"

// The folder listing the selector and the arrow keys step through, on its own:
// which files are in it and in what order.
TEST (FolderImageList, ListsTheFoldersOwnImagesInNaturalOrder)
{
    struct Case
    {
        const char* what;
        juce::StringArray content;   // names ending in '/' are folders
        const char* current;
        // The listing is joined with the same comma, so no file name in the table may contain one.
        const char* expected;        // file names, comma separated
    };

    const Case cases[] =
    {
        { "natural order: numbers by value",
          { "img10.png", "img2.png", "img1.png", "img20.png", "img3.png" }, "img1.png",
          "img1.png,img2.png,img3.png,img10.png,img20.png" },
        { "letter case ignored in the order",
          { "b.png", "A.png", "c.png", "B2.png" }, "b.png",
          "A.png,b.png,B2.png,c.png" },
        { "extensions in any letter case, the three patterns only",
          { "a.PNG", "b.JPG", "c.Jpeg", "d.gif", "e.bmp", "f.txt", "g", "h.png.txt", "i.jpeg" }, "a.PNG",
          "a.PNG,b.JPG,c.Jpeg,i.jpeg" },
        { "the program's own output is left out",
          { "a.png", "a_adjusted.png", "b_adjusted_adjusted.jpg", "c.jpg" }, "a.png",
          "a.png,c.jpg" },
        { "an _adjusted file that is current stays",
          { "a.png", "a_adjusted.png", "b_adjusted.png", "c.jpg" }, "a_adjusted.png",
          "a.png,a_adjusted.png,c.jpg" },
        { "hidden files and folders are left out",
          { ".hidden.png", "shown.png", "sub.png/", "sub/" }, "shown.png",
          "shown.png" },
        { "a hidden current file is not listed",
          { ".h.png", "a.png" }, ".h.png",
          "a.png" },
        { "a current GIF is not listed",
          { "anim.gif", "b.png", "a.png" }, "anim.gif",
          "a.png,b.png" },
        { "nothing to list",
          { "notes.txt", "sub/" }, "notes.txt",
          "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new folder for each row: files left from an earlier row would show up in the next
        // listing.
        TestHelpers::TempFolder temp;

        for (const auto& name : c.content)
        {
            // The slash is only the table's mark and is cut off, so "sub.png/" becomes a folder
            // named sub.png, which an extension check alone would list.
            if (name.endsWith ("/"))
                ASSERT_TRUE ((temp / name.dropLastCharacters (1)).createDirectory().wasOk());
            else
                ASSERT_TRUE ((temp / name).replaceWithText ("not decoded by the listing"));
        }

        juce::StringArray names;
        for (const auto& file : FolderImageList::list (temp.folder, temp / c.current))
        {
            EXPECT_EQ (file.getParentDirectory(), temp.folder);
            names.add (file.getFileName());
        }

        EXPECT_EQ (names.joinIntoString (","), juce::String (c.expected));
    }
}
