/*
 * Checks how a list of paths becomes a plan of source and destination pairs, and how a runner
 * works through such pairs on several threads. The planner tests that need files build a small
 * folder tree afresh and compare the plan, turned into text, with the expected text. The runner
 * tests before the last one replace the image work with a function of their own that waits, throws
 * or keeps a tally, so that order, overlap and cancelling can be observed. The last test joins
 * both halves: it plans, plants something at the result's name and lets the runner write an image.
 */
#include "TestHelpers.h"
#include "batch/planning/BatchPlan.h"
#include "batch/running/BatchRunner.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/work/ThreadBudget.h"
#include "imaging/files/PathNames.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace ochrella::imaging;
using namespace ochrella::batch;

namespace
{
    // A folder of photos and other files, as a camera card and earlier runs leave one:
    //   a.png  b.JPG  c.jpeg  img2.jpg  img10.jpg  notes.txt  x_adjusted.png  .hidden.png
    //   sub/a.png  sub/d.png
    struct PlanFixture
    {
        PlanFixture()
        {
            for (auto name : { "a.png", "b.JPG", "c.jpeg", "img2.jpg", "img10.jpg", "notes.txt", "x_adjusted.png",
                               ".hidden.png", "sub/a.png", "sub/d.png" })
                touch (name);
        }

        void touch (const juce::String& relative) const
        {
            const auto file = root / relative;
            // The parents come first, so "sub/deeper/e.png" can be touched before anything else
            // has made sub or deeper.
            EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            // One letter is content enough: the plans below list these files although none of them
            // holds an image.
            EXPECT_TRUE (file.replaceWithText ("x"));
        }

        juce::File operator/ (const juce::String& relative) const   { return root / relative; }

        juce::String relative (const std::filesystem::path& f) const
        {
            return PathNames::toFile (f).getRelativePathFrom (root.folder);
        }

        // "source>destination" per item, relative to the fixture.
        juce::String describe (const juce::Array<BatchItem>& items) const
        {
            // The order of the array is kept, so comparing this text checks the order of the plan
            // as well as its pairs.
            juce::StringArray parts;

            for (const auto& item : items)
                parts.add (relative (item.source) + ">" + relative (item.destination));

            return parts.joinIntoString (" ");
        }

        TestHelpers::TempFolder root;
    };
}

