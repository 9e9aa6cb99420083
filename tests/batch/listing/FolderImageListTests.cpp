#include "TestHelpers.h"
#include "batch/listing/FolderImageList.h"
#include "imaging/files/PathNames.h"

#include <cstdio>

using namespace ochrella::imaging;
using namespace ochrella::batch;

// The folder listing the selector and the arrow keys step through, on its own:
// which files are in it and in what order.
TEST (FolderImageList, ListsTheFoldersOwnImagesInNaturalOrder)
{
    struct Case
    {
        const char* what;
        juce::StringArray content;   // names ending in '/' are folders
        const char* current;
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
        TestHelpers::TempFolder temp;

        for (const auto& name : c.content)
        {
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

// Results are known by their own names: a folder whose name holds
// "_adjusted" lists its photos (the window, the batch and ochrella-cli alike).
TEST (FolderImageList, AFolderNamedAdjustedListsItsPhotos)
{
    TestHelpers::TempFolder temp;
    const auto folder = temp / "summer_adjusted";
    ASSERT_TRUE (folder.createDirectory().wasOk());

    for (auto name : { "s1.jpg", "s1_adjusted.jpg", "s2.jpg" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("not decoded by the listing"));

    juce::StringArray names;
    for (const auto& path : FolderImageList::listPaths (PathNames::fromFile (folder), {}))
        names.add (PathNames::toFile (path).getFileName());

    EXPECT_EQ (names.joinIntoString (","), "s1.jpg,s2.jpg");
}

// Names are bytes: one that is not UTF-8 (Latin-1 "café") is listed as the
// bytes it is, in its place, and works as a path; the window's list, which
// holds framework Files, leaves it out rather than holding a garbled name.
TEST (FolderImageList, NamesThatAreNotUtf8AreListedAsTheirBytes)
{
    TestHelpers::TempFolder temp;
    const auto folder = PathNames::fromFile (temp.folder);

    for (const char* name : { "b.png", "caf\xe9.png", "d.jpg" })
    {
        std::FILE* f = std::fopen ((folder / name).c_str(), "w");
        ASSERT_NE (f, nullptr);
        std::fclose (f);
    }

    std::string names;

    for (const auto& path : FolderImageList::listPaths (folder, {}))
    {
        EXPECT_TRUE (std::filesystem::exists (path)) << path;
        names += path.filename().native() + ",";
    }

    EXPECT_EQ (names, "b.png,caf\xe9.png,d.jpg,");
    EXPECT_EQ (FolderImageList::list (temp.folder, {}).size(), 2);
}

TEST (PathNames, UndecodableBytesAreShownEscaped)
{
    struct Case { const char* bytes; const char* shown; };
    const Case cases[] = {
        { "/photos/caf\xc3\xa9.png",  "/photos/caf\xc3\xa9.png" },   // UTF-8 as it is
        { "/photos/caf\xe9.png",      "/photos/caf\\xE9.png" },       // Latin-1
        { "a\xc0\xaf",                "a\\xC0\\xAF" },                // an overlong "/"
        { "\xed\xa0\x80",             "\\xED\\xA0\\x80" },            // a surrogate
        { "cut\xe2\x82",              "cut\\xE2\\x82" },              // a sequence cut short
        { "\xf0\x9f\x93\xb7 x",       "\xf0\x9f\x93\xb7 x" },         // four bytes, valid
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (PathNames::forDisplay (c.bytes), juce::String::fromUTF8 (c.shown)) << c.shown;
        EXPECT_EQ (PathNames::isValidUtf8 (c.bytes), std::string (c.bytes) == c.shown) << c.shown;
    }
}
