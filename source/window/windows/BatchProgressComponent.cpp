/*
 * Runs a batch and shows its progress, from the first image to the summary. The runner reports
 * each outcome through a callback, which posts it to the message thread; there outcomeArrived()
 * adds it to the tally, and the bar, status, list and window title are refreshed from that tally.
 * The end is found by a check that runs on a timer and after each outcome, and it leads to
 * finish() once. Cancelling only asks the runner to stop; the same check then ends the batch.
 */
#include "window/windows/BatchProgressComponent.h"
#include <cmath>

using namespace ochrella::imaging;
using namespace ochrella::batch;

namespace ochrella::window
{

// Planning failures count towards the total although the runner never sees them: 10 items and 2
// such failures make a total of 12, with 2 handled before the start.
BatchProgressComponent::BatchProgressComponent (Job job, std::function<void()> closeAction,
                                                BatchRunner::Processor processor)
    : tally (job.items.size() + job.planningFailures.size(), job.skipped), onClose (std::move (closeAction))
{
    for (const auto& failure : job.planningFailures)
        tally.addFailureBeforeStart (failure);

    // Kept for the end check, which compares the tally with the runner's own count, and that count
    // lacks these failures.
    numPlanningFailures = job.planningFailures.size();

    if (job.listWhiteBalances)
        tally.listWhiteBalances();

    folderName = job.folderName;
    headingLabel.setText ("Adjusting the images of " + folderName, juce::dontSendNotification);
    statusLabel.setText (tally.progressText(), juce::dontSendNotification);
    progressBar.setPercentageDisplay (false);

    failureList.setMultiLine (true, false);
    failureList.setReadOnly (true);
    failureList.setScrollbarsShown (true);
    failureList.setCaretVisible (false);
    failureList.setTextToShowWhenEmpty (job.listWhiteBalances
                                          ? "Each image is listed here with the white balance it got, or why it failed."
                                          : "Images that cannot be adjusted, or lose metadata, are listed here, with the reason.",
                                        juce::Colours::grey);

    failureList.setText (tally.failureListText(), false);
    button.onClick = [this] { buttonClicked(); };

    for (auto* child : std::initializer_list<juce::Component*> { &headingLabel, &progressBar, &statusLabel,
                                                                 &failureList, &button })
        addAndMakeVisible (child);

    setSize (480, 280);

    // The outcome is copied into the posted message because the callback's reference may not last
    // until it is handled. The pointer is tested on the message thread, where the component is
    // deleted too, so a message handled after the deletion does nothing.
    juce::Component::SafePointer<BatchProgressComponent> safeThis (this);
    runner = std::make_unique<BatchRunner> (job.items, job.red, job.green, job.blue, job.jobs,
                                            [safeThis] (const BatchRunner::Outcome& outcome)
    {
        juce::MessageManager::callAsync ([safeThis, outcome]
        {
            if (safeThis != nullptr)
                safeThis->outcomeArrived (outcome);
        });
    }, std::move (processor), WorkerPool::defaultNiceness, job.writeRules, job.losslessJpeg,
       false, job.whiteBalance);

    // Started last, when the widgets and the tally are ready. The timer catches an end that no
    // outcome brings, such as that of a batch with no items.
    runner->start();
    startTimer (100);
}

BatchProgressComponent::~BatchProgressComponent()
{
    // The timer callback uses the runner, so the timer stops before the runner goes.
    stopTimer();
    runner.reset();
}

void BatchProgressComponent::resized()
{
    // Rows are cut from the top and the button row from the bottom; the list takes what is left,
    // 456 by 144 at the size set in the constructor.
    auto area = getLocalBounds().reduced (12);
    headingLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (4);
    progressBar.setBounds (area.removeFromTop (22));
    area.removeFromTop (4);
    statusLabel.setBounds (area.removeFromTop (24));
    auto buttons = area.removeFromBottom (26);
    button.setBounds (buttons.removeFromRight (100));
    area.removeFromBottom (8);
    failureList.setBounds (area);
}

void BatchProgressComponent::outcomeArrived (const BatchRunner::Outcome& outcome)
{
    // The result says whether this outcome belongs in the list, so the list's text is set again
    // only when needed.
    const bool listed = tally.add (outcome);
    updateProgress();

    if (listed)
        failureList.setText (tally.failureListText(), false);

    // After a cancel the "Cancelling" text stays until the summary replaces it.
    if (! cancelled)
        statusLabel.setText (tally.progressText(), juce::dontSendNotification);

    updateWindowTitle();

    // Checks for the end now instead of up to 100 ms later.
    timerCallback();
}

// Also called directly by outcomeArrived() and cancel(); the finished flag keeps finish() from
// running twice. With 2 planning failures and 10 images finished by the runner, it waits for 12
// handled, so the summary leaves out no result that is still queued.
void BatchProgressComponent::timerCallback()
{
    // Done once the runner starts nothing more and every result it produced
    // has come through the message queue.
    if (! finished && runner->isDone() && tally.getNumHandled() == numPlanningFailures + runner->getNumFinished())
        finish();
}

void BatchProgressComponent::finish()
{
    // Set before the title is updated, as windowTitle() reads it; from here on the button closes
    // instead of cancelling.
    finished = true;
    stopTimer();
    updateProgress();
    statusLabel.setText (summaryText (tally, cancelled), juce::dontSendNotification);
    headingLabel.setText ((cancelled ? "Stopped adjusting the images of " : "Adjusted the images of ") + folderName,
                          juce::dontSendNotification);
    button.setButtonText ("Close");
    // cancel() may have disabled the button.
    button.setEnabled (true);
    updateWindowTitle();
}

void BatchProgressComponent::updateProgress()
{
    // The framework draws a value of 1 as a busy bar; just below it is full.
    progress = juce::jmin (tally.getProgress(), std::nextafter (1.0, 0.0));
}

void BatchProgressComponent::cancel()
{
    if (cancelled || finished)
        return;

    cancelled = true;
    runner->cancel();
    statusLabel.setText ("Cancelling: finishing the images being written" + juce::String::fromUTF8 ("\u2026"),
                         juce::dontSendNotification);
    button.setEnabled (false);
    updateWindowTitle();
    // If the runner is already done and all its results are counted, the summary appears at once.
    timerCallback();
}

// onClose may delete this component, so nothing may use a member after that call.
void BatchProgressComponent::buttonClicked()
{
    if (! finished)
        cancel();
    else if (onClose != nullptr)
        onClose();
}

// Only the saved count is shown even when zero. For example, 210 saved with 3 of them
// re-compressed and 2 unreadable gives "210 saved (3 re-compressed), 2 could not be read".
juce::String BatchProgressComponent::summaryText (const BatchTally& tally, bool cancelled)
{
    juce::StringArray parts;
    // Asked to keep JPEGs' compression, the saves that could not say so.
    parts.add (juce::String (tally.getNumSaved()) + " saved"
                 + (tally.getNumRecompressed() > 0 ? " (" + juce::String (tally.getNumRecompressed()) + " re-compressed)"
                                                   : juce::String()));

    if (tally.getNumWithoutMetadata() > 0)
        parts.add (juce::String (tally.getNumWithoutMetadata()) + " without its metadata");
    if (tally.getNumWithoutPartOfMetadata() > 0)
        parts.add (juce::String (tally.getNumWithoutPartOfMetadata()) + " without part of its metadata");

    if (tally.getNumUnreadable() > 0)   parts.add (juce::String (tally.getNumUnreadable()) + " could not be read");
    if (tally.getNumUnsaved() > 0)      parts.add (juce::String (tally.getNumUnsaved()) + " could not be saved");
    if (tally.getNumSkipped() > 0)      parts.add (juce::String (tally.getNumSkipped()) + " skipped (already adjusted)");

    const int notDone = tally.getNumNotDone();

    if (cancelled && notDone > 0)
        parts.add (juce::String (notDone) + " not done (cancelled)");

    return parts.joinIntoString (", ");
}

juce::String BatchProgressComponent::windowTitle() const
{
    const juce::String base (baseTitle);

    // Tested before the cancelled state, because the cancelled flag stays set after the end.
    if (finished)
        return base + (cancelled ? ": cancelled" : ": done");

    if (cancelled)
        return base + ": cancelling";

    return base + ": " + tally.progressText();
}

void BatchProgressComponent::updateWindowTitle()
{
    // There is no window until the component is placed in one; parentHierarchyChanged() sets the
    // title then.
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName (windowTitle());
}

void BatchProgressComponent::parentHierarchyChanged()
{
    updateWindowTitle();
}

} // namespace ochrella::window