//==============================================================================
TEST (BatchPlanner, ResultsAreNamedAsSNamesThemBesideTheSourceOrInTheOutputFolder)
{
    // The suffix goes in front of the last dot, so holiday.2019.jpeg becomes
    // holiday.2019_adjusted.jpeg, and a name without a dot gets it at the end. An empty output
    // means beside the source. The test creates none of these paths: the names are formed from the
    // text alone.
    struct Case { const char* source; const char* output; const char* expected; };
    const Case cases[] = {
        { "/p/cat.png",                 "",     "/p/cat_adjusted.png" },
        { "/p/IMG_0042.JPG",            "",     "/p/IMG_0042_adjusted.JPG" },
        { "/photos/holiday.2019.jpeg",  "/out", "/out/holiday.2019_adjusted.jpeg" },
        { "/photos/scan",               "/out", "/out/scan_adjusted" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BatchPlanner::resultFileFor (c.source, c.output).native(), c.expected) << c.source;
}

TEST (BatchPlanner, PlansByTheWindowsListingRule)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> paths;
        const char* output;                  // relative to the fixture; "" beside the sources
        bool overwrite;
        // The last case also uses this to make its source x.png, which the fixture does not have.
        std::vector<const char*> existing;   // results made before planning
        // The pairs to be processed. Without overwrite a pair whose result exists is listed in
        // existingItems instead; with it, a.png is in both lists. In the last case x.png is in
        // existingItems and failures but not here, because its result would land on another
        // source.
        const char* items;
        const char* existingItems;
        // Messages joined with "|". The text {root} is replaced by the fixture's folder before
        // comparing, as that path is different for each fixture.
        const char* failures;
    };

    // Natural order compares runs of digits as numbers, so img2.jpg comes before img10.jpg
    // although "1" sorts before "2". In the row with repeated sources, c.jpeg keeps the first
    // place it was given, and sub/../a.png, another spelling of a file that "." has already
    // brought in, adds no second item.
    const Case cases[] = {
        { "a folder: its PNG and JPEG files (upper-case .JPG too) in natural order, not subfolders, "
          "hidden files, other types nor earlier results",
          { "." }, "", false, {},
          "a.png>a_adjusted.png b.JPG>b_adjusted.JPG c.jpeg>c_adjusted.jpeg img2.jpg>img2_adjusted.jpg img10.jpg>img10_adjusted.jpg",
          "", "" },

        { "files are taken as given, whatever their name",
          { "x_adjusted.png", "notes.txt", "sub/d.png" }, "", false, {},
          "x_adjusted.png>x_adjusted_adjusted.png notes.txt>notes_adjusted.txt sub/d.png>sub/d_adjusted.png", "", "" },

        { "the same source twice is planned once, where it first comes",
          { "c.jpeg", ".", "c.jpeg", "sub/../a.png" }, "", false, {},
          "c.jpeg>c_adjusted.jpeg a.png>a_adjusted.png b.JPG>b_adjusted.JPG img2.jpg>img2_adjusted.jpg img10.jpg>img10_adjusted.jpg",
          "", "" },

        { "two sources with one result name in an output folder: the later fails",
          { "a.png", "sub" }, "out", false, {},
          "a.png>out/a_adjusted.png sub/d.png>out/d_adjusted.png", "",
          "{root}/sub/a.png: its result {root}/out/a_adjusted.png is the result of {root}/a.png already" },

        { "missing paths fail, the rest is planned",
          { "gone.jpg", "a.png", "nowhere" }, "", false, {},
          "a.png>a_adjusted.png", "",
          "{root}/gone.jpg: no such file or folder|{root}/nowhere: no such file or folder" },

        { "existing results are skipped",
          { "." }, "", false, { "a_adjusted.png", "img10_adjusted.jpg" },
          "b.JPG>b_adjusted.JPG c.jpeg>c_adjusted.jpeg img2.jpg>img2_adjusted.jpg",
          "a.png>a_adjusted.png img10.jpg>img10_adjusted.jpg", "" },

        { "existing results are planned again when overwriting",
          { "a.png", "b.JPG" }, "", true, { "a_adjusted.png" },
          "a.png>a_adjusted.png b.JPG>b_adjusted.JPG", "a.png>a_adjusted.png", "" },

        { "existing results in an output folder",
          { "a.png", "b.JPG" }, "out", false, { "out/b_adjusted.JPG" },
          "a.png>out/a_adjusted.png", "b.JPG>out/b_adjusted.JPG", "" },

        { "a result that is another source of the batch is never written over it",
          { "x.png", "x_adjusted.png" }, "", true, { "x.png" },
          "x_adjusted.png>x_adjusted_adjusted.png", "x.png>x_adjusted.png",
          "{root}/x.png: its result would replace {root}/x_adjusted.png, which this batch reads too" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlanFixture fixture;

        // Earlier results have to be there before plan is called, since planning is what sorts
        // pairs into new and existing ones.
        for (auto name : c.existing)
            fixture.touch (name);

        std::vector<std::filesystem::path> paths;

        for (auto p : c.paths)
            paths.push_back (PathNames::fromFile (fixture.root.folder.getChildFile (p)));

        // An empty path, not the fixture's root, stands for "no output folder". Where "out" is
        // given, the folder exists beforehand only in the case that puts an earlier result into
        // it, so a plan does not depend on its output folder being there.
        const auto output = c.output[0] != 0 ? PathNames::fromFile (fixture / c.output) : std::filesystem::path();
        const auto plan = BatchPlanner::plan (paths, output, c.overwrite);

        EXPECT_EQ (fixture.describe (plan.items), c.items);
        EXPECT_EQ (fixture.describe (plan.existing), c.existingItems);
        EXPECT_EQ (plan.failures.joinIntoString ("|"),
                   juce::String (c.failures).replace ("{root}", fixture.root.folder.getFullPathName()));
    }
}

