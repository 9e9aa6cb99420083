#include "WindowTestHelpers.h"
#include "imaging/export/ExportStep.h"
#include "imaging/files/PathNames.h"
#include "window/app/CommandIDs.h"
#include "window/app/MainContentComponent.h"
#include "window/windows/BatchProgressComponent.h"
#include "window/windows/BatchWhiteBalanceQuestion.h"
#include "batch/running/BatchTally.h"
#include "window/editor/ImageEditorModel.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/export/PhotoWhiteBalance.h"
#include "imaging/work/ThreadBudget.h"
#include "imaging/settings/SettingsKeys.h"
#include "window/windows/PVDialogWindow.h"
#include <condition_variable>

using namespace ochrella::imaging;
using namespace ochrella::batch;
using namespace ochrella::window;

namespace
{
    ExportResult savedResult()   { ExportResult r; r.saved = true; return r; }

    ExportResult failedResult (const char* error, bool unreadable)
    {
        ExportResult r;
        r.error = error;
        r.unreadable = unreadable;
        return r;
    }

    BatchRunner::Outcome outcomeFor (const char* name, ExportResult result)
    {
        return { { std::filesystem::path ("/photos") / name, {} }, std::move (result) };
    }
}

// The counts and texts of a batch: the count while it runs, the summary at
// the end, failures with their reasons.
TEST (BatchTally, CountsAndSummaries)
{
    struct Case
    {
        const char* what;
        int total, skipped;
        std::vector<BatchRunner::Outcome> outcomes;
        bool cancelled;
        const char* progress;
        const char* summary;
        const char* failures;
    };

    const auto ok = outcomeFor ("a.png", savedResult());
    const auto damaged = outcomeFor ("d.jpg", failedResult ("the file is damaged", true));
    const auto full = outcomeFor ("e.png", failedResult ("the disk is full", false));
    ExportResult keptResult;
    keptResult.keptExisting = true;
    const auto appeared = outcomeFor ("f.png", keptResult);
    auto recompressedResult = savedResult();
    recompressedResult.recompressedNote = "CMYK JPEG";
    const auto recompressed = outcomeFor ("c.jpg", recompressedResult);
    auto withoutXmpResult = savedResult();
    withoutXmpResult.metadataLeftOut = "the XMP is damaged";
    const auto withoutXmp = outcomeFor ("g.jpg", withoutXmpResult);
    auto withoutAnyResult = savedResult();
    withoutAnyResult.metadataNote = "the metadata are damaged";
    const auto withoutAny = outcomeFor ("b.jpg", withoutAnyResult);
    auto firstPageResult = savedResult();
    firstPageResult.otherPagesLeftOut = 2;
    const auto firstPage = outcomeFor ("scan.tif", firstPageResult);
    auto firstPageWithoutXmpResult = withoutXmpResult;
    firstPageWithoutXmpResult.otherPagesLeftOut = 1;
    const auto firstPageWithoutXmp = outcomeFor ("two.tif", firstPageWithoutXmpResult);
    auto keptDamagedResult = savedResult();
    keptDamagedResult.metadataKeptNote = "the XMP is damaged and kept as it was";
    const auto keptDamaged = outcomeFor ("k.jpg", keptDamagedResult);

    const Case cases[] =
    {
        { "all saved", 3, 0, { ok, ok, ok }, false, "3 of 3", "3 saved", "" },
        { "an unreadable source", 3, 0, { ok, damaged, ok }, false, "3 of 3", "2 saved, 1 could not be read",
          "d.jpg: the file is damaged" },
        { "read and write failures, skipped results", 4, 2, { full, ok, damaged, ok }, false, "4 of 4",
          "2 saved, 1 could not be read, 1 could not be saved, 2 skipped (already adjusted)",
          "d.jpg: the file is damaged\ne.png: the disk is full" },
        { "cancelled: the rest is not done", 10, 0, { ok, damaged }, true, "2 of 10",
          "1 saved, 1 could not be read, 8 not done (cancelled)", "d.jpg: the file is damaged" },
        { "cancelled after the last one: nothing is missing", 2, 0, { ok, ok }, true, "2 of 2", "2 saved", "" },
        { "nothing to write, all skipped", 0, 5, {}, false, "0 of 0", "0 saved, 5 skipped (already adjusted)", "" },
        { "a result that appeared during the batch is kept and counted as skipped", 3, 1, { ok, appeared, ok }, false,
          "3 of 3", "2 saved, 2 skipped (already adjusted)", "" },
        { "asked to keep JPEGs' compression, one could not", 3, 0, { ok, recompressed, damaged }, false, "3 of 3",
          "2 saved (1 re-compressed), 1 could not be read", "d.jpg: the file is damaged" },
        // Saved without (part of) their metadata: counted, and listed in the list's order.
        { "metadata left out", 4, 0, { withoutXmp, ok, withoutAny, damaged }, false, "4 of 4",
          "3 saved, 1 without its metadata, 1 without part of its metadata, 1 could not be read",
          "b.jpg: saved without its metadata: the metadata are damaged\n"
          "d.jpg: the file is damaged\n"
          "g.jpg: saved without part of its metadata: the XMP is damaged" },
        // A multi-page TIFF saved as its first page: listed with what it lacks.
        { "other pages left out", 3, 0, { firstPage, ok, firstPageWithoutXmp }, false, "3 of 3",
          "3 saved, 1 without part of its metadata",
          "scan.tif: saved without its other 2 pages\n"
          "two.tif: saved without part of its metadata: the XMP is damaged; saved without its second page" },
        // Saved without re-compression with a damaged block carried as it was: listed, counted as saved.
        { "a damaged block kept as it was", 2, 0, { ok, keptDamaged }, false, "2 of 2", "2 saved",
          "k.jpg: saved; the XMP is damaged and kept as it was" },
    };

    for (const auto& c : cases)
    {
        BatchTally tally (c.total, c.skipped);

        for (const auto& outcome : c.outcomes)
            tally.add (outcome);

        EXPECT_EQ (tally.progressText(), c.progress) << c.what;
        EXPECT_EQ (BatchProgressComponent::summaryText (tally, c.cancelled), c.summary) << c.what;
        EXPECT_EQ (tally.failureListText(), c.failures) << c.what;
        EXPECT_EQ (tally.hasFailures(), juce::String (c.summary).contains ("could not")) << c.what;
    }
}

