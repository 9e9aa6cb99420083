// The message thread while 24-megapixel photos are saved, stepped through
// and previewed: the longest stall (gap between beats of a 1 ms timer on the
// message thread), the time from an arrow key to the adjusted view of a
// prepared neighbour, and the resident size while stepping through 100 photos.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "BenchPhotos.h"
#include "window/app/CommandIDs.h"
#include "window/app/AppContext.h"
#include "window/app/MainContentComponent.h"
#include "window/editor/ImageEditorComponent.h"
#include "window/editor/ImageEditorModel.h"
#include "imaging/formats/ImageFileIO.h"
#include "window/windows/PreviewComponent.h"

#include <cstdlib>
#include <unistd.h>

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    void pumpUntil (const std::function<bool()>& done, int timeoutMs = 60000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    double residentMegabytes()
    {
        long pages = 0, resident = 0;

        if (FILE* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (f);
        }

        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    // Beats on the message thread; the longest gap between two beats is the
    // longest time the thread could not answer anything.
    struct Heartbeat : public juce::Timer
    {
        Heartbeat()             { restart(); startTimer (1); }
        ~Heartbeat() override   { stopTimer(); }
        void restart()          { last = juce::Time::getMillisecondCounterHiRes(); longest = 0.0; }
        // With the gap since the last beat: work done before any beat came counts too.
        double longestIncludingNow() const   { return juce::jmax (longest, juce::Time::getMillisecondCounterHiRes() - last); }
        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            longest = juce::jmax (longest, now - last);
            last = now;
        }
        double last = 0.0, longest = 0.0;
    };

    // HOME points at a private folder first, so that the panels made here
    // never read or write the user's real settings.
    struct PrivateHome
    {
        PrivateHome()
        {
            char pattern[] = "/tmp/ochrella-bench-home-XXXXXX";

            if (::mkdtemp (pattern) != nullptr)
            {
                folder = juce::File (pattern);
                ::setenv ("HOME", pattern, 1);
            }
        }

        ~PrivateHome()   { folder.deleteRecursively(); }

        juce::File folder;
    };

    // The framework, a settings-free panel and photo files for the run.
    struct Setup
    {
        Setup()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getNonexistentChildFile ("ochrella-bench-steps", "", false);
            folder.createDirectory();

            for (int i = 0; i < 3; ++i)
            {
                juce::MemoryBlock bytes;
                ImageFileIO::encode (BenchPhotos::make (6000, 4000, (juce::uint32) (11 + i), 25), ImageFileIO::Format::png, bytes);
                const auto file = folder.getChildFile ("photo" + juce::String (i + 1) + ".png");
                file.replaceWithData (bytes.getData(), bytes.getSize());
                photos.add (file);
            }
        }

        ~Setup()
        {
            folder.deleteRecursively();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        std::unique_ptr<ImageEditorComponent> makePanelShowing (const juce::File& file)
        {
            // The model only tells of real changes: clear it first.
            context.photo.setCurrentFile ({});
            pumpUntil ([] { return false; }, 30);

            auto panel = std::make_unique<ImageEditorComponent> (context.photo, context.settings, context.saves);
            panel->setSize (ImageEditorComponent::designWidth, ImageEditorComponent::designHeight);
            context.photo.setCurrentFile (file);
            pumpUntil ([&] { return panel->getFileLabel().getText().endsWith (file.getFileName()) && ! panel->isLoading(); });
            return panel;
        }

        bool neighboursReady (ImageEditorComponent& panel)
        {
            auto& cache = panel.getPhotoLoader().getCache();
            const int i = panel.getCurrentFileIndex();
            return (i <= 0 || cache.contains (photos[i - 1])) && (i + 1 >= photos.size() || cache.contains (photos[i + 1]));
        }

        PrivateHome home;
        juce::ScopedJuceInitialiser_GUI framework;
        juce::LookAndFeel_V3 lookAndFeel;
        juce::File folder;
        juce::Array<juce::File> photos;
        AppContext context;   // the application's own state, gone first
    };

    Setup& setup()
    {
        static Setup s;
        return s;
    }

    void step (ImageEditorComponent& panel, int key)
    {
        panel.keyPressed (juce::KeyPress (key));
    }
}

// s on a 24 MP PNG: the time until the save's message, and the longest stall meanwhile.
static void BM_StallWhileSaving24MPPng (benchmark::State& state)
{
    auto& s = setup();
    auto panel = s.makePanelShowing (s.photos[0]);
    panel->getRedSlider().setValue (10.0, juce::sendNotificationSync);
    double longest = 0.0;

    for (auto _ : state)
    {
        Heartbeat beat;
        panel->keyPressed (juce::KeyPress ('s', {}, 's'));
        pumpUntil ([&] { return panel->getNumSavesPending() == 0; });
        longest = juce::jmax (longest, beat.longestIncludingNow());
    }

    state.counters["max_stall_ms"] = longest;
    s.folder.getChildFile ("photo1_adjusted.png").deleteFile();
}
BENCHMARK (BM_StallWhileSaving24MPPng)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();