// --recursive: each folder's own images, then its subfolders' in natural
// order; hidden folders and links to folders are not gone into (a link back
// up the tree would never end); under an output folder each result keeps
// its subfolder, and two PATHs whose results meet there clash as any do.
TEST (BatchPlanner, RecursivePlansSubfoldersButNotHiddenOnesNorLinkedOnes)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> paths;
        const char* output;
        const char* items;
        const char* failures;
    };

    // Under an output folder the subfolder is counted from the PATH given, not from the fixture's
    // root: for the PATH sub, sub/deeper/e.png goes to out/deeper/e_adjusted.png, while for "." it
    // goes to out/sub/deeper/e_adjusted.png. That is how sub/a.png and other/a.png both arrive at
    // out/a_adjusted.png. The order of subfolders ignores case, as deeper comes before Deeper2.
    const Case cases[] = {
        { "beside their sources, each folder's own images before its subfolders'",
          { "." }, "",
          "a.png>a_adjusted.png b.JPG>b_adjusted.JPG c.jpeg>c_adjusted.jpeg img2.jpg>img2_adjusted.jpg "
          "img10.jpg>img10_adjusted.jpg other/a.png>other/a_adjusted.png sub/a.png>sub/a_adjusted.png "
          "sub/d.png>sub/d_adjusted.png sub/deeper/e.png>sub/deeper/e_adjusted.png "
          "sub/Deeper2/f.png>sub/Deeper2/f_adjusted.png", "" },

        { "under an output folder, in the same subfolders",
          { "." }, "out",
          "a.png>out/a_adjusted.png b.JPG>out/b_adjusted.JPG c.jpeg>out/c_adjusted.jpeg img2.jpg>out/img2_adjusted.jpg "
          "img10.jpg>out/img10_adjusted.jpg other/a.png>out/other/a_adjusted.png sub/a.png>out/sub/a_adjusted.png "
          "sub/d.png>out/sub/d_adjusted.png sub/deeper/e.png>out/sub/deeper/e_adjusted.png "
          "sub/Deeper2/f.png>out/sub/Deeper2/f_adjusted.png", "" },

        { "two PATHs whose results meet under the output folder: the later fails",
          { "sub", "other" }, "out",
          "sub/a.png>out/a_adjusted.png sub/d.png>out/d_adjusted.png sub/deeper/e.png>out/deeper/e_adjusted.png "
          "sub/Deeper2/f.png>out/Deeper2/f_adjusted.png",
          "{root}/other/a.png: its result {root}/out/a_adjusted.png is the result of {root}/sub/a.png already" },

        { "a linked folder named as a PATH is gone into",
          { "linked" }, "",
          "linked/a.png>linked/a_adjusted.png linked/d.png>linked/d_adjusted.png "
          "linked/deeper/e.png>linked/deeper/e_adjusted.png linked/Deeper2/f.png>linked/Deeper2/f_adjusted.png", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlanFixture fixture;

        // The images in .hidden and sub/.cache are there to be left out: no expected list names
        // them.
        for (auto name : { "sub/deeper/e.png", "sub/Deeper2/f.png", ".hidden/h.png", "sub/.cache/c.png", "other/a.png" })
            fixture.touch (name);

        // A loop back up the tree, and a second way into sub.
        ASSERT_EQ (::symlink ("..", (fixture / "sub/deeper/up").getFullPathName().toRawUTF8()), 0);
        // A relative target is resolved from the folder that holds the link, so ".." in sub/deeper
        // leads to sub, and "sub" in the root leads to the same folder. In the rows for "."
        // neither link may add an item.
        ASSERT_EQ (::symlink ("sub", (fixture / "linked").getFullPathName().toRawUTF8()), 0);

        std::vector<std::filesystem::path> paths;

        for (auto p : c.paths)
            paths.push_back (PathNames::fromFile (fixture.root.folder.getChildFile (p)));

        const auto output = c.output[0] != 0 ? PathNames::fromFile (fixture / c.output) : std::filesystem::path();
        // The fourth argument turns on the walk into subfolders; the test above leaves it out and
        // gets a folder's own images alone.
        const auto plan = BatchPlanner::plan (paths, output, false, true);

        EXPECT_EQ (fixture.describe (plan.items), c.items);
        EXPECT_EQ (plan.failures.joinIntoString ("|"),
                   juce::String (c.failures).replace ("{root}", fixture.root.folder.getFullPathName()));
    }
}