//==============================================================================
// The batch's window content with a processor the test lets go one image at a time.
class BatchProgressTest : public MessageLoopTest
{
protected:
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        int allowed = 0, entered = 0;
        juce::StringArray processed;
    };

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    BatchRunner::Processor gatedProcessor (std::function<ExportResult (const BatchItem&)> result)
    {
        return [g = gate, result] (const BatchItem& item)
        {
            std::unique_lock<std::mutex> l (g->lock);
            ++g->entered;
            g->changed.notify_all();
            g->changed.wait (l, [&] { return g->allowed > 0; });
            --g->allowed;
            g->processed.add (PathNames::fileNameForDisplay (item.source));
            return result (item);
        };
    }

    void allow (int n)
    {
        const std::lock_guard<std::mutex> l (gate->lock);
        gate->allowed += n;
        gate->changed.notify_all();
    }

    int entered()
    {
        const std::lock_guard<std::mutex> l (gate->lock);
        return gate->entered;
    }

    static BatchProgressComponent::Job jobOf (int count, int jobs)
    {
        BatchProgressComponent::Job job;
        job.folderName = "photos";
        job.jobs = jobs;
        for (int i = 0; i < count; ++i)
            job.items.add ({ "/photos/p" + std::to_string (i) + ".png", {} });
        return job;
    }
};

TEST_F (BatchProgressTest, CountsAsResultsComeAndListsFailures)
{
    int closed = 0;
    BatchProgressComponent progress (jobOf (3, 1), [&] { ++closed; },
                                     gatedProcessor ([] (const BatchItem& item)
                                     {
                                         return PathNames::fileNameForDisplay (item.source) == "p1.png"
                                                  ? failedResult ("the file is damaged", true) : savedResult();
                                     }));

    EXPECT_EQ (progress.windowTitle(), "Adjust All in Folder: 0 of 3");
    allow (2);
    ASSERT_TRUE (pumpUntil ([&] { return progress.getTally().getNumHandled() == 2; }));
    EXPECT_EQ (progress.getStatusLabel().getText(), "2 of 3");
    EXPECT_EQ (progress.getFailureList().getText(), "p1.png: the file is damaged");
    EXPECT_FALSE (progress.isFinished());
    EXPECT_EQ (progress.getButton().getButtonText(), "Cancel");

    allow (1);
    ASSERT_TRUE (pumpUntil ([&] { return progress.isFinished(); }));
    EXPECT_EQ (progress.getStatusLabel().getText(), "2 saved, 1 could not be read");
    EXPECT_EQ (progress.windowTitle(), "Adjust All in Folder: done");
    EXPECT_EQ (progress.getButton().getButtonText(), "Close");

    progress.getButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return closed == 1; }));
}

