#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "batch/running/BatchRunner.h"
#include "batch/running/BatchTally.h"

namespace ochrella::window
{

// The window content of a batch in progress: what is being done, a progress
// bar with the count, the failures as they come (file name and reason), and
// Cancel, which becomes Close at the end, when the count gives way to the
// summary. The batch runs on worker threads; their results come here through
// the message queue, and none arrives once this component has gone.
class BatchProgressComponent : public juce::Component,
                               private juce::Timer
{
public:
    struct Job
    {
        juce::String folderName;
        juce::Array<batch::BatchItem> items;
        juce::StringArray planningFailures;   // "<path>: <reason>" for what could not even be planned
        int skipped = 0;
        double red = 0.0, green = 0.0, blue = 0.0;
        imaging::WhiteBalanceSetting whiteBalance;   // before the offsets; neutral: none
        bool listWhiteBalances = false;       // each photo's white balance in the list (one measured on each)
        int jobs = 1;
        imaging::AtomicFileWriter::Rules writeRules;   // keep or replace existing results; the sources never replaced
        bool losslessJpeg = false;            // JPEGs saved without re-compression where it can be done
    };

    // onClose: Close pressed at the end (the owner deletes the window).
    // A processor other than the default is for tests.
    BatchProgressComponent (Job job, std::function<void()> onClose, batch::BatchRunner::Processor processor = {});

    // Cancels; waits for the images being written (only at quit does this happen mid-batch).
    ~BatchProgressComponent() override;

    // Stops after the images being written; the summary follows once they are.
    void cancel();

    bool isFinished() const noexcept     { return finished; }
    bool wasCancelled() const noexcept   { return cancelled; }
    const batch::BatchTally& getTally() const noexcept { return tally; }
    const batch::BatchRunner& getRunner() const noexcept { return *runner; }

    juce::TextButton& getButton() noexcept          { return button; }
    juce::Label& getStatusLabel() noexcept          { return statusLabel; }
    juce::TextEditor& getFailureList() noexcept     { return failureList; }

    void resized() override;

    // The summary at the end: "210 saved, 2 could not be read"; when
    // cancelled, the images never started are counted as not done.
    static juce::String summaryText (const batch::BatchTally& tally, bool cancelled);

    // "Adjust All in Folder: 14 of 212" while it runs, then ": done" or
    // ": cancelled": the title of the window it is in, so the state shows in
    // the task bar too.
    juce::String windowTitle() const;
    static constexpr const char* baseTitle = "Adjust All in Folder";

private:
    void outcomeArrived (const batch::BatchRunner::Outcome& outcome);
    void timerCallback() override;
    void finish();
    void updateProgress();
    void buttonClicked();
    void updateWindowTitle();
    void parentHierarchyChanged() override;

    batch::BatchTally tally;
    juce::String folderName;
    std::function<void()> onClose;
    double progress = 0.0;
    bool cancelled = false, finished = false;
    int numPlanningFailures = 0;

    juce::Label headingLabel, statusLabel;
    juce::ProgressBar progressBar { progress };
    juce::TextEditor failureList;
    juce::TextButton button { "Cancel" };

    // Last: it goes first, so no worker outlives what its results go to.
    std::unique_ptr<batch::BatchRunner> runner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchProgressComponent)
};

} // namespace ochrella::window