TEST (BatchPlanner, AnUnreadableFolderFails)
{
    PlanFixture fixture;
    const auto locked = fixture / "sub";
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    // Asked while the mode is still 0, because afterwards the answer would be yes for everybody.
    // Root can read the folder in spite of its mode, and then there is no failure to test.
    const bool stillReadable = ::access (locked.getFullPathName().toRawUTF8(), R_OK) == 0;
    // The mode is put back straight after planning and before the skip below can leave the test;
    // with mode 0 the fixture could not empty and delete the folder.
    const auto plan = BatchPlanner::plan ({ PathNames::fromFile (locked) }, {}, false);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);

    if (stillReadable)
        GTEST_SKIP() << "permission bits do not stop this user (root)";

    EXPECT_EQ (plan.failures.joinIntoString ("|"), locked.getFullPathName() + ": no permission to read the folder");
    EXPECT_TRUE (plan.items.isEmpty());
}

//==============================================================================
namespace
{
    // A processor that takes as long as the test wants: each item waits at a
    // gate until the test opens it (or all).
    struct SlowWork : public TestHelpers::Gates
    {
        // The name decides the outcome: one that starts with "broken" comes back unsaved with an
        // error text, any other one as saved. Several workers may be in here at once, so the
        // result is a local and the waiting is left to pass.
        ExportResult process (const BatchItem& item)
        {
            const auto name = PathNames::fileNameForDisplay (item.source);
            pass (name);

            ExportResult result;
            result.saved = ! name.startsWith ("broken");
            result.error = result.saved ? juce::String() : juce::String ("the file is damaged");
            return result;
        }
    };

    // "photo0" becomes the source /photos/photo0 with the result /photos/photo0_adjusted. The
    // files need not exist, as the functions that process these items look at no more than the
    // name, which is also the key the tests count by.
    juce::Array<BatchItem> itemsNamed (const juce::StringArray& names)
    {
        juce::Array<BatchItem> items;

        for (const auto& name : names)
            items.add ({ ("/photos/" + name).toStdString(), ("/photos/" + name + "_adjusted").toStdString() });

        return items;
    }

    // Counts from 0, so the number in a name is also its index in the list: a prefix of "photo"
    // and a count of 3 give photo0, photo1 and photo2.
    juce::StringArray numberedNames (const char* prefix, int count)
    {
        juce::StringArray names;

        for (int i = 0; i < count; ++i)
            names.add (prefix + juce::String (i));

        return names;
    }

    // What ItemDone saw: every report, and whether two ever overlapped.
    struct Reports
    {
        // Guards the map and the list below. The two atomics are used outside it.
        std::mutex lock;
        std::map<juce::String, int> timesReported;
        juce::StringArray failures;
        std::atomic<int> inside { 0 };
        std::atomic<bool> overlapped { false };

        // The function returned keeps a pointer to this object, so a Reports has to outlive the
        // runner it is given to; the tests declare it first.
        BatchRunner::ItemDone callback()
        {
            return [this] (const BatchRunner::Outcome& outcome)
            {
                // Counted before the lock is taken. Under the lock two reports made at once would
                // queue up, the count would not pass 1 and the overlap would go unseen.
                if (++inside > 1)
                    overlapped = true;

                {
                    const std::lock_guard<std::mutex> guard (lock);
                    ++timesReported[PathNames::fileNameForDisplay (outcome.item.source)];

                    if (! outcome.result.saved)
                        failures.add (PathNames::fileNameForDisplay (outcome.item.source) + ": " + outcome.result.error);
                }

                // Long enough for a report made at the same time to show as overlapping.
                std::this_thread::yield();
                --inside;
            };
        }
    };
}