TEST_F (BatchProgressTest, CancelFinishesTheImagesInFlightAndStartsNoOther)
{
    BatchProgressComponent progress (jobOf (6, 2), {}, gatedProcessor ([] (const BatchItem&) { return savedResult(); }));

    // Two workers: two images in flight, four waiting.
    ASSERT_TRUE (pumpUntil ([&] { return entered() == 2; }));
    progress.getButton().triggerClick();   // Cancel
    pump (50);
    EXPECT_TRUE (progress.wasCancelled());
    EXPECT_FALSE (progress.isFinished()) << "finished while images were still being written";
    EXPECT_FALSE (progress.getButton().isEnabled());
    EXPECT_EQ (progress.windowTitle(), "Adjust All in Folder: cancelling");

    allow (6);
    ASSERT_TRUE (pumpUntil ([&] { return progress.isFinished(); }));
    EXPECT_EQ (gate->processed.size(), 2) << gate->processed.joinIntoString (",");
    EXPECT_EQ (progress.getStatusLabel().getText(), "2 saved, 4 not done (cancelled)");
    EXPECT_EQ (progress.windowTitle(), "Adjust All in Folder: cancelled");
    EXPECT_TRUE (progress.getButton().isEnabled());
}

TEST_F (BatchProgressTest, DeletedMidBatchWaitsForTheImagesInFlightAndTakesNoLateResult)
{
    auto progress = std::make_unique<BatchProgressComponent> (jobOf (4, 2), [] {},
                                                              gatedProcessor ([] (const BatchItem&) { return savedResult(); }));
    ASSERT_TRUE (pumpUntil ([&] { return entered() == 2; }));

    // Let the two in flight go only once the deletion has cancelled the
    // batch: let go earlier, their workers would rightly take the next ones.
    // (The runner lives until its destructor returns, which waits for these
    // two, so asking it from here is safe.)
    const auto* dying = &progress->getRunner();
    std::thread releaser ([this, dying]
    {
        while (! dying->wasCancelled())
            std::this_thread::yield();

        allow (4);
    });
    progress.reset();
    releaser.join();
    pump (100);   // their results, posted before the deletion ended, find nothing
    EXPECT_EQ (gate->processed.size(), 2);
}

//==============================================================================
// The menu command over a real folder: results beside their sources, with
// the panel's slider values, and the question about results that exist.
class AdjustAllInFolderTest : public AppContextTest
{
protected:
    void SetUp() override
    {
        content = std::make_unique<MainContentComponent> (context);
        content->setVisible (true);
        content->addToDesktop (0);
    }

    void TearDown() override
    {
        content.reset();
        pump (50);
    }

    void write (const juce::String& name, juce::uint32 seed)
    {
        const auto image = TestHelpers::makeRandomImage (juce::Image::RGB, 24, 16, seed);
        ASSERT_TRUE (ImageFileIO::write (temp / name, image, ImageFileIO::Format::png));
    }

    void openAndSetRed (const juce::String& name, double red)
    {
        context.photo.setCurrentFile (temp / name);
        ASSERT_TRUE (pumpUntil ([&] { return content->getImageEditor().getImageFiles().size() > 0; }));
        content->getImageEditor().getRedSlider().setValue (red, juce::sendNotificationSync);
    }

    static juce::AlertWindow* question()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    static void press (juce::AlertWindow& alert, const juce::String& buttonText)
    {
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child))
                if (button->getButtonText() == buttonText)
                    return button->triggerClick();

        FAIL() << "no button " << buttonText;
    }

    // Adjust All in Folder, answered: how each photo's white balance is set
    // (the list's line for kind), and the button.
    void answer (const juce::String& buttonText, WhiteBalancePlan::Kind kind = WhiteBalancePlan::Kind::same)
    {
        ASSERT_TRUE (pumpUntil ([] { return question() != nullptr; }));
        auto* list = question()->getComboBoxComponent (BatchWhiteBalanceQuestion::listName);
        ASSERT_NE (list, nullptr);
        list->setSelectedItemIndex ((int) kind);
        press (*question(), buttonText);

        // The answer arrives through the message queue: no longer than that.
        pumpUntil ([this] { return content->getBatchProgress() != nullptr; });
    }

    bool adjustedIs (const juce::String& source, const juce::String& result, double red)
    {
        const auto expected = ColourAdjust::adjust (ImageFileIO::load (temp / source).image, red, 0.0, 0.0);
        return TestHelpers::imagesIdentical (ImageFileIO::load (temp / result).image, expected);
    }

    TestHelpers::TempFolder temp;
    std::unique_ptr<MainContentComponent> content;
};

