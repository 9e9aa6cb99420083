#include "WindowTestHelpers.h"
#include "window/editor/ImageEditorModel.h"

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    struct ChangeCounter : public ImageEditorModel::Listener
    {
        explicit ChangeCounter (ImageEditorModel& m) : model (m)  { model.addListener (this); }
        ~ChangeCounter() override { model.removeListener (this); }

        // What a listener sees when it is told: the model already in its new state.
        void currentPhotoChanged() override
        {
            ++changes;
            seen = model.getCurrentFile().getFileName() + " " + juce::String (model.getCurrentIndex());
        }

        ImageEditorModel& model;
        int changes = 0;
        juce::String seen;
    };

    void touch (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("x")); }
}

// Every way the current photo changes, in the order a user could take them:
// the folder list, the index, and what listeners hear, at once.
TEST (ImageEditorModel, KeepsTheCurrentPhotoAndItsFolderListInOnePlace)
{
    TestHelpers::TempFolder one, two;
    for (auto name : { "a.png", "b.jpg", "c.png", "a_adjusted.png" })
        touch (one / name);
    touch (one / "x.gif");
    touch (two / "z.png");

    ImageEditorModel model;
    ChangeCounter counter (model);

    struct Step { const char* what; std::function<bool()> act; const char* seen; int changes; int listed; };
    const Step steps[] = {
        { "open b.jpg",                  [&] { model.setCurrentFile (one / "b.jpg"); return true; },   "b.jpg 1", 1, 3 },
        { "the same file again",         [&] { model.setCurrentFile (one / "b.jpg"); return true; },   "b.jpg 1", 1, 3 },
        { "right",                       [&] { return model.step (+1); },                              "c.png 2", 2, 3 },
        { "right at the end",            [&] { return ! model.step (+1); },                            "c.png 2", 2, 3 },
        { "the selector's first entry",  [&] { model.selectIndex (0); return true; },                  "a.png 0", 3, 3 },
        { "left at the start",           [&] { return ! model.step (-1); },                            "a.png 0", 3, 3 },
        // A file of the same folder that is not listed keeps the list and has no index.
        { "an unlisted GIF beside them", [&] { model.setCurrentFile (one / "x.gif"); return true; },   "x.gif -1", 4, 3 },
        { "another folder",              [&] { model.setCurrentFile (two / "z.png"); return true; },   "z.png 0", 5, 1 },
        { "none",                        [&] { model.setCurrentFile ({}); return true; },              " -1",     6, 0 },
        { "a step with no list",         [&] { return ! model.step (+1); },                            " -1",     6, 0 },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        EXPECT_TRUE (s.act());
        EXPECT_EQ (counter.changes, s.changes);
        EXPECT_EQ (counter.seen, s.seen);
        EXPECT_EQ (model.getCurrentFile().getFileName() + " " + juce::String (model.getCurrentIndex()), s.seen);
        EXPECT_EQ (model.getFolderFiles().size(), s.listed);
    }
}

// From a file outside the list (a GIF, a result, a hidden file), the arrow
// keys go to the nearest listed photo before or after its name, whatever
// the list held before; none at the ends.
TEST (ImageEditorModel, StepsFromAnUnlistedFileGoToItsNearestListedNeighbours)
{
    TestHelpers::TempFolder folder;
    for (auto name : { "a.png", "c.jpg", "e.png", "img10.png", "img2.png" })
        touch (folder / name);

    struct Case { const char* current; int place; const char* left; const char* right; };
    const Case cases[] = {
        { "0.gif",          0, nullptr,     "a.png" },
        { "b.gif",          1, "a.png",     "c.jpg" },
        { "c_adjusted.jpg", 2, "c.jpg",     "e.png" },   // after c.jpg by name, not in its place
        { "img3.gif",       4, "img2.png",  "img10.png" },
        { "z_adjusted.png", 5, "img10.png", nullptr },
        { ".hidden.png",    0, nullptr,     "a.png" },
    };

    for (const auto& c : cases)
    {
        for (const int delta : { -1, +1 })
        {
            SCOPED_TRACE (juce::String (c.current) + " " + juce::String (delta));
            ImageEditorModel model;
            model.setCurrentFile (folder / "e.png");   // a listed photo first: its index must not carry over
            model.setCurrentFile (folder / c.current);
            EXPECT_EQ (model.getCurrentIndex(), -1);
            EXPECT_EQ (model.getPlaceInList(), c.place);
            EXPECT_EQ (model.getFolderFiles().size(), 5);

            const char* expected = delta < 0 ? c.left : c.right;
            EXPECT_EQ (model.step (delta), expected != nullptr);
            EXPECT_EQ (model.getCurrentFile().getFileName(), expected != nullptr ? expected : c.current);
        }
    }
}

// The folder is read again when it has changed: a photo added meanwhile is
// reached, a renamed one is found under its new name, a removed current one
// steps to its neighbours; the current file stays and hears no change.
TEST (ImageEditorModel, AStepReadsAChangedFolderAgain)
{
    TestHelpers::TempFolder folder;
    for (auto name : { "a.png", "b.png", "d.png" })
        touch (folder / name);

    ImageEditorModel model;
    ChangeCounter counter (model);
    model.setCurrentFile (folder / "b.png");

    struct Step { const char* what; std::function<void()> change; int delta; const char* current; int listed; };
    const Step steps[] = {
        { "nothing changed",         [] {},                                                            +1, "d.png", 3 },
        { "e.png added",             [&] { touch (folder / "e.png"); },                                 +1, "e.png", 4 },
        { "d.png renamed to c.png",  [&] { ASSERT_TRUE ((folder / "d.png").moveFileTo (folder / "c.png")); }, -1, "c.png", 4 },
        { "c.png (current) removed", [&] { ASSERT_TRUE ((folder / "c.png").deleteFile()); },            -1, "b.png", 3 },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        // A folder's time may not move within one clock tick: step it on.
        const auto before = folder.folder.getLastModificationTime();
        s.change();
        folder.folder.setLastModificationTime (before + juce::RelativeTime::seconds (1));
        const int changesBefore = counter.changes;
        EXPECT_TRUE (model.step (s.delta));
        EXPECT_EQ (model.getCurrentFile().getFileName(), s.current);
        EXPECT_EQ (model.getFolderFiles().size(), s.listed);
        EXPECT_EQ (counter.changes, changesBefore + 1);   // the step only, not the reading
    }
}

TEST (ImageEditorModel, SaveNamesFollowTheCurrentPhoto)
{
    ImageEditorModel model;
    model.setCurrentFile (juce::File ("/nowhere/IMG 1.JPG"));
    EXPECT_EQ (model.formSaveFileName(), "IMG 1_adjusted.JPG");
    EXPECT_EQ (model.formSaveFileFullPathName(), "/nowhere/IMG 1_adjusted.JPG");
}