TEST (BatchRunner, EveryItemIsReportedOnceAndNoMoreRunAtOnceThanTheJobs)
{
    for (const int jobs : { 1, 3 })
    {
        SCOPED_TRACE ("jobs " + juce::String (jobs));
        // The sixth of the twelve names is made to fail, to show that a failure is reported and
        // counted like any other end: 12 finished, one of them with an error.
        auto names = numberedNames ("photo", 12);
        names.set (5, "broken5");

        SlowWork work;
        Reports reports;
        BatchRunner runner (itemsNamed (names), 0, 0, 0, jobs, reports.callback(),
                            [&work] (const BatchItem& item) { return work.process (item); });
        runner.start();

        // The workers fill up before anything finishes: exactly `jobs` start.
        ASSERT_TRUE (work.waitUntilStarted (jobs));
        // The started items are still held at their gates here, so nothing can have finished yet.
        EXPECT_FALSE (runner.isDone());
        work.openAll();
        runner.waitUntilDone();

        EXPECT_TRUE (runner.isDone());
        // Equality checks both sides: a lower peak would mean idle workers, a higher one more
        // items at once than the jobs allow.
        EXPECT_EQ (work.getMostAtOnce(), jobs);
        EXPECT_EQ (runner.getNumFinished(), 12);
        EXPECT_EQ (runner.getNumItems(), 12);
        EXPECT_FALSE (reports.overlapped.load());
        EXPECT_EQ (reports.failures.joinIntoString ("|"), "broken5: the file is damaged");
        // The twelve names differ, so twelve entries with a count of 1 each mean that no item was
        // left out and none reported twice.
        EXPECT_EQ ((int) reports.timesReported.size(), 12);

        for (const auto& [name, times] : reports.timesReported)
            EXPECT_EQ (times, 1) << name;

        // Items are taken in the order given (one worker shows it plainly).
        if (jobs == 1)
        {
            EXPECT_EQ (work.startedSoFar().joinIntoString (","), names.joinIntoString (","));
        }
    }
}

TEST (BatchRunner, CancelDropsTheItemsNotStartedAndWaitsForThoseRunning)
{
    SlowWork work;
    Reports reports;
    // Counts items whose processing has returned, on either of two workers, hence atomic.
    std::atomic<int> finishedProcessing { 0 };
    BatchRunner runner (itemsNamed (numberedNames ("photo", 10)), 0, 0, 0, 2, reports.callback(),
                        [&] (const BatchItem& item)
                        {
                            auto result = work.process (item);
                            ++finishedProcessing;
                            return result;
                        });
    runner.start();
    ASSERT_TRUE (work.waitUntilStarted (2));

    // cancel has to return without waiting: the gates are still shut, so a cancel that waited for
    // the two running items would block this test for good.
    runner.cancel();
    EXPECT_FALSE (runner.isDone());   // the two in flight hold it

    // Opened from another thread so that this one can already be inside waitUntilDone while the
    // two items are still held.
    std::thread opener ([&] { work.openAll(); });
    runner.waitUntilDone();
    opener.join();

    EXPECT_TRUE (runner.isDone());
    EXPECT_TRUE (runner.wasCancelled());
    EXPECT_EQ (finishedProcessing.load(), 2);
    auto started = work.startedSoFar();
    // Two workers may start their photos in either order, so the names are sorted before they are
    // compared.
    started.sort (false);
    EXPECT_EQ (started.joinIntoString (","), "photo0,photo1");
    // The eight dropped photos count neither as finished nor as reported.
    EXPECT_EQ (runner.getNumFinished(), 2);
    EXPECT_EQ ((int) reports.timesReported.size(), 2);
}