// Photos large and many enough that their batch is still at work when the
// test asks (four rounds of them on every core, each photo a tenth of a
// second or more; asking takes microseconds).
class RunningBatchTest : public AdjustAllInFolderTest
{
protected:
    // What a question says (its description is its title, ". ", its message).
    static juce::String messageOf (const juce::AlertWindow& alert)
    {
        return alert.getDescription().substring (alert.getName().length() + 2);
    }

    void startSlowBatch (const juce::File& folder)
    {
        folder.createDirectory();
        const auto first = folder.getChildFile ("1.jpg");
        ASSERT_TRUE (ImageFileIO::write (first, TestHelpers::makePhotoLikeImage (juce::Image::RGB, 4000, 3000, 5),
                                         ImageFileIO::Format::jpeg));

        // Rounds of photos on every core, however fast one is saved.
        for (int i = 2; i <= 4 * juce::jmax (8, ThreadBudget::numCores()); ++i)
            ASSERT_TRUE (first.copyFileTo (folder.getChildFile (juce::String (i) + ".jpg")));

        context.photo.setCurrentFile (folder.getChildFile ("1.jpg"));
        content->adjustAllInFolder();
        answer ("Start");
        ASSERT_NE (content->getBatchProgress(), nullptr);
        ASSERT_FALSE (content->getBatchProgress()->isFinished());
    }

    void TearDown() override
    {
        if (auto* progress = content->getBatchProgress())
        {
            EXPECT_TRUE (pumpUntil ([progress] { return progress->isFinished(); }, 60000));
        }
        AdjustAllInFolderTest::TearDown();
    }
};

// Quitting (closing the main window, File > Quit, Ctrl+Q) while a batch runs
// asks first: Keep running leaves it at work, Stop after the photos under way
// quits. With no batch nothing is asked.
TEST_F (RunningBatchTest, QuittingWhileABatchRunsAsksFirst)
{
    int quits = 0;
    EXPECT_FALSE (content->askBeforeQuitting ([&] { ++quits; }));

    startSlowBatch (temp / "summer");

    EXPECT_TRUE (content->askBeforeQuitting ([&] { ++quits; }));
    auto* asked = question();
    ASSERT_NE (asked, nullptr);
    EXPECT_TRUE (messageOf (*asked).startsWith ("Adjust All in Folder is at ")) << messageOf (*asked);
    EXPECT_TRUE (content->askBeforeQuitting ([&] { ++quits; }));   // a second close: still the one question
    EXPECT_EQ (question(), asked);

    press (*asked, "Keep running");
    pump (50);
    EXPECT_EQ (quits, 0);
    EXPECT_FALSE (content->getBatchProgress()->wasCancelled());

    EXPECT_TRUE (content->askBeforeQuitting ([&] { ++quits; }));
    ASSERT_NE (question(), nullptr);
    press (*question(), "Stop after the photos under way");
    pump (50);
    EXPECT_EQ (quits, 1);
}

// Asked for another folder while a batch runs, the window says which folder
// the batch is working on.
TEST_F (RunningBatchTest, AskingForAnotherFolderSaysWhichOneIsRunning)
{
    startSlowBatch (temp / "summer");
    const auto winter = temp / "winter";
    winter.createDirectory();
    ASSERT_TRUE (ImageFileIO::write (winter.getChildFile ("w.png"), TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1),
                                     ImageFileIO::Format::png));
    context.photo.setCurrentFile (winter.getChildFile ("w.png"));

    auto* running = content->getBatchProgress();
    content->adjustAllInFolder();
    EXPECT_EQ (content->getBatchProgress(), running);   // no second batch
    auto* notice = question();
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (messageOf (*notice).startsWith (juce::String::fromUTF8 ("Adjust All in Folder is running for \u201csummer\u201d (")))
        << messageOf (*notice);
    EXPECT_TRUE (messageOf (*notice).endsWith (juce::String::fromUTF8 ("). Start it for \u201cwinter\u201d when that one is done.")));
    press (*notice, "OK");
}