// Right, Right, Left, Left through three 24 MP PNGs, each step taken as soon
// as the photo is shown (neighbours may still be on their way): the longest
// stall and the slowest key-to-view time.
static void BM_StallWhileStepping24MP (benchmark::State& state)
{
    auto& s = setup();
    auto panel = s.makePanelShowing (s.photos[0]);
    double longest = 0.0, slowestStep = 0.0;

    for (auto _ : state)
    {
        Heartbeat beat;

        for (int key : { juce::KeyPress::rightKey, juce::KeyPress::rightKey, juce::KeyPress::leftKey, juce::KeyPress::leftKey })
        {
            const int target = panel->getCurrentFileIndex() + (key == juce::KeyPress::rightKey ? 1 : -1);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            step (*panel, key);
            pumpUntil ([&] { return panel->getCurrentFileIndex() == target && ! panel->isLoading(); });
            slowestStep = juce::jmax (slowestStep, juce::Time::getMillisecondCounterHiRes() - start);
        }

        longest = juce::jmax (longest, beat.longestIncludingNow());
    }

    state.counters["max_stall_ms"] = longest;
    state.counters["slowest_step_ms"] = slowestStep;
}
BENCHMARK (BM_StallWhileStepping24MP)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();

// The panel painted again through the areas that called for it, as the
// window's peer does on X11 (see below).
static void paintAgain (juce::Component& panel, juce::Image& screen, const juce::RectangleList<int>& repainted)
{
    for (const auto& area : repainted)
        screen.clear (area);

    auto context = panel.getLookAndFeel().createGraphicsContext (screen, {}, repainted);
    juce::Graphics g (*context);
    panel.paintEntireComponent (g, true);
}