TEST (BatchRunner, DestructionCancelsAndWaitsForTheItemsInFlight)
{
    SlowWork work;
    std::atomic<int> finishedProcessing { 0 };
    // Held by pointer so that the test decides when destruction begins. The nullptr stands where
    // the other tests pass a report callback: a runner works without one.
    auto runner = std::make_unique<BatchRunner> (itemsNamed (numberedNames ("photo", 6)), 0, 0, 0, 2, nullptr,
                                                 [&] (const BatchItem& item)
                                                 {
                                                     auto result = work.process (item);
                                                     ++finishedProcessing;
                                                     return result;
                                                 });
    runner->start();
    ASSERT_TRUE (work.waitUntilStarted (2));

    // The two in flight are let go only once the destruction has cancelled
    // the batch: let go earlier, their workers would rightly take the next
    // photos. (The runner lives until its destructor returns, which waits
    // for these two, so asking it from here is safe.)
    auto* dying = runner.get();
    std::thread opener ([&work, dying]
    {
        while (! dying->wasCancelled())
            std::this_thread::yield();

        work.openAll();
    });
    // Blocks until both photos are through, which needs the gates opened by the other thread,
    // which in turn waits for the cancel made in here. Opening the gates on this thread after
    // reset would come too late.
    runner.reset();
    opener.join();

    // A destructor that returned without waiting could leave this below 2; one that let the batch
    // go on could bring it above.
    EXPECT_EQ (finishedProcessing.load(), 2);
    EXPECT_EQ (work.startedSoFar().size(), 2);
}

TEST (BatchRunner, ABatchCancelledBeforeItStartsDoesNothing)
{
    std::atomic<int> processed { 0 };
    BatchRunner runner (itemsNamed ({ "a", "b" }), 0, 0, 0, 2, nullptr,
                        [&] (const BatchItem&) { ++processed; return ExportResult(); });
    // The order matters: with the batch cancelled first, start must hand out neither item, and
    // waitUntilDone must still return although nothing will ever finish.
    runner.cancel();
    runner.start();
    runner.waitUntilDone();
    EXPECT_TRUE (runner.isDone());
    EXPECT_EQ (processed.load(), 0);
    EXPECT_EQ (runner.getNumFinished(), 0);
}