TEST_F (AdjustAllInFolderTest, WritesEveryListedImageWithTheSliderValues)
{
    write ("a.png", 1);
    write ("b.png", 2);
    write (".hidden.png", 3);
    openAndSetRed ("b.png", 12.0);

    content->adjustAllInFolder();
    ASSERT_TRUE (pumpUntil ([] { return question() != nullptr; }));
    EXPECT_EQ (question()->getNumButtons(), 2) << "asked about results although none exists";
    answer ("Start");
    ASSERT_NE (content->getBatchProgress(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return content->getBatchProgress()->isFinished(); }, 20000));
    EXPECT_EQ (content->getBatchProgress()->getStatusLabel().getText(), "2 saved");

    EXPECT_TRUE (adjustedIs ("a.png", "a_adjusted.png", 12.0));
    EXPECT_TRUE (adjustedIs ("b.png", "b_adjusted.png", 12.0));
    EXPECT_FALSE ((temp / ".hidden_adjusted.png").exists());

    // The finished batch's window closes on its close message.
    content->getBatchWindow()->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([&] { return content->getBatchWindow() == nullptr; }));
}

// A name that is not UTF-8 cannot be shown in the window, so the arrow keys
// pass it by; Adjust All in Folder adjusts it all the same, under its bytes.
TEST_F (AdjustAllInFolderTest, AdjustsNamesTheWindowCannotShow)
{
    write ("a.png", 1);
    write ("latin.png", 2);
    const auto folder = PathNames::fromFile (temp.folder);
    std::filesystem::rename (folder / "latin.png", folder / "caf\xe9.png");
    openAndSetRed ("a.png", 12.0);
    EXPECT_EQ (content->getImageEditor().getImageFiles().size(), 1);

    content->adjustAllInFolder();
    answer ("Start");
    ASSERT_NE (content->getBatchProgress(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return content->getBatchProgress()->isFinished(); }, 20000));
    EXPECT_EQ (content->getBatchProgress()->getStatusLabel().getText(), "2 saved");

    const auto source = ImageFileIO::read (folder / "caf\xe9.png").image;
    const auto result = ImageFileIO::read (folder / "caf\xe9_adjusted.png").image;
    EXPECT_TRUE (TestHelpers::imagesIdentical (result, ColourAdjust::adjust (source, 12.0, 0.0, 0.0)));
}

// With File > Save JPEGs Without Re-compression ticked, the batch keeps
// JPEGs' compression (the same bytes as that save alone writes) and says
// which photo had to be re-compressed.
TEST_F (AdjustAllInFolderTest, KeepsJpegsCompressionWhenTheSettingIsOn)
{
    write ("a.png", 1);
    ASSERT_TRUE (ImageFileIO::write (temp / "b.jpg", TestHelpers::makePhotoLikeImage (juce::Image::RGB, 64, 48, 3),
                                     ImageFileIO::Format::jpeg));
    ASSERT_TRUE (juce::File (OCHRELLA_SOURCE_DIR "/tests/data/images/cmyk-rose.jpg").copyFileTo (temp / "c.jpg"));
    context.settings.setValue ("saveJpegsWithoutRecompression", 1);
    openAndSetRed ("a.png", 12.0);

    content->adjustAllInFolder();
    answer ("Start");
    ASSERT_NE (content->getBatchProgress(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return content->getBatchProgress()->isFinished(); }, 20000));
    EXPECT_EQ (content->getBatchProgress()->getStatusLabel().getText(), "3 saved (1 re-compressed)");

    const auto folder = PathNames::fromFile (temp.folder);
    const auto alone = folder / "alone.jpg";
    ASSERT_TRUE (ExportStep::adjustFile (folder / "b.jpg", alone, 12.0, 0.0, 0.0, {}, true).saved);
    juce::MemoryBlock batchBytes, aloneBytes;
    ASSERT_TRUE ((temp / "b_adjusted.jpg").loadFileAsData (batchBytes));
    ASSERT_TRUE (PathNames::toFile (alone).loadFileAsData (aloneBytes));
    EXPECT_TRUE (batchBytes == aloneBytes);
}