// A red slider move on a 24 MP photo in the panel, until what it changed
// is painted again as the window's peer paints it on X11: the areas that
// called for a repaint (the after view, the slider, and the histogram when it
// shows) cleared in a picture of the peer's format (ARGB, where the server
// takes shared-memory pictures, as Xvfb and desktop servers do) and the
// panel painted through them, its own background included. Arg 0: the
// histogram hidden and no clipping marks, as the panel was before them;
// 1: with the histogram; 2: with the histogram and the marks.
static void BM_SliderMoveInPanel24MP (benchmark::State& state)
{
    auto& s = setup();
    auto panel = s.makePanelShowing (s.photos[0]);
    const int instruments = (int) state.range (0);
    panel->getHistogramView().setVisible (instruments >= 1);
    panel->setClippingMarksShown (instruments >= 2);
    juce::Image screen (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
    juce::RectangleList<int> repainted;

    for (juce::Component* c : { (juce::Component*) &panel->getAfterImageView(), (juce::Component*) &panel->getRedSlider(),
                                (juce::Component*) &panel->getHistogramView() })
        if (c->isVisible())
            repainted.add (c->getBounds());

    int step = 0;

    for (auto _ : state)
    {
        panel->getRedSlider().setValue ((double) (step % 101 - 50), juce::sendNotificationSync);
        step += 7;

        paintAgain (*panel, screen, repainted);
    }

    panel->setClippingMarksShown (false);
}
BENCHMARK (BM_SliderMoveInPanel24MP)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();

// A drag's move on a 24 MP photo in the panel, painted as above with the
// histogram showing, in one run: Arg 0 the red slider (the offsets alone,
// the white balance neutral), 1 the temperature, 2 the tint. A white
// balance move balances the view-sized picture, never the full size.
static void BM_WhiteBalanceDragInPanel24MP (benchmark::State& state)
{
    auto& s = setup();
    auto panel = s.makePanelShowing (s.photos[0]);
    const int which = (int) state.range (0);
    auto& slider = which == 0 ? panel->getRedSlider() : which == 1 ? panel->getTemperatureSlider() : panel->getTintSlider();
    juce::Image screen (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
    juce::RectangleList<int> repainted;

    for (juce::Component* c : { (juce::Component*) &panel->getAfterImageView(), (juce::Component*) &slider,
                                (juce::Component*) &panel->getHistogramView() })
        repainted.add (c->getBounds());

    int step = 0;
    const juce::Slider::ScopedDragNotification drag (slider);

    for (auto _ : state)
    {
        const double value = which == 0 ? (double) (step % 101 - 50)
                           : which == 1 ? 3000.0 + (step % 6000) : (double) (step % 41 - 20);
        slider.setValue (value, juce::sendNotificationSync);
        step += 7;

        paintAgain (*panel, screen, repainted);
    }

    panel->resetSliders();   // the settings keep what the panel ends with
}
BENCHMARK (BM_WhiteBalanceDragInPanel24MP)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();

// An arrow key to a neighbour prepared beforehand, until the adjusted view
// has its image and the panel has been painted once.
static void BM_StepToPreparedNeighbour24MP (benchmark::State& state)
{
    auto& s = setup();
    auto panel = s.makePanelShowing (s.photos[1]);
    int direction = juce::KeyPress::rightKey;

    for (auto _ : state)
    {
        state.PauseTiming();
        pumpUntil ([&] { return s.neighboursReady (*panel); });
        const int target = panel->getCurrentFileIndex() + (direction == juce::KeyPress::rightKey ? 1 : -1);
        state.ResumeTiming();

        step (*panel, direction);
        pumpUntil ([&] { return panel->getCurrentFileIndex() == target && ! panel->isLoading(); });
        auto painted = panel->createComponentSnapshot (panel->getLocalBounds());
        benchmark::DoNotOptimize (painted);

        state.PauseTiming();
        // Back to the middle photo for the next round.
        pumpUntil ([&] { return s.neighboursReady (*panel); });
        step (*panel, direction == juce::KeyPress::rightKey ? juce::KeyPress::leftKey : juce::KeyPress::rightKey);
        pumpUntil ([&] { return panel->getCurrentFileIndex() == 1 && ! panel->isLoading(); });
        direction = direction == juce::KeyPress::rightKey ? juce::KeyPress::leftKey : juce::KeyPress::rightKey;
        state.ResumeTiming();
    }
}
BENCHMARK (BM_StepToPreparedNeighbour24MP)->Unit (benchmark::kMillisecond)->Iterations (6)->UseRealTime();

// Forward through 100 photos (the three files under many names) and back,
// waiting for each photo: the highest resident size on the way. The bound is
// 512 MB: the cache's 320 MB, two decodes under way and the photo shown.
static void BM_ResidentWhileStepping100Photos (benchmark::State& state)
{
    auto& s = setup();
    const auto many = s.folder.getChildFile ("many");
    many.createDirectory();

    for (int i = 0; i < 100; ++i)
        s.photos[i % 3].createSymbolicLink (many.getChildFile (juce::String::formatted ("p%03d.png", i)), true);

    auto panel = s.makePanelShowing (many.getChildFile ("p000.png"));
    double highest = residentMegabytes();

    for (auto _ : state)
    {
        for (int key : { juce::KeyPress::rightKey, juce::KeyPress::leftKey })
            for (int i = 0; i < 99; ++i)
            {
                const int target = panel->getCurrentFileIndex() + (key == juce::KeyPress::rightKey ? 1 : -1);
                step (*panel, key);
                pumpUntil ([&] { return panel->getCurrentFileIndex() == target && ! panel->isLoading(); });
                highest = juce::jmax (highest, residentMegabytes());
            }
    }

    state.counters["max_resident_MB"] = highest;
    panel.reset();
    many.deleteRecursively();
}
BENCHMARK (BM_ResidentWhileStepping100Photos)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

// View > Preview Window on a 24 MP photo (6000 x 4000): the longest stall
// from the command until the full-size adjusted image is in the window.
static void BM_StallWhileOpeningPreview24MP (benchmark::State& state)
{
    auto& s = setup();
    s.context.photo.setCurrentFile ({});
    pumpUntil ([] { return false; }, 30);

    auto content = std::make_unique<MainContentComponent> (s.context);
    auto& panel = content->getImageEditor();
    s.context.photo.setCurrentFile (s.photos[0]);
    pumpUntil ([&] { return panel.getFileLabel().getText().endsWith (s.photos[0].getFileName()) && ! panel.isLoading(); });
    panel.getRedSlider().setValue (10.0, juce::sendNotificationSync);

    // In the program the main window is on the screen before any preview;
    // here the first window of the process pays the framework's one-time
    // set-up (fonts, shared memory for painting), so one opening comes first.
    content->openImagePreviewWindow();
    pumpUntil ([&] { return ! content->getPreviewAdjuster().isWaiting(); });
    content->handleCommandMessage (CommandIDs::previewWindowClosed);
    pumpUntil ([] { return false; }, 50);
    double longest = 0.0;

    for (auto _ : state)
    {
        Heartbeat beat;
        content->openImagePreviewWindow();
        pumpUntil ([&] { auto* p = content->getPreviewComponent();
                         return p != nullptr && p->getImageComponent().getImage().getWidth() == 6000; });
        longest = juce::jmax (longest, beat.longestIncludingNow());

        state.PauseTiming();
        content->handleCommandMessage (CommandIDs::previewWindowClosed);
        pumpUntil ([] { return false; }, 50);
        state.ResumeTiming();
    }

    state.counters["max_stall_ms"] = longest;
}
BENCHMARK (BM_StallWhileOpeningPreview24MP)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