//==============================================================================
// Photos are admitted within the memory budget: the photos in flight never
// need more than it together, and one that needs more than all of it runs
// alone (each case with more jobs than the budget lets run at once).
TEST (BatchRunner, PhotosAreAdmittedWithinTheMemoryBudget)
{
    struct Case
    {
        const char* what;
        juce::int64 budget;
        // What each photo needs, in the units of the budget and matched to the names by position:
        // needs[2] belongs to photo2.
        std::vector<juce::int64> needs;
    };

    // Against a budget of 100, two photos of 50 fill it exactly and a third would make 150; two of
    // 60 would make 120, so they go singly. The 250 can be admitted only by itself. The 95 fits,
    // but leaves 5, too little for a 10 beside it.
    const Case cases[] = {
        { "two fit at once of four equal ones", 100, { 50, 50, 50, 50, 50, 50 } },
        { "one at a time",                      100, { 60, 60, 60, 60 } },
        { "one larger than the budget",         100, { 30, 30, 250, 30, 30, 30 } },
        { "a large one between small ones",     100, { 10, 10, 10, 95, 10, 10, 10, 10 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto names = numberedNames ("photo", (int) c.needs.size());
        std::map<juce::String, juce::int64> needOf;

        // Filled completely before the runner exists, so the lookups made later while the batch
        // runs find their key and insert nothing.
        for (size_t i = 0; i < c.needs.size(); ++i)
            needOf[names[(int) i]] = c.needs[i];

        std::mutex lock;
        // The test's own tally of what is being processed, kept under lock and independent of the
        // runner's accounting.
        juce::int64 inFlight = 0;
        int photosInFlight = 0;
        juce::StringArray overBudget;

        BatchRunner runner (itemsNamed (names), 0, 0, 0, 4, nullptr, [&] (const BatchItem& item)
        {
            const auto name = PathNames::fileNameForDisplay (item.source);

            {
                // This guard ends with its block, before the sleep. Held any longer, it would keep
                // other photos from being counted and hide the very overlap looked for.
                const std::lock_guard<std::mutex> guard (lock);
                inFlight += needOf[name];

                // The increment comes first, so it happens whatever the rest says. A photo by
                // itself may exceed the budget: 250 alone passes, 250 with a 30 beside it is
                // noted.
                if (++photosInFlight > 1 && inFlight > c.budget)
                    overBudget.add (name + " with " + juce::String (photosInFlight - 1) + " others");
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));   // time for others to come in
            const std::lock_guard<std::mutex> guard (lock);
            inFlight -= needOf[name];
            --photosInFlight;
            return ExportResult();
        });

        // Set before start, so that the limit holds from the first photo on.
        runner.setMemoryBudget (c.budget, [&] (const BatchItem& item)
                                { return needOf[PathNames::fileNameForDisplay (item.source)]; });
        runner.start();
        runner.waitUntilDone();

        // The photo larger than the budget has to be among those finished: it waits for its turn
        // but is not refused.
        EXPECT_EQ (runner.getNumFinished(), (int) c.needs.size());
        EXPECT_EQ (overBudget.joinIntoString (", "), "");
    }
}

// While a batch runs its photos share the cores: each codec gets cores /
// jobs, the last photos cores / those left, and the cores are all free
// again once it is done.
TEST (BatchRunner, ThePhotosShareTheCoresAndTheLastOnesTakeWhatTheOthersLeft)
{
    const int cores = ThreadBudget::numCores();
    std::vector<int> shares;   // one photo at a time: no lock needed
    BatchRunner runner (itemsNamed (numberedNames ("photo", 5)), 0, 0, 0, 3, nullptr, [&] (const BatchItem&)
    {
        shares.push_back (ThreadBudget::perPhoto());
        return ExportResult();
    });
    // Each photo needs the whole budget, so they run one after another in spite of three jobs, and
    // the shares are recorded in order.
    runner.setMemoryBudget (100, [] (const BatchItem&) { return juce::int64 (100); });   // one at a time
    runner.start();
    runner.waitUntilDone();

    // With 5, 4 and 3 photos left there are enough for all three jobs, so the share is a third of
    // the cores; with 2 left it is half, and the last photo gets them all. On 8 cores that is 2,
    // 2, 2, 4, 8. With fewer cores than jobs the division gives 0, which jmax raises to 1.
    const std::vector<int> expected { juce::jmax (1, cores / 3), juce::jmax (1, cores / 3), juce::jmax (1, cores / 3),
                                      juce::jmax (1, cores / 2), cores };
    EXPECT_EQ (shares, expected);
    EXPECT_EQ (ThreadBudget::photosSharing(), 0);
}

// A photo waiting for memory is one not started: cancelling drops it at once.
TEST (BatchRunner, CancelDropsAPhotoWaitingForMemory)
{
    SlowWork work;
    BatchRunner runner (itemsNamed ({ "first", "waits", "never" }), 0, 0, 0, 3, nullptr,
                        [&work] (const BatchItem& item) { return work.process (item); });
    // Two photos would need 160 of 100, so although there are three jobs the second one has to
    // wait for the first.
    runner.setMemoryBudget (100, [] (const BatchItem&) { return juce::int64 (80); });
    runner.start();
    ASSERT_TRUE (work.waitUntilStarted (1));

    // The first photo is still at its gate and holds its 80, so the second cannot have been
    // admitted by the time of the cancel.
    runner.cancel();
    std::thread opener ([&] { work.openAll(); });
    runner.waitUntilDone();
    opener.join();

    EXPECT_EQ (work.startedSoFar().joinIntoString (","), "first");
    EXPECT_EQ (runner.getNumFinished(), 1);
}

// A photo that cannot get its memory fails alone with that reason; the batch goes on.
TEST (BatchRunner, APhotoWithoutMemoryFailsAloneAndTheOthersAreDone)
{
    Reports reports;
    BatchRunner runner (itemsNamed ({ "a", "huge", "b" }), 0, 0, 0, 2, reports.callback(), [] (const BatchItem& item)
    {
        // The exception leaves the processing function, so it is the runner that has to turn it
        // into a failed outcome carrying the text expected below.
        if (PathNames::fileNameForDisplay (item.source) == "huge")
            throw std::bad_alloc();

        ExportResult written;
        written.saved = true;
        return written;
    });
    runner.start();
    runner.waitUntilDone();

    EXPECT_EQ (runner.getNumFinished(), 3);
    EXPECT_EQ (reports.failures.joinIntoString ("|"), "huge: not enough memory");
}

//==============================================================================
// What appears at a result's name between the plan and the write (another
// program, another run, a hostile user) is treated as the plan would have
// treated it: kept unless replacing, replaced as a link, and a batch's own
// source is never replaced, by any name.
TEST (BatchRunner, WhatAppearsBetweenPlanAndWriteIsTreatedAsIfItWereThereBefore)
{
    // A symbolic link is a file of its own that points to the source by name. A hard link is a
    // second name for the same file, so it does not show up as a link and has the source's bytes.
    enum class Planted { file, linkToSource, hardLinkToSource };

    struct Case
    {
        const char* what;
        Planted planted;
        bool overwrite;
        const char* outcome;    // "saved", "kept" or the failure
        const char* result;     // what r.png is afterwards: "ours", "planted", "link"
    };

    const Case cases[] = {
        { "a file another program made, kept",        Planted::file,             false, "kept", "planted" },
        { "a file another program made, replaced",    Planted::file,             true,  "saved", "ours" },
        { "a link to the source, kept",               Planted::linkToSource,     false, "kept", "link" },
        { "a link to the source, replaced as a link", Planted::linkToSource,     true,  "saved", "ours" },
        { "a hard link to the source, kept",          Planted::hardLinkToSource, false, "kept", "planted" },
        { "a hard link to the source, never replaced", Planted::hardLinkToSource, true,
          "it is one of the photos being adjusted", "planted" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHelpers::TempFolder temp;
        const auto sourceFile = temp / "s.png";
        // Needs to be a real image, since this runner does its own reading and writing.
        ASSERT_TRUE (ImageFileIO::write (sourceFile, TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1),
                                         ImageFileIO::Format::png));
        const auto sourceBytes = sourceFile.loadFileAsString();
        const auto source = PathNames::fromFile (sourceFile), result = PathNames::fromFile (temp / "s_adjusted.png");

        // Planned while the result's name is still free, so there is one item whether or not
        // overwrite is set. Planted earlier, the file would be dealt with by the plan and the
        // write would not be tested.
        const auto plan = BatchPlanner::plan ({ source }, {}, c.overwrite);
        ASSERT_EQ (plan.items.size(), 1);

        if (c.planted == Planted::file)
            ASSERT_TRUE ((temp / "s_adjusted.png").replaceWithText ("planted"));
        else if (c.planted == Planted::linkToSource)
            ASSERT_EQ (::symlink ("s.png", result.c_str()), 0);
        else
            ASSERT_EQ (::link (source.c_str(), result.c_str()), 0);

        // The plan cannot know what turns up after it, so the choice to replace and the batch's
        // own sources are handed on to the write.
        AtomicFileWriter::Rules rules;
        rules.replaceExisting = c.overwrite;
        rules.keep = plan.sources;
        juce::String outcome;
        // The empty function where other tests pass a processor leaves the work to the runner.
        // With a single job there is one report, and outcome is read after waitUntilDone, so it
        // needs no lock.
        BatchRunner runner (plan.items, 10, 0, 0, 1, [&outcome] (const BatchRunner::Outcome& o)
        {
            outcome = o.result.saved ? "saved" : o.result.keptExisting ? "kept" : o.result.error;
        }, {}, 0, rules);
        runner.start();
        runner.waitUntilDone();

        EXPECT_EQ (outcome, c.outcome);
        // Writing through either kind of link would change the source, so its bytes are compared
        // in every case, also where the result was to be replaced.
        EXPECT_EQ (sourceFile.loadFileAsString(), sourceBytes);
        const auto resultFile = temp / "s_adjusted.png";
        // The order of these tests matters. Loading follows a symbolic link and a hard link holds
        // the source's image, so both would pass as "ours" if the image were tried first. "?"
        // means that what is there is none of the three.
        const juce::String state = resultFile.isSymbolicLink() ? "link"
                                 : c.planted == Planted::file && resultFile.loadFileAsString() == "planted" ? "planted"
                                 : c.planted == Planted::hardLinkToSource && resultFile.loadFileAsString() == sourceBytes ? "planted"
                                 : ImageFileIO::load (resultFile).image.isValid() ? "ours" : "?";
        EXPECT_EQ (state, c.result);
    }
}