// The white balance of the sliders goes to every photo of the batch, as
// the save of each alone writes it.
TEST_F (AdjustAllInFolderTest, WritesEveryImageWithTheWhiteBalance)
{
    write ("a.png", 1);
    write ("b.png", 2);
    openAndSetRed ("a.png", 12.0);
    auto& editor = content->getImageEditor();
    editor.getTemperatureSlider().setValue (3200.0, juce::sendNotificationSync);
    editor.getTintSlider().setValue (-4.0, juce::sendNotificationSync);

    content->adjustAllInFolder();
    answer ("Start");
    ASSERT_NE (content->getBatchProgress(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return content->getBatchProgress()->isFinished(); }, 20000));
    EXPECT_EQ (content->getBatchProgress()->getStatusLabel().getText(), "2 saved");

    const auto folder = PathNames::fromFile (temp.folder);
    for (const char* name : { "a", "b" })
    {
        SCOPED_TRACE (name);
        const auto alone = folder / (std::string (name) + "_alone.png");
        ASSERT_TRUE (ExportStep::adjustFile (folder / (std::string (name) + ".png"), alone, 12.0, 0.0, 0.0, {}, false,
                                             WhiteBalanceSetting { { 3200.0, -4.0 }, {} }).saved);
        const auto batch = ImageFileIO::read (folder / (std::string (name) + "_adjusted.png")).image;
        EXPECT_TRUE (TestHelpers::imagesIdentical (batch, ImageFileIO::read (alone).image));
        EXPECT_FALSE (TestHelpers::imagesIdentical (batch, ColourAdjust::adjust (ImageFileIO::read (folder / (std::string (name) + ".png")).image,
                                                                                  12.0, 0.0, 0.0)));
    }

    editor.resetSliders();
    content->getBatchWindow()->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([&] { return content->getBatchWindow() == nullptr; }));
}

TEST_F (AdjustAllInFolderTest, AsksOnceWhenResultsExist)
{
    struct Case { const char* answer; bool replaced, ran; };
    const Case cases[] = { { "Replace", true, true }, { "Skip", false, true }, { "Cancel", false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        temp.folder.deleteRecursively();
        temp.folder.createDirectory();
        write ("a.png", 1);
        write ("b.png", 2);
        ASSERT_TRUE ((temp / "a_adjusted.png").replaceWithText ("older result"));
        openAndSetRed ("a.png", -7.0);

        content->adjustAllInFolder();
        ASSERT_TRUE (pumpUntil ([] { return question() != nullptr; }));
        press (*question(), c.answer);
        pump (50);

        if (c.ran)
        {
            ASSERT_NE (content->getBatchProgress(), nullptr);
            ASSERT_TRUE (pumpUntil ([&] { return content->getBatchProgress()->isFinished(); }, 20000));
            EXPECT_EQ (content->getBatchProgress()->getStatusLabel().getText(),
                       c.replaced ? "2 saved" : "1 saved, 1 skipped (already adjusted)");
            content->getBatchWindow()->closeButtonPressed();
            ASSERT_TRUE (pumpUntil ([&] { return content->getBatchWindow() == nullptr; }));
        }
        else
        {
            EXPECT_EQ (content->getBatchWindow(), nullptr);
        }

        EXPECT_EQ ((temp / "b_adjusted.png").exists(), c.ran);
        EXPECT_EQ ((temp / "a_adjusted.png").loadFileAsString() == "older result", ! c.replaced);
        if (c.replaced)
        {
            EXPECT_TRUE (adjustedIs ("a.png", "a_adjusted.png", -7.0));
        }
    }
}

// A dialog beside the main window (the batch's): Escape asks its owner to
// close it, as its close button does; the framework alone would only hide
// it, leaving the owner with an invisible window and a batch no one sees.
TEST_F (AdjustAllInFolderTest, EscapeOnADialogBesideTheWindowAsksItsOwner)
{
    struct Owner : public juce::Component
    {
        void handleCommandMessage (int id) override { received.add (id); }
        juce::Array<int> received;
    } owner;
    owner.setBounds (100, 100, 400, 300);

    auto* body = new juce::Component();
    body->setSize (200, 100);
    std::unique_ptr<PVDialogWindow> dialog (PVDialogWindow::showDialog ("Beside", &owner, body, true,
                                                                        CommandIDs::batchWindowClosed, false));
    pump (50);
    auto* peer = dialog->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpUntil ([&] { return owner.received.size() == 1; }));
    EXPECT_EQ (owner.received[0], CommandIDs::batchWindowClosed);
    EXPECT_TRUE (dialog->isVisible());
}

