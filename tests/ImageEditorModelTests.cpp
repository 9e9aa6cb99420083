/*
 * Drives one ImageEditorModel through a scripted run of selections and checks, after each, the
 * current file, its index, the size of the folder list and what a listener was told. The steps
 * share one model and one counter, so a row of the table starts where the row before it ended and
 * the change counts are running totals. A separate test checks the names formed for saving, from a
 * path that it does not create.
 */
#include "WindowTestHelpers.h"
#include "editor/ImageEditorModel.h"

namespace
{
    // Listens from its construction to its destruction, so the model has to outlive it: the test
    // declares it after the model, and locals are destroyed in reverse order.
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

    // A failed ASSERT returns from this helper alone; the test that called it runs on.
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

    // act tells whether the move went as expected, so rows for a refused step negate its answer.
    // listed is 3 in the first folder because a.png, b.jpg and c.png count, but a_adjusted.png and
    // x.gif do not.
    struct Step { const char* what; std::function<bool()> act; const char* seen; int changes; int listed; };
    const Step steps[] = {
        { "open b.jpg",                  [&] { model.setCurrentFile (one / "b.jpg"); return true; },   "b.jpg 1", 1, 3 },
        { "the same file again",         [&] { model.setCurrentFile (one / "b.jpg"); return true; },   "b.jpg 1", 1, 3 },
        { "right",                       [&] { return model.step (+1); },                              "c.png 2", 2, 3 },
        { "right at the end",            [&] { return ! model.step (+1); },                            "c.png 2", 2, 3 },
        { "the selector's first entry",  [&] { model.selectIndex (0); return true; },                  "a.png 0", 3, 3 },
        { "left at the start",           [&] { return ! model.step (-1); },                            "a.png 0", 3, 3 },
        // A file of the same folder that is not listed keeps the list and the index.
        { "an unlisted GIF beside them", [&] { model.setCurrentFile (one / "x.gif"); return true; },   "x.gif 0", 4, 3 },
        { "another folder",              [&] { model.setCurrentFile (two / "z.png"); return true; },   "z.png 0", 5, 1 },
        { "none",                        [&] { model.setCurrentFile ({}); return true; },              " -1",     6, 0 },
        { "a step with no list",         [&] { return ! model.step (+1); },                            " -1",     6, 0 },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        EXPECT_TRUE (s.act());
        EXPECT_EQ (counter.changes, s.changes);
        // seen holds the last notification, so on rows without a change it still has to match the
        // model.
        EXPECT_EQ (counter.seen, s.seen);
        EXPECT_EQ (model.getCurrentFile().getFileName() + " " + juce::String (model.getCurrentIndex()), s.seen);
        EXPECT_EQ (model.getFolderFiles().size(), s.listed);
    }
}

TEST (ImageEditorModel, SaveNamesFollowTheCurrentPhoto)
{
    ImageEditorModel model;
    model.setCurrentFile (juce::File ("/nowhere/IMG 1.JPG"));
    EXPECT_EQ (model.formSaveFileName(), "IMG 1_adjusted.JPG");
    EXPECT_EQ (model.formSaveFileFullPathName(), "/nowhere/IMG 1_adjusted.JPG");
}