// The current image is itself a result (x_adjusted.png, beside x.png): even
// when told to replace, the batch never overwrites an image it reads, and
// says so in its failure list.
TEST_F (AdjustAllInFolderTest, ReplacingNeverOverwritesAnImageOfTheBatch)
{
    write ("x.png", 1);
    write ("x_adjusted.png", 2);
    const auto before = (temp / "x_adjusted.png").loadFileAsString();
    openAndSetRed ("x_adjusted.png", 5.0);

    content->adjustAllInFolder();
    ASSERT_TRUE (pumpUntil ([] { return question() != nullptr; }));
    press (*question(), "Replace");
    pump (50);

    ASSERT_NE (content->getBatchProgress(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return content->getBatchProgress()->isFinished(); }, 20000));
    EXPECT_EQ ((temp / "x_adjusted.png").loadFileAsString(), before);
    EXPECT_TRUE (adjustedIs ("x_adjusted.png", "x_adjusted_adjusted.png", 5.0));
    EXPECT_EQ (content->getBatchProgress()->getStatusLabel().getText(), "1 saved, 1 could not be saved");
    EXPECT_TRUE (content->getBatchProgress()->getFailureList().getText().contains ("x.png"))
        << content->getBatchProgress()->getFailureList().getText();
}

// Adjust All in Folder asks how each photo's white balance is set: the
// sliders' for all, each photo's own Auto, or each photo measured at the
// greys last picked (offered only once one is), and lists what each photo
// got. The choice is remembered: the next question offers it first, and a
// settings file from before it (or with a name it does not know) offers
// the sliders'.
// Greys picked together, and the sliders' white balance for every photo:
// the photo they were picked on comes out of the batch as s saves it, bend
// and all, not with the rounded temperature and tint alone.
TEST_F (AdjustAllInFolderTest, TheSlidersWhiteBalanceCarriesGreysPickedTogether)
{
    ASSERT_TRUE (TestHelpers::writeWithImageMagick (temp / "warm.png", 48, 32, "rgb", TestHelpers::warmScene (48, 32, 8), "-depth 8"));
    openAndSetRed ("warm.png", 0.0);
    auto& editor = content->getImageEditor();
    ASSERT_TRUE (pumpUntil ([&] { return editor.hasPhoto(); }));
    editor.pickNeutral (PhotoWhiteBalance::areaOf (TestHelpers::warmSceneCard, 48, 32));
    editor.pickNeutral (PhotoWhiteBalance::areaOf (TestHelpers::warmSceneWhite, 48, 32), true);
    ASSERT_TRUE (editor.getPickMessageLabel().getText().startsWith ("White balance from 2 greys")) << editor.getPickMessageLabel().getText();

    const auto saved = temp / "saved_by_s.png";
    editor.saveImageFile (saved);
    ASSERT_TRUE (pumpUntil ([&] { return editor.getNumSavesPending() == 0; }));

    content->adjustAllInFolder();
    ASSERT_TRUE (pumpUntil ([] { return question() != nullptr; }));
    answer ("Start", WhiteBalancePlan::Kind::same);
    ASSERT_NE (content->getBatchProgress(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return content->getBatchProgress()->isFinished(); }, 20000));

    juce::MemoryBlock bySave, byBatch;
    ASSERT_TRUE (saved.loadFileAsData (bySave));
    ASSERT_TRUE ((temp / "warm_adjusted.png").loadFileAsData (byBatch));
    EXPECT_TRUE (bySave == byBatch);

    content->getBatchWindow()->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([&] { return content->getBatchWindow() == nullptr; }));
    editor.resetSliders();
}

TEST_F (AdjustAllInFolderTest, AsksHowEachPhotosWhiteBalanceIsSet)
{
    const auto& card = TestHelpers::warmSceneCard;
    struct Photo { const char* name; int width, height; std::vector<juce::uint16> samples; };
    const Photo photos[] = { { "grey.png", 40, 40, std::vector<juce::uint16> (40 * 40 * 3, 128 * 257) },
                             { "warm.png", 48, 32, TestHelpers::warmScene (48, 32, 8) },
                             { "wide.png", 120, 80, TestHelpers::warmScene (120, 80, 8) } };

    for (const auto& photo : photos)
        ASSERT_TRUE (TestHelpers::writeWithImageMagick (temp / photo.name, photo.width, photo.height, "rgb", photo.samples, "-depth 8"));

    context.settings.setValue (SettingsKeys::batchWhiteBalance, "fromALaterVersion");
    openAndSetRed ("warm.png", 0.0);
    using Kind = WhiteBalancePlan::Kind;

    struct Case
    {
        const char* what;
        Kind kind;
        bool pickFirst;
        Kind offered;          // the list's choice when the question opens
        const char* list;      // the result list, with "K" for any whole kelvin near the warm light's
        const char* status;
    };
    const Case cases[] = {
        { "the sliders'", Kind::same, false, Kind::same, "", "3 saved" },
        { "each photo's own Auto", Kind::eachOwnAuto, false, Kind::same,
          "grey.png: white balance neutral (Auto: looks balanced already)\n"
          "warm.png: white balance A\n"
          "wide.png: white balance A", "3 saved" },
        // The plain grey photo is grey at both places: neutral already.
        { "measured at the picked card and sheet", Kind::eachMeasured, true, Kind::eachOwnAuto,
          "grey.png: white balance 6504 K, tint 3.2\n"
          "warm.png: white balance K\n"
          "wide.png: white balance K", "3 saved" },
        { "remembered", Kind::same, false, Kind::eachMeasured, "", "3 saved" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (const auto& photo : photos)
            (temp / (juce::String (photo.name).upToFirstOccurrenceOf (".", false, false) + "_adjusted.png")).deleteFile();

        auto& editor = content->getImageEditor();

        // The card, and with Shift the white sheet: two greys picked together.
        if (c.pickFirst)
        {
            editor.pickNeutral (PhotoWhiteBalance::areaOf (card, 48, 32));
            editor.pickNeutral (PhotoWhiteBalance::areaOf (TestHelpers::warmSceneWhite, 48, 32), true);
            EXPECT_EQ (editor.getPickedAreaShares().size(), 2u);
        }

        content->adjustAllInFolder();
        ASSERT_TRUE (pumpUntil ([] { return question() != nullptr; }));
        auto* list = question()->getComboBoxComponent (BatchWhiteBalanceQuestion::listName);
        EXPECT_EQ (list->getSelectedItemIndex(), (int) c.offered);
        EXPECT_EQ (list->isItemEnabled (3), ! editor.getPickedAreaShares().empty());
        EXPECT_EQ (list->getItemText (2), editor.getPickedAreaShares().empty()
                                            ? "Each photo measured at the picked area (pick a grey first)"
                                            : "Each photo measured at the 2 picked areas");
        answer ("Start", c.kind);

        ASSERT_NE (content->getBatchProgress(), nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return content->getBatchProgress()->isFinished(); }, 20000));
        EXPECT_EQ (content->getBatchProgress()->getStatusLabel().getText(), c.status);
        EXPECT_EQ (context.settings.getValue (SettingsKeys::batchWhiteBalance, {}), WhiteBalancePlan::nameOf (c.kind));

        // Whole kelvin vary with the estimate: each stands for "K" (measured
        // at the card, within 150 K of the light) or "A" (Auto, warmer than 4500 K).
        auto lines = juce::StringArray::fromLines (content->getBatchProgress()->getFailureList().getText());
        lines.removeEmptyStrings();

        for (auto& line : lines)
        {
            const auto kelvin = line.fromFirstOccurrenceOf ("white balance ", false, false).getIntValue();

            if (line.startsWith ("w") && c.kind == Kind::eachMeasured && std::abs (kelvin - 2856) <= 150)
                line = line.upToFirstOccurrenceOf ("white balance ", true, false) + "K";
            else if (line.startsWith ("w") && c.kind == Kind::eachOwnAuto && kelvin > 2000 && kelvin < 4500)
                line = line.upToFirstOccurrenceOf ("white balance ", true, false) + "A";
        }

        EXPECT_EQ (lines.joinIntoString ("\n"), c.list) << content->getBatchProgress()->getFailureList().getText();
        content->getBatchWindow()->closeButtonPressed();
        ASSERT_TRUE (pumpUntil ([&] { return content->getBatchWindow() == nullptr; }));
    }

    content->getImageEditor().resetSliders();
}
